/*
 * Gives the cross-section factor and the screening factor of either collision of a
 * double-scattering path, with formulas picked by the event kind in ds_work.ds_event_kind[n]. In
 * the screening functions the first collision takes projectile 1 and the second takes projectile
 * ds_work.path. Screening can be computed directly from energy and angle, or through the cached
 * functions, which split off the parts that do not depend on energy. The cached Andersen route
 * needs ds_screening_constants for the current geometry and ds_screening_angles(j) after psi1_p(j)
 * and psi2_p(j) are set.
 */
#include "double_scattering/ds_collision.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "double_scattering/ds_storage.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"

namespace vyk {

// s and co are the sine and cosine of the scattering or recoil angle. The result lacks the 1/E^2
// dependence, which the callers divide in. fsigfact_ds(k, g, n) records whether the collision is
// possible; event kind other returns 0 and leaves that flag as it was.
float ds_event_cross_section(float s, float co, int k, int n) {
    const int g = run_state.iong;
    const Kinematics& kin = model.kin;
    bool& flag = model.kin.fsigfact_ds(k, g, n);
    const float M = model.elem.m(k);
    const int Z2 = model.elem.z2(k);
    switch (ds_work.ds_event_kind[n]) {
    case DsEvent::rbs: {
        const int p = n == 1 ? 1 : ds_work.path;
        const float M1 = kin.m1(g, p);
        const float x = M1 / M;
        float sigma;
        if (std::fabs(co) < 0.9999f) {
            const float r = 1.0f - x * x * (s * s);
            // A projectile heavier than the target has a largest scattering angle: with x = 2 and
            // s = 0.6, r = 1 - 4 * 0.36 = -0.44, so no collision reaches this angle.
            if (r <= 0.0f) {
                flag = false;
                return 0.0f;
            }
            const float sr = std::sqrt(r);
            const float c = co + sr;
            const float s2 = s * s;
            sigma = 4.0f * (c * c) / (s2 * s2 * sr);
        } else if (co > 0.9999f) {
            flag = false;
            return 0.0f;
        } else if (M1 < M) {
            // Limit of the general formula at 180 degrees, where c and s both go to 0 and the
            // quotient would lose all precision; x = 0.5 gives 0.75^2 = 0.5625.
            const float q = 1.0f - x * x;
            sigma = q * q;
        } else {
            flag = false;
            return 0.0f;
        }
        flag = true;
        const int z1 = kin.z1(g, p);
        return sigma * static_cast<float>(z1 * z1 * Z2 * Z2);
    }
    case DsEvent::erd: {
        // Recoils leave only at less than 90 degrees from the projectile's direction, and the
        // bound also keeps the cubed cosine below away from 0.
        if (!(co > 1e-4f)) {
            flag = false;
            return 0.0f;
        }
        flag = true;
        const float M1 = kin.m1(g, 1);
        const float sm = M1 + M;
        const int z1 = kin.z1(g, 1);
        return 4.0f * (sm * sm) / (M * M * (co * co * co)) * static_cast<float>(z1 * z1) *
               static_cast<float>(Z2 * Z2);
    }
    case DsEvent::other: break;
    }
    return 0.0f;
}

namespace {

char screening_letter() {
    const std::string& opt = model.text.screening_option(run_state.iong);
    return opt.empty() ? 'a' : opt[0];
}

// sin(theta_cm / 2) of collision n for projectile p on element k at the angle psi; -1 where
// the Andersen factor is 0.
float andersen_half_sin(int n, int p, int k, float psi) {
    const int g = run_state.iong;
    const float f = model.kin.m1(g, p) / model.elem.m(k);
    constexpr float half_pi = 1.5707964f;
    float theta_cm;
    switch (ds_work.ds_event_kind[n]) {
    case DsEvent::rbs: {
        const float s = std::sin(psi);
        const float fs = f * s;
        const float w = 1.0f - fs * fs;
        if (w < 0.0f) return -1.0f;
        // B is the sine of the centre-of-mass angle. asin returns at most 90 degrees, so from
        // tan(psi) = 1/f on the supplement is taken: f = 0.5 and psi = 90 degrees give B = 0.866
        // and an angle of 120, not 60, degrees.
        const float B = s * (std::sqrt(w) + f * std::cos(psi));
        if (std::fabs(B) >= 1.0f) theta_cm = half_pi;
        else if (std::fabs(psi) >= std::atan(1.0f / f)) theta_cm = 3.1415927f - std::asin(B);
        else theta_cm = std::asin(B);
        break;
    }
    case DsEvent::erd:
        theta_cm = 3.1415927f - 2.0f * std::fabs(psi);
        if (theta_cm <= 0.0f) return -1.0f;
        break;
    default: return -1.0f;
    }
    return std::sin(theta_cm / 2.0f);
}

// 48.73 Z1 Z2 sqrt(Z1^(2/3) + Z2^(2/3)) for projectile p on element k.
float andersen_constant(int p, int k) {
    const float Z1 = static_cast<float>(model.kin.z1(run_state.iong, p));
    const float Z2 = static_cast<float>(model.elem.z2(k));
    return 48.73f * Z1 * Z2 * std::sqrt(std::pow(Z1, 0.6666667f) + std::pow(Z2, 0.6666667f));
}

// The factor falls with smaller angles: V1 = 0.01 gives about 0.990 at half_sin = 1 and 0.985 at
// 0.1. A negative half_sin marks an impossible collision and gives 0.
float andersen_factor(int p, int k, float energy, float half_sin, float constant) {
    if (half_sin < 0.0f) return 0.0f;
    const float f = model.kin.m1(run_state.iong, p) / model.elem.m(k);
    const float ecm = energy / (1.0f + f);
    const float V1 = constant / (1000.0f * ecm);
    const float a = 1.0f + V1 / 2.0f;
    const float b = V1 / (2.0f * half_sin);
    const float d = 1.0f + V1 + b * b;
    return std::max(0.0f, (a * a) / (d * d));
}

}  // namespace

float ds_screening(int n, int p, int k, float energy, float psi) {
    const int g = run_state.iong;
    const char o = screening_letter();
    if (o == 'e') {
        const float Z1 = static_cast<float>(model.kin.z1(g, p));
        const float Z2 = static_cast<float>(model.elem.z2(k));
        const float ecm = energy / (1.0f + model.kin.m1(g, p) / model.elem.m(k));
        const float F = 1.0f - 0.049f * Z1 * std::pow(Z2, 1.3333334f) / ecm;
        // The correction grows as the energy falls and would turn the factor negative, hence the
        // floor at 0.
        return std::max(0.0f, F);
    }
    if (o == 'n') return 1.0f;
    return andersen_factor(p, k, energy, andersen_half_sin(n, p, k, psi), andersen_constant(p, k));
}

void ds_screening_constants() {
    for (int p = 1; p <= 2; ++p)
        for (int k = 1; k <= dimension_counts.nels; ++k) ds_work.scr_const(p, k) = andersen_constant(p, k);
}

// Options e and n do not use the angle, so nothing is stored for them and the cached functions
// must go round these tables.
void ds_screening_angles(int j) {
    DsWork& w = ds_work;
    if (screening_letter() == 'e' || screening_letter() == 'n') return;
    for (int k = w.ds_el_first[1]; k <= w.ds_el_last[1]; ++k)
        w.scr_half_sin1(j, k) = andersen_half_sin(1, 1, k, w.psi1_p(j));
    for (int k = w.ds_el_first[2]; k <= w.ds_el_last[2]; ++k)
        w.scr_half_sin2(j, k) = andersen_half_sin(2, ds_work.path, k, w.psi2_p(j));
}

float ds_screening1_cached(int k, float energy, int j) {
    const char o = screening_letter();
    if (o == 'e' || o == 'n') return ds_screening1(k, energy, j);
    return andersen_factor(1, k, energy, ds_work.scr_half_sin1(j, k), ds_work.scr_const(1, k));
}

float ds_screening2_cached(int k, float energy, int j) {
    const char o = screening_letter();
    const int p = ds_work.path;
    if (o == 'e' || o == 'n') return ds_screening2(k, energy, j);
    return andersen_factor(p, k, energy, ds_work.scr_half_sin2(j, k), ds_work.scr_const(p, k));
}

float ds_screening1(int k, float energy, int j) {
    return ds_screening(1, 1, k, energy, ds_work.psi1_p(j));
}

float ds_screening2(int k, float energy, int j) {
    return ds_screening(2, ds_work.path, k, energy, ds_work.psi2_p(j));
}

}  // namespace vyk
