// A gold film of 100e15 at/cm² on a silicon substrate, measured with 2 MeV 4He at 165 degrees
// (IBM, normal incidence), 15 keV resolution, 2 keV per channel from 50 keV, the region of
// interest over the gold peak (wide enough for a film four times as thick); the charge and the calibration held by the geometry file
// ("flagvar_co/of/ch off"). The measured spectrum is the simulation of the true film with
// Poisson noise from the run's random stream, about 1e4 counts in the gold peak. search(start)
// runs the local grid search from a film of the given thickness as option x does; only the
// layer thicknesses are searched (a pure layer has no composition search).
#pragma once

#include <sstream>
#include <string>

#include "anneal_sample.hpp"  // beside this file (the benchmarks include it too)
#include "fit/fit_state.hpp"
#include "fit/local_search.hpp"
#include "model/merit_settings.hpp"

namespace vyk::testing {

inline const char* const thin_film_geometry =
    "4 1024\n\\ regions of interest\n750 940\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n"
    "flagvar_co off\nflagvar_of off\nflagvar_ch off\n";
inline const char* const thin_film_structure = "10 0\n2\nAu\n0 0\n0 0\nSi\n0 0\ns\n";
constexpr double thin_film_truth = 100.0;  // 1e15 at/cm²

inline std::string thin_film_profile(double film) {
    std::ostringstream s;
    s.precision(9);
    s << "2\n" << film << " 1 0\n100000 0 1\n";
    return s.str();
}

// What one search ended with, and what it cost.
struct FilmSearch {
    double film = 0.0;        // fitted gold thickness, 1e15 at/cm²
    float x2 = 0.0f;          // best_chi2 at the end
    long long sweeps = 0, merits = 0, spectra = 0;
    std::string screen;       // the search's screen and log lines
};

class ThinFilmSample {
public:
    explicit ThinFilmSample(const std::string& exe_folder)
        : sample_(exe_folder, Schedule{}, 2, 'x', 1, thin_film_structure, thin_film_geometry) {
        reset_random_state();
        SecondaryArrays& sa = secondary_arrays;
        const int lo = model.kind.roi_start(1, 1), hi = model.kind.roi_end(1, model.kind.n_roi(1));
        run_state.final_sim_flag = true;  // element spectra kept
        AnnealSample::simulate_profile(thin_film_profile(thin_film_truth), sample_.dir());
        for (int c = lo; c <= hi; ++c) gold_counts_ += sa.partial(1, c, 1);
        run_state.final_sim_flag = false;  // the data as a fit simulates them
        AnnealSample::simulate_profile(thin_film_profile(thin_film_truth), sample_.dir());
        for (int c = 1; c <= model.kind.nchannels(1); ++c) sa.data(c, 1) = ran_poisson(sa.totspc(c, 1));
    }

    // The counts of the true film's gold signal over the region of interest.
    double gold_counts() const { return gold_counts_; }

    FilmSearch search(double start) {
        sample_.start_from_profile_text(thin_film_profile(start));
        const std::size_t before = sample_.screen().size();
        const long long s0 = fit_state.search_sweeps, m0 = fit_state.search_merits;
        const long long p0 = merit_settings.spectra_simulated;
        local_grid_search();
        FilmSearch r;
        r.film = model.lay.thick(1, 1);
        r.x2 = run_state.best_chi2;
        r.sweeps = fit_state.search_sweeps - s0;
        r.merits = fit_state.search_merits - m0;
        r.spectra = merit_settings.spectra_simulated - p0;
        r.screen = sample_.screen().substr(before);
        return r;
    }

private:
    AnnealSample sample_;
    double gold_counts_ = 0.0;
};

}  // namespace vyk::testing
