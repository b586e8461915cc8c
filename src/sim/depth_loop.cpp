#include "sim/depth_loop.hpp"

#include <algorithm>
#include <cmath>

#include "input/keyword_section.hpp"
#include "util/checked_int.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "sim/boundary_spread.hpp"
#include "sim/low_energy_mode.hpp"
#include "sim/nrp_curve.hpp"
#include "sim/path_stopping.hpp"
#include "spread/piece_convolution.hpp"
#include "model/energy_calibration.hpp"
#include "stopping/straggling.hpp"

namespace vyk {

NrpPassState nrp_pass_state;

void reset_nrp_pass_state() { nrp_pass_state = NrpPassState{}; }

FitPassLimits fit_pass_limits;

void reset_fit_pass_limits() { fit_pass_limits = FitPassLimits{}; }

float reaction_energy(float E, int g) {
    const float x = E / 1000.0f;
    const float u = model.reac.anra(g) * std::sqrt(std::max(x, 0.0f));
    const float root = std::sqrt(std::max(0.0f, u * u + model.reac.cnra(g) * x + model.reac.bnra(g)));
    const float v = u + root;
    return 1000.0f * v * v;
}

namespace {

// Thermal neutrons of an NDP spectrum (keV).
constexpr float thermal_energy = 0.000025f;
// The low-energy mode ends a pass when less than this fraction of the particles is left.
constexpr float lowe_min_fraction = 0.1f;

// What the passes of one run share.
struct Pass {
    int g;
    float E0;
    float Ec;           // cut-off of the outgoing energy (RBS, ERDA)
    float fg1, fg2;     // path-length factors in and out
    bool lowe;          // low-energy mode
    bool spread;        // boundary spread allowed (ds_refresh_flag)
    bool as_stop;       // angular-spread factor of the stopping
    bool as_kin;        // angular-spread factor of the kinematic factor
    FArray<float, 2>& ein = secondary_arrays.ein;
    FArray<float, 3>& eout = secondary_arrays.sublayer_elem_table;
    FArray<int, 2>& nsub_el = secondary_arrays.nsublayers_elem;
    FArray<int, 1>& nsub = secondary_arrays.nsublayers;
    FArray<float, 3>& thick = secondary_arrays.sublayer_thick;

    bool boundary_spread_on(int e) const { return spread && model.xs.flag_resonance(e, g); }
};

// Incoming pass: beam energies at every boundary; lowers nsub(1) where the beam stops.
void incoming_pass(Pass& P, int first, bool ndp, bool nrp_pass) {
    const int g = P.g;
    set_straggling_path(1);
    if (ndp) {
        for (int k = 2; k <= P.nsub(1); ++k) P.ein(g, k) = thermal_energy;
        return;
    }
    const float cutoff = model.stop.e_cutoff(g);
    int hint = 1;
    P.ein(g, 2) = P.E0;
    const int n = P.nsub(1);
    for (int k = 2; k <= n; ++k) {
        const float len = P.fg1 * P.thick(g, k, 1);
        const float E = P.ein(g, k);
        // The factor is looked up at the energy this boundary held after the previous run.
        const float f = P.as_stop ? lookup_stopping_spread(first, P.ein(g, k + 1), 1, hint) : 1.0f;
        const float Es = P.lowe ? lowe_incoming_energy(k) : E;
        P.ein(g, k + 1) = E - f * len * mean_stopping_step(Es, k, 1, len, f);
        float phi = 1.0f;
        if (P.lowe) phi = lowe_incoming_step(k, len);
        if (nrp_pass) nrp_yield_pass_sublayer(k, phi, P.E0);
        if (cutoff >= P.ein(g, k + 1) || (P.lowe && phi < lowe_min_fraction)) {
            P.nsub(1) = k;
            P.ein(g, k + 1) = 0.0f;
            if (model.kind.flag_nrp(g)) nrp_pass_state.nrp_nsum = k - 2;
            return;
        }
    }
}

// The early end of element e's outgoing pass in the fit's simulation (fit_pass_limits).
class EarlyEnd {
public:
    EarlyEnd(const Pass& P, int e) : g_(P.g), e_(e) {
        const FitPassLimits& f = fit_pass_limits;
        // A fitted cross section samples down to the element's deepest boundary (e0min).
        if (!f.on || geo_keys.flag_fit_sigma) return;
        const SampleModel& sm = model;
        const SecondaryArrays& sa = secondary_arrays;
        gain_ = sm.geo.exp_par(ExpPar::calib_gain, g_);
        if (!(gain_ > 0.0f)) return;
        // The isotopes' kinematic shifts of the detected energy, dk E_in.
        for (int J = 1; J <= sm.elem.n_isotopes(e); ++J) {
            const float dk = sm.kin.deltak(e, J, g_);
            dk_lo_ = std::min(dk_lo_, dk);
            dk_hi_ = std::max(dk_hi_, dk);
        }
        if (f.by_presence) {
            for (int k = 2; k <= P.nsub(1); ++k)
                if (sa.sublayer_comp(k, e, 1) > 0.0f) deepest_ = k;
            presence_ = deepest_ >= 2;
        }
        straggling_ = f.straggling &&
                      sm.strag.convolution_mode_el(g_, e) >= ElementConvolution::straggling;
        start_ = f.start;
        added_ = f.added_reach;
        row_ = sm.strag.depthres_nrows(g_, e);
        on_ = presence_ || straggling_;
    }

    // Whether the pass ends at boundary R, the detected energies of the boundaries above it
    // being stored.
    bool ends_at(int R) {
        if (!on_ || R < 4) return false;
        const SecondaryArrays& sa = secondary_arrays;
        const int k = R - 1;
        const float hi = sa.sublayer_elem_table(g_, k, e_) + dk_hi_ * sa.ein(g_, k);
        if (presence_ && k >= deepest_ + 2) {
            const int b = deepest_ + 1;
            const float lo = sa.sublayer_elem_table(g_, b, e_) + dk_lo_ * sa.ein(g_, b);
            if (hi < lo - 3.0f * gain_) return true;
        }
        if (straggling_) {
            // The channel held within the integers the sum below can take.
            const int ch = to_int_within(energy_to_chan(hi), -(1 << 30), start_,
                                         "the channel of a detected energy") + 1;
            if (ch < start_) {
                const float fwhm = piece_table_fwhm(g_, e_, sa.ein(g_, R), row_);
                if (ch + gauss_kernel_reach(fwhm, gain_) + added_ + 2 < start_) return true;
            }
        }
        return false;
    }

private:
    int g_, e_;
    bool on_ = false, presence_ = false, straggling_ = false;
    float gain_ = 0.0f, dk_lo_ = 0.0f, dk_hi_ = 0.0f;
    int deepest_ = 0, start_ = 0, added_ = 0, row_ = 1;
};

// Boundaries carried out together in the reflection pass: their energy chains do not depend
// on each other, so the processor overlaps their stopping lookups. Each chain does exactly
// the arithmetic of a boundary carried out alone.
constexpr int carry_width = 16;

// Reflection, RBS or ERDA, without boundary spread or low-energy mode: element e from every
// boundary to the surface, carry_width boundaries at a time; the first boundary (in depth
// order) whose energy is at or below the cut-off ends the element. Boundaries of the last
// group below that one hold energies that are not used.
void reflect_rbs_erda_plain(Pass& P, int e, int R0, float K, int& khint, int& shint) {
    const int g = P.g;
    EarlyEnd early(P, e);
    const int last = P.nsub(1) + 1;
    for (int R = R0; R <= last; R += carry_width) {
        const int nb = std::min(carry_width, last - R + 1);
        float E[carry_width], f[carry_width];
        for (int b = 0; b < nb; ++b) {
            f[b] = P.as_stop ? lookup_stopping_spread(e, P.ein(g, R + b), 2, shint) : 1.0f;
            const float kf = P.as_kin ? lookup_kinematic_spread(e, P.ein(g, R + b), khint) : 1.0f;
            E[b] = K * kf * P.ein(g, R + b);
        }
        for (int j = R + nb - 2; j >= 2; --j) {
            const float len = P.fg2 * P.thick(g, j, 2);
            const SubLayerStopping S(j, 2);
            for (int b = std::max(0, j - R + 1); b < nb; ++b)
                E[b] = E[b] - f[b] * len * mean_stopping_step(S, E[b], len, 1.0f);
        }
        for (int b = 0; b < nb; ++b) {
            if (P.Ec >= E[b] || early.ends_at(R + b)) {
                P.eout(g, R + b, e) = 0.0f;
                P.nsub_el(g, e) = R + b - 1;
                return;
            }
            P.eout(g, R + b, e) = E[b];
        }
    }
}

// Reflection, RBS or ERDA: element e from every boundary to the surface.
void reflect_rbs_erda(Pass& P, int e) {
    const int g = P.g;
    const float K = model.kin.recoi(e, g);
    int khint = 1, shint = 1, bhint = 2;
    const float kf2 = P.as_kin ? lookup_kinematic_spread(e, P.ein(g, 2), khint) : 1.0f;
    P.eout(g, 2, e) = K * kf2 * P.ein(g, 2);
    if (!P.lowe && !P.boundary_spread_on(e)) {
        reflect_rbs_erda_plain(P, e, 3, K, khint, shint);
        return;
    }
    if (P.boundary_spread_on(e)) boundary_spread(2, e, bhint, P.E0);
    if (P.lowe) lowe_outgoing_start(e, kf2);
    const int last = P.nsub(1) + 1;
    for (int R = 3; R <= last; ++R) {
        const float f = P.as_stop ? lookup_stopping_spread(e, P.ein(g, R), 2, shint) : 1.0f;
        const float kf = P.as_kin ? lookup_kinematic_spread(e, P.ein(g, R), khint) : 1.0f;
        P.eout(g, R, e) = K * kf * P.ein(g, R);
        if (P.boundary_spread_on(e)) boundary_spread(R, e, bhint, P.E0);
        float mean = P.lowe ? lowe_outgoing_boundary(e, R) : 0.0f;
        float E = P.eout(g, R, e);
        for (int j = R - 1; j >= 2; --j) {
            const float len = P.fg2 * P.thick(g, j, 2);
            E = E - f * len * mean_stopping_step(P.lowe ? mean : E, j, 2, len, 1.0f);
            if (P.lowe) {
                P.eout(g, R, e) = E;
                mean = lowe_outgoing_step(e, R, j, len, mean);
                E = P.eout(g, R, e);
            }
        }
        P.eout(g, R, e) = E;
        bool ends = false;
        float tested = E;
        if (P.lowe) {
            ends = lowe_outgoing_end(e, R) < lowe_min_fraction;
            tested = secondary_arrays.eout_lowe(e, R);
        }
        if (P.Ec >= tested || ends) {
            P.eout(g, R, e) = 0.0f;
            P.nsub_el(g, e) = R - 1;
            return;
        }
    }
}

// Reflection, NRA: the reaction product of element e from boundaries 2 .. nsub(1).
void reflect_nra(Pass& P, int e) {
    const int g = P.g;
    const float origin = model.stop.onnstop(g);
    const float cutoff = model.stop.e_cutoff(g);
    int shint = 1, bhint = 2;
    P.eout(g, 2, e) = reaction_energy(P.ein(g, 2), g);
    if (P.boundary_spread_on(e)) boundary_spread(2, e, bhint, P.E0);
    const int last = P.nsub(1);
    for (int R = 3; R <= last; ++R) {
        const float f = P.as_stop ? lookup_stopping_spread(e, P.ein(g, R), 2, shint) : 1.0f;
        P.eout(g, R, e) = reaction_energy(P.ein(g, R), g);
        if (P.boundary_spread_on(e)) boundary_spread(R, e, bhint, P.E0);
        float E = P.eout(g, R, e);
        for (int j = R - 1; j >= 2; --j) {
            if (E <= origin) {
                P.eout(g, R, e) = 0.0f;
                P.nsub_el(g, e) = R - 1;
                return;
            }
            const float len = P.fg2 * P.thick(g, j, 2);
            E = E - f * len * mean_stopping_step(E, j, 2, len, 1.0f);
        }
        P.eout(g, R, e) = E;
        if (cutoff >= E) {
            P.eout(g, R, e) = 0.0f;
            P.nsub_el(g, e) = R - 1;
            return;
        }
    }
}

// Transmission: the particle of element e from boundary k through sub-layers k .. nsub(2) to
// the back. The energy is tested before each sub-layer it enters: NRA products end at the
// origin of their stopping grid (and end the pass), RBS and ERDA particles at zero energy (only
// that boundary is dropped). The last entry of the path is normally the end entry of thickness
// 0, whose test catches a particle that the last real sub-layer stopped; only a division cut at
// the sub-layer limit ends on a real sub-layer, and there a particle its step stops keeps the
// energy the step gives.
void transmit(Pass& P, int e, bool nra) {
    const int g = P.g;
    const float limit = nra ? model.stop.onnstop(g) : 0.0f;
    const float K = model.kin.recoi(e, g);
    int bhint = 2;
    const int n_in = P.nsub(1);
    const int n_out = P.nsub(2);
    for (int k = 2; k <= n_in; ++k) {
        P.eout(g, k, e) = nra ? reaction_energy(P.ein(g, k), g) : K * P.ein(g, k);
        if (P.boundary_spread_on(e)) boundary_spread(k, e, bhint, P.E0);
        float E = P.eout(g, k, e);
        bool stopped = false;
        for (int j = k; j <= n_out; ++j) {
            if (E <= limit) {
                stopped = true;
                break;
            }
            const float len = P.fg2 * P.thick(g, j, 2);
            E = E - len * mean_stopping_step(E, j, 2, len, 1.0f);
        }
        if (stopped) {
            P.eout(g, k, e) = 0.0f;
            if (nra) {
                P.nsub_el(g, e) = k - 1;
                return;
            }
            continue;
        }
        P.eout(g, k, e) = E;
    }
}

// Detector foil or dead layer: the energy lost in front of the detector, at the nearest point
// of the foil grid; outside the grid the particle counts as stopped. In reflection a particle
// that the foil stops (no energy left) is not detected even when the cut-off is 0 (a
// calibration from 0 keV): kept, it would be counted at 0 keV, its isotopes' kinematic shifts
// spreading it over the first channels. In transmission the shallow boundaries, which have
// the longest way out, may be stopped while deeper ones come through, so there a particle
// without energy does not end the element.
void detector_foil(Pass& P, int first, int last) {
    const int g = P.g;
    const auto& deltfoil = model.geo.deltfoil;
    const int nener = static_cast<int>(deltfoil.ubound(1));
    int t = run_state.iloop_deltfoil;
    t = std::clamp(t, 1, std::max(1, static_cast<int>(deltfoil.ubound(3))));
    const float a = model.geo.afoil(g), b = model.geo.bfoil(g);
    const float cutoff = model.stop.e_cutoff(g);
    const bool nra = model.kind.flag_nra(g);
    const bool reflection = !model.kin.trans_geo(g);
    for (int e = first; e <= last; ++e) {
        const int n = P.nsub_el(g, e);
        if (n <= 1) continue;
        for (int k = 2; k <= n; ++k) {
            const float E = P.eout(g, k, e);
            const float q = (E - b) / a + 0.5f;
            float Ed = 0.0f;
            if (q >= 1.0f && q < static_cast<float>(nener) + 1.0f) {
                const int i = static_cast<int>(q);
                Ed = std::max(E - deltfoil(i, g, t), 0.0f);
            }
            if (cutoff > Ed || (reflection && !(Ed > 0.0f))) {
                P.eout(g, k, e) = 0.0f;
                if (!nra) {
                    P.nsub_el(g, e) = k - 1;
                    break;
                }
                P.nsub_el(g, e) = k;
            } else {
                P.eout(g, k, e) = Ed;
            }
        }
    }
}

}  // namespace

float geometry_beam_energy() { return model.geo.exp_par(ExpPar::beam_energy, run_state.iong); }

void depth_loop() { depth_loop(geometry_beam_energy()); }

void depth_loop(float E0) {
    const int g = run_state.iong;
    const auto& kind = model.kind;
    const int nels = dimension_counts.nels;

    Pass P{g,
           E0,
           0.0f,
           model.kin.factg1(g),
           model.kin.factg2(g),
           model.strag.flag_lowe(g),
           run_state.ds_refresh_flag,
           model.xs.flag_s_as(g),
           model.xs.flag_k_as(g)};

    // 1. Element range and outgoing cut-off.
    const bool rbs = kind.flag_rbs(g), erda = kind.flag_erda(g), nra = kind.flag_nra(g),
               nrp = kind.flag_nrp(g);
    int first = 1, last = 0;
    if (rbs) {
        last = nels;
        P.Ec = std::max(-model.kin.mindk(g) * P.E0, model.stop.e_cutoff(g));
    } else if (erda) {
        first = last = model.elem.iel_recoil(g);
        P.Ec = model.stop.e_cutoff(g);
    } else if (nra || nrp) {
        first = last = model.reac.iel_reaction(g);
    }
    if (first < 1 || last > nels) {  // no such element in the sample: nothing to follow
        first = 1;
        last = 0;
    }
    const bool reflection_kind = rbs || erda;
    const bool nra_kind = !rbs && !erda && nra;
    const bool nrp_kind = !rbs && !erda && !nra && nrp;
    const bool nrp_pass = nrp_kind && nrp_pass_state.nrp_yield_pass;

    // 2. Set-ups of the NRP yield pass and of the low-energy mode.
    if (nrp_kind) nrp_copy_cross_sections();
    if (nrp_pass) nrp_yield_pass_setup();
    if (P.lowe) lowe_start(P.E0);

    // 3. Incoming pass.
    incoming_pass(P, first, nra && kind.flag_ndp(g), nrp_pass);

    // 4. Yield of the NRP point.
    if (nrp_pass) nrp_yield_pass_yield();

    // 5. Every element contributes down to the deepest boundary the beam reached.
    for (int e = first; e <= last; ++e) P.nsub_el(g, e) = P.nsub(1);

    if (!nrp_kind) {
        // 6.-7. Outgoing pass.
        if (P.lowe) lowe_after_incoming();
        set_straggling_path(2);
        const bool trans = model.kin.trans_geo(g);
        if (!trans) {
            if (reflection_kind) {
                for (int e = first; e <= last; ++e)
                    if (model.kin.flag_calc_el(e, g)) reflect_rbs_erda(P, e);
            } else if (nra_kind && first <= last) {
                reflect_nra(P, first);
            }
        } else {
            if (nra_kind && first <= last) {
                transmit(P, first, true);
            } else if (reflection_kind) {
                for (int e = first; e <= last; ++e)
                    if (model.kin.flag_calc_el(e, g)) transmit(P, e, false);
            }
        }
        if (P.lowe) lowe_finish();

        // 8. Detector foil or dead layer.
        if (kind.flag_foil(g) || kind.flag_dead(g)) detector_foil(P, first, last);

        // 9. The deepest boundary any element of the spectrum uses.
        int deepest = std::min(P.nsub(1), 3);
        for (int e = first; e <= last; ++e) deepest = std::max(deepest, P.nsub_el(g, e));
        P.nsub(1) = deepest;

        // 10. Lowest beam energy at which the fitted cross section is sampled.
        if (geo_keys.flag_fit_sigma) {
            const int ef = geo_keys.sigma_fit_element;
            if (ef >= 1 && ef <= nels) {
                const int n = std::clamp(P.nsub_el(g, ef), 1, static_cast<int>(P.ein.ubound(2)));
                model.kin.e0min(g) = P.ein(g, n);
            }
        }
    }

    // 11. Thickness the beam crossed.
    float reached = P.thick(g, 2, 1);
    for (int k = 3; k <= P.nsub(1); ++k) reached += P.thick(g, k, 1);
    model.mdp.depth_reached(g) = reached;
}

}  // namespace vyk
