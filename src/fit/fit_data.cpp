#include "fit/fit_data.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "fit/merit.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "input/keyword_section.hpp"
#include "model/batch_tables.hpp"
#include "sim/empty_spectrum.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

// (ln 2)^2: the variance of log-scaled SIMS data at the data value 4, its floor.
constexpr float sims_log_variance_floor = 0.480453f;
// Floor of the variance of counted spectra.
constexpr float count_variance_floor = 4.0f;
// The PIXE line groups whose uncertainties are widened: Ka and La (slots 2 and 10).
constexpr int widened_pixe_slots[] = {1, 9};

// Raises the uncertainty of every measured Ka and La area of 1 or more of PIXE geometry g to
// the relative error of the geometry and, in mode 0, to the misfit of the last simulation.
void widen_pixe_uncertainties(int g, int mode) {
    const double r = pixe_relative_error(g);
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        PixeLineData& data = model.pixe.PIXEDATA(g, e);
        const PixeLineFit& fit = model.pixe.PIXEFIT(g, e);
        for (int slot : widened_pixe_slots) {
            const double y = data.area[std::size_t(slot)];
            if (!(y >= 1.0)) continue;
            double& u = data.sigma[std::size_t(slot)];
            u = std::max(u, y * r);
            if (mode == 0) {
                const double y_sim = static_cast<float>(fit.yield[std::size_t(slot)]);
                u = std::max(u, std::abs(y - y_sim));
            }
        }
    }
}

// Whole-array assignment dst = src: dst takes the bounds and values of src, and is released
// when src is not allocated.
template <class T, int R, int... K>
void reallocate_like(FArray<T, R>& dst, const std::string& name, const FArray<T, R>& src,
                     std::integer_sequence<int, K...>) {
    dst.allocate(name, Dim(src.lbound(K + 1), src.ubound(K + 1))...);
}

template <class T, int R>
void assign_whole(FArray<T, R>& dst, const char* name, const FArray<T, R>& src) {
    if (!src.allocated()) {
        dst.release();
        return;
    }
    bool same = dst.allocated();
    for (int k = 1; k <= R && same; ++k)
        same = dst.lbound(k) == src.lbound(k) && dst.extent(k) == src.extent(k);
    if (!same) reallocate_like(dst, name, src, std::make_integer_sequence<int, R>{});
    std::copy(src.data(), src.data() + src.size(), dst.data());
}

// The sample's minimum depth step: the largest of the spectra's steps, so that the deepest
// layer of the default start spans at least one step in every spectrum.
float sample_xdmin() {
    const FArray<float, 1>& xdmin = model.stop.xdmin;
    float step = 0.0f;
    if (!xdmin.allocated()) return step;
    const int n = std::min<long>(dimension_counts.ngeom(run_state.current_sample), xdmin.ubound(1));
    for (int g = 1; g <= n; ++g) step = std::max(step, xdmin(g));
    return step;
}

// Default start: nlini layers of equal composition sharing maxthick, the first fifth of them
// five times thinner; a structure with all-or-nothing molecules starts as the first of them.
void default_start_profile() {
    LayerArrays& la = model.lay;
    const int nmols = dimension_counts.nmols;
    // The option keeps nlini within 10..50; the layer arrays bound it in any case.
    const int n = std::clamp(fit_settings.nlini, 0, static_cast<int>(la.thick.ubound(1)));
    la.nlayers(1) = n;
    if (n == 0) return;
    const float t = fit_settings.maxthick / static_cast<float>(fit_settings.nlini);
    for (int l = 1; l <= n; ++l) la.thick(l, 1) = t;
    for (int l = 1; l <= n / 5; ++l) la.thick(l, 1) /= 5.0f;
    for (int l = 1; l <= n; ++l)
        for (int i = 1; i <= nmols; ++i) la.layer_comp(i, l, 1) = 1.0f / static_cast<float>(nmols);
    la.thick(n, 1) = std::max(la.thick(n, 1), sample_xdmin());
    if (structure_settings.n_discrete_mols > 0) {
        const int first = model.mlim.mols_whole_layer(1);
        for (int l = 1; l <= n; ++l)
            for (int i = 1; i <= nmols; ++i) la.layer_comp(i, l, 1) = i == first ? 1.0f : 0.0f;
    }
}

// A fit scores every spectrum that is not linked to another against its measured counts: a
// spectrum whose counts in its regions of interest sum to 0 or less (an empty data file, one
// that could not be read, or negated counts) leaves the fit nothing to fit, and the run ends
// before it starts.
void check_fit_data_counts() {
    const SampleModel& sm = model;
    const int s = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom(s);
    for (int g = 1; g <= ngeom; ++g) {
        if (sm.kind.flag_pixe(g) || (sm.kind.flag_sims(g) && sm.kind.flag_sims_log(g))) continue;
        if (batch_tables.batch_link1(s, g) != 0 || sm.kind.n_roi(g) < 1) continue;
        const RegionSum r = region_sum(secondary_arrays.data, g, RegionStart::given);
        if (r.channels > 0 && r.sum > 0.0) continue;
        std::string regions;
        for (int k = 1; k <= sm.kind.n_roi(g); ++k)
            regions += std::string(k > 1 ? ", " : "") + std::to_string(sm.kind.roi_start(g, k)) +
                       " to " + std::to_string(sm.kind.roi_end(g, k));
        // Counts that sum to less than 0 are no measurement either.
        if (r.sum < 0.0) regions += "; they sum to " + value_text(static_cast<float>(r.sum));
        stop_run(" File " + std::string(trim(batch_tables.spectrum_files(s, g))) +
                 ": the measured spectrum of geometry file " + geo_name(g) +
                 " holds no counts in its region of interest (channels " + regions +
                 "): a fit has nothing to fit");
    }
}

// Fake data of logarithmic SIMS geometry g: the simulated logarithm with a normal deviate of
// the point's own variance (the one the figure of merit divides by), so that the fake data
// scatter about the simulation as the merit expects data to scatter (a chi-square of about
// one a point). A point without a measured signal, or where the simulated profile is 0 (a
// fake measurement of nothing), holds no signal and is left out, as a measured 0 is.
void fake_sims_log_data(int g, int mode) {
    SecondaryArrays& sa = secondary_arrays;
    for (int c = 1; c <= model.kind.nchannels(g); ++c) {
        const bool none = sa.sims_log_measured_zero(c, g) || sa.sims_log_underflow_flag(c, g);
        sa.sims_log_no_signal(c, g) = none;
        const float s = sa.totspc(c, g);
        if (none) {
            sa.mcmcdata(c, g) = s;
            continue;
        }
        const float var = channel_variance(sa.data(c, g), s, mode, true);
        sa.mcmcdata(c, g) = s + std::sqrt(var) * ran_gauss();
    }
}

// The levels of the compared data of every logarithmic SIMS profile of the sample.
void set_sims_log_levels_of_sample() {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= ngeom; ++g)
        if (model.kind.flag_sims(g) && model.kind.flag_sims_log(g)) set_sims_log_levels(g);
}

}  // namespace

float pixe_relative_error(int g) {
    if (model.kind.flag_errorpixe(g)) return model.reac.errorpixeiong(g);
    const float e = model.geo.exp_par(ExpPar::beam_energy, g);
    return e < 500.0f ? 0.9f - 0.0016f * e : 0.1f;
}

float channel_variance(float d, float s, int mode, bool sims_log) {
    const float misfit = (d - s) * (d - s);
    if (sims_log) {
        if (mode == 0) return d > 0.0f ? std::max(0.25f * d, misfit) : misfit;
        if (mode == 2) return sims_log_variance_floor;
        if (d > 4.0f) {
            const float l = std::log(std::sqrt(d));
            return l * l;
        }
        return sims_log_variance_floor;
    }
    if (mode == 0) return std::max({d, count_variance_floor, misfit});
    if (mode == 2) return count_variance_floor;
    return std::max(d, count_variance_floor);
}

void use_measured_data() {
    SecondaryArrays& sa = secondary_arrays;
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= ngeom; ++g)
        for (int c = 1; c <= model.kind.nchannels(g); ++c) {
            sa.mcmcdata(c, g) = sa.data(c, g);
            sa.sims_log_no_signal(c, g) = sa.sims_log_measured_zero(c, g);
        }
    set_sims_log_levels_of_sample();
}

void set_fit_data(FitDataSource source) {
    const SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    merit_settings.layer_norm_ref =
        100.0f - fit_settings.sa_f * static_cast<float>(sm.lay.nlayers(1));

    const int mode = bayes_switches.mcmc_bi_values(4);

    if (source == FitDataSource::fake) {
        for (int g = 1; g <= ngeom; ++g) {
            const int n = sm.kind.nchannels(g);
            if (sm.kind.flag_sims(g) && sm.kind.flag_sims_log(g)) {
                fake_sims_log_data(g, mode);
                continue;
            }
            for (int c = 1; c <= n; ++c) {
                const float d = sa.data(c, g);
                sa.mcmcdata(c, g) = ran_poisson(d) + sa.totspc(c, g) - d;
            }
        }
    } else {
        use_measured_data();
    }

    for (int g = 1; g <= ngeom; ++g) {
        if (sm.kind.flag_pixe(g)) {
            widen_pixe_uncertainties(g, mode);
            continue;
        }
        const bool sims_log = sm.kind.flag_sims(g) && sm.kind.flag_sims_log(g);
        const int n = sm.kind.nchannels(g);
        for (int c = 1; c <= n; ++c)
            sa.mcmcvar(c, g) = channel_variance(sa.data(c, g), sa.totspc(c, g), mode, sims_log);
    }
    set_sims_log_levels_of_sample();
    if (options.run_mode != simulate_mode) {
        check_fit_data_counts();
        merit_settings.check_start_simulation = true;
    }
}

void init_fit_state() {
    SampleModel& sm = model;
    if (stopping_options.flag_fit_stop) {
        const StoppingOptions& so = stopping_options;
        for (int c = 1; c <= 8; ++c)
            secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, c) =
                sm.stop.xmcoeffx(c);
    }

    MoleculeArrays& mol = sm.mol;
    assign_whole(mol.mol_stoich, "mol_stoich", mol.molcomp0);
    assign_whole(mol.molsubcomp, "molsubcomp", mol.molsubcomp0);
    assign_whole(mol.moldens, "moldens", mol.moldens0);

    if (options.sa_prf_flag || options.prf_guess_flag)
        read_profile();
    else
        default_start_profile();

    layer_boundaries_and_rules();
}

}  // namespace vyk
