// The spectrum a fit scores is the simulation of the sample over its fitted channels only; the
// final simulation of the same sample runs over the whole spectrum. In every channel that the
// figure of merit scores the two are the same spectrum: a piece just below the lowest region
// reaches up into it with its resolution tail, so the fit's simulation has to carry those
// pieces too, every isotope of them (a heavier isotope is detected above the element's mean
// energy from the same depth), with the widths that the final simulation gives them (its
// depth-resolution table reaches as deep). Checked on the benchmark samples
// (bench/bench_sample.hpp), with and without straggling, with mean masses and with natural
// isotopes, in every scored channel above 100 counts: within 1e-6 relative (the two are
// computed alike and agree to the last bit today).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/bench_sample.hpp"
#include "support/bench_sample_cases.hpp"
#include "run/simulate_sample_full.hpp"

namespace vyk::testing {
namespace {

using bench::BenchSample;

using Case = BenchSampleCase;

constexpr double tolerance = 1e-6;  // relative, in every scored channel above 100 counts

class FitAgainstFinal : public ::testing::TestWithParam<Case> {};

TEST_P(FitAgainstFinal, ScoredChannelsEqualTheFinalSimulation) {
    const Case c = GetParam();
    std::string error;
    const std::unique_ptr<BenchSample> sample = set_up_bench_sample(c.kind, c.mode, error);
    ASSERT_TRUE(sample) << error;
    std::vector<double> fit;
    std::vector<int> lo, hi;
    try {
        simulate_all_spectra();
        const SpectrumKinds& kind = model.kind;
        for (int ch = 1; ch <= kind.nchannels(1); ++ch)
            fit.push_back(secondary_arrays.totspc(ch, 1));
        for (int k = 1; k <= kind.n_roi(1); ++k) {
            lo.push_back(kind.roi_start_fit(1, k));
            hi.push_back(kind.roi_end(1, k));
        }
        simulate_sample_full();
    } catch (const RunStop& s) {
        FAIL() << s.what();
    }
    int compared = 0;
    double worst = 0.0;
    int worst_ch = 0;
    for (std::size_t r = 0; r < lo.size(); ++r) {
        for (int ch = std::max(lo[r], 1); ch <= hi[r]; ++ch) {
            const double final_counts = secondary_arrays.totspc(ch, 1);
            if (final_counts <= 100.0) continue;
            ++compared;
            const double dev = std::abs(fit[static_cast<std::size_t>(ch - 1)] - final_counts) /
                               final_counts;
            if (dev > worst) {
                worst = dev;
                worst_ch = ch;
            }
            EXPECT_LE(dev, tolerance) << "channel " << ch << ": fit " << fit[ch - 1] << ", final "
                                 << final_counts;
        }
    }
    EXPECT_GT(compared, 100);
    std::printf("%s: first scored channel %d, %d channels compared, worst %.3g at channel %d\n",
                c.name, lo.empty() ? 0 : lo[0], compared, worst, worst_ch);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FitAgainstFinal,
    ::testing::ValuesIn(bench_sample_cases),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vyk::testing
