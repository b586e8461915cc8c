// Timing of the stopping tables of a sample: make_stopping_tables for the beam (kind 1) and
// the detected particle (kind 2) of both geometries of a three-element sample (Si, Au, O) on
// the real ZBL2000 coefficient files, 20000 grid intervals per table.
//
//   geometry 1   4He RBS at 2 MeV (the grid up to 2.5 MeV)
//   geometry 2   1H RBS at 1.5 MeV (the grid up to 2 MeV)
//
//   zbl2000    every element with the ZBL2000 model (the default)
//   zbl1990    every element with the ZBL1990 coefficients
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "../tests/support/stopping_sample.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;

constexpr int n_geometries = 2;
constexpr int n_elements = 3;
constexpr int innstop = 20000;

std::ostringstream quiet;  // screen lines of the runs

struct Ion {
    const char* name;
    int z;
    float mass, grid_top;  // u, keV
};
constexpr Ion ions[n_geometries] = {{"4He", 2, 4.0026f, 2500.0f}, {"H", 1, 1.00794f, 2000.0f}};
const char* const symbols[n_elements] = {"Si", "Au", "O"};

// The sample of two geometries and three elements, with the data of the data folder beside
// the benchmark program (VYK/tarsel/ of the build).
class Sample {
public:
    explicit Sample(int model_code) {
        set_screen_stream(&quiet);
        find_data_path();
        testing::allocate_stopping_sample(n_geometries, n_elements, n_elements, innstop);
        for (int e = 1; e <= n_elements; ++e) {
            testing::set_stopping_element(e, symbols[e - 1]);
            for (int g = 1; g <= n_geometries; ++g)
                for (int k = 1; k <= 2; ++k) secondary_arrays.stop_model(g, k, e) = model_code;
        }
        for (int g = 1; g <= n_geometries; ++g) {
            const Ion& ion = ions[g - 1];
            for (int k = 1; k <= 2; ++k) testing::set_stopping_ion(g, k, ion.name, ion.z, ion.mass);
            model.kind.flag_rbs(g) = true;
            model.stop.xnnstop(g) = ion.grid_top / innstop;
        }
        ScoefNeed need;
        need.zbl00_model = true;
        read_scoef_files(scoef_file_a(), scoef_file_b(), need);
    }
    ~Sample() {
        release_secondary_arrays();
        reset_sample_model();
        reset_dimension_counts();
        reset_structure_prescan();
        reset_stopping_options();
        reset_scoef_tables();
        reset_data_paths();
        reset_run_settings();
        set_screen_stream(nullptr);
    }
};

// Both kinds of both geometries: four tables of three element rows.
void build_all_tables() {
    for (int g = 1; g <= n_geometries; ++g) {
        run_state.iong = g;
        make_stopping_tables(1);
        make_stopping_tables(2);
    }
}

void BM_stopping_tables(benchmark::State& state) {
    Sample sample(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        build_all_tables();
        benchmark::DoNotOptimize(secondary_arrays.nnstop(2, innstop, n_geometries, 2));
    }
    quiet.str("");
    state.SetItemsProcessed(state.iterations() * n_geometries * 2 * n_elements * (innstop + 1));
}
BENCHMARK(BM_stopping_tables)->ArgName("model")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
