// Timing of one pile-up calculation of a measured 1024-channel spectrum (a plateau with a peak
// on it, about 3e5 counts in 100 s of live time, five iterations at most), cache file removed
// before each call:
//
//   method1/1024   the fast method on the full 1024 channels
//   method3/256    the 1976 method, compressed to 256 and to 512 channels ("pilespeed")
//   method3/512
//   method4/256    the 2009 method, the same
//   method4/512
//
// Each benchmark repeats 9 times; the median is the figure to quote.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "../tests/corrections/pileup_model.hpp"
#include "../tests/support/scratch_folder.hpp"
#include "corrections/pileup.hpp"
#include "model/defaults.hpp"
#include "run/run_state_reset.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;

void one_pileup(benchmark::State& state, int method, int channels) {
    vyk::testing::ScratchFolder dir(true, "vyk_bench_pileup");
    std::ostringstream quiet;
    reset_run_state();
    set_screen_stream(&quiet);
    const int n = 1024;
    vyk::testing::make_pileup_model(n, 2.0f, 10.0f, 0.0f);
    for (int c = 1; c <= n; ++c) {
        const double x = double(c) / n;
        double v = x > 0.1 && x < 0.35 ? 400.0 : 0.0;
        v += 3000.0 * std::exp(-0.5 * std::pow((x - 0.4) / 0.03, 2));
        secondary_arrays.data(c, 1) = float(v);
    }
    model.pile.pileup_method(1) = method;
    model.pile.pilupfct(1) = 1e-6f;
    switches.pilespeed_flag = channels == n ? 0 : channels;
    for (auto _ : state) {
        std::filesystem::remove(pileup_cache_name(1));
        pileup();
        benchmark::DoNotOptimize(secondary_arrays.pup(1));
        quiet.str("");
    }
    double gains = 0.0;
    for (int c = 1; c <= n; ++c) gains += std::max(0.0f, secondary_arrays.pup(c));
    state.counters["gains"] = gains;
    set_screen_stream(nullptr);
    reset_run_state();
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        int method, channels;
    } cases[] = {{"BM_pileup/method1/1024", 1, 1024}, {"BM_pileup/method3/256", 3, 256},
                 {"BM_pileup/method3/512", 3, 512},   {"BM_pileup/method4/256", 4, 256},
                 {"BM_pileup/method4/512", 4, 512}};
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, one_pileup, c.method, c.channels)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
