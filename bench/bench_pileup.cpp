// Timing of one pile-up calculation of a measured 1024-channel spectrum (a plateau with a peak
// on it, about 3e5 counts in 100 s of live time, five iterations at most), cache file removed
// before each call:
//
//   method1/1024   the fast method on the full 1024 channels
//   method3/256    the 1976 method, compressed to 256 and to 512 channels ("pilespeed")
//   method3/512
//   method4/256    the 2009 method, the same
//   method4/512
//   method4/full512, full1024, full2048
//                  the 2009 method on the same spectrum measured in 512, 1024 and 2048 channels
//                  (4, 2 and 1 keV per channel), "pilespeed" off
//
// Each benchmark repeats 9 times (full1024 5 times, full2048 3 times: the method grows as the
// cube of the channels); the median is the figure to quote.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "../tests/pileup/pileup_model.hpp"
#include "../tests/support/scratch_folder.hpp"
#include "pileup/pileup.hpp"
#include "model/defaults.hpp"
#include "run/run_state_reset.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;

void one_pileup(benchmark::State& state, int method, int n, int channels) {
    vyk::testing::ScratchFolder dir(true, "vyk_bench_pileup");
    std::ostringstream quiet;
    reset_run_state();
    set_screen_stream(&quiet);
    vyk::testing::make_pileup_model(n, 2048.0f / float(n), 10.0f, 0.0f);
    for (int c = 1; c <= n; ++c) {
        const double x = double(c) / n;
        double v = x > 0.1 && x < 0.35 ? 400.0 : 0.0;
        v += 3000.0 * std::exp(-0.5 * std::pow((x - 0.4) / 0.03, 2));
        secondary_arrays.data(c, 1) = float(v * 1024.0 / n);  // the same counts in every n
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
        int method, n, channels, repetitions;
    } cases[] = {{"BM_pileup/method1/1024", 1, 1024, 1024, 9},
                 {"BM_pileup/method3/256", 3, 1024, 256, 9},
                 {"BM_pileup/method3/512", 3, 1024, 512, 9},
                 {"BM_pileup/method4/256", 4, 1024, 256, 9},
                 {"BM_pileup/method4/512", 4, 1024, 512, 9},
                 {"BM_pileup/method4/full512", 4, 512, 512, 9},
                 {"BM_pileup/method4/full1024", 4, 1024, 1024, 5},
                 {"BM_pileup/method4/full2048", 4, 2048, 2048, 3}};
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, one_pileup, c.method, c.n, c.channels)
            ->Repetitions(c.repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
