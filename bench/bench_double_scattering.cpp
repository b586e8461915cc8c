// Timing of one double-scattering calculation of a spectrum (the driver: calculation, smoothing
// and cache file) on samples set up from their files with real stopping tables
// (ds_bench_sample.hpp):
//
//   AuSi1000_normal       1 MeV 4He on 1000e15 at/cm² Au on Si at 165 degrees, "ds normal"
//   ThickAu               1 MeV 4He on 20000e15 at/cm² Au, "ds 1000 20 2 1"
//   AuSi100_grazing_full  2 MeV 4He at 80 degrees incidence on 100e15 Au on Si, "ds full"
//
// Counters: the counts of the spectrum, the direction visits of the depth loop (kept
// directions x depth points) and the accumulations (element pairs x directions x depth points).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ds_bench_sample.hpp"

namespace {

using namespace vyk;
using vyk::bench::DsCase;
using vyk::bench::DsSample;

void run(benchmark::State& state, DsCase c) {
    std::unique_ptr<DsSample> sample;
    try {
        sample = std::make_unique<DsSample>(c);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        run_state.iong = 1;
        double_scattering();
        benchmark::DoNotOptimize(secondary_arrays.counts(1));
        benchmark::ClobberMemory();
    }
    state.counters["counts"] = DsSample::counts_sum();
    state.counters["direction_visits"] = static_cast<double>(ds_work.kept_directions);
    state.counters["accumulations"] = static_cast<double>(ds_work.active_pairs);
    state.counters["depth_points"] = ds_work.ds_npoints;
    state.counters["np"] = model.ds.np(1);
}

}  // namespace

int main(int argc, char** argv) {
    for (const DsCase& c : {vyk::bench::au_film_normal(), vyk::bench::thick_au(), vyk::bench::grazing_full()})
        benchmark::RegisterBenchmark((std::string("BM_double_scattering/") + c.name).c_str(),
                                     [c](benchmark::State& s) { run(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
