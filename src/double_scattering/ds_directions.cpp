/*
 * Spreads a set number of directions over the sphere and computes the scattering angles that
 * belong to a direction. ds_cumulative_tables fills the ring data in the shared ds_work, and
 * ds_narrow_equator rewrites part of it, so the grid has to be built first. Both place polar
 * angles through place_polar_angles, which works in cumulative solid angle and converts to an
 * angle last. The two angle functions read only the geometry of iong, not the grid.
 */
#include "double_scattering/ds_directions.hpp"

#include <algorithm>
#include <cmath>

#include "double_scattering/ds_storage.hpp"
#include "model/defaults.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// -1 when (j + 2) / 2 is odd, +1 when it is even: over j mod 4 = 1, 2, 3, 0 the signs - + + -.
float direction_sign(int j) { return ((j + 2) / 2) % 2 == 1 ? -1.0f : 1.0f; }

// Polar angle at the cumulative solid angle x from the outward normal.
float polar_at(float x, float two_pi) {
    // A cap of half-angle t covers 2 pi (1 - cos t), inverted here: x = 2 pi gives pi/2. The clamp
    // keeps rounding near x = 4 pi from handing acos a value below -1.
    const float c = std::clamp(1.0f - x / two_pi, -1.0f, 1.0f);
    return std::acos(c);
}

// Polar angles of every direction; omega(c) the ring's solid angle for its middle and the
// offsets, omega_eq_offsets the solid angle the equatorial ring's offsets use, nsub the number
// of sub-positions of the rings of many directions.
template <class Omega>
void place_polar_angles(Omega omega, float omega_eq_offsets, int nsub, bool nudge_equator) {
    DsWork& w = ds_work;
    const float pi = constants.pi_single;
    const float two_pi = 2.0f * pi;
    const int e = (w.nc + 1) / 2;
    for (int c = 1; c <= w.nc; ++c) {
        const float O = omega(c);
        const float x_mid = two_pi * (1.0f - std::cos(w.theta_c(c - 1))) + 0.5f * O;
        for (int j = w.np_c_cum(c - 1) + 1; j <= w.np_c_cum(c); ++j) {
            const float s = direction_sign(j);
            float x;
            if (c == e) {
                // With direction_sign, j = 1, 2, 3, 4 shift by -0.01, +0.02, +0.01, -0.02 of
                // omega_eq_offsets, which cancels over four directions.
                x = x_mid + s * 0.5f * omega_eq_offsets / (j % 2 == 0 ? 25.0f : 50.0f);
            } else if (w.np_c(c) >= 4 * nsub) {
                x = x_mid + (static_cast<float>((j - 1) % nsub) / static_cast<float>(nsub - 1)) *
                                (static_cast<float>(nsub) * O) / static_cast<float>(nsub + 1);
            } else {
                x = x_mid + s * (j % 2 == 0 ? 0.25f : 0.125f) * O;
            }
            float t = polar_at(x, two_pi);
            if (nudge_equator && t == pi / 2.0f) t += s * 1e-5f;
            w.theta_p(j) = t;
        }
    }
}

}  // namespace

void ds_cumulative_tables() {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const float pi = constants.pi_single;
    const float four_pi = 4.0f * pi, two_pi = 2.0f * pi;
    const int M = std::min(model.ds.np(g), ds_max_dir);
    model.ds.np(g) = M;
    w.nsub_c = 8;
    for (int j = 1; j <= M; ++j) w.w_omega(j) = 1.0f;
    w.theta_c(0) = 0.0f;
    w.domega_c(0) = 0.0f;

    // Rings of equal polar width first.
    w.nc = 2 * static_cast<int>((std::sqrt(static_cast<float>(M)) + 3.0f) * 0.5f) - 3;
    const int nc = w.nc;
    w.theta_c(nc) = pi;
    // nc is odd, so ring e is the middle one and straddles pi/2: M = 100 gives nc = 2 * 6 - 3 = 9
    // and e = 5.
    const int e = (nc + 1) / 2;
    float sum = 0.0f;
    for (int c = 1; c <= nc; ++c) {
        w.domega_c(c) = two_pi * (1.0f - std::cos(static_cast<float>(c) * pi / static_cast<float>(nc))) - sum;
        sum += w.domega_c(c);
    }
    for (int c = 1; c <= nc; ++c)
        w.np_c(c) = static_cast<int>(w.domega_c(c) * static_cast<float>(M) / four_pi + 0.5f);
    w.np_c(e - 1) = 2 * (w.np_c(e - 1) / 2);
    w.np_c(e + 1) = 2 * (w.np_c(e + 1) / 2);
    int others = 0;
    for (int c = 1; c <= nc; ++c)
        if (c != e) others += w.np_c(c);
    // The middle ring absorbs the rounding so that the counts add up to M: for M = 100 the others
    // hold 3, 9, 13 and 16 on each side, which leaves 18.
    w.np_c(e) = M - others;

    // Equal solid angle per direction.
    float S = 0.0f;
    for (int c = 1; c <= nc; ++c) {
        // Rounded counts no longer fit rings of equal width, so the boundaries shift: 3 of 100
        // directions put the first one at acos(0.94), about 19.9 degrees instead of 20.
        w.domega_c(c) = static_cast<float>(w.np_c(c)) * four_pi / static_cast<float>(M);
        S += w.domega_c(c);
        if (c < nc) w.theta_c(c) = std::acos(std::clamp(1.0f - S / two_pi, -1.0f, 1.0f));
    }
    w.np_c_cum(0) = 0;
    for (int c = 1; c <= nc; ++c) w.np_c_cum(c) = w.np_c_cum(c - 1) + w.np_c(c);
    if (w.np_c_cum(nc) != M) stop_run("np.ne.np_c_cum(nc)");

    // Concentration at the surface plane.
    for (int c = 1; c <= nc; ++c) w.np_c_move(c) = 0;
    if (model.ds.ds_cutoff_angle(g)) {
        w.dtheta_eq = w.theta_c(e) - w.theta_c(e - 1);
        int T = 0;
        for (int c = 1; c <= e - 2; ++c) {
            w.np_c_move(c) = w.np_c(c) > 2 ? static_cast<int>(0.5f * static_cast<float>(w.np_c(c))) : 0;
            T += w.np_c_move(c);
        }
        for (int c = e + 2; c <= nc; ++c) {
            w.np_c_move(c) = static_cast<int>(0.5f * static_cast<float>(w.np_c(c)));
            T += w.np_c_move(c);
        }
        // Negative moves are gains, and all moves sum to zero so that M holds. For M = 100, T = 22
        // and q = 2: each neighbour gains 4, the middle ring 14, and the counts become 2, 5, 7,
        // 20, 32, 20, 7, 5, 2.
        const int q = T / 8;
        w.np_c_move(e - 1) = -2 * q;
        w.np_c_move(e + 1) = -2 * q;
        w.np_c_move(e) = 4 * q - T;
        for (int c = 1; c <= nc; ++c) {
            const int old = w.np_c(c);
            w.np_c(c) = old - w.np_c_move(c);
            w.np_c_cum(c) = w.np_c_cum(c - 1) + w.np_c(c);
            // Old over new count preserves the ring's total weight, 18 / 32 = 0.5625 in that
            // middle ring; an emptied ring must not divide by zero.
            const float wm = w.np_c(c) > 0 ? static_cast<float>(old) / static_cast<float>(w.np_c(c)) : 1.0f;
            for (int j = w.np_c_cum(c - 1) + 1; j <= w.np_c_cum(c); ++j) w.w_move(j) = wm;
        }
    } else {
        for (int j = 1; j <= M; ++j) w.w_move(j) = 1.0f;
    }

    for (int j = 1; j <= M; ++j) w.flag_ms_p(j) = false;

    place_polar_angles([&](int c) { return w.domega_c(c); }, w.domega_c(e), 8, false);

    // Azimuths, evenly spaced within a ring.
    for (int c = 1; c <= nc; ++c) {
        // Staggers the starting azimuths of the rings. The start stays below pi/2, so subtracting
        // one full turn is enough to wrap p.
        const float phi0 = c == e ? 0.0f
                                  : (static_cast<float>(c - 1) / static_cast<float>(nc)) * pi / 2.0f;
        const int n = w.np_c(c);
        for (int t = 0; t < n; ++t) {
            float p = (static_cast<float>(t) / static_cast<float>(n)) * two_pi + phi0;
            if (p > two_pi) p -= two_pi;
            w.phi_p(w.np_c_cum(c - 1) + 1 + t) = p;
        }
    }
}

void ds_narrow_equator(float width) {
    DsWork& w = ds_work;
    const float pi = constants.pi_single;
    const float two_pi = 2.0f * pi, four_pi = 4.0f * pi;
    const int nc = w.nc;
    const int e = (nc + 1) / 2;
    const float om_new =
        two_pi * ((1.0f - std::cos((pi + width) / 2.0f)) - (1.0f - std::cos((pi - width) / 2.0f)));
    // Scales the other rings so that the sphere still totals 4 pi: a middle ring cut from 0.72 pi
    // to 0.2 pi gives v = 3.8 / 3.28, about 1.16.
    const float v = (four_pi - om_new) / (four_pi - w.domega_c(e));
    for (int c = 1; c <= nc; ++c) {
        const float wo = c == e ? om_new / w.domega_c(e) : v;
        // domega_c stays as built, so a further call with another width starts from the original
        // rings, not from the narrowed ones.
        w.domega_c2(c) = c == e ? om_new : w.domega_c(c) * v;
        for (int j = w.np_c_cum(c - 1) + 1; j <= w.np_c_cum(c); ++j) w.w_omega(j) = wo;
    }
    float W = 0.0f;
    for (int c = 1; c < nc; ++c) {
        W += w.domega_c2(c);
        w.theta_c(c) = std::acos(std::clamp(1.0f - W / two_pi, -1.0f, 1.0f));
    }
    // The equatorial offsets keep the scale of the original ring and do not shrink with width.
    place_polar_angles([&](int c) { return w.domega_c2(c); }, w.domega_c(e), w.nsub_c, true);
}

float ds_scattering_angle(float theta, float phi) {
    const int g = run_state.iong;
    const float pi = constants.pi_single;
    const float ts = model.geo.exp_par(ExpPar::theta, g);
    const float a = model.geo.exp_par(ExpPar::alpha, g);
    const float b = model.geo.exp_par(ExpPar::beta, g);
    const float st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi);
    float c;
    switch (model.kin.geometry(g)) {
    case GeometryType::ibm: {
        // The detector lies in the plane of beam and normal. A particle still moving along the
        // beam (theta = pi - a, phi = pi/2) gives c = -cos(u - a) = cos(ts), the plain scattering
        // angle.
        const float u = a + pi - ts;
        c = std::cos(u) * ct - std::sin(u) * st * sp;
        break;
    }
    case GeometryType::cornell:
        c = std::cos(ts) * (std::sin(a) * st * sp - std::cos(a) * ct) - std::sin(ts) * st * std::cos(phi);
        break;
    case GeometryType::general: {
        float cc = 1.0f, ss = 0.0f;
        if (a != 0.0f && b != 0.0f) {
            const float sab = std::sin(a) * std::sin(b), cab = std::cos(a) * std::cos(b);
            cc = std::clamp((std::cos(pi - ts) - cab) / sab, -1.0f, 1.0f);
            if (sab * cc + cab < 0.0f) cc = std::clamp(-(std::cos(pi - ts) + cab) / sab, -1.0f, 1.0f);
            ss = std::sqrt(1.0f - cc * cc);
        }
        c = std::sin(b) * st * (cc * std::cos(phi) + ss * sp) - std::cos(b) * ct;
        break;
    }
    default: return 0.0f;
    }
    float ang = std::acos(std::clamp(c, -1.0f, 1.0f));
    const float h = pi / 2.0f;
    // Keeps the angle at least about 1e-4 from pi/2, where its cosine vanishes, on the side it was
    // on; exactly pi/2 goes to the larger side.
    if (std::fabs(ang - h) < 1e-4f) ang = ang < h ? h - 1e-4f : h + 1e-4f;
    return ang;
}

float ds_first_angle(float theta, float phi) {
    const float a = model.geo.exp_par(ExpPar::alpha, run_state.iong);
    const float pi = constants.pi_single;
    const float c = std::sin(a) * std::sin(theta) * std::sin(phi) - std::cos(a) * std::cos(theta);
    float psi = std::acos(std::clamp(c, -1.0f, 1.0f));
    // Only an exact hit is moved, to 89.91 degrees; unlike in ds_scattering_angle, nearby angles
    // stay as they are.
    if (psi == pi / 2.0f) psi = 0.4995f * pi;
    return psi;
}

}  // namespace vyk
