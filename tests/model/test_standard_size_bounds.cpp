// The bounds of the two standard sizes that the fit-control file may give (rows 23 and 24):
// the bytes that one more internal layer or one more cross-section value adds to the sample's
// arrays, counted from the array lists themselves for the smallest sample (one geometry, one
// element, one molecule, no resonance curve), times the bound stay within 1 GiB; twice the
// bound would not.
#include <gtest/gtest.h>

#include <string_view>

#include "model/defaults.hpp"
#include "model/secondary_arrays.hpp"

namespace vyk {
namespace {

// The bytes of every listed array at the given extents; nothing is created.
struct CountBytes {
    double bytes = 0.0;
    template <class T, int R, class... D>
    void operator()(FArray<T, R>&, std::string_view, ArrayGuard, ArrayInit, D... bounds) {
        double n = double(sizeof(T));
        ((n *= double(Dim(bounds).extent())), ...);
        bytes += n;
    }
};

// The smallest sample: one RBS spectrum (no resonance curve), the latent-variable group of the
// Bayesian analysis counted too.
SecondaryExtents smallest_sample() {
    SecondaryExtents e;
    e.G = 1;
    e.nch = 1024;
    e.nchdata = 1024;
    e.nels = 1;
    e.nmols = 1;
    e.E = 2;
    e.inlays = 2000;
    e.icross = 1000;
    e.innstop = 20000;
    e.n_nrp = 0;
    e.nrp_npoints = 0;
    e.max_isotopes = 10;
    e.max_layers = 100;
    e.max_submol = 20;
    e.max_nonruth_points = 5000;
    e.n_rough_params = 4;
    e.n_stragg_points = 500;
    return e;
}

double bytes_at(const SecondaryExtents& e) {
    SecondaryArrays unused;
    CountBytes v;
    visit_secondary_arrays(unused, v, e);
    return v.bytes;
}

constexpr double gib = 1024.0 * 1024.0 * 1024.0;

TEST(StandardSizeBounds, ArraysSizedByTheBoundsTakeAtMostOneGibibyte) {
    const Limits limits_now{};
    const SecondaryExtents e = smallest_sample();
    SecondaryExtents more = e;
    more.inlays += 1000;
    const double per_layer = (bytes_at(more) - bytes_at(e)) / 1000.0;
    more = e;
    more.icross += 1000;
    const double per_value = (bytes_at(more) - bytes_at(e)) / 1000.0;
    ASSERT_GT(per_layer, 0.0);
    ASSERT_GT(per_value, 0.0);
    EXPECT_LE(limits_now.max_inlays_standard * per_layer, gib) << per_layer << " bytes per layer";
    EXPECT_GT(2.0 * limits_now.max_inlays_standard * per_layer, gib) << per_layer;
    EXPECT_LE(limits_now.max_icross_standard * per_value, gib) << per_value << " bytes per value";
    EXPECT_GT(2.0 * limits_now.max_icross_standard * per_value, gib) << per_value;
}

}  // namespace
}  // namespace vyk
