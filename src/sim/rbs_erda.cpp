#include "sim/rbs_erda.hpp"

#include <algorithm>

#include "input/geometry_setup.hpp"
#include "input/structure_file.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "sim/boundary_mapping.hpp"
#include "sim/channel_walk.hpp"
#include "sim/depth_loop.hpp"
#include "sim/partial_spectra.hpp"
#include "sim/refine_sublayers.hpp"
#include "spread/energy_spread.hpp"
#include "spread/piece_convolution.hpp"
#include "spread/whole_convolution.hpp"
#include "model/energy_calibration.hpp"
#include "model/interpolation.hpp"
#include "util/random.hpp"
#include "xsection/table_range.hpp"

namespace vyk {

// Detector efficiency at the energy of channel ch, the table index kept inside the table.
float efficiency_at(int ch, int g) {
    const XsecArrays& x = model.xs;
    const float q = (chan_to_energy(ch) - x.effi_emin(g)) / x.effi_step(g) + 0.5f;
    const int top = x.effi_npts(g) < secondary_arrays.effi.ubound(1)
                        ? x.effi_npts(g)
                        : static_cast<int>(secondary_arrays.effi.ubound(1));
    int i = 0;
    if (q >= static_cast<float>(top)) i = top;
    else if (q > 0.0f) i = static_cast<int>(q);
    return secondary_arrays.effi(i, g);
}

void reset_low_margin(int g) {
    if (structure_settings.mcmc_running) return;
    SampleModel& sm = model;
    sm.strag.ch_low_margin(g) =
        sm.strag.flag_force_roi(g) ? sm.cmpr.roi_start_force(g) : sm.strag.ch_low_margin0(g);
}

RbsIsotope rbs_isotope(int g, int e, int J, float F) {
    RbsIsotope iso;
    iso.g = g;
    iso.e = e;
    iso.J = J;
    iso.F = F;
    iso.res = model.xs.flag_resonance(e, g);
    iso.xas = model.strag.f_d_ascatt(e, J, g);
    iso.spread = model.strag.convolution_mode_el(g, e) >= ElementConvolution::straggling;
    iso.gamma = model.strag.strag_shape(g) == StragShape::gamma;
    iso.latent = bayes_switches.bi_flag;
    iso.table = model.xs.flag_nonruth(e, g) && takes_table(e, g);
    return iso;
}

void form_sublayer_yields(const RbsIsotope& iso, int last) {
    SecondaryArrays& s = secondary_arrays;
    const int g = iso.g, e = iso.e;
    const float abun = model.elem.ABUN(e, iso.J);
    const float dk = model.kin.deltak(e, iso.J, g);
    const bool stopping_spread = model.xs.flag_s_as(g);
    int row = 1;  // search row of the stopping angular-spread table, passed along the boundaries
    for (int k = 2; k <= last; ++k) {
        float w = s.sublayer_thick(g, k, 1) * abun * s.sublayer_comp(k, e, 1);
        if (stopping_spread) w *= lookup_stopping_spread(e, s.ein(g, k), 1, row);
        s.sublayer_weight(k) = w;
        s.sublayer_channel(k) = dk * s.ein(g, k) + s.sublayer_elem_table(g, k, e);
    }
}

float rbs_piece_yield(const RbsIsotope& iso, float E1, float E2, float A, float& Em) {
    Em = (E1 + E2) * 0.5f;
    // A piece at zero (or negative) mean energy has no cross section to take; the walk ends
    // there, the mapping drops it.
    if (!(Em > 0.0f)) return 0.0f;
    if (iso.table && A > 0.0f) note_table_energies(iso.e, iso.g, E1, E2);
    float c1, c2;
    avg_table_interval(iso.e, E1, E2, c1, c2);
    float y = c1 * c2 * A * iso.F / (Em * Em);
    if (iso.xas) {
        // Grid point nearest Em on the cross-section grid, kept inside the grid.
        const int icross = dimension_counts.icross;
        const float q = Em / model.stop.scross(iso.g) + 0.5f;
        const int i = q >= static_cast<float>(icross) ? icross : static_cast<int>(q);
        y *= secondary_arrays.x_as(iso.e, iso.J, i, iso.g);
    }
    return y;
}

void convolve_rbs_piece(const RbsIsotope& iso, int ch, float Em, float y, int l) {
    hand_off_piece(ch, Em, y);
    if (iso.gamma)
        convolute_gamma(iso.e, l, 2);
    else
        convolute_gauss(iso.e, l, 2);
}

namespace {

// The detector-resolution convolution of the total (mode 0) or of the element's spectrum in
// counts (mode 1), as the spectrum's switches ask (the convolution builds the detector kernel
// afresh, so no kernel that a piece convolution left behind is used).
void detector_convolution(int g, int mode) {
    const int conv = model.strag.convolution_mode(g);
    if (conv == ConvolutionMode::detector ||
        (conv >= ConvolutionMode::straggling && model.strag.strag_shape(g) == StragShape::gamma))
        convolute_spectrum(mode);
}

// How far below the first region of spectrum g the pieces of a simulation can reach up into
// it: the reach of the detector kernel (at its widest below the last region's end) and, with
// straggling, of the widest kernel of the depth-resolution tables (a piece takes its width
// from the table, beyond the table's ends from its end rows); a gamma-shaped straggling kernel
// is followed by the detector convolution of the total, so the two reaches add up. This is a
// bound: with straggling the outgoing pass of each element ends where its pieces stop reaching
// the region (fit_pass_limits).
struct RegionReach {
    int detector = 0;  // the detector kernel's
    int total = 0;     // the bound of every kernel
};
RegionReach region_reach(int g) {
    SampleModel& sm = model;
    RegionReach r;
    const int conv = sm.strag.convolution_mode(g);
    const float gain = sm.geo.exp_par(ExpPar::calib_gain, g);
    if (conv == ConvolutionMode::none || !(gain > 0.0f)) return r;
    const float top = chan_to_energy(sm.kind.roi_end(g, std::max(sm.kind.n_roi(g), 1)));
    const float detector = sm.geo.exp_par(ExpPar::fwhm, g) +
                           std::max(0.0f, sm.geo.exp_par(ExpPar::fwhm_slope, g) * top);
    r.detector = gauss_kernel_reach(detector, gain);
    r.total = r.detector;
    if (conv >= ConvolutionMode::straggling) {
        const FArray<float, 4>& depth = secondary_arrays.depth;
        const int last = static_cast<int>(depth.ubound(4));
        float widest = 0.0f;
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            const int rows = std::min(sm.strag.depthres_nrows(g, e), last);
            for (int k = 1; k <= rows; ++k) widest = std::max(widest, depth(g, e, 2, k));
        }
        const int straggling = gauss_kernel_reach(widest, gain);
        r.total = sm.strag.strag_shape(g) == StragShape::gamma ? r.detector + straggling
                                                              : std::max(r.detector, straggling);
    }
    return r;
}

// Outgoing cut-off of the fit's lowered start: outgoing_cutoff lowered further by the largest
// positive isotope shift dk E0. outgoing_cutoff follows the lightest isotope (negative shift)
// only; a heavier isotope of an element is detected above the element's mean energy from the
// same depth, dk E_in higher, so without this its pieces would start that far above the
// lowered start, and the detector tails of the missing ones would be lost from the first
// channels of the region.
float lowered_cutoff(int g) {
    const SampleModel& sm = model;
    float dk = 0.0f;
    for (int e = 1; e <= dimension_counts.nels; ++e) dk = std::max(dk, sm.kin.maxdk(e, g));
    return std::max(outgoing_cutoff(g) - dk * sm.geo.exp_par(ExpPar::beam_energy, g), 0.0f);
}

// The fit's simulation of an RBS or ERDA spectrum in reflection starts below the first region
// by the reach of its widest kernel, with the energy limits of that start: the pieces just
// below the region, whose resolution tails reach up into it, are simulated as the final
// simulation (which runs over the whole spectrum) simulates them, and the channels further
// down are still left out. That start is a bound; the outgoing pass of each element ends
// where its pieces no longer reach the region, or below the element's deepest sub-layer
// (fit_pass_limits). The region start and the limits come back when the simulation ends. The low-channel margin is widened by the pieces from the region's own start only, so
// that the fit scores the channels it scored before. The final simulation and the latent
// spectra of the Bayesian stage keep their own ranges.
class LoweredRegionStart {
public:
    explicit LoweredRegionStart(int g) : g_(g) {}
    ~LoweredRegionStart() { restore(); }
    LoweredRegionStart(const LoweredRegionStart&) = delete;
    LoweredRegionStart& operator=(const LoweredRegionStart&) = delete;

    void lower() {
        SampleModel& sm = model;
        if (active_ || run_state.final_sim_flag || bayes_switches.bi_flag) return;
        if (!(sm.kind.flag_rbs(g_) || sm.kind.flag_erda(g_)) || sm.kin.trans_geo(g_)) return;
        const int start = sm.kind.roi_start(g_, 1);
        const RegionReach reach = region_reach(g_);
        const int lowered = std::max(start - reach.total, 1);
        if (lowered >= start) return;
        active_ = true;
        start_ = start;
        e_low_ = sm.stop.e_roi_low(g_);
        e_cut_ = sm.stop.e_cutoff(g_);
        sm.kind.roi_start(g_, 1) = lowered;
        sm.stop.e_roi_low(g_) = region_low_energy(g_);
        sm.stop.e_cutoff(g_) = lowered_cutoff(g_);
        piece_handoff.margin_from = start;
        FitPassLimits& f = fit_pass_limits;
        f.on = true;
        f.start = start;
        // Not with the sub-layer refinement, which works on the boundaries of the pass, nor
        // where a roughness model, the surface correction or the cross-section file reads the
        // element's boundaries after the pass.
        const bool plain = !sm.kind.flag_autolayer(g_) && !structure_settings.flag_rough_model &&
                           structure_switches.flag_surface_roughness != 1 &&
                           !run_state.flag_write_xsec;
        f.by_presence = plain;
        f.straggling = plain && sm.strag.convolution_mode(g_) >= ConvolutionMode::straggling;
        f.added_reach = sm.strag.strag_shape(g_) == StragShape::gamma ? reach.detector : 0;
    }

    void restore() {
        if (!active_) return;
        active_ = false;
        SampleModel& sm = model;
        sm.kind.roi_start(g_, 1) = start_;
        sm.stop.e_roi_low(g_) = e_low_;
        sm.stop.e_cutoff(g_) = e_cut_;
        piece_handoff.margin_from = 0;
        fit_pass_limits = FitPassLimits{};
    }

private:
    int g_;
    bool active_ = false;
    int start_ = 0;
    float e_low_ = 0.0f, e_cut_ = 0.0f;
};

// Energy spread, depth pass and sub-layer refinement. The energy spread of a structure with a
// roughness model runs the depth loop itself; for resonant cross sections its pass is the one
// the spectrum keeps. The fit's lowered start is set after the energy spread, whose tables
// give the widths of the kernels.
void depth_pass(int g, LoweredRegionStart& lowered) {
    SampleModel& sm = model;
    const int conv = sm.strag.convolution_mode(g);
    if (conv >= ConvolutionMode::straggling) energy_spread();
    lowered.lower();
    if (!(conv >= ConvolutionMode::straggling && sm.xs.flag_resonance_geo(g) &&
          structure_settings.flag_rough_model))
        depth_loop();
    if (sm.kind.flag_autolayer(g)) refine_sublayers();
}

// The total starts as the background over the fitted range; the latent partial spectra start
// empty; the low-channel margin starts from the forced region or the spectrum's own margin
// (kept while the Markov chain runs).
void start_spectrum(int g, int roi_lo, int roi_hi) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    for (int ch = roi_lo; ch <= roi_hi; ++ch) s.totspc(ch, g) = s.back(ch, g);
    if (bayes_switches.bi_flag) {
        const int nch = sm.kind.nchannels(g);
        const int nl = sm.lay.nlayers(1);
        for (int e = 1; e <= dimension_counts.nels; ++e)
            for (int l = 1; l <= nl; ++l) {
                s.b_ijk_index(g, e, l, 1) = nch;
                s.b_ijk_index(g, e, l, 2) = 0;
                for (int ch = roi_lo; ch <= roi_hi; ++ch) s.b_ijk(g, e, l, ch) = 0.0f;
            }
    }
    reset_low_margin(g);
}

// The isotopes of element e summed in aux2_512 (the element convolution of mode 1 inside the
// mapping and the walk uses aux1_512 as its own scratch, and counts holds one isotope at a
// time), each by the boundary mapping or the channel walk.
void isotope_sum(int g, int e, bool by_boundaries) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int nch = sm.kind.nchannels(g);
    FArray<float, 1>& sum = s.aux2_512;
    FArray<float, 1>& counts = s.counts;
    for (int ch = 1; ch <= nch; ++ch) sum(ch) = 0.0f;
    for (int J = 1; J <= sm.elem.n_isotopes(e); ++J) {
        if (!sm.kin.fsigfact(e, J, g)) continue;
        for (int ch = 1; ch <= nch; ++ch) counts(ch) = 0.0f;
        const float F =
            sm.kin.cinc(g) * sm.kin.sigfact(e, J, g) * sm.geo.exp_par(ExpPar::yield_factor, g);
        const RbsIsotope iso = rbs_isotope(g, e, J, F);
        if (by_boundaries)
            boundary_mapping(iso);
        else
            channel_walk(iso);
        for (int ch = 1; ch <= nch; ++ch) sum(ch) += counts(ch);
        if (run_state.flag_write_xsec) write_cross_section_file(F, e, J);
    }
}

// The element's spectrum in counts: the multiple-scattering polynomial times the isotope sum
// below its cut-off channel, the isotope sum elsewhere (outside the fitted range too, so that
// the element's spectrum holds every isotope wherever it is read).
void element_spectrum(int g, int e, int roi_lo) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int nch = sm.kind.nchannels(g);
    const FArray<float, 1>& sum = s.aux2_512;
    FArray<float, 1>& counts = s.counts;
    int lim = sm.pile.ch_cutoff(e, g);
    if (lim < roi_lo) lim = roi_lo;
    if (lim > nch) lim = nch;
    const float m1 = sm.pile.mspoly(e, 1, g), m2 = sm.pile.mspoly(e, 2, g);
    const float m3 = sm.pile.mspoly(e, 3, g), m4 = sm.pile.mspoly(e, 4, g);
    for (int ch = 1; ch <= nch; ++ch) counts(ch) = sum(ch);
    for (int ch = roi_lo; ch < lim; ++ch) {
        const float x = static_cast<float>(ch);
        counts(ch) = (m1 + m2 * x + m3 * x * x + m4 * x * x * x) * sum(ch);
    }
}

// After the elements: the surface-roughness correction and the detector convolution of the
// total, the detector efficiency, the latent partial spectra; in the final simulation channels
// of negative energy emptied and the partial spectra scaled by the efficiency; Poisson noise
// when asked outside a pure simulation.
void finish_spectrum(int g, int roi_lo, int roi_hi, bool surface_rough) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int nels = dimension_counts.nels;
    if (surface_rough) surface_roughness_correction(0, 2);
    detector_convolution(g, 0);

    const bool effi = sm.xs.effi_flag(g);
    if (effi)
        for (int ch = roi_lo; ch <= roi_hi; ++ch) s.totspc(ch, g) *= efficiency_at(ch, g);

    if (bayes_switches.bi_flag) {
        mask_partial_spectra();
        convolve_partial_spectra();
        write_partial_spectra();
    }

    if (run_state.final_sim_flag) {
        for (int ch = roi_lo; ch <= roi_hi; ++ch) {
            if (!(chan_to_energy(ch) < 0.0f)) continue;
            s.totspc(ch, g) = 0.0f;
            for (int e = 1; e <= nels; ++e) s.partial(e, ch, g) = 0.0f;
        }
        if (effi)
            for (int ch = roi_lo; ch <= roi_hi; ++ch) {
                const float f = efficiency_at(ch, g);
                for (int e = 1; e <= nels; ++e) s.partial(e, ch, g) *= f;
            }
    }

    if (!options.pure_simulation && options.poisson_noise) {
        const int nch = sm.kind.nchannels(g);
        for (int ch = 1; ch <= nch; ++ch) s.totspc(ch, g) = ran_poisson(s.totspc(ch, g));
    }
}

}  // namespace

void simulate_rbs_erda() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int nch = sm.kind.nchannels(g);
    const bool surface_rough = structure_switches.flag_surface_roughness == 1;
    const bool by_boundaries = sm.kind.flag_autolayer(g) || sm.kin.trans_geo(g);

    // 1. Energy spread, depth pass and sub-layer refinement.
    LoweredRegionStart lowered(g);
    depth_pass(g, lowered);
    const int roi_lo = sm.kind.roi_start(g, 1);
    const int roi_hi = sm.kind.roi_end(g, sm.kind.n_roi(g));

    // 2. Background, latent spectra and low-channel margin.
    start_spectrum(g, roi_lo, roi_hi);

    // 3. Each element: its isotopes, its spectrum, its share of the total; in the final
    // simulation of an RBS spectrum its convolved partial spectrum.
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        isotope_sum(g, e, by_boundaries);
        element_spectrum(g, e, roi_lo);
        if (surface_rough) surface_roughness_correction(e, 1);
        for (int ch = roi_lo; ch <= roi_hi; ++ch) s.totspc(ch, g) += s.counts(ch);
        if (run_state.final_sim_flag && sm.kind.flag_rbs(g)) {
            detector_convolution(g, 1);
            for (int ch = 1; ch <= nch; ++ch) s.partial(e, ch, g) = s.counts(ch);
        }
    }

    // 4. Total: convolution, efficiency, latent spectra, final clean-up and noise.
    finish_spectrum(g, roi_lo, roi_hi, surface_rough);
}

}  // namespace vyk
