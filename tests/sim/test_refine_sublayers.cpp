// Refinement of the sub-layer division on constant stopping (1000 keV beam losing 5 keV per
// sub-layer of 100e15 at/cm²): boundaries inserted at the cross-section table's energies, an
// energy shared by two elements inserted once, no refinement without cross-section files, and
// the NRP split of sub-layers that lose more than half the resonance width.
#include <cmath>

#include "model/array_list.hpp"
#include "sim/refine_sublayers.hpp"
#include "test_depthloop_support.hpp"

namespace vyk::testing {
namespace {

class Refine : public DepthModel {
protected:
    void make() {
        build(2, 400, 1000.0f);
        layers({1000.0f}, {{0.5f, 0.5f}});
        for (int e = 1; e <= 2; ++e) model.text.nonruth_files(e, 1, 1) = std::string(132, ' ');
        setup_both();
        depth_loop();
    }
    static void table(int e, const std::vector<float>& x) {
        model.xs.nnr(e, 1) = static_cast<int>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) model.xs.xnr(static_cast<int>(i + 1), e, 1) = x[i];
        model.text.nonruth_files(e, 1, 1) = "table.r33" + std::string(123, ' ');
    }
    // True when some boundary's beam energy is within 1e-3 keV of E.
    static bool boundary_at(float E) {
        for (int k = 2; k <= nsub(); ++k)
            if (std::fabs(ein(k) - E) < 1e-3f) return true;
        return false;
    }
};

TEST_F(Refine, NothingWithoutCrossSectionFiles) {
    make();
    const int n = nsub();
    secondary_arrays.ein(1, 3) = -5.0f;  // a new depth loop would overwrite it
    refine_sublayers();
    EXPECT_EQ(nsub(), n);
    EXPECT_EQ(ein(3), -5.0f);
}

TEST_F(Refine, BoundariesAtTableEnergiesOnce) {
    make();
    const int n = nsub();
    table(1, {500.0f, 972.5f, 987.0f, 1200.0f});
    table(2, {972.5f, 961.25f});
    refine_sublayers();
    // 972.5 (both elements, once), 987 and 961.25 are inside; 500 and 1200 are not.
    EXPECT_EQ(nsub(), n + 3);
    for (float E : {972.5f, 987.0f, 961.25f}) EXPECT_TRUE(boundary_at(E)) << E;
    double total = 0.0;
    for (int k = 2; k <= nsub(); ++k) total += thick(k);
    EXPECT_NEAR(total, 1000.0, 1e-3);
    EXPECT_NEAR(secondary_arrays.ntot_int(1, nsub(), 1), 1000.0, 1e-3);
}

TEST_F(Refine, TableEnergyAtASubLayerTopLeavesNoEmptyPiece) {
    make();
    const int n = nsub();
    table(1, {ein(4)});  // the top of sub-layer 4
    refine_sublayers();
    EXPECT_EQ(nsub(), n);
    for (int k = 2; k < nsub(); ++k) EXPECT_GT(thick(k), 0.0f) << k;
}

TEST_F(Refine, ResonanceWidthSplit) {
    make();
    model.kind.flag_nrp(1) = true;
    model.kind.flag_rbs(1) = false;
    model.reac.iel_reaction(1) = 1;
    model.kind.flag_autolayer_off_nrp(1) = true;
    dimension_counts.n_nrp = 1;
    dimension_counts.nrp_npoints = 1;
    AllocateArrays create;
    visit_nrp_group(secondary_arrays, create, current_secondary_extents());
    setup_sublayers_in();
    depth_loop();
    const int n = nsub();
    // 5 keV per sub-layer: w = 5 / 1.6 splits each in m = int(1.6 / 0.5) + 1 = 4 pieces;
    // w = 10 (5 keV = w / 2) splits none.
    model.reac.nrp_reswidth(1) = 10.0f;
    refine_sublayers();
    EXPECT_EQ(nsub(), n);
    model.reac.nrp_reswidth(1) = 5.0f / 1.6f;
    const float last = thick(n - 1);  // the deepest sub-layer before the end entry
    refine_sublayers();
    EXPECT_GT(nsub(), n);
    for (int k = nsub() - 4; k <= nsub() - 1; ++k) EXPECT_NEAR(thick(k), last / 4.0f, 1e-3f) << k;
}

}  // namespace
}  // namespace vyk::testing
