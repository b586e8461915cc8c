// Timing of one simulation of a sample's spectra, as a fit repeats it for every trial: every
// spectrum flagged and simulated again (simulate_all_spectra) on a sample set up from its
// files with real stopping tables (bench_sample.hpp).
//
//   AuSi      100e15 at/cm² Au on Si, 2 MeV 4He at 165 degrees, 1024 channels
//   Layers3   TiO2 / NiCu / Si, five elements with their natural isotopes, same geometry
//   AuSi2048  the Au on Si sample with natural isotopes, 2048 channels of 1 keV
//   TiO2NiSi2048  200e15 TiO2 / 300e15 Ni / Si with natural isotopes, 2048 channels of 1 keV
//   mode1     detector resolution only; mode2 with the depth-resolution (straggling) tables
//
// Each benchmark repeats 9 times; the median is the figure to quote. A sample whose set-up
// or first simulation stops (a step of the program not built yet) is named with the reason
// and not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "sample_benchmarks.hpp"

namespace {

using namespace vyk;
using vyk::bench::BenchSample;
using vyk::bench::SampleCache;
using vyk::bench::SampleKind;

SampleCache cache(vyk::bench::fixtures_folder());

void simulate(benchmark::State& state, SampleKind kind, int mode) {
    std::string why;
    if (cache.get(kind, mode, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        BenchSample::flag_all();
        simulate_all_spectra();
        benchmark::DoNotOptimize(secondary_arrays.totspc(1, 1));
        benchmark::ClobberMemory();
    }
    state.counters["counts"] = BenchSample::spectrum_sum();
}

struct Case {
    const char* name;
    SampleKind kind;
    int mode;
};
constexpr Case cases[] = {
    {"BM_simulate/AuSi_mode1", SampleKind::au_si, 1},
    {"BM_simulate/AuSi_mode2", SampleKind::au_si, 2},
    {"BM_simulate/Layers3_mode1", SampleKind::layers3, 1},
    {"BM_simulate/Layers3_mode2", SampleKind::layers3, 2},
    {"BM_simulate/AuSi2048_mode2", SampleKind::au_si_2048, 2},
    {"BM_simulate/TiO2NiSi2048_mode2", SampleKind::tio2_ni_si, 2},
};

}  // namespace

int main(int argc, char** argv) {
    return vyk::bench::run_sample_benchmarks(argc, argv, cache, cases, [](const Case& c) {
        return benchmark::RegisterBenchmark(c.name, simulate, c.kind, c.mode);
    });
}
