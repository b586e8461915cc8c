// Timing of the screening corrections on the cross-section grid: calc_screening for one
// element of a three-element sample (Au, Si, O in one layer) in an RBS geometry of 4He at
// 165 degrees, grid of 1000 points up to 2.1 MeV.
//
//   potential/fresh   the universal potential, every table computed (cache removed each time)
//   potential/cached  the universal potential, the three tables read from the cache
//   andersen          the closed-form correction, for scale
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "../tests/support/scratch_folder.hpp"
#include "../tests/support/xsection_sample.hpp"
#include "util/messages.hpp"
#include "xsection/screening.hpp"

namespace {

using namespace vyk;
namespace fs = std::filesystem;

constexpr int n_elements = 3;
constexpr int icross = 1000;

std::ostringstream quiet;  // screen lines of the runs

struct Element {
    const char* symbol;
    int z;
    float mass, amount;
};
constexpr Element elements[n_elements] = {
    {"Au", 79, 196.9666f, 0.2f}, {"Si", 14, 28.0855f, 0.5f}, {"O", 8, 15.9994f, 0.3f}};

// A sample of one geometry and three elements, its cache folder in a fresh temporary folder.
class Sample {
public:
    explicit Sample(char option) {
        set_screen_stream(&quiet);
        testing::allocate_xsection_sample(1, n_elements, icross, "bench.geo");
        SecondaryArrays& s = secondary_arrays;
        data_paths.data_path = folder_.path().string();

        const double pi = 3.14159265358979323846;
        const double theta = 165.0 * pi / 180.0;
        const float m_he = 4.0026f;
        testing::set_xsection_beam(1, "He", 2, m_he);
        model.kind.flag_rbs(1) = true;
        model.geo.exp_par(ExpPar::theta, 1) = static_cast<float>(theta);
        model.stop.scross(1) = 2100.0f / icross;
        model.text.screening_option(1) = std::string(1, option);
        model.lay.nlayers(1) = 1;
        model.lay.thick(1, 1) = 1000.0f;
        for (int e = 1; e <= n_elements; ++e) {
            const Element& el = elements[e - 1];
            testing::set_xsection_element(e, el.symbol, el.z, el.mass);
            model.lay.amnt(e, 1, 1) = el.amount;
            const double thcm = theta + std::asin(m_he / el.mass * std::sin(theta));
            s.sith2_cm(1, e) = static_cast<float>(std::sin(thcm / 2));
        }
    }
    ~Sample() {
        testing::reset_xsection_sample();
        set_screen_stream(nullptr);
    }
    void clear_cache() {
        std::error_code ec;
        fs::remove_all(folder_.path() / "scr", ec);
    }

private:
    testing::ScratchFolder folder_{false, "vyk_bench"};
};

void BM_calc_screening_potential_fresh(benchmark::State& state) {
    Sample sample('u');
    for (auto _ : state) {
        state.PauseTiming();
        sample.clear_cache();
        quiet.str("");
        state.ResumeTiming();
        calc_screening(1);
        benchmark::DoNotOptimize(secondary_arrays.screenin(1, icross, 1));
    }
}
BENCHMARK(BM_calc_screening_potential_fresh)->Unit(benchmark::kMillisecond);

void BM_calc_screening_potential_cached(benchmark::State& state) {
    Sample sample('u');
    calc_screening(1);  // writes the three tables
    for (auto _ : state) {
        calc_screening(1);
        benchmark::DoNotOptimize(secondary_arrays.screenin(1, icross, 1));
    }
    quiet.str("");
}
BENCHMARK(BM_calc_screening_potential_cached)->Unit(benchmark::kMicrosecond);

void BM_calc_screening_andersen(benchmark::State& state) {
    Sample sample('a');
    for (auto _ : state) {
        calc_screening(1);
        benchmark::DoNotOptimize(secondary_arrays.screenin(1, icross, 1));
    }
}
BENCHMARK(BM_calc_screening_andersen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
