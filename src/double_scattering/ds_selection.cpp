#include "double_scattering/ds_selection.hpp"

#include <cmath>
#include <cstdio>
#include <span>

#include "double_scattering/ds_collision.hpp"
#include "double_scattering/ds_directions.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/defaults.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "util/messages.hpp"
#include "util/sort_spline.hpp"

namespace vyk {

namespace {

bool is_rbs(int n) { return ds_work.ds_event_kind[n] == DsEvent::rbs; }
bool is_erd(int n) { return ds_work.ds_event_kind[n] == DsEvent::erd; }

// Margin of collision n to its cut-off at the angle psi.
float cutoff_margin(int n, float psi, float a_cut) {
    const float half_pi = constants.pi_single / 2.0f;
    return is_rbs(n) ? std::fabs(psi) - a_cut : (half_pi - a_cut) - std::fabs(psi);
}

// The 7 x 7 cell rule: sub-points at eighths of the cell, weighed 1.5, 1, 1, 1, 1, 1, 1.5 over
// eight along each side, so that a constant comes back unchanged.
float row_mean(const float* t) {
    return (1.5f * t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + 1.5f * t[6]) / 8.0f;
}

// Solid angles of the seven sub-rings of polar width dt / 8 centred on the sub-points of the
// cell's polar range, normalised to a mean of 1 (equal weights for a cell without solid angle).
// Returns false when the first sub-ring has none.
bool subring_weights(float tlo, float dt, float wa[7]) {
    const float F = tlo + dt / 16.0f, E = dt / 8.0f;
    const float two_pi = 2.0f * constants.pi_single;
    float sum = 0.0f;
    for (int a = 1; a <= 7; ++a) {
        wa[a - 1] = two_pi * ((1.0f - std::cos(F + static_cast<float>(a) * E)) -
                              (1.0f - std::cos(F + static_cast<float>(a - 1) * E)));
        sum += wa[a - 1];
    }
    const bool first = wa[0] != 0.0f;
    for (int a = 0; a < 7; ++a) wa[a] = sum > 0.0f ? 7.0f * wa[a] / sum : 1.0f;
    return first;
}

float subring_mean(const float wa[7], const float* u) {
    return (1.5f * wa[0] * u[0] + wa[1] * u[1] + wa[2] * u[2] + wa[3] * u[3] + wa[4] * u[4] +
            wa[5] * u[5] + 1.5f * wa[6] * u[6]) *
           0.125f;
}

// Collision n at the angle psi lies within its cut-off: a scattering angle of at most a_cut,
// a recoil angle of at least 90 degrees - a_cut.
bool within_cutoff(int n, float psi, float a_cut) {
    const float half_pi = constants.pi_single / 2.0f;
    return (is_rbs(n) && std::fabs(psi) <= a_cut) || (is_erd(n) && std::fabs(psi) >= half_pi - a_cut);
}

}  // namespace

void ds_cell_cross_sections(float tlo, float dt, float plo, float dp, int j) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const float a_cut = model.ds.a_cutoff(g);
    const int f1 = w.ds_el_first[1], l1 = w.ds_el_last[1];
    const int f2 = w.ds_el_first[2], l2 = w.ds_el_last[2];
    float T1[ds_max_el + 1][7], T2[ds_max_el + 1][7];
    float U1[ds_max_el + 1][7], U2[ds_max_el + 1][7];
    // A cell whose centre fails a cut-off is not regular. A regular cell counts only its
    // sub-points beyond both cut-offs: where its edge reaches into a cut-off cone the cross
    // sections are largest, and counting them there would move the cut-off by up to half a
    // cell. The other cells keep every sub-point (a path-ratio direction stands for collisions
    // within the cone).
    const float tc = tlo + 4.0f * dt / 8.0f, pc = plo + 4.0f * dp / 8.0f;
    const bool regular = !within_cutoff(1, ds_first_angle(tc, pc), a_cut) &&
                         !within_cutoff(2, ds_scattering_angle(tc, pc), a_cut);
    if (!regular) w.flag_p_regular(j) = false;
    for (int a = 1; a <= 7; ++a) {
        const float th = tlo + static_cast<float>(a) * dt / 8.0f;
        for (int b = 1; b <= 7; ++b) {
            const float ph = plo + static_cast<float>(b) * dp / 8.0f;
            const float psi1 = ds_first_angle(th, ph);
            const float psi2 = ds_scattering_angle(th, ph);
            const bool counted =
                !regular || !(within_cutoff(1, psi1, a_cut) || within_cutoff(2, psi2, a_cut));
            const float s1 = std::sin(psi1), c1 = std::cos(psi1);
            const float s2 = std::sin(psi2), c2 = std::cos(psi2);
            for (int k = f1; k <= l1; ++k)
                T1[k][b - 1] = counted ? ds_event_cross_section(s1, c1, k, 1) : 0.0f;
            for (int k = f2; k <= l2; ++k)
                T2[k][b - 1] = counted ? ds_event_cross_section(s2, c2, k, 2) : 0.0f;
        }
        for (int k = f1; k <= l1; ++k) U1[k][a - 1] = row_mean(T1[k]);
        for (int k = f2; k <= l2; ++k) U2[k][a - 1] = row_mean(T2[k]);
    }
    float wa[7];
    if (!subring_weights(tlo, dt, wa)) {
        char line[96];
        std::snprintf(line, sizeof line, " %11d %15.8g %15.8g", j, static_cast<double>(tlo),
                      static_cast<double>(dt));
        screen(line);
    }
    float* x1 = w.xs1_p.row(j);
    float* x2 = w.xs2_p.row(j);
    for (int k = 0; k < ds_max_el; ++k) x1[k] = x2[k] = 0.0f;
    const float wj = w.w_omega(j) * w.w_move(j);
    for (int k = f1; k <= l1; ++k) x1[k - 1] = subring_mean(wa, U1[k]) * wj;
    for (int k = f2; k <= l2; ++k) x2[k - 1] = subring_mean(wa, U2[k]);
}

void ds_loss_cross_sections(float* sum) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int f1 = w.ds_el_first[1], l1 = w.ds_el_last[1];
    for (int k = f1; k <= l1; ++k) sum[k] = 0.0f;
    if (!is_rbs(1) && !is_erd(1)) return;
    // The factor is axially symmetric about the beam, so the integral over the sphere is 2 pi
    // times one over the collision angle psi. It grows without bound towards psi = 0 for a
    // scattering and towards psi = 90 degrees for a recoil: Simpson's rule runs over the
    // logarithm of the distance d from that angle, from the cut-off to the far end.
    const double pi = 3.14159265358979323846;
    const double d_lo = model.ds.a_cutoff(g);
    const double d_hi = is_rbs(1) ? pi : pi / 2.0;
    if (!(d_lo < d_hi)) return;
    constexpr int n = 2000;
    const double x_lo = std::log(d_lo), h = (std::log(d_hi) - x_lo) / n;
    double total[ds_max_el + 1] = {};
    for (int i = 0; i <= n; ++i) {
        const double d = std::exp(x_lo + h * i);
        const double psi = is_rbs(1) ? d : pi / 2.0 - d;
        const double wt = (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0)) * std::sin(psi) * d;
        if (!(wt > 0.0)) continue;
        const float s = static_cast<float>(std::sin(psi)), c = static_cast<float>(std::cos(psi));
        for (int k = f1; k <= l1; ++k) total[k] += wt * ds_event_cross_section(s, c, k, 1);
    }
    // In units of one direction's solid angle, 4 pi / np.
    const double per_direction = 2.0 * pi * h / 3.0 * model.ds.np(g) / (4.0 * pi);
    for (int k = f1; k <= l1; ++k) sum[k] = static_cast<float>(total[k] * per_direction);
}

namespace {

// Both collision angles of every direction, its reference |cos| (the path's incoming or
// outgoing projection, whichever collision lies nearer its cut-off) and whether the direction
// is a path-ratio candidate (its |cos| beyond the ratio p_cutoff of the reference either way).
void ds_direction_angles(int M) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const Kinematics& kin = model.kin;
    const float pi = constants.pi_single;
    const float p = model.ds.p_cutoff(g);
    const float a_cut = model.ds.a_cutoff(g);
    const bool ngr = model.ds.flag_ds_no_small_angles(g);
    for (int j = 1; j <= M; ++j) {
        w.flag_p_ratio(j) = !ngr;
        w.psi1_p(j) = ds_first_angle(w.theta_p(j), w.phi_p(j));
        w.psi2_p(j) = ds_scattering_angle(w.theta_p(j), w.phi_p(j));
        const float m1 = cutoff_margin(1, w.psi1_p(j), a_cut);
        const float m2 = cutoff_margin(2, w.psi2_p(j), a_cut);
        w.cos_ref_p(j) = m2 > m1 ? 0.001f / std::fabs(kin.factg1(g)) : 0.001f / std::fabs(kin.factg2(g));
        w.theta_in_p(j) = pi - w.theta_p(j);
        const float r = std::fabs(std::cos(w.theta_in_p(j))) / w.cos_ref_p(j);
        if (1.0f / p < r && r < p) w.flag_p_ratio(j) = false;
        w.flag_p_regular(j) = true;
    }
}

// Path-ratio direction j of the ring tlo .. thi (azimuth width dp): its cell narrowed to
// the polar range a .. b where the path ratio lies beyond the cut-off, the direction moved into
// it and its cross sections scaled by the part of the ring's solid angle it keeps; a direction
// whose cell holds no such range, or whose collisions come within a degree of their limits,
// stops being one.
void ds_refine_ratio_direction(int j, float tlo, float thi, float dp) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const float pi = constants.pi_single;
    const float p = model.ds.p_cutoff(g);
    const float h = 0.01f * (thi - tlo);
    auto extreme = [&](float t) {
        const float r = std::fabs(std::cos(pi - t)) / w.cos_ref_p(j);
        return r <= 1.0f / p || r >= p;
    };
    bool found = false;
    float a = 0.0f;
    if (h > 0.0f)
        for (float t = tlo; t < thi; t += h)
            if (extreme(t)) {
                a = t;
                found = true;
                break;
            }
    if (!found) {
        w.flag_p_ratio(j) = false;
        return;
    }
    float b = a;
    for (float t = thi; t > tlo; t -= h)
        if (extreme(t)) {
            b = t;
            break;
        }
    if (!(a < b && tlo <= a && b <= thi)) {
        w.flag_p_ratio(j) = false;
        return;
    }
    ds_cell_cross_sections(a, b - a, w.phi_p(j) - dp / 2.0f, dp, j);
    float t = std::clamp(w.theta_p(j), a, b);
    const bool ok1 = is_rbs(1) ? w.psi1_p(j) > pi / 180.0f
                               : is_erd(1) && w.psi1_p(j) < pi / 2.0f - pi / 180.0f;
    const bool ok2 = is_rbs(2) ? w.psi2_p(j) > pi / 180.0f
                               : is_erd(2) && w.psi2_p(j) < pi / 2.0f - pi / 180.0f;
    if (!(ok1 && ok2)) {
        w.theta_p(j) = t;
        w.flag_p_ratio(j) = false;
        return;
    }
    if (t == pi / 2.0f) t += (((j + 2) / 2) % 2 == 1 ? -1.0f : 1.0f) * 1e-4f;
    w.theta_p(j) = t;
    w.theta_in_p(j) = pi - t;
    const float den = std::cos(tlo) - std::cos(thi);
    const float K = den != 0.0f ? (std::cos(a) - std::cos(b)) / den : 1.0f;
    for (int k = w.ds_el_first[1]; k <= w.ds_el_last[1]; ++k) w.xs1_p(j, k) *= K;
    for (int k = w.ds_el_first[2]; k <= w.ds_el_last[2]; ++k) w.xs2_p(j, k) *= K;
}

// Contribution estimate of direction j: both collisions' cross sections at half the beam
// energy, summed over the element pairs, each pair weighted by how far its energy after the
// two collisions stays above the lowest detected energy E_min.
float ds_direction_contribution(int j, float E_min) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const Kinematics& kin = model.kin;
    const float E0 = model.geo.exp_par(ExpPar::beam_energy, g);
    const int Ma_p = w.path;
    const float wj = w.w_omega(j) * w.w_move(j);
    const float c1 = std::cos(w.psi1_p(j)), c2 = std::cos(w.psi2_p(j));
    float sum = 0.0f;
    for (int k = w.ds_el_first[1]; k <= w.ds_el_last[1]; ++k) {
        float Eref1 = E0, E1 = E0;
        if (is_erd(1)) {
            const float M1 = kin.m1(g, 1), Mk = model.elem.m(k);
            const float K1 = 4.0f * M1 * Mk / ((M1 + Mk) * (M1 + Mk));
            Eref1 = K1 * E0;
            if (c1 > 0.0f) {
                E1 = K1 * c1 * c1 * E0;
                model.kin.fsigfact_ds(k, g, 1) = true;
            } else {
                E1 = 0.0f;
                model.kin.fsigfact_ds(k, g, 1) = false;
            }
        } else if (!is_rbs(1)) {
            continue;
        }
        const float x1 = w.xs1_p(j, k) / wj * ds_screening1(k, E0 / 2.0f, j);
        for (int k2 = w.ds_el_first[2]; k2 <= w.ds_el_last[2]; ++k2) {
            float Eref2 = Eref1, E2 = E1;
            if (is_erd(2)) {
                const float Ma = kin.m1(g, Ma_p), M2 = model.elem.m(k2);
                const float K2 = 4.0f * Ma * M2 / ((Ma + M2) * (Ma + M2));
                Eref2 = K2 * Eref1;
                if (c2 > 0.0f) {
                    E2 = K2 * c2 * c2 * Eref2;
                    model.kin.fsigfact_ds(k2, g, 2) = true;
                } else {
                    E2 = 0.0f;
                    model.kin.fsigfact_ds(k2, g, 2) = false;
                }
            }
            // A reference energy at or below the detection limit: no contribution.
            const float den = Eref2 - E_min;
            const float ef = den > 0.0f ? std::max(0.0f, (E2 - E_min) / den) : 0.0f;
            sum += x1 * w.xs2_p(j, k2) * ds_screening2(k2, E0 / 2.0f, j) * ef;
        }
    }
    return sum;
}

// Rejection of the weakest directions: in the order of their contributions, a direction stays
// once the sum up to it reaches ds_reject times the total of all but the strongest 5 %; the
// strongest fifth always stays.
void ds_reject_directions(int M) {
    DsWork& w = ds_work;
    FArray<int, 1>& isort = model.xs.aux_index;
    for (int i = 1; i <= M; ++i) isort(i) = i;
    index_shell_sort(M, std::span<const float>(w.contrib_p.ptr(1), static_cast<std::size_t>(M)),
                     std::span<int>(isort.ptr(1), static_cast<std::size_t>(M)));
    const int L = M - static_cast<int>(0.05f * static_cast<float>(M) + 0.5f);
    float T = 0.0f;
    for (int i = 1; i <= L; ++i) T += w.contrib_p(isort(i));
    const float rej = model.ds.ds_reject(run_state.iong);
    float R = 0.0f;
    for (int i = 1; i <= M; ++i) {
        const int v = isort(i);
        if (w.flag_p_regular(v) || w.flag_p_ratio(v)) R += w.contrib_p(v);
        w.flag_p_keep(v) = R >= rej * T;
    }
    for (int i = M; i >= static_cast<int>(0.8f * static_cast<float>(M) + 0.5f) && i >= 1; --i)
        if (w.contrib_p(isort(i)) > 0.0f) w.flag_p_keep(isort(i)) = true;
}

}  // namespace

void ds_select_directions() {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const GeometryFoils& geo = model.geo;
    const float pi = constants.pi_single;
    const int M = model.ds.np(g);
    const float gain = geo.exp_par(ExpPar::calib_gain, g);
    const float E_min = std::max(gain + geo.exp_par(ExpPar::calib_offset, g), 5.0f * gain);

    ds_direction_angles(M);
    // Every cell's cross sections; the path-ratio directions of each ring refined.
    for (int c = 1; c <= w.nc; ++c) {
        const float tlo = w.theta_c(c - 1), thi = w.theta_c(c);
        const float dt = thi - tlo;
        if (w.np_c(c) < 1) continue;
        const float dp = 2.0f * pi / static_cast<float>(w.np_c(c));
        const int j0 = w.np_c_cum(c - 1) + 1, j1 = w.np_c_cum(c);
        for (int v = j0; v <= j1; ++v) {
            ds_cell_cross_sections(tlo, dt, w.phi_p(v) - dp / 2.0f, dp, v);
            if (w.flag_p_regular(v)) w.flag_p_ratio(v) = false;
        }
        for (int j = j0; j <= j1; ++j)
            if (!w.flag_p_regular(j) && w.flag_p_ratio(j)) ds_refine_ratio_direction(j, tlo, thi, dp);
    }

    for (int j = 1; j <= M; ++j)
        w.contrib_p(j) = !w.flag_p_regular(j) && !w.flag_p_ratio(j) ? 0.0f : ds_direction_contribution(j, E_min);
    ds_reject_directions(M);

    // The multiple-scattering correction is applied to the regular directions that stay;
    // path-ratio directions keep the factor 1.
    for (int j = 1; j <= M; ++j) w.flag_ms_p(j) = w.flag_p_regular(j) && w.flag_p_keep(j);
}

}  // namespace vyk
