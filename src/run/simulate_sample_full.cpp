#include "run/simulate_sample_full.hpp"

#include "fit/slow_corrections.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "fit/merit.hpp"
#include "double_scattering/ds_driver.hpp"
#include "pileup/pileup.hpp"
#include "model/higher_tier_steps.hpp"
#include "spread/outside_depth.hpp"
#include "spread/gamma_roughness.hpp"
#include "output/point_profile.hpp"
#include "sim/depth_loop.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/sublayers.hpp"
#include "spread/depth_resolution.hpp"
#include "spread/ms_polynomial.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"
#include "model/layer_helpers.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

constexpr int max_roi = 5;

// What the preparation changes and the end of the call puts back, per spectrum: its regions
// of interest, the start margin of its fitted channels and, in a fit run, its figure of merit.
struct SavedRegions {
    std::array<std::array<int, max_roi>, max_geometries> roi_start{};
    std::array<std::array<int, max_roi>, max_geometries> roi_end{};
    std::array<int, max_geometries> ch_low_margin{};
    std::array<float, max_geometries> chig{};
};
SavedRegions saved;

int region_count(int g) { return std::clamp(model.kind.n_roi(g), 0, max_roi); }

bool fit_run() { return options.run_mode != simulate_mode; }

// Regions, margin and (in a fit run) the figure of merit of spectrum g kept; every region
// opened to the whole spectrum.
void open_regions(int g) {
    SpectrumKinds& kind = model.kind;
    for (int j = 1; j <= region_count(g); ++j) {
        saved.roi_start[g - 1][j - 1] = kind.roi_start(g, j);
        saved.roi_end[g - 1][j - 1] = kind.roi_end(g, j);
        kind.roi_start(g, j) = 1;
        kind.roi_end(g, j) = kind.nchannels(g);
    }
    saved.ch_low_margin[g - 1] = model.strag.ch_low_margin(g);
}

void restore_regions(int g) {
    SpectrumKinds& kind = model.kind;
    for (int j = 1; j <= region_count(g); ++j) {
        kind.roi_start(g, j) = saved.roi_start[g - 1][j - 1];
        kind.roi_end(g, j) = saved.roi_end[g - 1][j - 1];
    }
    model.strag.ch_low_margin(g) = saved.ch_low_margin[g - 1];
    if (fit_run()) model.merit.chig(g) = saved.chig[g - 1];
}

// The slow corrections of spectrum iong, recomputed once for the final simulation.
void refresh_corrections(int g) {
    if (model.strag.convolution_mode(g) == ConvolutionMode::straggling) depth_resolution_spectrum();
    refresh_ds_and_depth_program(g);
}

// Stage A: every spectrum but the PIXE ones opened to its full range with fresh corrections.
void prepare_spectra(int ngeom) {
    for (int g = 1; g <= ngeom; ++g) {
        if (model.kind.flag_pixe(g)) continue;
        run_state.iong = g;
        set_lowest_isotope_spread(g);
        open_regions(g);
        set_full_range_energy_limits(g);
        if (fit_run()) saved.chig[g - 1] = model.merit.chig(g);
        run_state.iloop_deltfoil = 1;
        edge_channels(g);
        refresh_corrections(g);
    }
}

// The polynomial of each spectrum that recalculates it: the spectrum and those linked to it
// simulated with the old polynomial, the polynomial recalculated, and simulated again.
void refresh_ms_polynomials(int ngeom) {
    FArray<bool, 1>& recalc = secondary_arrays.flag_recalc_geo;
    for (int g = 1; g <= ngeom; ++g) {
        if (!model.pile.flag_ms_recalc(g)) continue;
        for (int k = 1; k <= ngeom; ++k) recalc(k) = false;
        recalc(g) = true;
        mark_linked_spectra(g);
        run_state.final_sim_flag = true;
        fit_merit(run_state.best_chi2);
        ms_polynomial(g);
        float unused = 0.0f;
        fit_merit(unused);
    }
}

// Stage B: the simulation of every spectrum over its whole range.
void simulate_full_range(int ngeom) {
    const int batch_count = batch_tables.batch_sample_count(run_state.current_sample);
    run_state.final_sim_flag = true;
    if (batch_count >= 2) {
        bayes_switches.bi_flag = true;
        run_state.flag_write_partials = true;
        if (batch_count >= 3) run_state.flag_write_xsec = true;
    }
    flag_layers();
    gamma_roughness_points();

    for (int g = 1; g <= ngeom; ++g) secondary_arrays.flag_recalc_geo(g) = true;
    float unused = 0.0f;
    fit_merit(unused);

    if (run_state.flag_write_xsec) {
        for (int g = 1; g <= ngeom; ++g) {
            if (!model.kind.flag_nrp(g)) continue;
            run_state.iong = g;
            write_cross_section_file(1.0f, model.reac.iel_reaction(g), 1);
        }
    }
    if (!fit_run()) refresh_ms_polynomials(ngeom);

    if (batch_count >= 2) {
        bayes_switches.bi_flag = false;
        run_state.flag_write_partials = false;
        run_state.flag_write_xsec = false;
    }
}

// The spectra whose pile-up the pile-up calculation leaves out.
bool without_pileup(int g) {
    const SpectrumKinds& kind = model.kind;
    return kind.flag_pixe(g) || kind.flag_sims(g) || kind.flag_nrp(g) ||
           batch_tables.batch_link1(run_state.current_sample, g) != 0;
}

// Stage C, pure simulation: the pile-up of the simulated spectrum added to it, then, when
// asked, each channel replaced by a Poisson deviate of that mean. The measured spectrum and the
// background come back as they were: the pile-up calculation works on the spectrum in data and
// adds its result to back, so both are saved around it.
void add_pileup_and_noise(int ngeom) {
    SecondaryArrays& sa = secondary_arrays;
    for (int g = 1; g <= ngeom; ++g) {
        run_state.iong = g;
        const int n = model.kind.nchannels(g);
        if (!without_pileup(g)) {
            std::vector<float> back(std::size_t(std::max(n, 0)));
            for (int ch = 1; ch <= n; ++ch) {
                sa.aux5_512(ch) = sa.data(ch, g);
                sa.data(ch, g) = sa.totspc(ch, g);
                back[std::size_t(ch - 1)] = sa.back(ch, g);
            }
            pileup();
            for (int ch = 1; ch <= n; ++ch) {
                sa.totspc(ch, g) += sa.pup(ch);
                sa.data(ch, g) = sa.aux5_512(ch);
                sa.back(ch, g) = back[std::size_t(ch - 1)];
            }
        }
        if (options.poisson_noise)
            for (int ch = 1; ch <= n; ++ch) sa.totspc(ch, g) = ran_poisson(sa.totspc(ch, g));
    }
}

// Stage E: the depth-profile file of every RBS, ERDA and (monotonic) NRA spectrum in
// reflection, when a point-by-point profile or the sample's batch integer asks for them.
void write_depth_profiles(int ngeom) {
    const SpectrumKinds& kind = model.kind;
    const bool wanted = options.pbp_profile_flag == 1 ||
                        batch_tables.batch_sample_count(run_state.current_sample) >= 1;
    if (!wanted || !run_state.final_sim_flag) return;
    for (int g = 1; g <= ngeom; ++g) {
        const bool kind_ok = kind.flag_rbs(g) || kind.flag_erda(g) ||
                             (kind.flag_nra(g) && !model.stop.flag_nonmonotonic(g));
        if (!kind_ok || model.kin.trans_geo(g)) continue;
        run_state.iong = g;
        write_depth_profile();
    }
}

}  // namespace

void set_lowest_isotope_spread(int g) {
    const Kinematics& kin = model.kin;
    const int max_iso = int(kin.fsigfact.extent(2));
    float lowest = 0.0f;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const int niso = std::min(model.elem.n_isotopes(e), max_iso);
        for (int i = 1; i <= niso; ++i)
            if (kin.fsigfact(e, i, g)) lowest = std::min(lowest, kin.deltak(e, i, g));
    }
    model.kin.mindk(g) = lowest;
}

void set_full_range_energy_limits(int g) {
    StoppingArrays& stop = model.stop;
    if (model.kind.flag_nra(g)) {
        stop.e_roi_low(g) = 0.0f;
        stop.e_cutoff(g) = 0.0f;
        return;
    }
    const int saved_iong = run_state.iong;
    run_state.iong = g;
    const float e1 = chan_to_energy(model.kind.roi_start(g, 1));
    run_state.iong = saved_iong;
    const float gain = model.geo.exp_par(ExpPar::calib_gain, g);
    const float n = float(model.kind.nchannels(g));
    stop.e_roi_low(g) = std::max(0.0f, e1 - gain - gain * n / 10.0f);
    stop.e_cutoff(g) =
        std::max(0.0f, stop.e_roi_low(g) + model.kin.mindk(g) * model.kin.kmax(g) *
                                               model.geo.exp_par(ExpPar::beam_energy, g));
}

void simulate_sample_full() {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    prepare_spectra(ngeom);
    simulate_full_range(ngeom);
    if (options.pure_simulation) add_pileup_and_noise(ngeom);
    for (int g = 1; g <= ngeom; ++g)
        if (!model.kind.flag_pixe(g)) restore_regions(g);
    write_depth_profiles(ngeom);
    run_state.iong = ngeom + 1;
}

}  // namespace vyk
