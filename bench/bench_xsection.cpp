// Timing of the screening corrections on the cross-section grid: calc_screening for one
// element of a three-element sample (Au, Si, O in one layer) in an RBS geometry of 4He at
// 165 degrees, grid of 1000 points up to 2.1 MeV.
//
//   potential/fresh   the universal potential, every table computed (cache removed each time)
//   potential/cached  the universal potential, the three tables read from the cache
//   andersen          the closed-form correction, for scale
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "run/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/ftext.hpp"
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
        std::string templ = (fs::temp_directory_path() / "vyk_bench_XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = templ;
        set_screen_stream(&quiet);

        run_state.nspec = 1;
        run_state.current_sample = 1;
        run_state.iong = 1;
        dimension_counts.ngeom.allocate("ngeom", 1);
        dimension_counts.ngeom(1) = 1;
        dimension_counts.nels = n_elements;
        dimension_counts.nmols = n_elements;
        dimension_counts.nelstot_final = n_elements;
        dimension_counts.nmols_stop_count = 1;
        dimension_counts.icross = icross;
        allocate_sample_model();
        batch_tables.geo_files.allocate("geo_files", 1, 1);
        batch_tables.geo_files(1, 1) = fixed("bench.geo", 132);
        SecondaryArrays& s = secondary_arrays;
        const Dim ic(0, icross);
        s.nonrutcs.allocate("nonrutcs", n_elements, ic, 1);
        s.screenin.allocate("screenin", n_elements, ic, 1);
        s.screen_cross_ratio.allocate("screen_cross_ratio", ic);
        s.sith2_cm.allocate("sith2_cm", 1, n_elements);
        s.stop_model.allocate("stop_model", 1, 2, 2 * n_elements);
        s.stop_model.fill(2);
        s.mcoeff.allocate("mcoeff", 1, 2, 2 * n_elements, 8);
        s.vfermi.allocate("vfermi", 2 * n_elements);
        data_paths.data_path = folder_.string();

        const double pi = 3.14159265358979323846;
        const double theta = 165.0 * pi / 180.0;
        const float m_he = 4.0026f;
        model.text.particle_name(1, 1) = fixed("He", 5);
        model.kin.z1(1, 1) = 2;
        model.kin.m1(1, 1) = m_he;
        model.kind.flag_rbs(1) = true;
        model.geo.exp_par(7, 1) = static_cast<float>(theta);
        model.stop.scross(1) = 2100.0f / icross;
        model.text.screening_option(1) = std::string(1, option);
        model.lay.nlayers(1) = 1;
        model.lay.thick(1, 1) = 1000.0f;
        for (int e = 1; e <= n_elements; ++e) {
            const Element& el = elements[e - 1];
            element_list.element_names[e] = fixed(el.symbol, 5);
            model.elem.z2(e) = el.z;
            model.elem.m(e) = el.mass;
            model.elem.n_isotopes(e) = 1;
            model.elem.MIST(e, 1) = el.mass;
            model.elem.ABUN(e, 1) = 1.0f;
            model.lay.amnt(e, 1, 1) = el.amount;
            const double thcm = theta + std::asin(m_he / el.mass * std::sin(theta));
            s.sith2_cm(1, e) = static_cast<float>(std::sin(thcm / 2));
        }
    }
    ~Sample() {
        release_secondary_arrays();
        reset_sample_model();
        reset_batch_tables();
        reset_dimension_counts();
        reset_run_settings();
        reset_structure_prescan();
        reset_data_paths();
        set_screen_stream(nullptr);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void clear_cache() {
        std::error_code ec;
        fs::remove_all(folder_ / "scr", ec);
    }

private:
    fs::path folder_;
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
