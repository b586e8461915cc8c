#include "spread/inclusion_spread.hpp"

#include <algorithm>
#include <cmath>

#include "input/structure_file.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "sim/inclusion_composition.hpp"
#include "stopping/stopping_lookup.hpp"

namespace vyk {

namespace {

// Densities (1e22 at/cm³) of the layer at hand, recomputed only when the layer changes.
struct LayerDensities {
    int L = -1;
    float mean = 0.0f;    // the layer with its inclusions
    float matrix = 0.0f;  // its matrix
    void at(int layer) {
        if (layer == L) return;
        L = layer;
        mean = layer_element_sum(layer, 1);
        matrix = element_sum_layer(layer);
    }
};

// Density of the inclusion molecule (0 for voids, which have none).
float inclusion_density() {
    return structure_settings.flag_void_inclusion ? 0.0f : element_sum();
}

// Stopping contrast amplitude of the layer of sub-layer j at grid point i on path p: matrix
// stopping times matrix density, less inclusion stopping times inclusion density.
float contrast(int i, int j, int p, float matrix_density, float d_incl) {
    float A = compound_stopping(i, j, p) * matrix_density;
    if (!structure_settings.flag_void_inclusion) A -= compound_stopping_b(i, j, p) * d_incl;
    return A;
}

inline int grid_index(float x) { return static_cast<int>(x + 0.5f); }

// The beam's contrast h at boundary j.
float beam_contrast(int g, int j, float matrix_density, float d_incl) {
    const int i = grid_index(secondary_arrays.ein(g, j) / model.stop.xnnstop(g));
    const float A = contrast(i, j, 1, matrix_density, d_incl);
    return A * A * model.kin.factg1(g) / 1000.0f;
}

// The element's incoming and outgoing contrasts at boundary j.
void element_contrast(int g, int j, int e, float matrix_density, float d_incl, float& h_in,
                      float& h_out) {
    const float E = secondary_arrays.ein(g, j);
    const float K = model.kin.recoi(e, g);
    const float A_in = K * contrast(grid_index(E / model.stop.xnnstop(g)), j, 1, matrix_density, d_incl);
    int i_out;
    if (model.kind.flag_nra(g)) {
        const float u = std::sqrt(E / 1000.0f) * model.reac.anra(g);
        // Below the reaction's threshold the root is taken as 0, as in the loss factor.
        const float root = std::sqrt(std::max(0.0f, E * model.reac.cnra(g) / 1000.0f + model.reac.bnra(g) + u * u));
        const float v = u + root;
        const float E_out = 1000.0f * v * v;
        i_out = grid_index((E_out - model.stop.onnstop(g)) / model.stop.cnnstop(g));
    } else {
        i_out = grid_index(K * E / model.stop.xnnstop(g));
    }
    const float A_out = contrast(i_out, j, 2, matrix_density, d_incl);
    h_in = A_in * A_in * model.kin.factg1(g) / 1000.0f;
    h_out = A_out * A_out * model.kin.factg2(g) / 1000.0f;
}

// The loop that every term shares: depth z (nm) below boundary j, the term of a boundary in
// an inclusion layer, the last term carried through layers without inclusions.
// term(j, z, L, f, matrix_density) gives the term; V(j) is the set's entry.
template <class Term, class Entry>
void inclusion_loop(int n, Term term, Entry V) {
    const int g = run_state.iong;
    const SecondaryArrays& s = secondary_arrays;
    LayerDensities rho;
    float z = 0.0f, t_last = 0.0f;
    for (int j = 2; j <= n - 1; ++j) {
        const int L = s.sublayer_layer(j, 1);
        rho.at(L);
        if (rho.mean > 0.0f) z += s.sublayer_thick(g, j, 1) / rho.mean;
        const float f = model.rough.fvol_sphere(L);
        if (f <= 0.0f) {
            V(j) += t_last;
            continue;
        }
        const float t = term(j, z, L, f, rho.matrix);
        t_last = t;
        if (j == 2) {
            const float c2 = s.sublayer_thick(g, 2, 1), c3 = s.sublayer_thick(g, 3, 1);
            if (c2 + c3 > 0.0f) V(2) += t * c2 / (c2 + c3);
        } else {
            V(j) += t;
        }
    }
}

auto beam_entry() {
    return [](int j) -> float& { return secondary_arrays.de_rough2(j); };
}
auto element_entry(int e) {
    return [e](int j) -> float& { return secondary_arrays.rough2(j, e); };
}

// Sphere factor (3/(4R)) ((4R/3)² + 2R²/9) K_o.
float sphere_factor() {
    const float R = structure_settings.inclusion_radius;
    const float c = 4.0f * R / 3.0f;
    return 3.0f / (4.0f * R) * (c * c + 2.0f * R * R / 9.0f) * structure_settings.inclusion_k;
}

// Crossing factor of the cylinders, with the incidence angle for both paths: the crossings
// per unit path through the cylinders' ends and through their sides. The side term counts
// crossings, so it takes the size of the angle whatever its sign.
// No depth reached yet (a first sub-layer of no thickness or density) has no crossings.
float crossing_factor(float z, float alpha) {
    const float R = structure_settings.inclusion_radius;
    const float H = structure_settings.inclusion_height;
    if (!(std::min(z, H) > 0.0f)) return 0.0f;
    return std::cos(alpha) / std::min(z, H) +
           2.0f * std::sin(std::fabs(alpha)) / (constants.pi_single * R);
}

}  // namespace

void cylinder_chords(float phi, float R, float H, float& mean, float& variance) {
    const float pi = constants.pi_single;
    const float half_pi = pi / 2.0f;
    // A line's chords depend only on its angle to the axis: a direction more than a right
    // angle from the normal is folded back to the same line.
    if (std::fabs(phi) > half_pi) phi = std::acos(std::fabs(std::cos(phi)));
    const float psi0 = half_pi - phi;
    const float psi = psi0 > half_pi ? pi - psi0 : psi0;
    if (psi > half_pi - 1e-6f) {  // along the axis
        mean = H;
        variance = 0.0f;
        return;
    }
    const float factor = 2.0f * (pi * pi - 8.0f) * R * R / (pi * pi);
    if (psi < 1e-6f) {  // across the axis: the limit of the general forms
        mean = 4.0f * R / pi;
        variance = factor;
        return;
    }
    const float sn = std::sin(psi), cs = std::cos(psi), tn = std::tan(psi);
    const float P = 2.0f * R * H * cs - half_pi * R * R * sn;
    const float Pp = std::max(P, 0.0f);
    const float Q = 1.5f * pi * R * R * sn;
    const float Qp = P < 0.0f ? Q - P : Q;
    const float a = H / tn;
    const float b = 2.0f * R - a;
    mean = ((a + b) / (2.0f * a + b) * H / sn * Qp + 4.0f * R * H / ((H + 2.0f * R * tn) * cs * pi) * Pp) /
           (Qp + Pp);
    variance = factor / cs * Pp / (Qp + Pp);
}

float energy_spread_layer(int j, int e, int L) {
    const int g = run_state.iong;
    float h_in = 0.0f, h_out = 0.0f;
    element_contrast(g, j, e, element_sum_layer(L), inclusion_density(), h_in, h_out);
    return h_in + h_out;
}

void sphere_spread() {
    const int g = run_state.iong;
    const float k = sphere_factor();
    const float d_incl = inclusion_density();
    inclusion_loop(
        secondary_arrays.nsublayers(1),
        [&](int j, float z, int, float f, float matrix) {
            return k * z * std::min(f, 1.0f - f) * beam_contrast(g, j, matrix, d_incl);
        },
        beam_entry());
}

void sphere_spread_element(int e) {
    const int g = run_state.iong;
    const float k = sphere_factor();
    const float d_incl = inclusion_density();
    inclusion_loop(
        secondary_arrays.nsublayers_elem(g, e),
        [&](int j, float z, int, float f, float matrix) {
            float h_in = 0.0f, h_out = 0.0f;
            element_contrast(g, j, e, matrix, d_incl, h_in, h_out);
            return k * z * std::min(f, 1.0f - f) * (h_in + h_out);
        },
        element_entry(e));
}

void cylinder_spread() {
    const int g = run_state.iong;
    const float R = structure_settings.inclusion_radius;
    const float H = structure_settings.inclusion_height;
    const float Ko = structure_settings.inclusion_k;
    const float alpha = model.geo.exp_par(ExpPar::alpha, g);
    const float cos_a = std::cos(alpha);
    float m_in = 0.0f, v_in = 0.0f;
    cylinder_chords(alpha, R, H, m_in, v_in);
    const float d_incl = inclusion_density();
    inclusion_loop(
        secondary_arrays.nsublayers(1),
        [&](int j, float z, int, float f, float matrix) {
            const float z_in = z / cos_a;
            return Ko * z * std::min(f, 1.0f - f) * (std::min(m_in * m_in, z_in * z_in) + v_in) *
                   crossing_factor(z, alpha) * beam_contrast(g, j, matrix, d_incl);
        },
        beam_entry());
}

void cylinder_spread_element(int e) {
    const int g = run_state.iong;
    const float R = structure_settings.inclusion_radius;
    const float H = structure_settings.inclusion_height;
    const float Ko = structure_settings.inclusion_k;
    const float pi = constants.pi_single;
    const float alpha = model.geo.exp_par(ExpPar::alpha, g);
    const float beta = model.geo.exp_par(ExpPar::beta, g);
    const float theta = model.geo.exp_par(ExpPar::theta, g);
    const float cos_a = std::cos(alpha), cos_b = std::cos(beta);
    // The direction of the outgoing chord variance from the geometry's angles.
    float gamma = 0.0f;
    if (model.kin.geometry(g) == GeometryType::ibm)
        gamma = std::fabs(pi - theta + alpha);
    else if (model.kin.geometry(g) == GeometryType::cornell)
        gamma = std::acos(std::cos(pi - theta) * cos_a);
    float m_in = 0.0f, v_in = 0.0f, m_out = 0.0f, v_out = 0.0f, unused = 0.0f;
    cylinder_chords(alpha, R, H, m_in, v_in);
    cylinder_chords(beta, R, H, m_out, unused);
    cylinder_chords(gamma, R, H, unused, v_out);
    const float d_incl = inclusion_density();
    inclusion_loop(
        secondary_arrays.nsublayers_elem(g, e),
        [&](int j, float z, int, float f, float matrix) {
            float h_in = 0.0f, h_out = 0.0f;
            element_contrast(g, j, e, matrix, d_incl, h_in, h_out);
            const float z_in = z / cos_a, z_out = z / cos_b;
            return Ko * z * std::min(f, 1.0f - f) * crossing_factor(z, alpha) *
                   ((std::min(m_in * m_in, z_in * z_in) + v_in) * h_in +
                    (std::min(m_out * m_out, z_out * z_out) + v_out) * h_out);
        },
        element_entry(e));
}

}  // namespace vyk
