#include "sim/nra_ndp.hpp"

#include <algorithm>
#include <cmath>

#include "input/geometry_record.hpp"
#include "model/bayes_switches.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "model/interpolation.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/refine_sublayers.hpp"
#include "sim/rbs_erda.hpp"
#include "spread/energy_spread.hpp"
#include "spread/piece_convolution.hpp"
#include "spread/whole_convolution.hpp"
#include "util/random.hpp"
#include "xsection/table_range.hpp"

namespace vyk {

namespace {

// What the pieces of one spectrum share.
struct NraPieces {
    int g, el;
    float F;          // counts per (mb/sr x 1e15 at/cm²)
    bool res;         // beam-spread factor of each boundary
    bool xas;         // angular-spread factor of the cross section
    bool spread;      // pieces spread one by one
    bool latent;
    int icross;
    float scross;
};

// Piece of weight w at channel ch with beam energies Ea .. Eb of sub-layer k in layer `layer`.
void add_piece(const NraPieces& P, int k, int layer, int ch, float Ea, float Eb, float w) {
    SecondaryArrays& s = secondary_arrays;
    if (w > 0.0f) note_table_energies(P.el, P.g, Ea, Eb);
    float y = avg_table_interval_value(P.el, Ea, Eb) * w * P.F;
    const float Em = (Ea + Eb) / 2.0f;
    if (P.res) y *= s.res_nonrutcs(P.el, k, P.g);
    if (P.xas) {
        const float q = Em / P.scross + 0.5f;
        const int i = !(q > 0.0f) ? 0 : (q >= static_cast<float>(P.icross) ? P.icross : static_cast<int>(q));
        y *= s.x_as(P.el, 1, i, P.g);
    }
    if (!P.spread) {
        s.counts(ch) += y;
        if (P.latent) {
            s.b_ijk(P.g, P.el, layer, ch) += y;
            int& lo = s.b_ijk_index(P.g, P.el, layer, 1);
            int& hi = s.b_ijk_index(P.g, P.el, layer, 2);
            lo = std::min(lo, ch);
            hi = std::max(hi, ch);
        }
        return;
    }
    if (!(y > 0.0f)) return;
    hand_off_piece(ch, Em, y);
    convolute_gauss_channels(P.el, Em, layer);
}

// Sub-layer k between detected positions p1 (beam energy E1) and p2 (E2): one piece per channel
// it covers, the lower part first, then the upper part, then the whole channels between.
void sublayer_pieces(const NraPieces& P, int k, float p1, float E1, float p2, float E2, float A) {
    const int layer = secondary_arrays.sublayer_layer(k, 1);
    const bool up = p1 < p2;
    const float lo = up ? p1 : p2, hi = up ? p2 : p1;
    const float Elo = up ? E1 : E2, Ehi = up ? E2 : E1;
    const float span = hi - lo;
    auto E_at = [&](float p) { return Elo + (p - lo) * (Ehi - Elo) / span; };
    const int tl = static_cast<int>(lo), th = static_cast<int>(hi);
    if (tl == th) {
        add_piece(P, k, layer, tl + 1, E1, E2, A);
        return;
    }
    auto piece = [&](float a, float b, int ch) {
        if (!(b > a)) return;
        add_piece(P, k, layer, ch, E_at(a), E_at(b), A * (b - a) / span);
    };
    piece(lo, static_cast<float>(tl + 1), tl + 1);
    piece(static_cast<float>(th), hi, th + 1);
    for (int c = tl + 1; c <= th - 1; ++c) piece(static_cast<float>(c), static_cast<float>(c + 1), c + 1);
}

}  // namespace

void simulate_nra() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int nch = sm.kind.nchannels(g);
    const int roi_lo = sm.kind.roi_start(g, 1);
    const int roi_hi = sm.kind.roi_end(g, sm.kind.n_roi(g));
    const int conv = sm.strag.convolution_mode(g);

    // 1. Energy spread, depth loop, sub-layer refinement.
    if (conv >= ConvolutionMode::straggling) energy_spread();
    if (!(conv >= ConvolutionMode::straggling && sm.xs.flag_resonance_geo(g) &&
          structure_settings.flag_rough_model))
        depth_loop();
    if (sm.kind.flag_autolayer(g)) refine_sublayers();

    const int el = sm.reac.iel_reaction(g);
    const bool has_el = el >= 1 && el <= dimension_counts.nels;
    const bool latent = bayes_switches.bi_flag && has_el;

    // 2.-4. Latent spectra, the spectrum over the fitted span, the low-channel margin.
    if (latent)
        for (int l = 1; l <= sm.lay.nlayers(1); ++l) {
            s.b_ijk_index(g, el, l, 1) = nch;
            s.b_ijk_index(g, el, l, 2) = 0;
            for (int ch = 1; ch <= nch; ++ch) s.b_ijk(g, el, l, ch) = 0.0f;
        }
    for (int ch = roi_lo; ch <= roi_hi; ++ch) {
        s.totspc(ch, g) = 0.0f;
        s.counts(ch) = 0.0f;
    }
    reset_low_margin(g);

    const float F = (1e-21f / constants.e_charge) * sm.kin.cinc(g) *
                    sm.geo.exp_par(ExpPar::yield_factor, g);
    const int n = s.nsublayers(1);
    FArray<float, 1>& A = s.sublayer_weight;
    FArray<float, 1>& edet = s.sublayer_channel;
    if (has_el) {
        // 5. Atoms of the element per sub-layer and detected energy per boundary, extrapolated
        // one boundary past each end.
        const float abun = sm.elem.ABUN(el, 1);
        for (int k = 2; k <= n; ++k) {
            A(k) = s.sublayer_comp(k, el, 1) * abun * s.sublayer_thick(g, k, 1);
            edet(k) = s.sublayer_elem_table(g, k, el);
        }
        bool nonmono = false;
        for (int k = 3; k <= n - 1; ++k)
            if ((edet(k) - edet(k - 1)) * (edet(3) - edet(2)) < 0.0f) nonmono = true;
        sm.stop.flag_nonmonotonic(g) = nonmono;
        edet(1) = edet(2) - sm.geo.exp_par(ExpPar::calib_gain, g);
        edet(n + 1) = std::max(2.0f * edet(n) - edet(n - 1), 0.0f);
        s.ein(g, n + 1) = std::max(2.0f * s.ein(g, n) - s.ein(g, n - 1), 0.0f);

        // 6.-7. The pieces of every sub-layer holding the element.
        const NraPieces P{g,
                          el,
                          F,
                          sm.xs.flag_resonance(el, g),
                          sm.strag.f_d_ascatt(el, 1, g),
                          sm.strag.convolution_mode_el(g, el) >= ElementConvolution::straggling,
                          latent,
                          dimension_counts.icross,
                          sm.stop.scross(g)};
        const float top = static_cast<float>(nch);
        for (int k = 2; k <= n; ++k) {
            if (!(A(k) > 0.0f)) continue;
            const float p1 = energy_to_chan(edet(k)), p2 = energy_to_chan(edet(k + 1));
            if (!(p1 >= 1.0f && p1 <= top && p2 >= 1.0f && p2 <= top) || p1 == p2) continue;
            sublayer_pieces(P, k, p1, s.ein(g, k), p2, s.ein(g, k + 1), A(k));
        }
        // 8.-10. The element's spectrum with the detector resolution, into the total.
        if (sm.strag.convolution_mode_el(g, el) == ElementConvolution::detector &&
            conv >= ConvolutionMode::straggling)
            convolute_spectrum(1);
        for (int ch = roi_lo; ch <= roi_hi; ++ch) s.totspc(ch, g) += s.counts(ch);
        if (run_state.flag_write_xsec) write_cross_section_file(F, el, 1);
    } else {
        sm.stop.flag_nonmonotonic(g) = false;
    }

    // 11.-16. Detector resolution of the total, efficiency, partial spectrum, backgrounds, noise.
    if (conv == ConvolutionMode::detector) convolute_spectrum(0);
    if (sm.xs.effi_flag(g))
        for (int ch = roi_lo; ch <= roi_hi; ++ch) s.totspc(ch, g) *= efficiency_at(ch, g);
    if (run_state.final_sim_flag && has_el)
        for (int ch = roi_lo; ch <= roi_hi; ++ch) s.partial(el, ch, g) = s.totspc(ch, g);
    for (int ch = roi_lo; ch <= roi_hi; ++ch) s.totspc(ch, g) += s.back(ch, g);
    if (sm.kind.flag_ndp(g) && g == geometry_read.iong_ndp) {
        const float a = sm.fitv.ndpback(1), b = sm.fitv.ndpback(2);
        for (int ch = roi_lo; ch <= roi_hi; ++ch)
            s.totspc(ch, g) += a * std::pow(10.0f, static_cast<float>(ch) * b);
    }
    if (!options.pure_simulation && options.poisson_noise)
        for (int ch = 1; ch <= nch; ++ch) s.totspc(ch, g) = ran_poisson(s.totspc(ch, g));
}

}  // namespace vyk
