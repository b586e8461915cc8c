// The PIXE calculation library on a sample of 3 layers and 4 elements (100e15 at/cm2 Fe0.5Cu0.5
// / 200e15 at/cm2 Au / Si, 2 MeV protons, exit 45 degrees, an aluminium absorber): one set-up (mode 0: databases,
// efficiencies, stopping tables, the filter; what init_pixe_library asks of the library) and
// one calculation (mode 1: layer grids, cross sections, yields; what run_pixe_spectrum asks of
// it for every simulation of a PIXE spectrum). The databases are the generated ones of the
// build's data folder beside the benchmark program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pixe/lib/tovax_block.hpp"
#include "platform/platform.hpp"

namespace {

using namespace vyk::tovax;

struct PixeBenchSample {
    std::vector<std::int32_t> z = {26, 29, 79, 14};
    std::vector<float> mass = {55.847f, 63.546f, 196.97f, 28.086f};
    std::vector<float> setup_thickness = {1e6f};
    std::vector<float> setup_amounts = {0.25f, 0.25f, 0.25f, 0.25f};
    std::vector<float> thickness = {100.0f, 200.0f, 1e5f};
    std::vector<float> amounts = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<std::int32_t> filter_counts = {1}, filter_z = {13};
    std::vector<float> filter_mass = {26.982f}, filter_thickness = {1e5f}, filter_amounts = {1.0f};
    std::vector<pixe_result> results = std::vector<pixe_result>(4);

    PixeBenchSample() {
        TovaxBlock& b = tovax_block;
        const std::string tarsel = vyk::platform::exe_folder() + "/VYK/tarsel/";
        std::snprintf(b.XRAYENERFILE, block_text, "%sxenerdb.dat", tarsel.c_str());
        std::snprintf(b.FCKCOEFFILE, block_text, "%sFCKCoefDB.fck", tarsel.c_str());
        std::snprintf(b.ABSCOEFFILE, block_text, "%sxabsdb.abs", tarsel.c_str());
        std::snprintf(b.EFFCALIBFILE, block_text, "%ssi_be_model.eff", tarsel.c_str());
        std::snprintf(b.DBPATH, block_text, "%s", tarsel.c_str());
        b.element_count = 4;
        b.sample_z = z.data();
        b.sample_mass = mass.data();
        b.filter_foil_count = 1;
        b.filter_stride = 1;
        b.filter_element_counts = filter_counts.data();
        b.filter_z = filter_z.data();
        b.filter_mass = filter_mass.data();
        b.filter_thickness = filter_thickness.data();
        b.filter_amounts = filter_amounts.data();
        b.result_count = 4;
        b.results = results.data();
        ExpParams& e = b.tovax_input_record;
        e.ion_z = 1;
        e.ion_mass_number = 1;
        e.IONMASS = e.ion_stopping_mass = 1.00728;
        e.IONCHARGE = 1.0;
        e.KEV = 2000.0;
        e.cos_incidence = 1.0;
        e.cos_exit = std::cos(M_PI / 4.0);
        e.path_ratio = 1.0 / e.cos_exit;
        e.final_energy = 200.0;
        e.solid_angle_fraction = 0.01 / (4.0 * M_PI);
        e.LIVETIME = 1.0;
        e.CHARGE = 1.0;
    }
    void set_up() {
        tovax_block.foil_count = 1;
        tovax_block.sample_thickness = setup_thickness.data();
        tovax_block.sample_amounts = setup_amounts.data();
        tovax_block.build_filters = 1;
        TOVAXMAIN(0);
    }
    void calculate() {
        tovax_block.foil_count = 3;
        tovax_block.sample_thickness = thickness.data();
        tovax_block.sample_amounts = amounts.data();
        tovax_block.build_filters = 0;
        TOVAXMAIN(1);
    }
};

void BM_PixeSetUp(benchmark::State& state) {
    PixeBenchSample s;
    for (auto _ : state) {
        s.set_up();
        benchmark::DoNotOptimize(s.results.data());
    }
    TOVAXMAIN(-1);
}
BENCHMARK(BM_PixeSetUp)->Unit(benchmark::kMillisecond);

void BM_PixeCalculation(benchmark::State& state) {
    PixeBenchSample s;
    s.set_up();
    for (auto _ : state) {
        s.calculate();
        benchmark::DoNotOptimize(s.results.data());
    }
    state.counters["Fe_Ka"] = s.results[0].yields[1];
    TOVAXMAIN(-1);
}
BENCHMARK(BM_PixeCalculation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
