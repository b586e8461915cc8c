// Timing of one simulation of the other techniques, on samples set up from their files the
// way a fit run prepares them (real stopping tables, the reference cross-section files):
//
//   NRA1024       7Li(p,alpha)4He on 50e15 at/cm² 7Li over Si, 2750 keV, 160 degrees,
//                 1024 channels of 10 keV, reference table li7pa0n.r33
//   EBS16O        3100 keV 4He on thick SiO2 at 160 degrees, the SigmaCalc 16O table, 1024
//                 channels of 4 keV, with the boundary spread (resonance averaging) and
//                 without it ("nores")
//   NRP100        a 100-point yield curve (27Al, 990..1040 keV) with a tabulated resonance,
//                 Gaussian (shape 1) and gamma-shaped (shape 2) energy distributions
//   SIMS          a 30Si profile of 500 points through three layers
//   AuSiLowE      the Au on Si RBS sample of bench_simulation in the low-energy mode
//
// Each benchmark repeats 9 times; the median is the figure to quote. Before the timing every
// case checks that one simulation allocates nothing (the counting allocator); a case whose
// set-up stops or that allocates is named with the reason and not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "../tests/support/counting_allocator.hpp"
#include "../tests/support/one_sample_batch.hpp"
#include "fit/merit.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "measured/data_reader.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "run/fit_settings.hpp"
#include "sim/rough_averaging.hpp"
#include "sim/technique_dispatch.hpp"
#include "spread/depth_resolution.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;
namespace fs = std::filesystem;

const fs::path top = fs::path(__FILE__).parent_path().parent_path();
std::string reference(const char* name) {
    return testing::file_text((top / "data" / "reference" / "xsection" / name).string());
}
std::string fixture(const char* name) {
    return testing::file_text((top / "tests" / "fixtures" / name).string());
}

struct Files {
    std::string geometry, structure, profile, data;
    std::string table_name, table;  // a cross-section file copied beside the geometry
    int mode = 1;                   // convolution mode of the geometry
};

class Sample {
public:
    explicit Sample(const Files& f) : dir_(true, "vyk_bench_tech") {
        testing::reset_run_wide_state();
        set_screen_stream(&quiet_);
        set_log_stream(&quiet_);
        testing::write_one_sample_batch(dir_, f.geometry, f.structure);
        if (!f.data.empty()) dir_.write("a.dat", f.data);
        if (!f.table_name.empty()) dir_.write(f.table_name, f.table);
        dir_.write("vyk.prf", f.profile);
        options.run_mode = 1;
        options.option_char = '1';
        options.fwhm_convolution_flag = 1;
        options.x2_normalised = true;
        set_fit_settings();
        try {
            testing::set_up_first_sample();
            read_spectra();
            read_profile();
            layer_boundaries_and_rules();
            for (int g = 1; g <= dimension_counts.ngeom(1); ++g) {
                run_state.iong = g;
                run_state.iloop_deltfoil = 1;
                edge_channels(g);
                if (f.mode == 2) depth_resolution_spectrum();
            }
            flag_layers();
        } catch (const RunStop& s) {
            error_ = std::string("the set-up stopped: ") + s.what();
        }
    }
    ~Sample() {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        testing::reset_run_wide_state();
    }
    const std::string& error() const { return error_; }
    static void simulate() {
        for (int g = 1; g <= dimension_counts.ngeom(1); ++g) secondary_arrays.flag_recalc_geo(g) = true;
        simulate_all_spectra();
    }
    static double sum() {
        double t = 0.0;
        for (int c = 1; c <= model.kind.nchannels(1); ++c) t += secondary_arrays.totspc(c, 1);
        return t;
    }

private:
    testing::ScratchFolder dir_;
    std::ostringstream quiet_;
    std::string error_;
};

Files nra() {
    Files f;
    f.geometry = "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n2750\n20 0\nI\n0 160\n"
                 "10.0\n10.0 0.0\n7Li li7pa0n.r33\n";
    f.structure = "1 0\n2\n7Li\n0 0\n0 0\nSi\n0 0\n0 0\n";
    f.profile = "2\n50 1 0\n100000 0 1\n";
    f.table_name = "li7pa0n.r33";
    f.table = reference("li7pa0n.r33");
    return f;
}

Files ebs(bool spread) {
    Files f;
    f.geometry = "4\n\\ regions of interest\n1 1024\n4He 4He\n3100\n15 0\nI\n0 160\n1.0\n4.0 0.0\n"
                 "16O sigma16o.r33\n";
    if (!spread) f.geometry += "nores\n";
    f.structure = "1 0\n1\nSi 1 16O 2\n0 0\n0 0\n";
    f.profile = "1\n100000 1\n";
    f.table_name = "sigma16o.r33";
    f.table = reference("sigmacalc_16O_alpha_alpha_16O_160deg.r33");
    f.mode = 2;
    return f;
}

Files nrp() {
    Files f;
    f.geometry = "32\n\\ regions of interest\n1 100\n1H 27Al\n1000\n0.5 0.2\nI\n0 0\n1.0\n1.0 0.0\n"
                 "27Al res.dat\n";
    f.structure = "1 0\n2\n27Al\n0 0\n0 0\nSi\n0 0\n0 0\n";
    f.profile = "2\n2000 1 0\n100000 0 1\n";
    std::ostringstream d, t;
    for (int i = 0; i < 100; ++i) d << 990.0 + 0.5 * i << " 0\n";
    f.data = d.str();
    // A Lorentzian resonance at 1000 keV, 0.1 keV wide (peak 100), about 300 points.
    t << "0 0\n";
    auto put = [&](double e) {
        const double x = (e - 1000.0) / 0.05;
        t << e << " " << 100.0 / (1.0 + x * x) << "\n";
    };
    for (double e = 900.0; e < 995.0; e += 1.0) put(e);
    for (double e = 995.0; e < 998.0; e += 0.25) put(e);
    for (double e = 998.0; e < 1002.0; e += 0.05) put(e);
    for (double e = 1002.0; e < 1005.0; e += 0.25) put(e);
    for (double e = 1005.0; e <= 1100.0; e += 1.0) put(e);
    f.table_name = "res.dat";
    f.table = t.str();
    f.mode = 2;  // the spread tables of every beam energy from the depth-resolution step
    return f;
}

Files sims() {
    Files f;
    f.geometry = "34\n\\ regions of interest\n1 500\nCs 30Si\n1\n5 0.01\nI\n0 0\n1.0\n1.0 0.0\n";
    f.structure = "1 0\n3\n30Si\n0 0\n0 0\nSi\n0 0\n0 0\nGe\n0 0\n0 0\n";
    f.profile = "3\n200 0.5 0.5 0\n300 0 1 0\n100000 0 0.5 0.5\n";
    std::ostringstream d;
    for (int i = 0; i < 500; ++i) d << 0.2 * i << " 1\n";
    f.data = d.str();
    return f;
}

Files au_si_lowe() {
    Files f;
    f.geometry = fixture("geometry/au_si_rbs.geo") + "low_e\n";
    f.structure = fixture("input/ausi_rbs.str");
    f.profile = fixture("input/ausi.prf");
    f.mode = 2;
    return f;
}

std::unique_ptr<Sample> current;

void run(benchmark::State& state, Files (*make)(), int shape) {
    current.reset();
    current = std::make_unique<Sample>(make());
    if (!current->error().empty()) {
        state.SkipWithError(current->error().c_str());
        return;
    }
    if (shape > 0) model.strag.strag_shape(1) = shape;
    try {
        Sample::simulate();
        const long n = testing::allocations_of([] { Sample::simulate(); });
        if (n != 0) {
            state.SkipWithError(("one simulation allocated " + std::to_string(n) + " times").c_str());
            return;
        }
    } catch (const RunStop& s) {
        state.SkipWithError(s.what());
        return;
    }
    for (auto _ : state) {
        Sample::simulate();
        benchmark::DoNotOptimize(secondary_arrays.totspc(1, 1));
        benchmark::ClobberMemory();
    }
    state.counters["counts"] = Sample::sum();
}

Files ebs_spread() { return ebs(true); }
Files ebs_plain() { return ebs(false); }

}  // namespace

int main(int argc, char** argv) {
    struct Case {
        const char* name;
        Files (*make)();
        int shape;
    };
    const Case cases[] = {
        {"BM_technique/NRA1024", nra, 0},
        {"BM_technique/EBS16O_spread", ebs_spread, 0},
        {"BM_technique/EBS16O_plain", ebs_plain, 0},
        {"BM_technique/NRP100_shape1", nrp, 1},
        {"BM_technique/NRP100_shape2", nrp, 2},
        {"BM_technique/SIMS500", sims, 0},
        {"BM_technique/AuSiLowE_mode2", au_si_lowe, 0},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& s) { run(s, c.make, c.shape); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    current.reset();
    benchmark::Shutdown();
    return 0;
}
