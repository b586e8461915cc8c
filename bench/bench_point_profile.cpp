// Timing of the point-by-point depth profile of one spectrum (write_depth_profile) on the Au on
// Si sample (100e15 at/cm² Au on Si, 2 MeV 4He at 165 degrees, 1024 channels of 2 keV, detector
// resolution only): the sample's final simulation is taken as its measured spectrum, then each
// iteration writes the profile files of both elements and counts the signal areas.
//
// Repeated 9 times; the median is the figure to quote.
#include <benchmark/benchmark.h>

#include <string>

#include "model/file_names.hpp"
#include "output/point_profile.hpp"
#include "sample_benchmarks.hpp"

namespace {

using namespace vyk;
using vyk::bench::SampleCache;
using vyk::bench::SampleKind;

SampleCache cache(vyk::bench::fixtures_folder());

void point_profile(benchmark::State& state) {
    std::string why;
    if (cache.get(SampleKind::au_si, 1, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    // The final simulation, whose spectra (total and per element) the profile reads.
    run_state.final_sim_flag = true;
    vyk::bench::BenchSample::flag_all();
    simulate_all_spectra();
    SecondaryArrays& sa = secondary_arrays;
    for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) sa.data(ch, 1) = sa.totspc(ch, 1);
    std::string log_name;
    make_log_names(log_name, model.text.depthprofile_file);
    run_state.iong = 1;
    for (auto _ : state) {
        write_depth_profile();
        benchmark::DoNotOptimize(sa.area_data(1, 1));
        benchmark::ClobberMemory();
    }
    state.counters["area_Au"] = sa.area_data(1, 1);
    run_state.final_sim_flag = false;
}

struct Case {
    const char* name;
    SampleKind kind;
    int mode;
};
constexpr Case cases[] = {{"BM_write_depth_profile/AuSi_mode1", SampleKind::au_si, 1}};

}  // namespace

int main(int argc, char** argv) {
    return vyk::bench::run_sample_benchmarks(argc, argv, cache, cases, [](const Case& c) {
        return benchmark::RegisterBenchmark(c.name, point_profile);
    });
}
