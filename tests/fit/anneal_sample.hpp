// The two-layer sample of the annealing tests and the annealing benchmark, set up in a fresh
// working folder by the program's own readers: 100e15 at/cm² Au over 400e15 at/cm² of
// Ni 60 % / Si 40 % on Si, measured with 2 MeV 4He at 165 degrees (IBM, normal incidence),
// detector resolution 15 keV, 2 keV per channel from 50 keV, 1024 channels. The charge gives
// about 1e4 counts in the gold signal and a few thousand in the nickel one. The structure keeps
// every layer at 10e15 at/cm² or more: a layer moved to no thickness at all would stay there,
// the thickness moves being proportional to the thickness.
//
// make_noisy_data() simulates the true profile and turns it, with Poisson noise from the
// run's random stream (the program's noise option), into the measured spectrum; anneal(start)
// then fits from a start profile as a fit run with the annealing from the profile file and no
// local search does: preparation, start state, fit data, annealing. search(start) runs the
// local grid search from a start profile as option x does (the profile start, then the
// search), anneal_then_search() the annealing from the default start followed by the search.
#pragma once

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/one_sample_batch.hpp"
#include "fit/anneal_prepare.hpp"
#include "fit/annealing.hpp"
#include "fit/fit_data.hpp"
#include "fit/fit_state.hpp"
#include "fit/local_search.hpp"
#include "fit/merit.hpp"
#include "fit/slow_corrections.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "measured/data_reader.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "run/fit_settings.hpp"
#include "model/run_settings.hpp"
#include "sim/technique_dispatch.hpp"
#include "model/layer_helpers.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk::testing {

// Layer amounts of a profile: thickness (1e15 at/cm²) and the fractions of Au, Ni, Si.
struct Layer {
    double thick, au, ni, si;
};
using Profile = std::array<Layer, 3>;

inline const Profile true_profile = {{{100, 1, 0, 0}, {400, 0, 0.6, 0.4}, {100000, 0, 0, 1}}};

inline std::string profile_text(const Profile& p) {
    std::ostringstream s;
    s.precision(9);
    s << "3\n";
    for (const Layer& l : p) s << l.thick << " " << l.au << " " << l.ni << " " << l.si << "\n";
    return s.str();
}

// Start points of the recovery tests: the thickness factors of layers 1 and 2 and the Ni
// fraction of layer 2, 20 % to 40 % off the truth.
struct StartPoint {
    const char* name;  // the test's case name: letters, digits and underscores
    const char* what;
    double f_au, f_nisi, ni;
};

inline const StartPoint start_points[] = {
    {"BothThick30_NiLow20", "both layers 30 % thick, Ni 20 % low", 1.3, 1.3, 0.48},
    {"BothThin25_NiHighThird", "both layers 25 % thin, Ni a third high", 0.75, 0.75, 0.8},
    {"GoldThin40_NiSiThick20", "gold 40 % thin, NiSi 20 % thick, Ni 0.45", 0.6, 1.2, 0.45},
    {"GoldThick20_NiSiThin35", "gold 20 % thick, NiSi 35 % thin, Ni 0.75", 1.2, 0.65, 0.75},
};

inline std::string start_point_name(const ::testing::TestParamInfo<StartPoint>& i) { return i.param.name; }

// A failing case prints as its name, not as the bytes of its fields.
inline void PrintTo(const StartPoint& c, std::ostream* os) { *os << c.what; }


inline Profile start_profile(const StartPoint& s) {
    Profile p = true_profile;
    p[0].thick *= s.f_au;
    p[1].thick *= s.f_nisi;
    p[1].ni = s.ni;
    p[1].si = 1.0 - s.ni;
    return p;
}

// Each layer's amount of each element of a fitted profile within three standard errors of the
// truth, the error of an amount being that of the counts of its signal (relative error
// 1/sqrt(N)); counts as make_noisy_data returns them. context goes with every failure.
inline void expect_recovered(const Profile& fit, const std::array<double, 3>& counts,
                             const std::string& context) {
    const struct Amount {
        const char* name;
        double want, got, n;
    } amounts[] = {
        {"Au in layer 1", true_profile[0].thick * true_profile[0].au, fit[0].thick * fit[0].au, counts[0]},
        {"Ni in layer 2", true_profile[1].thick * true_profile[1].ni, fit[1].thick * fit[1].ni, counts[1]},
        {"Si in layer 2", true_profile[1].thick * true_profile[1].si, fit[1].thick * fit[1].si, counts[2]},
    };
    for (const Amount& a : amounts) {
        const double sigma = a.want / std::sqrt(a.n);
        EXPECT_NEAR(a.got, a.want, 3.0 * sigma) << a.name << ": " << a.n << " counts, fitted " << a.got << "\n"
                                                << context;
    }
}

// The fit-control file: annealing from the profile file; no geometry parameter fitted; the
// schedule given (p0, cooling slope and offset, chain-length coefficients a and b, minimum
// temperature); the layer count kept, thicknesses and compositions fitted.
struct Schedule {
    float p0 = 0.8f, slope = 0.0f, offset = 0.8f, a = 4.0f, b = 20.0f, tmin = 0.1f;
    float tol = 0.05f, tol2 = 0.01f, acc = 0.5f;
    int fit_nlayers = 0;
    // Internal sub-layers, cross-section and stopping points (rows 23 to 25).
    int inlays = 600, icross = 600, innstop = 4000;
};

inline std::string tcn_text(const Schedule& s, int row1) {
    std::ostringstream t;
    t << row1 << "\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n" << s.p0 << "\n" << s.slope << " "
      << s.offset << "\n" << s.a << " " << s.b << "\n100000\n" << s.tol << " " << s.tol2 << "\n"
      << s.tmin << "\n" << s.acc << "\n0\n10\n5000\n10\n0\n1\n0\n0\n0\n" << s.inlays << "\n"
      << s.icross << "\n" << s.innstop << "\n"
      << s.fit_nlayers << "\n1\n1\n";
    return t.str();
}

inline const char* const two_layer_structure =
    "10 0\n3\nAu\n0 0\n0 0\nNi\n0 0\n0 0\nSi\n0 0\n0 0\n";
// The same structure with Si declared the substrate: the deepest layer stays pure Si of at
// least the substrate thickness, as a user whose sample has a silicon substrate writes it.
inline const char* const two_layer_structure_on_substrate =
    "10 0\n3\nAu\n0 0\n0 0\nNi\n0 0\n0 0\nSi\n0 0\ns\n";
inline const char* const two_layer_geometry =
    "4 1024\n\\ regions of interest\n450 1000\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n";
constexpr double two_layer_charge = 2.0;  // charge of the batch line (the yield factor times 1 msr)

class AnnealSample {
public:
    // exe_folder: where VYK/tarsel/ is ("" for the folder of the running program).
    // option: the run option ('6': the schedule and row 1 through vyk.tcn; '1' to '5' a preset,
    // starting from the default start of equal layers).
    // spectra: 2 adds a second spectrum b.dat of the same geometry (g2, not linked), its
    // measured spectrum empty; 3 adds to these a third one, c.dat (g3), linked to the second.
    // structure and geometry: the texts of the structure file and of the geometry file(s).
    explicit AnnealSample(const std::string& exe_folder, const Schedule& schedule = Schedule{},
                          int row1 = 3, char option = '6', int spectra = 1,
                          const char* structure = two_layer_structure,
                          const char* geometry = two_layer_geometry)
        : dir_(true, "vyk_anneal") {
        reset_run_wide_state();
        if (!exe_folder.empty()) platform::set_exe_folder_override(exe_folder);
        set_screen_stream(&screen_);
        set_log_stream(&screen_);
        write_one_sample_batch(dir_, geometry, structure);
        std::ostringstream batch;
        batch << "a.dat " << two_layer_charge << " g1 st\n";
        if (spectra >= 2) {
            batch << "b.dat " << two_layer_charge << " g2\n";
            dir_.write("g2.geo", geometry);
            dir_.write("b.dat", empty_spectrum());
        }
        if (spectra == 3) {
            batch << "c.dat " << two_layer_charge << " g3 (2)\n";
            dir_.write("g3.geo", geometry);
            dir_.write("c.dat", empty_spectrum());
        }
        dir_.write("run.spc", batch.str());
        dir_.write("mcmc.bi", "0 0 0 1\n");  // the variance of the fit from the data
        dir_.write("vyk.tcn", tcn_text(schedule, row1));
        dir_.write("vyk.prf", profile_text(true_profile));
        options.option_char = option;
        options.run_mode = option - '0';
        options.fwhm_convolution_flag = 1;
        options.x2_normalised = true;
        set_fit_settings();
        set_up_first_sample();
        read_spectra();
    }
    ~AnnealSample() {
        platform::set_exe_folder_override("");
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        reset_run_wide_state();
    }
    AnnealSample(const AnnealSample&) = delete;
    AnnealSample& operator=(const AnnealSample&) = delete;

    // Simulates profile p once as the fit would (edges, depth-resolution tables) into totspc.
    static void simulate(const Profile& p, ScratchFolder& dir) { simulate_profile(profile_text(p), dir); }

    // The same for a profile file's text.
    static void simulate_profile(const std::string& profile, ScratchFolder& dir) {
        dir.write("vyk.prf", profile);
        read_profile();
        layer_boundaries_and_rules();
        for (int g = 1; g <= dimension_counts.ngeom(1); ++g) {
            run_state.iong = g;
            run_state.iloop_deltfoil = 1;
            edge_channels(g);
        }
        depth_resolution_all();
        flag_layers();
        flag_all_spectra();
        simulate_all_spectra();
    }

    // The measured spectrum: the true profile's simulation with Poisson noise. Returns the
    // counts of the Au, Ni and Si signals of the true profile over the regions of interest
    // (Si: that of the second layer alone).
    std::array<double, 3> make_noisy_data() {
        SecondaryArrays& sa = secondary_arrays;
        const int lo = model.kind.roi_start(1, 1), hi = model.kind.roi_end(1, model.kind.n_roi(1));
        std::array<double, 3> signal{};
        run_state.final_sim_flag = true;  // element spectra kept
        Profile no_si_substrate = true_profile;
        no_si_substrate[2] = {100000, 0, 1, 0};
        simulate(no_si_substrate, dir_);
        for (int c = lo; c <= hi; ++c) signal[2] += sa.partial(3, c, 1);
        simulate(true_profile, dir_);
        for (int c = lo; c <= hi; ++c) {
            signal[0] += sa.partial(1, c, 1);
            signal[1] += sa.partial(2, c, 1);
        }
        run_state.final_sim_flag = false;  // the data as a fit simulates them
        simulate(true_profile, dir_);
        for (int c = 1; c <= model.kind.nchannels(1); ++c) sa.data(c, 1) = ran_poisson(sa.totspc(c, 1));
        return signal;
    }

    // A fit from the start profile; returns the fitted profile's layers.
    Profile anneal(const Profile& start) {
        dir_.write("vyk.prf", profile_text(start));
        fit_settings.local_search_flag = 0;
        run_annealing();
        return fitted();
    }

    // The preparation, the fit's default start, the fit data and the annealing.
    static void run_annealing() {
        prepare_annealing();
        refresh_factors();
        init_fit_state();
        set_fit_data();
        float T = 0.0f;
        simulated_annealing(T);
    }

    // The local grid search from the start profile, as option x runs it: the profile read,
    // the layer rules, the depth-resolution tables, the fit data and the first figure of merit.
    Profile search(const Profile& start) {
        start_from_profile(start);
        local_grid_search();
        return fitted();
    }

    // The start of option x without the search: the profile file, the layer rules, the
    // depth-resolution tables, the fit data and the first figure of merit in best_chi2.
    void start_from_profile(const Profile& start) { start_from_profile_text(profile_text(start)); }

    // The same for a profile file's text.
    void start_from_profile_text(const std::string& start) {
        dir_.write("vyk.prf", start);
        options.prf_guess_flag = true;
        prepare_annealing();
        refresh_factors();
        read_profile();
        layer_boundaries_and_rules();
        depth_resolution_all();
        set_fit_data();
        flag_all_spectra();
        fit_merit(run_state.best_chi2);
    }

    // The annealing from the fit's default start, then the local grid search; annealed takes
    // the figure of merit at the end of the annealing.
    Profile anneal_then_search(float& annealed) {
        run_annealing();
        annealed = run_state.best_chi2;
        local_grid_search();
        return fitted();
    }

    static void refresh_factors() {
        run_state.ds_refresh_factor = 5.0f;
        run_state.depthres_refresh_factor = 2.0f;
        run_state.ms_refresh_factor = 2.0f;
    }

    // The first three layers of the current profile.
    static Profile fitted() {
        Profile out{};
        const LayerArrays& lay = model.lay;
        for (int l = 1; l <= std::min(3, lay.nlayers(1)); ++l)
            out[std::size_t(l - 1)] = {lay.thick(l, 1), lay.layer_comp(1, l, 1), lay.layer_comp(2, l, 1),
                                       lay.layer_comp(3, l, 1)};
        return out;
    }

    // The current layers (thickness, Au, Ni, Si), one line each, for failure messages.
    static std::string layers() {
        std::ostringstream s;
        const LayerArrays& lay = model.lay;
        for (int l = 1; l <= lay.nlayers(1); ++l)
            s << l << ": " << lay.thick(l, 1) << "  " << lay.layer_comp(1, l, 1) << " "
              << lay.layer_comp(2, l, 1) << " " << lay.layer_comp(3, l, 1) << "\n";
        return s.str();
    }

    ScratchFolder& dir() { return dir_; }
    std::string screen() const { return screen_.str(); }

private:
    ScratchFolder dir_;
    std::ostringstream screen_;
};

}  // namespace vyk::testing
