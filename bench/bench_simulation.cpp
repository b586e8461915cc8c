// Timing of one simulation of a sample's spectra, as a fit repeats it for every trial: every
// spectrum flagged and simulated again (simulate_all_spectra) on a sample set up from its
// files with real stopping tables (bench_sample.hpp).
//
//   AuSi      100e15 at/cm² Au on Si, 2 MeV 4He at 165 degrees, 1024 channels
//   Layers3   TiO2 / NiCu / Si, five elements with their natural isotopes, same geometry
//   mode1     detector resolution only; mode2 with the depth-resolution (straggling) tables
//
// Each benchmark repeats 9 times; the median is the figure to quote. A sample whose set-up
// or first simulation stops (a step of the program not built yet) is named with the reason
// and not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_sample.hpp"

namespace {

using namespace vyk;
using vyk::bench::BenchSample;
using vyk::bench::SampleCache;
using vyk::bench::SampleKind;

std::string fixtures() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures")
        .string();
}

SampleCache cache(fixtures());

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
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const Case& c : cases) {
        std::string why;
        if (cache.get(c.kind, c.mode, &why) == nullptr) {
            std::printf("%s not run: %s\n", c.name, why.c_str());
            continue;
        }
        benchmark::RegisterBenchmark(c.name, simulate, c.kind, c.mode)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    }
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cache.clear();  // before the program's global state goes
    return 0;
}
