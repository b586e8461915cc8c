/*
 * Fills the shared model with the angle functions, energy ratios and cross-section factors of the
 * geometry run_state.iong. geo_trig comes first, because the other routines read the sines and
 * cosines it stores; it must run again after an angle changes, before they do. kinematic_tables
 * then works through the elements and isotopes for RBS or ERDA, and reaction_kinematics prepares
 * the constants of a nuclear reaction. The two functions at the end work out a single value from
 * the same stored angles and write nothing to the tables.
 */
#include "input/kinematics.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "input/geometry_record.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

void log_and_screen(const std::string& line) {
    log_line(line);
    screen(line);
}

// Laboratory angular factor of the Rutherford cross section of a target of mass m2 for a beam
// of mass m1 at cos theta = c, sin^2 theta = s2.
float rbs_angular_factor(float m1, float m2, float c, float s2) {
    // The root is real only while m1 sin theta does not exceed m2, so callers must first rule out
    // isotopes that cannot scatter to this angle.
    const float r = std::sqrt(m2 * m2 - m1 * m1 * s2);
    if (c > -0.999999f) {
        const float t = m2 * c + r;
        return 4.0f * t * t / (m2 * s2 * s2 * r);
    }
    // Near 180 degrees both t and s2 go to zero and the general formula becomes 0/0, so its limit
    // is used: m1 = 4 and m2 = 16 give q = 0.9375 and a factor of 0.879.
    const float q = 1.0f - (m1 * m1) / (m2 * m2);
    return q * q;
}

void kinematic_tables_rbs(int g) {
    SampleModel& sm = model;
    Kinematics& kn = sm.kin;
    ElementTables& el = sm.elem;
    const int nels = dimension_counts.nels;
    const float M1 = kn.m1(g, 1);
    const int Z1 = kn.z1(g, 1);
    const float c = kn.coth(g);
    const float s2 = kn.sithsq(g);
    const float theta = sm.geo.exp_par(ExpPar::theta, g);
    const float pi = constants.pi_single;
    const bool andersen = sm.text.screening_option(g).substr(0, 1) == "a";
    // Starting values matter here: min_dk begins at 0, so mindk is never positive, and k_max keeps
    // -1 when there are no elements.
    float k_max = -1.0f;
    float min_dk = 0.0f;
    if (nels < 1) {
        kn.kmax(g) = -1.0f;
        return;
    }
    for (int k = 1; k <= nels; ++k) {
        const float C = M1 / el.m(k);
        const float D = 1.0f - C * C * s2;
        // Element factor from the mean mass. At 180 degrees with masses 4 and 16, C = 0.25 and D =
        // 1, so kk = 0.75 / 1.25 = 0.6 and recoi = 0.36. The clamp keeps the root real when D is
        // negative.
        const float kk = (C * c + std::sqrt(std::max(D, 0.0f))) / (1.0f + C);
        kn.recoi(k, g) = kk * kk;
        k_max = std::max(k_max, kn.recoi(k, g));
        if (andersen) {
            float s = 0.0f;
            if (D > 0.0f) {
                // F is the sine of the centre-of-mass angle. asin returns at most 90 degrees, so
                // once theta reaches atan(1/C), where that angle passes 90 degrees, the supplement
                // is taken instead.
                const float F = kn.sith(g) * (C * c + std::sqrt(D));
                if (std::fabs(F) < 1.0f) {
                    const float a = std::asin(F);
                    const float tcm = std::fabs(theta) < std::atan(1.0f / C) ? a : pi - a;
                    s = std::sin(tcm / 2.0f);
                }
            }
            secondary_arrays.sith2_cm(g, k) = s;
        }
        kn.maxdk(k, g) = 0.0f;
        bool note = false;
        for (int i = 1; i <= el.n_isotopes(k); ++i) {
            const float M2 = el.MIST(k, i);
            const float ci = M1 / M2;
            const float Di = 1.0f - ci * ci * s2;
            // Skips isotopes that cannot send the beam to this angle; their deltak and sigfact
            // keep their earlier values. Mass 4 on mass 1 at 170 degrees has Di = 0.52, yet ci * c
            // + sqrt(Di) is about -3.2, so the second test is needed too.
            if (Di < 1e-10f || ci * c + std::sqrt(std::max(Di, 0.0f)) < 1e-10f) {
                kn.fsigfact(k, i, g) = false;
                continue;
            }
            kn.fsigfact(k, i, g) = true;
            // Only a reachable isotope above this abundance switches the element on. Weaker ones
            // merely record that a file_table or higher convolution mode was asked for.
            if (el.ABUN(k, i) > 0.001f)
                kn.flag_calc_el(k, g) = true;
            else if (sm.strag.convolution_mode_el(g, k) >= ElementConvolution::file_table)
                note = true;
            const float ki = (ci * c + std::sqrt(Di)) / (1.0f + ci);
            // Shift of the isotope against the mean-mass factor, so recoi must already be set for
            // this element.
            kn.deltak(k, i, g) = ki * ki - kn.recoi(k, g);
            kn.maxdk(k, g) = std::max(kn.maxdk(k, g), kn.deltak(k, i, g));
            min_dk = std::min(min_dk, kn.deltak(k, i, g));
            const int zz = Z1 * Z1 * el.z2(k) * el.z2(k);
            kn.sigfact(k, i, g) =
                constants.rutherford_yield * static_cast<float>(zz) * rbs_angular_factor(M1, M2, c, s2);
        }
        // When no isotope has switched the element on, a mode of file_table or above falls back to
        // straggling.
        if (!kn.flag_calc_el(k, g) && note)
            sm.strag.convolution_mode_el(g, k) = ElementConvolution::straggling;
    }
    kn.kmax(g) = k_max;
    kn.mindk(g) = min_dk;
}

void kinematic_tables_erda(int g) {
    SampleModel& sm = model;
    Kinematics& kn = sm.kin;
    ElementTables& el = sm.elem;
    const int nels = dimension_counts.nels;
    const int R = el.iel_recoil(g);
    // Without a recoil element the target index and the shifts are zeroed, so no values of an
    // earlier call remain in them; kmax and recoi are left as they were.
    if (R == 0) {
        log_and_screen(" ERDA recoil " + fmt_a(sm.text.particle_name(g, 2), 5) + " in geometry " +
                       fmt_i(g, 2) + " not in STR file");
        el.iel_target(g) = 0;
        kn.mindk(g) = 0.0f;
        for (int k = 1; k <= nels; ++k) kn.maxdk(k, g) = 0.0f;
        return;
    }
    const float M1 = kn.m1(g, 1);
    const int Z1 = kn.z1(g, 1);
    const float M2 = el.m(R);
    // Needs cothsq, which geo_trig fills only for ERDA geometries. Masses 4 and 1 at 30 degrees
    // give 4 * 4 * 1 * 0.75 / 25 = 0.48.
    const float K = 4.0f * M1 * M2 * kn.cothsq(g) / ((M1 + M2) * (M1 + M2));
    kn.kmax(g) = K;
    el.iel_target(g) = R;
    kn.recoi(R, g) = K;
    if (sm.text.screening_option(g).substr(0, 1) == "a")
        secondary_arrays.sith2_cm(g, R) =
            std::sin((constants.pi_single - 2.0f * sm.geo.exp_par(ExpPar::theta, g)) / 2.0f);
    kn.mindk(g) = 0.0f;
    // Clears every element, since only the recoil's isotopes contribute below.
    for (int k = 1; k <= nels; ++k) kn.maxdk(k, g) = 0.0f;
    const int zz = Z1 * Z1 * el.z2(R) * el.z2(R);
    for (int i = 1; i <= el.n_isotopes(R); ++i) {
        const float M2i = el.MIST(R, i);
        const float Ki = 4.0f * M1 * kn.cothsq(g) * M2i / ((M1 + M2i) * (M1 + M2i));
        kn.deltak(R, i, g) = Ki - kn.recoi(R, g);
        kn.sigfact(R, i, g) = constants.rutherford_yield * static_cast<float>(zz) * 4.0f *
                              (M1 + M2i) * (M1 + M2i) / (M2i * M2i * kn.cothcub(g));
        kn.maxdk(R, g) = std::max(kn.maxdk(R, g), kn.deltak(R, i, g));
        kn.mindk(g) = std::min(kn.mindk(g), kn.deltak(R, i, g));
    }
}

}  // namespace

void geo_trig() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    Kinematics& kn = sm.kin;
    FArray<float, 2>& p = sm.geo.exp_par;
    const float pi = constants.pi_single;
    const float theta = p(ExpPar::theta, g);
    const float alpha = p(ExpPar::alpha, g);
    kn.pi2_ain(g) = pi / 2.0f - std::fabs(alpha);
    const float ca = std::cos(alpha);
    kn.cinc(g) = 1.0f / ca;
    kn.factg1(g) = 0.001f * (1.0f / ca);
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    kn.coth(g) = c;
    if (sm.kind.flag_erda(g)) {
        kn.cothsq(g) = c * c;
        kn.cothcub(g) = c * c * c;
    }
    kn.sith(g) = s;
    const float sh = std::sin(theta / 2.0f);
    const float sh2 = sh * sh;
    kn.sith24(g) = 1.0f / (sh2 * sh2);
    kn.sithsq(g) = s * s;
    float beta = 0.0f;
    switch (kn.geometry(g)) {
        case 1:
            kn.factg2(g) = std::fabs(-0.001f / std::cos(theta - alpha));
            // Exit angle in the plane of the beam: theta = 170 and alpha = 10 degrees give 160,
            // which the fold at the end turns into 20.
            beta = std::fabs(theta - alpha);
            if (beta > pi) beta = 2.0f * pi - beta;
            break;
        case 2:
            kn.factg2(g) = 0.001f / (std::cos(pi - theta) * ca);
            // Here the tilt is out of the scattering plane, so the cosines multiply: the same 170
            // and 10 degrees give about 165.9, folded to 14.1.
            beta = std::acos(ca * c);
            break;
        case 3:
            // The exit angle is an input for this type, so the early return leaves it and
            // trans_geo untouched.
            kn.factg2(g) = std::fabs(0.001f / std::cos(p(ExpPar::beta, g)));
            return;
        default:
            stop_run("Geometry is undefined");
    }
    p(ExpPar::beta, g) = beta;
    if (beta > pi / 2.0f) {
        p(ExpPar::beta, g) = pi - beta;
        kn.trans_geo(g) = false;
    }
}

void kinematic_tables() {
    const int g = run_state.iong;
    // RBS is tested first, so it wins if both flags are set.
    if (model.kind.flag_rbs(g))
        kinematic_tables_rbs(g);
    else if (model.kind.flag_erda(g))
        kinematic_tables_erda(g);
}

void reaction_kinematics() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    ReactionSettings& r = sm.reac;
    const float M1 = r.mnra(g, 1), M2 = r.mnra(g, 2), M3 = r.mnra(g, 3), M4 = r.mnra(g, 4);
    const float Q = r.qnra(g) / 1000.0f;
    r.anra(g) = std::sqrt(M1 * M3) * sm.kin.coth(g) / (M3 + M4);
    r.bnra(g) = Q * M4 / (M3 + M4);
    r.cnra(g) = (M4 - M1) / (M3 + M4);
    int target = 0;
    // The masses are compared exactly, so even a rounding difference between mnra and the element
    // table means no target is found.
    for (int k = 1; k <= dimension_counts.nels; ++k)
        if (sm.elem.m(k) == M2) target = k;
    r.iel_reaction(g) = target;
    sm.elem.iel_target(g) = target;
    if (target == 0) {
        // The simulation would index the target's tables with 0: the run cannot go on.
        const int s = run_state.current_sample;
        log_and_screen(" Element " + std::string(trim_right(sm.text.nra_particle(g, 1))) + " is not in STR file " +
                       std::string(trim_right(batch_tables.structure_files(s))) + " but is in GEO file " +
                       geo_file_name(g) + structure_holds());
        log_and_screen(" This is a fatal problem: CORRECT");
        stop_run("");
    }
}

// Same angular term as in sigfact, without the yield constant and the charges.
float rutherford_angular_factor(int k, int i) {
    const int g = run_state.iong;
    const Kinematics& kn = model.kin;
    const float M1 = kn.m1(g, 1);
    const float M2 = model.elem.MIST(k, i);
    if (model.kind.flag_rbs(g)) return rbs_angular_factor(M1, M2, kn.coth(g), kn.sithsq(g));
    if (model.kind.flag_erda(g)) {
        const float c = kn.coth(g);
        return 4.0f * (M1 + M2) * (M1 + M2) / (M2 * M2 * (c * c * c));
    }
    return 0.0f;
}

float kinematic_factor(int k) {
    const int g = run_state.iong;
    const Kinematics& kn = model.kin;
    const float M1 = kn.m1(g, 1);
    const float M2 = model.elem.m(k);
    const float c = kn.coth(g);
    if (model.kind.flag_rbs(g)) {
        const float C = M1 / M2;
        const float D = 1.0f - C * C * kn.sith(g) * kn.sith(g);
        // Returns 0 where the beam cannot reach the angle, whereas the recoi table clamps the root
        // instead.
        if (D <= 0.0f) return 0.0f;
        const float t = (c * C + std::sqrt(D)) / (1.0f + C);
        return t * t;
    }
    if (model.kind.flag_erda(g)) {
        // A recoil cannot leave at 90 degrees or more to the beam; without this test the squared
        // cosine would give a positive factor there.
        if (c <= 0.0f) return 0.0f;
        return 4.0f * M1 * M2 * c * c / ((M1 + M2) * (M1 + M2));
    }
    return 0.0f;
}

}  // namespace vyk
