/*
 * Computes the variance that energy-loss straggling adds to an ion's energy, either by Bohr's
 * energy-independent term or by that term times a tabulated correction. The first routines work on
 * explicit arguments alone; the last group feeds them from the shared model, the current geometry
 * in run_state.iong and the path chosen by set_straggling_path. For a geometry with the corrected
 * model, straggling_tables must have run before a variance is asked for, because the lookups read
 * the factors it stores. The Gaussian part is separate: it turns a variance already held in
 * lowe_strag into weights for a beam energy distribution cut off at zero energy.
 */
#include "stopping/straggling.hpp"

#include <algorithm>
#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/zbl_stopping.hpp"

namespace vyk {

// ---- The energy-dependent factors --------------------------------------------------------

float bohr_term(float f_strag, int z1, int z2) {
    const float fz1 = static_cast<float>(z1);
    // f_strag enters squared because it scales the width, while this is a variance. With f_strag =
    // 1, Z1 = 2 and Z2 = 14 the term is 0.26 * 4 * 14 = 14.56 keV² per 1e18 atoms/cm².
    return bohr_straggling_constant * f_strag * f_strag * fz1 * fz1 * static_cast<float>(z2);
}

float chu_factor(int z2, float u, const FArray<float, 2>& chucoef) {
    // Row 1 (hydrogen) is zero and gives 1 anyway; targets outside the table get no correction.
    if (z2 <= 1 || z2 > 92) return 1.0f;
    const float a1 = chucoef(1, z2);
    const float a2 = chucoef(2, z2);
    const float a3 = chucoef(3, z2);
    const float a4 = chucoef(4, z2);
    // u must be above zero: a negative exponent would make the power infinite at u = 0. The table
    // builder keeps to this by starting its formulas at grid point 1.
    return 1.0f / (a1 * std::pow(u, a2) + 1.0f + a3 * std::pow(u, a4));
}

float yang_charge_straggling(float x, int z1, int z2, float vfermi, float ambda) {
    if (x < 1e-10f || z1 <= 0) return 0.0f;
    IonTarget it;
    it.z1 = z1;
    it.z2 = z2;
    it.vfermi = vfermi;
    it.ambda = ambda;
    return effective_charge_zbl90(it, x, std::pow(static_cast<float>(z1), 2.0f / 3.0f)).zeta;
}

float yang_correlation(float u, int z1, int z2) {
    if (z1 <= 0 || z2 <= 0) return 0.0f;
    float eps, b1, b2, b3, b4;
    // Protons use u itself as the reduced energy, while heavier ions divide it by Z1^1.5 Z2^0.5
    // and take another coefficient set. For Z1 = 2, Z2 = 14 and u = 1 the divisor is about 10.58,
    // so eps is about 0.0945.
    if (z1 == 1) {
        eps = u;
        b1 = 0.1955f;
        b2 = 0.6941f;
        b3 = 2.522f;
        b4 = 1.04f;
    } else {
        const float fz1 = static_cast<float>(z1);
        eps = u / (std::sqrt(static_cast<float>(z2)) * std::sqrt(fz1) * fz1);
        b1 = 0.01273f;
        b2 = 0.03458f;
        b3 = 0.3931f;
        b4 = 3.812f;
    }
    const float gamma = b3 * (1.0f - std::exp(-b4 * eps));
    const float de = eps - b2;
    // A resonance shape in eps, centred at b2, where delta equals b1 / gamma. At eps = 0 gamma
    // vanishes but de is -b2, so the quotient is 0 and not 0/0.
    float delta = b1 * gamma / (de * de + gamma * gamma);
    // The heavy-ion form is scaled by Z1^(4/3) / Z2^(1/3), about 1.05 for Z1 = 2 and Z2 = 14.
    if (z1 != 1)
        delta = delta * std::pow(static_cast<float>(z1), 1.3333334f) /
                std::cbrt(static_cast<float>(z2));
    return delta;
}

// ---- Tables -------------------------------------------------------------------------------

void fill_straggling_path(int g, int p, const StragglingParticle& ion, int nels,
                          const FArray<int, 1>& z2, const FArray<float, 1>& vfermi,
                          const FArray<float, 2>& chucoef, FArray<float, 2>& step_zeta_stragg,
                          FArray<float, 4>& zeta_stragg, FArray<float, 4>& schu2_stragg,
                          FArray<float, 4>& sdelta2_stragg) {
    const int n = limits.n_stragg_points;
    const float step = ion.emax_inout / static_cast<float>(n);
    // The lookups divide by this stored step, so it has to change together with the three tables;
    // a new emax_inout means filling the path again.
    step_zeta_stragg(g, p) = step;
    // A path without a particle (no mass) gets zero factors: its Bohr term is zero anyway, and
    // the formulas would give 0/0 there.
    const bool no_particle = !(ion.m1 > 0.0f) || ion.z1 <= 0;
    for (int e = 1; e <= nels; ++e) {
        const int zt = z2(e);
        const float vf = vfermi(e);
        // Point 0 is set by hand since the formulas are not meant for zero energy. An energy that
        // rounds to this point therefore gets a zero correction, and so no variance at all in the
        // corrected model.
        zeta_stragg(g, e, 0, p) = 0.0f;
        schu2_stragg(g, e, 0, p) = 0.0f;
        sdelta2_stragg(g, e, 0, p) = 0.0f;
        for (int k = 1; k <= n; ++k) {
            if (no_particle) {
                zeta_stragg(g, e, k, p) = 0.0f;
                schu2_stragg(g, e, k, p) = 0.0f;
                sdelta2_stragg(g, e, k, p) = 0.0f;
                continue;
            }
            // Multiplying by k, not adding up steps, keeps rounding errors from growing along the
            // grid. An ion of mass 4 at E = 2000 keV has x = 500 keV/u and u = 0.5 MeV/u.
            const float E = static_cast<float>(k) * step;
            const float x = E / ion.m1;
            const float u = x / 1000.0f;
            schu2_stragg(g, e, k, p) = chu_factor(zt, u, chucoef);
            zeta_stragg(g, e, k, p) = yang_charge_straggling(x, ion.z1, zt, vf, ion.ambda);
            sdelta2_stragg(g, e, k, p) = yang_correlation(u, ion.z1, zt);
        }
    }
}

int straggling_grid_point(float E, float step) {
    const int n = limits.n_stragg_points;
    // Written as a negated comparison so that a NaN step also ends here, as does the zero step of
    // a path whose emax_inout is 0.
    if (!(step > 0.0f)) return 0;
    // With a step of 10 keV, 24 keV gives 2.9 and point 2, while 25 keV gives 3.0 and point 3.
    const float t = E / step + 0.5f;
    // Compare before converting: an energy far off the grid must not overflow the integer.
    if (!(t >= 0.0f)) return 0;
    // Energies above the grid keep the factors of its last point.
    if (t >= static_cast<float>(n)) return n;
    return static_cast<int>(t);
}

float straggling_correction(int g, int e, int p, float E, const FArray<float, 2>& step_zeta_stragg,
                            const FArray<float, 4>& zeta_stragg,
                            const FArray<float, 4>& schu2_stragg,
                            const FArray<float, 4>& sdelta2_stragg) {
    const int k = straggling_grid_point(E, step_zeta_stragg(g, p));
    const float zeta = zeta_stragg(g, e, k, p);
    return zeta * zeta * schu2_stragg(g, e, k, p) + sdelta2_stragg(g, e, k, p);
}

// ---- Variances ----------------------------------------------------------------------------

float straggling_variance(float E, float amount, int z1, int z2, float f_strag, float correction) {
    if (z1 == 0 || z2 == 0 || E <= 0.0f) return 0.0f;
    return bohr_term(f_strag, z1, z2) * amount * correction;
}

float bohr_layer_variance(float E, int k, int p, int z1, float f_strag, float path_amount,
                          int nels, const FArray<int, 1>& z2,
                          const FArray<float, 3>& sublayer_comp) {
    if (z1 <= 0 || E <= 0.0f) return 0.0f;
    float sum = 0.0f;
    for (int e = 1; e <= nels; ++e) {
        const float a = sublayer_comp(k, e, p);
        const int zt = z2(e);
        if (a == 0.0f || zt <= 0) continue;
        // The fraction times path_amount is the amount of this element crossed. With a term of
        // 14.56, a fraction of 0.5 and a path of 0.2 it adds 1.456 keV².
        sum += bohr_term(f_strag, z1, zt) * a * path_amount;
    }
    return sum;
}

float corrected_layer_variance(float E, int g, int k, int p, float factor, int z1, float f_strag,
                               bool bohr, int nels, const FArray<int, 1>& z2,
                               const FArray<float, 3>& sublayer_comp,
                               const FArray<float, 2>& step_zeta_stragg,
                               const FArray<float, 4>& zeta_stragg,
                               const FArray<float, 4>& schu2_stragg,
                               const FArray<float, 4>& sdelta2_stragg) {
    if (z1 == 0 || E <= 0.0f) return 0.0f;
    float sum = 0.0f;
    for (int e = 1; e <= nels; ++e) {
        const float a = sublayer_comp(k, e, p) * factor;
        const int zt = z2(e);
        if (a <= 0.0f || zt == 0) continue;
        // Under Bohr's model the tables must not be consulted, because straggling_tables leaves
        // them unfilled for such a geometry. Otherwise C is read at the single energy E for the
        // whole step.
        const float c = bohr ? 1.0f
                             : straggling_correction(g, e, p, E, step_zeta_stragg, zeta_stragg,
                                                     schu2_stragg, sdelta2_stragg);
        sum += bohr_term(f_strag, z1, zt) * a * c;
    }
    return sum;
}

// ---- Gaussian weights near zero energy ------------------------------------------------------

void gauss_weights_of(float variance, float E, GaussWeights& out) {
    // Cleared first, so that both early returns below tell the caller that samples and weights
    // were not written.
    out.sampled = false;
    if (!(variance > 0.0f)) {
        out.mean = E;
        out.norm = 1.0f;
        return;
    }
    const float sigma = std::sqrt(variance);
    // For a variance of 400 keV² sigma is 20 and the cut lies 95.97 keV below E: E = 100 needs no
    // sampling, E = 50 does.
    if (E - gauss_cut_sigmas * sigma >= 0.0f) {
        out.mean = E;
        out.norm = 1.0f;
        return;
    }
    out.sampled = true;
    const float top = E + gauss_cut_sigmas * sigma;
    if (!(top > 0.0f)) {
        // The distribution lies below zero energy: nothing of it is left above zero.
        for (float& s : out.samples) s = 0.0f;
        for (float& w : out.weights) w = 0.0f;
        out.mean = 0.0f;
        out.norm = 0.0f;
        return;
    }
    const float h = top / static_cast<float>(gauss_weight_intervals);
    const float two_var = 2.0f * variance;
    // Samples lie half an interval apart, so each interval has its two ends and its middle, and
    // neighbours share an end: 20 intervals need 41 samples.
    for (int j = 0; j < gauss_weight_samples; ++j) {
        const float d = E - static_cast<float>(j) * h / 2.0f;
        out.samples[j] = std::exp(-d * d / two_var);
    }
    const float scale = constants.sqrt_2pi * sigma;
    float norm = 0.0f;
    float first = 0.0f;
    for (int i = 1; i <= gauss_weight_intervals; ++i) {
        const float* f = &out.samples[2 * (i - 1)];
        // Simpson's rule over one interval, divided by sqrt(2 pi) sigma so that the weights are
        // fractions of a unit-area Gaussian.
        const float w = h * (f[0] + 4.0f * f[1] + f[2]) / 6.0f / scale;
        out.weights[i - 1] = w;
        norm += w;
        // The whole weight of an interval is placed at its midpoint, (i - 0.5) h.
        first += w * (static_cast<float>(i) - 0.5f) * h;
    }
    out.norm = norm;
    // Dividing by norm gives the mean of the remaining part alone, which lies above E. For E = 0
    // norm is about 0.5 and the mean about 0.8 sigma. The last sample, at the cut-off, is still
    // about 1e-5, which keeps norm above zero.
    out.mean = first / norm;
}

// ---- The same over the sample model ---------------------------------------------------------

void straggling_tables() {
    const int g = run_state.iong;
    if (model.strag.flag_bohr_strag(g) == 1) return;
    SecondaryArrays& s = secondary_arrays;
    const Kinematics& kin = model.kin;
    // For an NRP geometry path 2 is not filled, so its factors must not be used there.
    const int last_path = model.kind.flag_nrp(g) ? 1 : 2;
    // The elements of the structure and those that foils, beam foils and dead layers add
    // (slots nels + 1 .. nelstot_final): the foil straggling reads their factors too.
    const int nslots = std::min(std::max(dimension_counts.nels, dimension_counts.nelstot_final),
                                static_cast<int>(s.zeta_stragg.extent(2)));
    for (int p = 1; p <= last_path; ++p) {
        StragglingParticle ion;
        ion.z1 = kin.z1(g, p);
        ion.m1 = kin.m1(g, p);
        ion.emax_inout = kin.emax_inout(g, p);
        ion.ambda = model.stop.ambda(g, p);
        fill_straggling_path(g, p, ion, nslots, model.elem.z2, s.vfermi,
                             model.strag.chucoef, s.step_zeta_stragg, s.zeta_stragg,
                             s.schu2_stragg, s.sdelta2_stragg);
    }
}

void set_straggling_path(int p) { run_state.path_index = p; }

float straggling_element(float E, float amount, int e) {
    const int g = run_state.iong;
    const int p = run_state.path_index;
    const int z1 = model.kin.z1(g, p);
    const int z2 = model.elem.z2(e);
    // Tested here as well as in straggling_variance, so that no table lookup is made for an empty
    // slot or a stopped particle.
    if (z1 == 0 || z2 == 0 || E <= 0.0f) return 0.0f;
    const SecondaryArrays& s = secondary_arrays;
    const float c = model.strag.flag_bohr_strag(g) == 1
                        ? 1.0f
                        : straggling_correction(g, e, p, E, s.step_zeta_stragg, s.zeta_stragg,
                                                s.schu2_stragg, s.sdelta2_stragg);
    return straggling_variance(E, amount, z1, z2, model.strag.f_strag(g), c);
}

float bohr_straggling_layer(float E, int k) {
    const int g = run_state.iong;
    const int p = run_state.path_index;
    const SecondaryArrays& s = secondary_arrays;
    // The incoming path's factor also for the detected particle.
    const float path_amount = s.sublayer_thick(g, k, p) * model.kin.factg1(g);
    return bohr_layer_variance(E, k, p, model.kin.z1(g, p), model.strag.f_strag(g), path_amount,
                               dimension_counts.nels, model.elem.z2, s.sublayer_comp);
}

float corrected_straggling_layer(float E, int k, float factor) {
    const int g = run_state.iong;
    const int p = run_state.path_index;
    const SecondaryArrays& s = secondary_arrays;
    // The sum runs over the nels elements of the structure only; the slots added by foils and dead
    // layers are reached through straggling_element.
    return corrected_layer_variance(E, g, k, p, factor, model.kin.z1(g, p), model.strag.f_strag(g),
                                    model.strag.flag_bohr_strag(g) == 1, dimension_counts.nels,
                                    model.elem.z2, s.sublayer_comp, s.step_zeta_stragg,
                                    s.zeta_stragg, s.schu2_stragg, s.sdelta2_stragg);
}

void gauss_weights(int e, int k, float E, float& mean, float& norm) {
    GaussWeights w;
    gauss_weights_of(secondary_arrays.lowe_strag(e, k), E, w);
    mean = w.mean;
    norm = w.norm;
    // Without sampling the shared arrays keep their earlier contents, so they describe this
    // distribution only after a sampled call.
    if (!w.sampled) return;
    SecondaryArrays& s = secondary_arrays;
    const int g = run_state.iong;
    // The shared arrays count from 1: aux_rj(m) holds the sample at energy (m - 1) h / 2, and
    // dsigmad(i, g) the weight of the interval from (i - 1) h to i h.
    for (int j = 0; j < gauss_weight_samples; ++j) s.aux_rj(j + 1) = w.samples[j];
    for (int i = 1; i <= gauss_weight_intervals; ++i) s.dsigmad(i, g) = w.weights[i - 1];
}

}  // namespace vyk
