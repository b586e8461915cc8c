// A sample set up from its input files the way a fit run prepares it, for the benchmarks of the
// simulation and the figure of merit and for the allocation test: batch list, structure file,
// depth profile, one RBS geometry and its (empty) measured spectrum written to a fresh working
// folder, then read by the program's own readers and set up with real stopping tables; the
// depth-resolution tables built, every spectrum flagged for simulation. After set_up, one
// simulation is simulate_all_spectra() and one figure-of-merit evaluation fit_merit().
//
// Four samples, all 2 MeV 4He at 165 degrees, IBM, 15 keV detector FWHM:
//   au_si        100e15 at/cm² Au on Si, mean masses, tests/fixtures/geometry/au_si_rbs.geo
//                (1024 channels of 2 keV)
//   layers3      TiO2 / NiCu / Si: three layers of five elements with their natural isotopes,
//                on the same geometry
//   au_si_2048   the Au on Si sample with natural isotopes on tests/fixtures/bench/rbs_2048.geo
//                (2048 channels of 1 keV)
//   tio2_ni_si   200e15 at/cm² TiO2 / 300e15 at/cm² Ni / Si with natural isotopes, on the
//                2048-channel geometry
//   au_si_tilted the Au on Si sample with the beam 30 degrees off the normal
//                (tests/fixtures/bench/au_si_tilted.geo)
//   au_si_surface the same with a rough surface (the structure's "surface" block)
//   au_si_wdepth the Au on Si sample whose depth-resolution tables come from the stand-in
//                wdepth.exe of bin/depthprog/ (mode 3), with the three angular-spread tables
//   au_si_rough2 100e15 Au and 2000e15 Si, both gamma-rough, on Si
// Convolution mode 2 is the geometry as it is (detector resolution and straggling); mode 1
// turns the straggling off ("chu 0"), leaving the detector resolution; mode 3 is the outside
// program's tables.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "../tests/support/one_sample_batch.hpp"
#include "fit/merit.hpp"
#include "fit/slow_corrections.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_setup.hpp"
#include "input/isotope_names.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "run/fit_settings.hpp"
#include "run/options.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/rough_averaging.hpp"
#include "sim/technique_dispatch.hpp"
#include "sim/sublayers.hpp"
#include "measured/data_reader.hpp"
#include "spread/depth_resolution.hpp"
#include "spread/outside_depth.hpp"
#include "sim/inclusion_composition.hpp"
#include "spread/piece_convolution.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/layer_helpers.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk::bench {

enum class SampleKind {
    au_si,
    layers3,
    au_si_2048,
    tio2_ni_si,
    au_si_tilted,
    au_si_surface,
    au_si_wdepth,
    au_si_rough2
};

inline const char* sample_name(SampleKind k) {
    switch (k) {
    case SampleKind::au_si: return "AuSi";
    case SampleKind::layers3: return "Layers3";
    case SampleKind::au_si_2048: return "AuSi2048";
    case SampleKind::tio2_ni_si: return "TiO2NiSi2048";
    case SampleKind::au_si_tilted: return "AuSiTilted";
    case SampleKind::au_si_surface: return "AuSiSurface";
    case SampleKind::au_si_wdepth: return "AuSiWdepth";
    case SampleKind::au_si_rough2: return "AuSiRough2";
    }
    return "?";
}

// The files of a sample, under tests/fixtures: geometry, structure, depth profile.
struct SampleFiles {
    const char* geometry;
    const char* structure;
    const char* profile;
    bool isotopes;  // natural isotopes instead of mean masses
    int channels;   // of the geometry: 1024 (data format 4) or 2048 (data format 11)
};
inline SampleFiles sample_files(SampleKind k) {
    switch (k) {
    case SampleKind::au_si:
        return {"/geometry/au_si_rbs.geo", "/input/ausi_rbs.str", "/input/ausi.prf", false, 1024};
    case SampleKind::layers3:
        return {"/geometry/au_si_rbs.geo", "/bench/layers3.str", "/bench/layers3.prf", true, 1024};
    case SampleKind::au_si_2048:
        return {"/bench/rbs_2048.geo", "/input/ausi_rbs.str", "/input/ausi.prf", true, 2048};
    case SampleKind::tio2_ni_si:
        return {"/bench/rbs_2048.geo", "/bench/tio2_ni_si.str", "/bench/tio2_ni_si.prf", true, 2048};
    case SampleKind::au_si_tilted:
        return {"/bench/au_si_tilted.geo", "/input/ausi_rbs.str", "/input/ausi.prf", false, 1024};
    case SampleKind::au_si_surface:
        return {"/bench/au_si_tilted.geo", "/bench/ausi_surface.str", "/input/ausi.prf", false, 1024};
    case SampleKind::au_si_wdepth:
        return {"/geometry/au_si_rbs.geo", "/input/ausi_rbs.str", "/input/ausi.prf", false, 1024};
    case SampleKind::au_si_rough2:
        return {"/geometry/au_si_rbs.geo", "/bench/ausi_rough.str", "/bench/ausi_rough.prf", false, 1024};
    }
    return {"", "", "", false, 1024};
}

// The folder tests/fixtures of this checkout.
inline std::string fixtures_folder() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures")
        .string();
}

// The sample in its own working folder for as long as it lives; the model is the program's
// global state, so one BenchSample exists at a time.
class BenchSample {
public:
    // fixtures: the folder tests/fixtures; exe_folder: where VYK/tarsel/ is ("" for the folder
    // of the running program); with_fit_data: simulate once and make the fit data from it
    // (fit_data_from_simulation), else the set-up ends before the first simulation.
    BenchSample(SampleKind kind, int convolution_mode, const std::string& fixtures,
                const std::string& exe_folder = "", bool with_fit_data = true)
        : dir_(true, "vyk_bench") {
        testing::reset_run_wide_state();
        set_screen_stream(&quiet_);
        set_log_stream(&quiet_);
        if (!exe_folder.empty()) platform::set_exe_folder_override(exe_folder);
        exe_override_ = !exe_folder.empty();

        const SampleFiles files = sample_files(kind);
        std::string geo = testing::file_text(fixtures + files.geometry);
        if (convolution_mode == 1) geo += "chu 0\n";
        if (kind == SampleKind::au_si_wdepth) {
            // The stand-in's folder beside the running program; every angular-spread table.
            const std::string folder = exe_folder.empty() ? platform::exe_folder() : exe_folder;
            dir_.write("depth.inp", folder + "depthprog\n300\n0.0\n0.0\n0\nC\n1.0\nC\n3.0\n150\n1.0\n0.1\nB\n");
            geo += "wdep depth.inp\nf_as\n";
        }
        testing::write_one_sample_batch(dir_, geo, testing::file_text(fixtures + files.structure));
        if (files.channels == 2048) dir_.write("a.dat", empty_spectrum_2048());
        dir_.write("vyk.prf", testing::file_text(fixtures + files.profile));

        options.run_mode = 1;  // a fit run: the figure of merit is what a fit evaluates
        options.option_char = '1';
        options.fwhm_convolution_flag = 1;
        options.isotopic_flag = files.isotopes ? 1 : 0;
        options.x2_normalised = true;
        set_fit_settings();

        try {
            testing::set_up_first_sample();
            read_spectra();
            read_profile();
            prepare_layers();
            // Per spectrum, as before a whole-sample simulation: the surface-edge channels and,
            // in mode 2, the depth-resolution tables; then the layer flags.
            const int ngeom = dimension_counts.ngeom(1);
            for (int g = 1; g <= ngeom; ++g) {
                if (model.strag.convolution_mode(g) != convolution_mode)
                    throw std::runtime_error("convolution mode " +
                                             std::to_string(model.strag.convolution_mode(g)) +
                                             " where " + std::to_string(convolution_mode) +
                                             " was asked");
                run_state.iong = g;
                run_state.iloop_deltfoil = 1;
                edge_channels(g);
                if (convolution_mode == 2) depth_resolution_spectrum();
                if (convolution_mode == 3) outside_tables();
            }
            flag_layers();
            flag_all();
            if (with_fit_data) {
                simulate_all_spectra();
                fit_data_from_simulation();
            }
        } catch (const RunStop& s) {
            throw std::runtime_error(std::string("the set-up stopped: ") + s.what());
        }
    }

    ~BenchSample() {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        if (exe_override_) platform::set_exe_folder_override("");
        testing::reset_run_wide_state();
    }

    BenchSample(const BenchSample&) = delete;
    BenchSample& operator=(const BenchSample&) = delete;

    // Every spectrum simulated (and scored) again at the next call, as after a fit's move.
    static void flag_all() {
        for (int g = 1; g <= dimension_counts.ngeom(1); ++g)
            secondary_arrays.flag_recalc_geo(g) = true;
    }

    // The fit data from the simulated spectra: raised by 3 % and one count, the variance the
    // counts (at least 1), so that every channel scores a residual. Flags every spectrum.
    static void fit_data_from_simulation() {
        SecondaryArrays& sa = secondary_arrays;
        for (int g = 1; g <= dimension_counts.ngeom(1); ++g) {
            for (int ch = 1; ch <= model.kind.nchannels(g); ++ch) {
                const float d = std::round(1.03f * sa.totspc(ch, g) + 1.0f);
                sa.mcmcdata(ch, g) = d;
                sa.mcmcvar(ch, g) = d > 1.0f ? d : 1.0f;
            }
        }
        flag_all();
    }

    // A fit's move: layer 1 thicker by the factor, the layer boundaries and the structure
    // rules brought up to date, every spectrum flagged.
    static void move_first_layer(float factor) {
        model.lay.thick(1, 1) *= factor;
        prepare_layers();
        flag_all();
    }

    // Sum of the simulated spectrum g, to check that a simulation produced counts.
    static double spectrum_sum(int g = 1) {
        double t = 0.0;
        for (int ch = 1; ch <= model.kind.nchannels(g); ++ch) t += secondary_arrays.totspc(ch, g);
        return t;
    }

    std::string screen_text() const { return quiet_.str(); }

    // The outside program's tables of spectrum iong, as run control refreshes them before a
    // simulation.
    static void outside_tables() { refresh_outside_depth_tables(); }

private:
    // An empty measured spectrum of 2048 channels in data format 11 ("channel counts" lines).
    static std::string empty_spectrum_2048() {
        std::string s;
        for (int ch = 1; ch <= 2048; ++ch) s += std::to_string(ch) + " 0\n";
        return s;
    }

    // The layer boundaries and the structure rules after the profile, as a fit run does.
    static void prepare_layers() { layer_boundaries_and_rules(); }

    testing::ScratchFolder dir_;
    std::ostringstream quiet_;
    bool exe_override_ = false;
};

// The one sample of a benchmark program, kept while consecutive benchmarks use the same one
// (the set-up, with its stopping tables, costs far more than a simulation).
class SampleCache {
public:
    explicit SampleCache(std::string fixtures) : fixtures_(std::move(fixtures)) {}

    // The sample of that kind and convolution mode, set up unless it is the current one;
    // nullptr, with the reason in why, when its set-up cannot go through.
    BenchSample* get(SampleKind kind, int mode, std::string* why = nullptr) {
        if (sample_ && kind_ == kind && mode_ == mode) return sample_.get();
        sample_.reset();
        try {
            sample_ = std::make_unique<BenchSample>(kind, mode, fixtures_);
        } catch (const std::exception& e) {
            if (why) *why = e.what();
            return nullptr;
        }
        kind_ = kind;
        mode_ = mode;
        return sample_.get();
    }
    void clear() { sample_.reset(); }

private:
    std::string fixtures_;
    std::unique_ptr<BenchSample> sample_;
    SampleKind kind_ = SampleKind::au_si;
    int mode_ = 0;
};

}  // namespace vyk::bench
