// Timing of one figure-of-merit evaluation of a fit trial (fit_merit): the flagged spectra
// simulated and scored against the fit data, on the Au-on-Si sample of bench_sample.hpp
// (1024 channels, fit data = the first simulation raised by 3 % and one count).
//
//   AuSi_mode1, AuSi_mode2   the whole evaluation, convolution mode 1 or 2
//   AuSi_scoring             the scoring alone: a stopping-curve fit's switch keeps the
//                            spectra from being simulated again, the channels are scored
//
// Each benchmark repeats 9 times; the median is the figure to quote. A sample whose set-up
// stops (a step of the program not built yet) is named with the reason and not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "sample_benchmarks.hpp"

namespace {

using namespace vyk;
using vyk::bench::BenchSample;
using vyk::bench::SampleCache;
using vyk::bench::SampleKind;

SampleCache cache(vyk::bench::fixtures_folder());

void merit(benchmark::State& state, int mode, bool scoring_only) {
    std::string why;
    if (cache.get(SampleKind::au_si, mode, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    geometry_scan.flag_fitsc = scoring_only;
    float chi2 = 0.0f;
    for (auto _ : state) {
        BenchSample::flag_all();
        fit_merit(chi2);
        benchmark::DoNotOptimize(chi2);
    }
    geometry_scan.flag_fitsc = false;
    state.counters["chi2"] = chi2;
}

struct Case {
    const char* name;
    SampleKind kind;
    int mode;
    bool scoring_only;
};
constexpr Case cases[] = {
    {"BM_fit_merit/AuSi_mode1", SampleKind::au_si, 1, false},
    {"BM_fit_merit/AuSi_mode2", SampleKind::au_si, 2, false},
    {"BM_fit_merit/AuSi_scoring", SampleKind::au_si, 1, true},
};

}  // namespace

int main(int argc, char** argv) {
    return vyk::bench::run_sample_benchmarks(argc, argv, cache, cases, [](const Case& c) {
        return benchmark::RegisterBenchmark(c.name, merit, c.mode, c.scoring_only);
    });
}
