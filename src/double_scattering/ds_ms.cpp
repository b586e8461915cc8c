/*
 * Estimates which share of the particles scattered at one depth point is still within the film
 * after each stretch of the intermediate path. ds_ms_dispatch chooses for a direction between the
 * computed factors and plain ones, both written to ds_work.ds_ms_factor. ds_ms_correction turns
 * path length and mean energy into a reduced thickness and a reduced angle, takes the part that
 * stays in the depth point's own slab and adds what reaches its neighbours. It reads the path
 * lengths and energies in ds_work, so these must be computed first.
 */
#include "double_scattering/ds_ms.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "sim/sum_weighted_power.hpp"

namespace vyk {

namespace {

// In keV Angstrom, so that an energy in keV times a length in Angstrom over it has no unit.
constexpr float two_e2 = 0.028799303f;
constexpr float pi_f = 3.1415927f;

float tanh_fit(float u, float A, float B, float C, float D, float s) {
    // Where u + s is 0 the quotient is infinite, but tanh then saturates at -1 and the result
    // stays finite at A + B.
    return A - B * std::tanh(C * (D - D * D / std::fabs(u + s)));
}

// Falls from 1 to 0 as v grows, passing 1/2 at v = c.
float sigmoid(float v, float c, float w) { return 1.0f / (1.0f + std::exp((v - c) / w)); }

float effective_z(int k) {
    return sum_weighted_power(std::span<const float>(ds_work.ds_point_comp.row(k),
                                                     static_cast<std::size_t>(dimension_counts.nels)));
}

}  // namespace

// Falls as the cube root of Z, which must be above 0: Z = 8 gives 0.46834558 / 2 = 0.234.
float screening_length(float Z) { return 0.46834558f / std::sqrt(std::pow(Z, 0.6666667f)); }

// The 10 converts units: 1e15 at/cm² times one square Angstrom (1e-16 cm²) is 0.1.
float ms_reduced_thickness(float a, float t) { return pi_f * a * a * t / 10.0f; }

float ms_angle_factor(float E, float Z, float a) {
    const float Z1 = static_cast<float>(model.kin.z1(run_state.iong, 1));
    return E * a / (Z1 * Z * two_e2);
}

float ms_norm(float tau) {
    // tau must be positive; ds_ms_correction ensures it by skipping paths without length.
    const float u = std::log(tau);
    const float h = 1.0f / tanh_fit(u, 6.6354f, 4.4713f, 0.6401f, 5.8466f, 9.320528f);
    const float gg = 2.878547f * std::log(std::cosh(0.3771f * u + 0.9942f)) - 1.1966f - 1.6718f * u;
    const float m = tanh_fit(u, 1.5916f, 1.0899f, 0.5653f, 4.4221f, 4.841615f);
    return h * std::exp(-gg) / std::pow(1.0f + 1.0f / m, m);
}

float ms_tail_fraction(float tau, float x) {
    // Base-2 logarithm of tau, held between -10 and 13, so the fit keeps its edge values below
    // 1/1024 and above 8192.
    const float v = std::clamp(std::log(tau) / 0.6931472f, -10.0f, 13.0f);
    const float w1 = 1.92313f * sigmoid(v, -4.4754f, 1.097f) + 0.78067f;
    const float w2 = 27.506199f * sigmoid(v, -5.1358f, 0.85317f) + 2.6328f;
    const float A1 = 1.0057f - 0.60881f * sigmoid(v, -0.035955f, 1.4408f);
    const float A2 = 0.596319f * sigmoid(v, -0.14449f, 1.4227f) - 0.028279f;
    const float T = A1 * std::exp(-x / w1) + A2 * std::exp(-x / w2);
    // For thick paths A2 is slightly negative and its exponential decays more slowly, so the sum
    // can fall below 0 at large x.
    return std::clamp(T, 0.0f, 1.0f);
}

void ds_ms_correction(int k) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const float Z1 = static_cast<float>(model.kin.z1(g, 1));
    const float xn = model.stop.xnnstop(g);
    if (w.ds_npath < 3) return;
    const float Ik = effective_z(k);
    if (!(Ik > 0.0f)) return;
    const float ak = screening_length(Ik);
    const float rho_k = layer_density(w.ds_point_layer(k), 1);
    const float Wk = w.ds_point_thick(k);
    const int m_lo = std::max(k - 20, 2), m_hi = std::min(k + 20, w.ds_npoints);
    for (int j = 1; j <= nels; ++j) {
        if (!w.ds_el_used(j) || !(w.ds_point_comp(k, j) > 0.0f)) continue;
        const float* E = w.ds_path_energy.row(j);  // E[i - 1] = ds_path_energy(i, j)
        const float E1 = E[1];
        float sumE = 0.0f;
        for (int l = 2; l <= w.ds_npath - 1; ++l) {
            sumE += E[l - 1];
            // Mean over path points 2 to l: at l = 4 three energies are summed and divided by 3.
            const float Em = sumE / static_cast<float>(l - 1);
            const float P = w.ds_path_length(l);
            float& fct = w.ds_ms_factor(j, l);
            if (!(P > 0.0f)) continue;
            const float eps_k = ak * Em / (Z1 * two_e2 * Ik);
            // Reduced angle at which a particle starting in the middle of slab k reaches its
            // boundary after the path P.
            const float alpha = eps_k * std::atan(0.5f * Wk / P);
            const float tau_k = pi_f * P * ak * ak / 10.0f;
            const float Nk = ms_norm(tau_k);
            fct = 1.0f - ms_tail_fraction(tau_k, alpha / Nk);
            const int i = static_cast<int>(Em / xn + 0.5f);
            const float Sk = grid_point_stopping(i, k, 1);
            // Adds the particles deflected into slab m, those between the angles a1 and a2. The
            // half is there because the tail counts both sides of the path and m lies on one.
            auto neighbour = [&](int m, float D) {
                const float Im = effective_z(m);
                if (!(Im > 0.0f) || !(Sk > 0.0f)) return;
                const float am = screening_length(Im);
                const float Sm = grid_point_stopping(i, m, 1);
                // Scales the mean energy loss by the stopping ratio: a loss of 100 keV in k
                // becomes 120 keV where the stopping is 1.2 times as large.
                const float Emm = E1 - (E1 - Em) * Sm / Sk;
                const float eps_m = am * Emm / (Z1 * two_e2 * Im);
                const float rho_m = layer_density(w.ds_point_layer(m), 1);
                if (!(rho_k > 0.0f)) return;
                const float tau_m = tau_k * (am * rho_m) / (ak * rho_k);
                const float Nm = ms_norm(tau_m);
                const float a1 = eps_m * std::atan(D / P);
                const float a2 = eps_m * std::atan((D + Wk) / P);
                fct += 0.5f * std::pow(Im / Ik, 1.378f) *
                       (ms_tail_fraction(tau_k, a1 / Nm) - ms_tail_fraction(tau_k, a2 / Nm)) *
                       (w.ds_point_thick(m) * rho_m) / (Wk * rho_k);
            };
            // D: half the neighbour's thickness plus the points strictly between it and k.
            float between = 0.0f;
            // Going outward from k lets between hold the slabs already passed, so it must grow
            // after the call. With thicknesses 10 and then 20, D is 5 and then 20.
            for (int m = k - 1; m >= m_lo; --m) {
                neighbour(m, w.ds_point_thick(m) / 2.0f + between);
                between += w.ds_point_thick(m);
            }
            between = 0.0f;
            for (int m = k + 1; m <= m_hi; ++m) {
                neighbour(m, w.ds_point_thick(m) / 2.0f + between);
                between += w.ds_point_thick(m);
            }
        }
    }
}

void ds_ms_dispatch(int k, int R, bool& filled) {
    DsWork& w = ds_work;
    auto ones = [&] {
        const int nels = dimension_counts.nels;
        const int n = std::min(w.ds_npath, ds_max_path);
        for (int j = 1; j <= nels; ++j) {
            float* f = w.ds_ms_factor.row(j);
            for (int l = 0; l < n; ++l) f[l] = 1.0f;
        }
    };
    if (w.flag_ms_p(R)) {
        ds_ms_correction(k);
        // The ones have been overwritten, so the next direction without a correction must write
        // them again.
        filled = false;
    } else if (w.flag_p_ratio(R)) {
        ones();
        filled = true;
    } else if (!filled) {
        ones();
        filled = true;
    }
}

}  // namespace vyk
