// Timing of the energy-spread corrections on set-up samples (bench_sample.hpp), all 2 MeV 4He
// on gold over silicon, 1024 channels:
// - one simulation with the surface-roughness correction (beam 30 degrees off the normal, so
//   that both paths are corrected: O(channels²) per element on the way in, on the total on the
//   way out) against the same simulation of the smooth sample;
// - one simulation on depth-resolution tables from the stand-in wdepth.exe with the three
//   angular-spread lookups of the depth loop (stopping in and out, kinematic factor);
// - the thickness points of two gamma-rough layers, as each fit refresh lays them out;
// - one exchange with the stand-in: the files written, wdepth.exe run for both elements, the
//   results read back and the angular-spread tables built.
//
// Repeated 9 times; the median is the figure to quote.
#include <benchmark/benchmark.h>

#include <string>

#include "model/layer_helpers.hpp"
#include "sample_benchmarks.hpp"
#include "sim/technique_dispatch.hpp"
#include "spread/gamma_roughness.hpp"
#include "spread/outside_depth.hpp"

namespace {

using namespace vyk;
using vyk::bench::BenchSample;
using vyk::bench::SampleCache;
using vyk::bench::SampleKind;

SampleCache cache(vyk::bench::fixtures_folder());

struct Case {
    const char* name;
    SampleKind kind;
    int mode;
    void (*run)(benchmark::State&, const Case&);
};

void simulation(benchmark::State& state, const Case& c) {
    std::string why;
    if (cache.get(c.kind, c.mode, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        BenchSample::flag_all();
        simulate_all_spectra();
        benchmark::ClobberMemory();
    }
    state.counters["counts"] = BenchSample::spectrum_sum();
}

void gamma_points(benchmark::State& state, const Case& c) {
    std::string why;
    if (cache.get(c.kind, c.mode, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        flag_layers();
        gamma_roughness_points();
        benchmark::ClobberMemory();
    }
    state.counters["points_1"] = model.rough.rough_npoints(1);
    state.counters["points_2"] = model.rough.rough_npoints(2);
}

void exchange(benchmark::State& state, const Case& c) {
    std::string why;
    if (cache.get(c.kind, c.mode, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    run_state.iong = 1;
    for (auto _ : state) {
        BenchSample::outside_tables();
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = model.strag.depthres_nrows(1, 1);
}

constexpr Case cases[] = {
    {"BM_simulate/AuSiTilted_mode1", SampleKind::au_si_tilted, 1, simulation},
    {"BM_simulate/AuSiSurface_mode1", SampleKind::au_si_surface, 1, simulation},
    {"BM_simulate/AuSiWdepth_angular_lookups", SampleKind::au_si_wdepth, 3, simulation},
    {"BM_gamma_roughness_points/two_layers", SampleKind::au_si_rough2, 2, gamma_points},
    {"BM_outside_depth_resolution/wdepth_standin", SampleKind::au_si_wdepth, 3, exchange},
};

}  // namespace

int main(int argc, char** argv) {
    return vyk::bench::run_sample_benchmarks(argc, argv, cache, cases, [](const Case& c) {
        return benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& s) { c.run(s, c); });
    });
}
