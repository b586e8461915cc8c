/*
 * Computes electronic and nuclear stopping and the effective charge for one ion, one target and
 * one energy. The electronic formulas rest on a proton curve: helium and heavier ions multiply it
 * by a squared charge factor, and slow heavy ions follow a power law from a threshold energy. The
 * 1990 functions take coefficients and Fermi velocity from the IonTarget, while the 2000 functions
 * read model.stop.stopc, which must be filled first. The overloads that write to a reference
 * gather an IonTarget for the geometry in run_state.iong, so that index must be set before they
 * are called.
 */
#include "stopping/zbl_stopping.hpp"

#include <algorithm>
#include <cmath>

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/scoef_tables.hpp"

namespace vyk {

namespace {

// Straight line through (x1, y1) and (x2, y2) at x; the mean of y1 and y2 when x1 = x2.
inline float line_at(float x1, float y1, float x2, float y2, float x) {
    // Equal abscissas would divide by zero, hence the test. An x outside the two points is not
    // clamped but extrapolated along the same line.
    if (x1 != x2) return y1 + (y2 - y1) / (x2 - x1) * (x - x1);
    return (y1 + y2) * 0.5f;
}

// Harmonic combination of the low-energy (power-law) and high-energy (Bethe-like) proton forms
// at Ep keV/u with coefficients c[0..7].
inline float proton_core(const float* c, float ep) {
    const float slow = c[0] * std::pow(ep, c[1]) + c[2] * std::pow(ep, c[3]);
    // The powers and the logarithm need ep > 0, so callers raise ep to a floor of 10 or 25 keV/u
    // first.
    const float shigh = (c[4] / std::pow(ep, c[5])) * std::log(c[6] / ep + c[7] * ep);
    // The smaller term dominates: slow = 2 and shigh = 6 give 12 / 8 = 1.5.
    return slow * shigh / (slow + shigh);
}

// Helium effective-charge exponent A(B), B = ln(max(1, x)).
inline float helium_a(float b) {
    const float b2 = b * b;
    const float b3 = b2 * b;
    const float b4 = b3 * b;
    const float b5 = b4 * b;
    // At or below 1 keV/u b is 0 and A is 0.2865, a charge fraction 1 - exp(-0.2865) of about
    // 0.249.
    return 0.2865f + 0.1266f * b - 0.001429f * b2 + 0.02402f * b3 - 0.01135f * b4 +
           0.001475f * b5;
}

// Ionisation fraction q of a heavy ion (Brandt-Kitagawa with the ZBL fit) and the reduced
// relative velocity yr, from x (keV/u), the target Fermi velocity and Z1^(2/3).
struct IonFraction {
    float q;
    float yr;
};
inline IonFraction ion_fraction(float x, float vf, float z23) {
    // Ion velocity in units of the Fermi velocity; 25 keV/u corresponds to one Bohr velocity. For
    // x = 100 and vf = 1, v is 2 and vr becomes 2 * 1.05 = 2.1.
    const float v = std::sqrt(x / 25.0f) / vf;
    float vr;
    if (v >= 1.0f) {
        vr = vf * v * (1.0f + 1.0f / (5.0f * v * v));
    } else {
        const float v2 = v * v;
        // Both branches give 1.2 vf at v = 1, so vr has no step there.
        vr = 0.75f * vf * (1.0f + 2.0f * v2 / 3.0f - v2 * v2 / 15.0f);
    }
    // The callers' slow-ion tests check whether yr rests on this floor, so their floor expression
    // must stay the same as this one.
    const float yr = std::max(std::max(0.13f, vr / z23), 1.0f / z23);
    const float a = (0.008983f * yr + 0.38157f) * yr - 0.803f * std::pow(yr, 0.3f) +
                    1.3167f * std::pow(yr, 0.6f);
    float q = 1.0f - std::exp(-std::min(a, 50.0f));
    q = std::min(1.0f, std::max(0.0f, q));
    return {q, yr};
}

// Z1^(1/3) and Z1^(2/3) of the ZBL1990 form.
inline float cube_root_90(int z1) { return std::pow(static_cast<float>(z1), 0.3333333f); }

}  // namespace

EffectiveCharge90 effective_charge_zbl90(const IonTarget& it, float x, float z23) {
    const float z1 = static_cast<float>(it.z1);
    const float vf = it.vfermi;
    const float z13 = cube_root_90(it.z1);
    const IonFraction f = ion_fraction(x, vf, z23);
    const float q = f.q;
    // For Z1 = 10 the numerator is 0.37; it is held at 0.32 for the lightest ions and at 0.43 from
    // Z1 = 13 on.
    const float b = std::min(0.43f, std::max(0.32f, 0.12f + 0.025f * z1)) / z13;
    float l1;
    // As q grows, l1 is zero up to 0.2, climbs linearly to b at c1, stays flat until 1 - c2 and
    // falls back to zero at q = 1. With Z1 = 10, c1 is 0.65 and c2 is 0.25, so q = 0.425 gives b /
    // 2 and q = 0.9 gives 0.4 b. For Z1 above 28 c1 lies below 0.2 and the climb disappears.
    if (q < 0.2f) {
        l1 = 0.0f;
    } else {
        const float c1 = std::max(0.0f, 0.9f - 0.025f * z1);
        if (q < c1) {
            l1 = b * (q - 0.2f) / std::fabs(c1 - 0.2000001f);
        } else {
            const float c2 = 0.025f * std::min(16.0f, z1);
            if (q < std::max(0.0f, 1.0f - c2))
                l1 = b;
            else
                l1 = b * (1.0f - q) / c2;
        }
    }
    const float l0 = (0.8f - std::min(1.2f, 0.6f + z1 / 30.0f) * q) / z13 * it.ambda;
    // l0 can turn negative when q is near 1, but l1 cannot, so the larger of the two keeps the
    // screening length at or above zero.
    const float l = std::max(l1, l0);
    const float t = 4.0f * vf * l / 1.919f;
    const float d = 7.6f - std::max(0.0f, std::log(x));
    // The second factor is a small bump in ln(x) centred at 7.6, about 2000 keV/u, and fades as 1
    // / Z1^2. For a fully stripped ion (q = 1) the logarithmic term vanishes and only q and the
    // bump remain.
    const float zeta = (q + (1.0f - q) / (2.0f * vf * vf) * std::log(1.0f + t * t)) *
                       (1.0f + (0.18f + 0.0015f * static_cast<float>(it.z2)) / (z1 * z1) *
                                   std::exp(-d * d));
    return {zeta, f.yr};
}

namespace {

// ZBL1990 zeta together with the slow-ion test (Z1^(2/3) as the square of Z1^0.3333333).
struct Zeta90 {
    float zeta;
    bool slow;
};
Zeta90 zeta90(const IonTarget& it, float x) {
    const float z13 = cube_root_90(it.z1);
    const float z23 = z13 * z13;
    const EffectiveCharge90 c = effective_charge_zbl90(it, x, z23);
    // An ion is slow when yr sits exactly on its floor. The test relies on equal floats, so z23
    // here must be the very value passed to effective_charge_zbl90.
    return {c.zeta, std::max(0.13f, 1.0f / z23) >= c.yr};
}

// ZBL1990 proton rule at x keV/u (steps after the a7 test).
inline float proton90_at(const float* a, int z2, float x) {
    const float ep = std::max(25.0f, x);
    float s = proton_core(a, ep);
    // The factor is 1 at 25 keV/u, so the power law joins the fit without a step. At x = 6.25 it
    // is 0.25^0.25 = 0.71 for Z2 up to 6 and 0.25^0.45 = 0.54 above. A negative x gives 0 instead
    // of a NaN.
    if (x <= 25.0f) s *= std::pow(std::max(0.0f, x) / 25.0f, z2 <= 6 ? 0.25f : 0.45f);
    return s;
}

// ZBL2000 proton rule at x keV/u for target z2.
inline float proton00_at(int z2, float x) {
    const FArray<float, 2>& c = model.stop.stopc;
    if (x > 10000.0f) {
        const float xx = std::log(x) / x;
        return c(z2, 17) + c(z2, 18) * xx + c(z2, 19) * xx * xx + c(z2, 20) / xx;
    }
    float coef[8];
    // Columns 9 to 16 hold the eight coefficients proton_core expects as c[0..7]; columns 17 to 20
    // serve only the high-energy form above.
    for (int n = 0; n < 8; ++n) coef[n] = c(z2, 9 + n);
    const float ep = std::max(10.0f, x);
    float s = proton_core(coef, ep);
    if (x <= 10.0f) s *= std::pow(x / 10.0f, z2 <= 6 ? 0.35f : 0.45f);
    return s;
}

// ZBL2000 zeta together with the slow-ion test and the quantities the slow branch needs.
struct Zeta00 {
    float zeta;
    bool slow;
    float z23;
    float vf;
};
Zeta00 zeta00(const IonTarget& it, float x) {
    const FArray<float, 2>& c = model.stop.stopc;
    const float z1 = static_cast<float>(it.z1);
    const float vf = c(it.z2, 7);
    const float z23 = std::pow(z1, 2.0f / 3.0f);
    const IonFraction f = ion_fraction(x, vf, z23);
    const float q = f.q;
    // Screening length of ion Z1 at fraction q, from the 18-point grid of row 93.
    int j = 40;
    for (int jj = 22; jj <= 39; ++jj) {
        if (c(93, jj) >= q) {
            j = jj;
            break;
        }
    }
    // The bracket must stay inside columns 22 to 39. A q at or below the first grid value gives lo
    // = 22; when no grid value reaches q, j stays 40 and lo becomes 38, so the last interval is
    // extended.
    const int lo = std::min(38, std::max(22, j - 1));
    const float l = line_at(c(93, lo), c(it.z1, lo), c(93, lo + 1), c(it.z1, lo + 1), q);
    const float t = 4.0f * vf * l / (1.919f * std::cbrt(z1));
    const float d = 7.6f - std::max(0.0f, std::log(x));
    const float zeta = (q + (1.0f - q) / (2.0f * vf * vf) * std::log(1.0f + t * t)) *
                       (1.0f + (0.08f + 0.0015f * static_cast<float>(it.z2)) / (z1 * z1) *
                                   std::exp(-d * d));
    return {zeta, !(f.yr > std::max(0.13f, 1.0f / z23)), z23, vf};
}

// Target correction to the Fermi velocity at u keV/u (row z2, columns 40..54 against row 93).
// `clamp_low` keeps the lower bracket at column 41 or above.
inline float target_correction(int z2, float u, bool clamp_low) {
    const FArray<float, 2>& c = model.stop.stopc;
    int j = 54;
    for (int jj = 41; jj <= 53; ++jj) {
        if (c(93, jj) > u) {
            j = jj;
            break;
        }
    }
    // The flag matters only when u lies below column 41's energy: the clamped call extends the
    // line through columns 41 and 42 downward, while the unclamped one interpolates from column
    // 40.
    const int lo = clamp_low ? std::min(53, std::max(41, j - 1)) : j - 1;
    return line_at(c(93, lo), c(z2, lo), c(93, lo + 1), c(z2, lo + 1), u);
}

}  // namespace

// ---- ZBL1990 ---------------------------------------------------------------------------------

float stop_proton_zbl90(const IonTarget& it, float E) {
    const float* a = it.mcoeff;
    // A seventh coefficient of zero or less means zero stopping, decided before proton_core takes
    // its logarithm.
    if (a[6] <= 0.0f) return 0.0f;
    return proton90_at(a, it.z2, E / it.m1);
}

float stop_helium_zbl90(const IonTarget& it, float E) {
    const float x = E / it.m1;
    if (x < 1e-10f) return 0.0f;
    // Below 1 keV/u the proton curve and the charge fraction are frozen at their 1 keV/u values
    // and only the final square root varies: x = 0.25 gives half the stopping at 1 keV/u.
    const float xc = std::max(1.0f, x);
    const float* a = it.mcoeff;
    float sp = proton_core(a, std::max(25.0f, xc));
    if (xc <= 25.0f) sp *= std::pow(xc / 25.0f, it.z2 <= 6 ? 0.25f : 0.45f);
    const float aa = helium_a(std::log(xc));
    float s = 4.0f * (1.0f - std::exp(-std::min(aa, 30.0f))) * sp;
    if (x <= 1.0f) s *= std::sqrt(x);
    return s;
}

float zeta_zbl90(const IonTarget& it, float x) { return zeta90(it, x).zeta; }

float stop_heavy_zbl90(const IonTarget& it, float E) {
    const float x = E / it.m1;
    const float* a = it.mcoeff;
    if (x < 1e-10f || a[6] <= 0.0f) return 0.0f;
    const Zeta90 z = zeta90(it, x);
    const float z1 = static_cast<float>(it.z1);
    const float vf = it.vfermi;
    float eeff = x;
    if (z.slow) {
        const float z13 = cube_root_90(it.z1);
        const float v = std::max(1.0f, 0.13f * z13 * z13);
        // Solves vr = v1 + vf^2 / (5 v1), the fast branch of ion_fraction, for the ion velocity v1
        // at which vr reaches its floor. With vf = 1 and v = 1, vmin is 0.724 and eeff about 13.1
        // keV/u. A negative discriminant is taken as zero, leaving vmin = v / 2.
        const float vmin = 0.5f * (v + std::sqrt(std::max(0.0f, v * v - 0.8f * vf * vf)));
        eeff = 25.0f * vmin * vmin;
    }
    const float sp = proton90_at(a, it.z2, eeff);
    const float zz = z1 * z.zeta;
    if (!z.slow) return zz * zz * sp;
    float p;
    if (it.z2 == 6)
        p = 0.75f * 0.35f;
    else if (it.z2 == 14 || it.z2 == 32)
        p = it.z1 <= 18 ? 0.35f : 0.5f;
    else
        p = 0.5f;
    // The proton curve stays at the threshold eeff and the power law carries the result to x,
    // while zeta is still the one computed at x.
    return zz * zz * sp * std::pow(x / eeff, p);
}

// ---- ZBL2000 ---------------------------------------------------------------------------------

float stop_proton_zbl00(const IonTarget& it, float E) {
    if (E <= 1e-10f) return 0.0f;
    return proton00_at(it.z2, E / it.m1);
}

float stop_helium_zbl00(const IonTarget& it, float E) {
    if (E <= 1e-10f) return 0.0f;
    const float x = E / it.m1;
    const float b = std::log(std::max(1.0f, x));
    // The proton curve is taken at x itself, not held at 1 keV/u as in the 1990 helium rule, so
    // below that both its own power law and the square root reduce the result.
    const float sp = proton00_at(it.z2, x);
    const float gamma = 1.0f - std::exp(-std::min(helium_a(b), 30.0f));
    const float d = 7.6f - b;
    const float w = 1.0f + (0.007f + 0.00005f * static_cast<float>(it.z2)) * std::exp(-d * d);
    float s = 4.0f * gamma * w * w * sp;
    if (x <= 1.0f) s *= std::sqrt(x);
    return s;
}

float zeta_zbl00(const IonTarget& it, float x) { return zeta00(it, x).zeta; }

float stop_heavy_zbl00(const IonTarget& it, float E) {
    if (E <= 1e-10f) return 0.0f;
    const float x = E / it.m1;
    const Zeta00 z = zeta00(it, x);
    const float z1 = static_cast<float>(it.z1);
    const float zz = z1 * z1 * z.zeta * z.zeta;
    if (!z.slow) {
        const float sp = proton00_at(it.z2, x);
        // The cap at 9999 keV/u holds the correction constant at higher energies, while the proton
        // stopping still uses the full x.
        return zz * sp * target_correction(it.z2, std::min(x, 9999.0f), true);
    }
    const float v = std::max(1.0f, 0.13f * z.z23);
    const float vmin = 0.5f * (v + std::sqrt(std::max(0.0f, v * v - 0.8f * z.vf * z.vf)));
    const float eeff = 25.0f * vmin * vmin;
    const float sp = it.m1 * eeff <= 1e-10f ? 0.0f : proton00_at(it.z2, eeff);
    // The proton value and the correction are both taken at eeff, so only the power law and zeta
    // depend on x below the threshold.
    const float corr = target_correction(it.z2, std::min(eeff, 9999.0f), false);
    float p;
    if (it.z1 == 3)
        p = 0.55f;
    else if (it.z2 <= 6 || ((it.z2 == 14 || it.z2 == 32) && it.z1 <= 17))
        p = 0.375f;
    else
        p = 0.47f;
    return zz * (corr * sp) * std::pow(x / eeff, p);
}

// ---- Dispatch on the ion ---------------------------------------------------------------------

float electronic_stopping_zbl90(const IonTarget& it, float E) {
    if (it.z1 <= 0) return 0.0f;
    if (it.z1 == 1) return stop_proton_zbl90(it, E);
    if (it.z1 == 2) return stop_helium_zbl90(it, E);
    return stop_heavy_zbl90(it, E);
}

float electronic_stopping_zbl00(const IonTarget& it, float E) {
    if (it.z1 <= 0) return 0.0f;
    if (it.z1 == 1) return stop_proton_zbl00(it, E);
    if (it.z1 == 2) return stop_helium_zbl00(it, E);
    return stop_heavy_zbl00(it, E);
}

// ---- Nuclear stopping ------------------------------------------------------------------------

float universal_nuclear_sn(float eps) {
    // At eps = 30 this form gives 0.0567 and the fit below 0.0572, so the curve steps by about one
    // percent at the switch.
    if (eps >= 30.0f) return std::log(eps) / (2.0f * eps);
    return 0.5f * std::log(1.0f + 1.1383f * eps) /
           (eps + 0.19593f * std::sqrt(eps) + 0.01321f * std::pow(eps, 0.21226f));
}

float nuclear_stopping_zbl(const IonTarget& it, float E) {
    if (it.z1 <= 0) return 0.0f;
    const float x = E / it.m1;
    // Zero energy would make eps zero and universal_nuclear_sn divide zero by zero.
    if (x < 1e-10f) return 0.0f;
    const float z1 = static_cast<float>(it.z1);
    const float z2 = static_cast<float>(it.z2);
    const float u = std::pow(z1, 0.23f) + std::pow(z2, 0.23f);
    const float eps = 32.53f * it.m2 * E / (z1 * z2 * (it.m1 + it.m2) * u);
    const float sn = universal_nuclear_sn(eps);
    return sn * 8.462f * z1 * z2 * it.m1 / ((it.m1 + it.m2) * u);
}

// ---- Effective charge ------------------------------------------------------------------------

float effective_charge(const IonTarget& it, int stop_model, float E, float F) {
    if (it.z1 <= 0) return 0.0f;
    if (it.z1 == 1) return 1.0f;
    const float x = E / it.m1;
    if (it.z1 == 2) {
        const float b = std::log(std::max(1.0f, x));
        // Under models without a helium formula here a stays 0, so the helium result is 1 - exp(0)
        // = 0 and the passed F is not used.
        float a = 0.0f;
        if (stop_model == StopModel::zbl1990 || stop_model == StopModel::zbl2000) {
            a = helium_a(b);
        } else if (stop_model == StopModel::srim) {
            const float b2 = b * b;
            const float b3 = b2 * b;
            const float b4 = b3 * b;
            a = 0.575f + 0.262f * b - 0.469f * b2 + 0.377f * b3 - 0.107f * b4 -
                0.00496f * b4 * b + 0.00787f * b4 * b2 - 0.00133f * b4 * b3 +
                0.0000714f * b4 * b4;
        }
        return 1.0f - std::exp(-std::min(a, 30.0f));
    }
    // SRIM satisfies exactly one of the two flags, depending on scoef_missing; models that set
    // neither fall through to the final return of F.
    const bool form90 = stop_model == StopModel::zbl1990 ||
                        (stop_model == StopModel::srim && scoef_tables.scoef_missing);
    const bool form00 = stop_model == StopModel::zbl2000 ||
                        (stop_model == StopModel::srim && !scoef_tables.scoef_missing);
    if (form90) {
        if (x < 1e-10f) return F;
        const float z = zeta90(it, x).zeta;
        return z * z;
    }
    if (form00) {
        const float z = zeta00(it, x).zeta;
        return z * z;
    }
    return F;
}

// ---- Entry points on the sample's arrays ---------------------------------------------------

IonTarget sample_ion_target(int g, int e, int k, float* mc) {
    const auto& sec = secondary_arrays;
    IonTarget it;
    it.z1 = model.kin.z1(g, k);
    it.m1 = model.kin.m1(g, k);
    it.ambda = model.stop.ambda(g, k);
    it.z2 = model.elem.z2(e);
    it.m2 = model.elem.m(e);
    it.vfermi = sec.vfermi(e);
    for (int c = 1; c <= 8; ++c) mc[c - 1] = sec.mcoeff(g, k, e, c);
    it.mcoeff = mc;
    return it;
}

namespace {

// F is called while mc is still on this frame, which keeps it.mcoeff valid throughout the formula.
template <float (*F)(const IonTarget&, float)>
inline void on_current_geometry(float& S, int e, float E, int k) {
    float mc[8];
    S = F(sample_ion_target(run_state.iong, e, k, mc), E);
}

}  // namespace

// The template parameter's signature selects the IonTarget overload of the same name, so these
// wrappers do not call themselves.
void stop_proton_zbl90(float& S, int e, float E, int k) { on_current_geometry<stop_proton_zbl90>(S, e, E, k); }
void stop_helium_zbl90(float& S, int e, float E, int k) { on_current_geometry<stop_helium_zbl90>(S, e, E, k); }
void stop_heavy_zbl90(float& S, int e, float E, int k) { on_current_geometry<stop_heavy_zbl90>(S, e, E, k); }
void stop_proton_zbl00(float& S, int e, float E, int k) { on_current_geometry<stop_proton_zbl00>(S, e, E, k); }
void stop_helium_zbl00(float& S, int e, float E, int k) { on_current_geometry<stop_helium_zbl00>(S, e, E, k); }
void stop_heavy_zbl00(float& S, int e, float E, int k) { on_current_geometry<stop_heavy_zbl00>(S, e, E, k); }
void nuclear_stopping_zbl(float& S, int e, float E, int k) { on_current_geometry<nuclear_stopping_zbl>(S, e, E, k); }

void effective_charge(float E, int e, int k, float& F) {
    const int g = run_state.iong;
    float mc[8];
    // F is read as an argument before it is overwritten, which lets cases that return F leave the
    // caller's value unchanged.
    F = effective_charge(sample_ion_target(g, e, k, mc), secondary_arrays.stop_model(g, k, e), E, F);
}

}  // namespace vyk
