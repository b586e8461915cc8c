/*
 * Fills an element's table xnr/ynr from closed formulas and writes such tables out as text.
 * choose_xsec_model picks ratio_h or ratio_d from the geometry's ERDA flags, while
 * d3he_cross_section computes a reaction directly; both call build_energy_integral_table after
 * their last change to ynr. A name in slot 1 of nonruth_files marks the element as supplied from a
 * file, so once xsec_file_names has entered one there, choose_xsec_model leaves that element
 * alone.
 */
#include "input/builtin_xsections.hpp"

#include <algorithm>
#include "model/output_kinds.hpp"
#include <cmath>
#include <string>

#include "input/geometry_record.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/math_functions.hpp"
#include "xsection/nonruth_files.hpp"

namespace vyk {

namespace {

int builtin_points() { return std::clamp(limits.max_nonruth_points, 1000, 2000); }

bool blank(const std::string& s) { return len_trim(s) == 0; }

// The coefficients of the cubic in F (MeV) depend on a, the angle's distance from 90 degrees in
// radians. The ratio is held at 1 where the cubic falls below 1, and at every energy once the
// angle reaches 60 degrees (1.0471976 rad).
void ratio_h(int e, int g, int n, float emax) {
    SampleModel& sm = model;
    const float th = std::fabs(sm.geo.exp_par(ExpPar::theta, g));
    const float a = constants.pi_single / 2.0f - th;
    const float a3 = a * a * a, a6 = a3 * a3, a9 = a6 * a3;
    const float c1 = 0.1447783f * a3 + 0.03116013f * a9 - 0.223653f * a6 - 0.03691933f;
    const float c2 = 0.1738669f * a3 + 0.01617323f * a9 - 0.06453791f * a6 - 0.02135376f;
    const float c3 = 0.04694758f * a3 - 0.009753001f * a9 + 0.02344481f * a6 - 0.006856547f;
    for (int i = 1; i <= n; ++i) {
        const float E = static_cast<float>(i) / static_cast<float>(n) * emax;
        sm.xs.xnr(i, e, g) = E;
        const float F = E / 1000.0f;
        const float r = 1.0f + c1 * F + c2 * F * F + c3 * F * F * F;
        sm.xs.ynr(i, e, g) = (r < 1.0f || th >= 1.0471976f) ? 1.0f : r;
    }
}

void ratio_d(int e, int g, int n, float emax) {
    SampleModel& sm = model;
    const float th = std::fabs(sm.geo.exp_par(ExpPar::theta, g));
    const float L = th * 180.0f / constants.pi_single;
    const float er = 2124.069f + 0.8534065f * L - 0.02161108f * L * L;
    const float A = 19112.33f - 951.1077f * L + 11.90719f * L * L - 0.001877516f * L * L * L;
    for (int i = 1; i <= n; ++i) {
        const float E = static_cast<float>(i) / static_cast<float>(n) * emax;
        sm.xs.xnr(i, e, g) = E;
        // The smooth part b alone decides the case below, so where it is under 1 the peak is
        // dropped too. At 30 degrees b = 1 - 0.000434 E + 1.57e-6 E * E, which stays below 1 up to
        // about 277 keV.
        const float b = 1.0f + (7.781018e-5f * L - 0.002767805f) * E +
                        (4.48049e-6f - 9.709609e-8f * L) * E * E;
        if (b < 1.0f || th >= 1.0471976f) {
            sm.xs.ynr(i, e, g) = 1.0f;
        } else {
            // A Gaussian of area A and standard deviation 38.24354 keV around er; 2925.137 is
            // twice that deviation squared. At 30 degrees er is about 2130 keV and the peak adds
            // about 13 to b.
            const float d = E - er;
            sm.xs.ynr(i, e, g) =
                b + A / (38.24354f * constants.sqrt_2pi) * std::exp(-(d * d) / 2925.137f);
        }
    }
}

}  // namespace

void choose_xsec_model() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    const int e = sm.elem.iel_recoil(g);
    if (e < 1) return;
    if (!blank(sm.text.nonruth_files(e, g, 1)) || sm.xs.sigmacalc(e, g, 1)) return;
    const bool kinds[2] = {sm.kind.flag_erda_h(g), sm.kind.flag_erda_d(g)};
    for (int kind = 0; kind < 2; ++kind) {
        if (!kinds[kind]) continue;
        sm.xs.flag_nonruth(e, g) = true;
        if (!sm.xs.flag_nores_el(e, g) && !sm.kind.flag_sims(g)) {
            sm.xs.flag_resonance(e, g) = true;
            sm.xs.flag_resonance_geo(g) = true;
            sm.kind.flag_autolayer(g) = false;
        }
        const int n = builtin_points();
        sm.xs.nnr(e, g) = n;
        // With a beam of 2000 keV, gain 4, energy step 10 and FWHM 15 the table ends at 2000 + 4 +
        // 2 * 25 = 2054 keV, above the 2010 keV that the energy step alone allows.
        const float emax =
            sm.geo.exp_par(ExpPar::beam_energy, g) + sm.geo.exp_par(ExpPar::calib_gain, g) +
            2.0f * (sm.fitv.chpar(ExpPar::beam_energy, g) + sm.geo.exp_par(ExpPar::fwhm, g));
        if (kind == 0)
            ratio_h(e, g, n, emax);
        else
            ratio_d(e, g, n, emax);
        for (int k = 1; k <= 3; ++k) sm.kind.flag_nonruth_form(e, g, k) = true;
        build_energy_integral_table(e, g);
    }
}

void xsec_file_names(int e, int k) {
    const int g = run_state.iong;
    const int s = run_state.current_sample;
    SampleModel& sm = model;
    if (batch_tables.batch_sample_count(s) != 3 || !blank(sm.text.nonruth_files(e, g, 1))) return;
    std::string name;
    if (sm.xs.sigmacalc(e, g, k)) {
        name = output_name(OutputKind::sigmacalc_cross_section, {}, {s, g, e, k});
        sm.text.nonruth_files(e, g, k) = fixed(name, 132);
    } else {
        if (sm.kind.flag_erda_h(g)) name = output_name(OutputKind::erda_h_cross_section, {}, {s, g});
        if (sm.kind.flag_erda_d(g)) name = output_name(OutputKind::erda_d_cross_section, {}, {s, g});
        if (name.empty()) return;
        sm.text.nonruth_files(e, g, 1) = fixed(name, 132);
    }
    TextWriter out;
    if (!out.open(name)) stop_run("Could not write the cross-section file " + name);
    const int n = sm.xs.nnr(e, g);
    // Integer division thins the output: 1000 points give step 2 and 500 lines, 1499 points still
    // step 2 and 750 lines, and fewer than 1000 are all written. The last point can be left out,
    // as with 1000 points, where j ends at 999.
    const int step = n / 500 >= 2 ? n / 500 : 1;
    for (int j = 1; j <= n; j += step)
        out.write_record(fmt_e(sm.xs.xnr(j, e, g), 12, 5) + " " + fmt_e(sm.xs.ynr(j, e, g), 12, 5));
    out.close();
}

void d3he_cross_section(int K, int e) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    const ReactionSettings& r = sm.reac;
    const int n = builtin_points();
    sm.xs.nnr(e, g) = n;
    const float etop =
        2.0f * (sm.fitv.chpar(ExpPar::beam_energy, g) + sm.geo.exp_par(ExpPar::fwhm, g)) +
        std::max(r.emaxnrp(g), sm.geo.exp_par(ExpPar::beam_energy, g)) +
        sm.geo.exp_par(ExpPar::calib_gain, g);
    // P1 and P3 are odd and P2 is even, so s = -1 gives both series their values at -c: the two
    // products leave in opposite directions in the centre of mass.
    const float s = K == 2 ? -1.0f : 1.0f;
    const float c = sm.kin.coth(g);
    const float p1 = leg_p1(c), p2 = leg_p2(c), p3 = leg_p3(c);
    const float A = 1.0f + s * 0.067f * p1 - 0.015f * p2 + s * 0.017f * p3;
    const float B = 1.0f + s * 0.114f * p1 + 0.005f * p2 + s * 0.025f * p3;
    const float four_pi = 4.0f * constants.pi_single;
    for (int i = 1; i <= n; ++i) {
        const float E = static_cast<float>(i) / static_cast<float>(n) * etop;
        sm.xs.xnr(i, e, g) = E;
        const float x = E / 1000.0f;
        // Ends of the region in centre-of-mass energy (0.4 x) and the factor at each end.
        float m0, o, u, t;
        if (x < 0.75f) {
            m0 = 0.0f; o = 0.3f; u = 1.0f; t = 1.0f;
        } else if (x < 1.4625f) {
            m0 = 0.3f; o = 0.585f; u = 1.0f; t = A;
        } else if (x < 2.2625f) {
            m0 = 0.585f; o = 0.905f; u = A; t = 1.0f;
        } else {
            m0 = 0.905f; o = 1.2f; u = B; t = B;
        }
        // Linear in 0.4 x, from u at m0 to t at o. At 1000 keV, 0.4 lies 0.1 / 0.285 = 0.35 of the
        // way through the second region, so f = 1 + 0.35 (A - 1). In the last region u equals t,
        // so f is B at any energy.
        const float f = (0.4f * x - m0) * (t - u) / (o - m0) + u;
        const float R = 0.2921f * std::exp(-2.411f * x) + 0.00793f;
        const float P = std::pow(x, 3.53f);
        // R * P / (R + P) follows the smaller factor, P at low and R at high energy. At 600 keV R
        // is 0.077, P 0.165 and f 1, which gives about 66.
        sm.xs.ynr(i, e, g) = 15770.0f * f * R * P / ((R + P) * four_pi);
    }
    secondary_arrays.nonrutcs(e, 0, g) = 0.0f;
    const float M1 = r.mnra(g, 1), M2 = r.mnra(g, 2), M3 = r.mnra(g, 3), M4 = r.mnra(g, 4);
    const float Q = r.qnra(g) / 1000.0f;
    const float S = (M1 + M2) * (M3 + M4);
    // This pass turns the centre-of-mass values into laboratory ones in place, so it may run only
    // once per filling of ynr. Energies are in MeV here, hence the division of Q by 1000; E3 is
    // the detected particle's laboratory energy.
    for (int j = 1; j <= n; ++j) {
        const float x = sm.xs.xnr(j, e, g) / 1000.0f;
        const float a13 = M1 * M3 * x / (S * (Q + x));
        const float a24 = M2 * M4 * (1.0f + M1 * Q / (M2 * (Q + x))) / S;
        const float W = a13 * a24 * (a24 / a13 - sm.kin.sithsq(g));
        const float se3 = r.anra(g) * std::sqrt(x) +
                          std::sqrt(r.anra(g) * r.anra(g) * x + r.bnra(g) + r.cnra(g) * x);
        const float E3 = se3 * se3;
        sm.xs.ynr(j, e, g) = sm.xs.ynr(j, e, g) * (E3 / (Q + x)) / std::sqrt(W);
    }
    build_energy_integral_table(e, g);
}

}  // namespace vyk
