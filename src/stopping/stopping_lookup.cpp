#include "stopping/stopping_lookup.hpp"

#include <algorithm>
#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "model/interpolation.hpp"

#if __has_include("input/structure_file.hpp")
#include "input/structure_file.hpp"
#define VYK_HAVE_STRUCTURE_SETTINGS 1
#endif

namespace vyk {

int sample_inclusion_molecule() {
#ifdef VYK_HAVE_STRUCTURE_SETTINGS
    return structure_settings.flag_void_inclusion ? 0 : structure_settings.inclusion_molecule;
#else
    return 0;
#endif
}

namespace {

constexpr float stopping_floor = 1e-6f;

// Contribution of molecule j of layer L on path q: its own row, or its groups' elements.
template <class Row>
inline float molecule_term(int j, int L, int q, bool own_row, int nelstot, const Row& T) {
    const auto& mol = model.mol;
    const float c = model.lay.layer_comp(j, L, q);
    if (own_row) return T(nelstot + j) * c;
    float s = 0.0f;
    const int ng = mol.ngroups(j);
    for (int g = 1; g <= ng; ++g) {
        const int np = mol.nels_group(j, g);
        const float sub = mol.molsubcomp(j, g);
        for (int p = 1; p <= np; ++p)
            s += T(mol.iel_group(j, g, p)) * mol.mol_stoich(j, g, p) * sub * c;
    }
    return s;
}

// The material sum of layer L on path q for ion kind k of geometry g.
template <class Row>
inline float material_sum(int g, int k, int L, int q, const Row& T) {
    float s = 0.0f;
    if (!stopping_options.flag_molstop_geo[static_cast<std::size_t>(g)]) {
        const auto& amnt = model.lay.amnt;
        const int nels = dimension_counts.nels;
        for (int e = 1; e <= nels; ++e) s += T(e) * amnt(e, L, q);
    } else {
        const int nmols = dimension_counts.nmols;
        const int nelstot = dimension_counts.nelstot_final;
        const auto& own = model.stop.flag_molstop;
        for (int j = 1; j <= nmols; ++j) s += molecule_term(j, L, q, own(g, k, j), nelstot, T);
    }
    return std::max(s, 0.0f);
}

// Position of E on the grid of ion kind k of geometry g, in grid steps.
inline float grid_position(int g, int k, float E) {
    if (k == 2 && model.kind.flag_nra(g)) {
        const float o = model.stop.onnstop(g);
        return E >= o ? (E - o) / model.stop.cnnstop(g) : 0.0f;
    }
    return E / model.stop.xnnstop(g);
}

// Material lookup of layer L on path k at grid position t: the ends of the grid and the
// molecule sum (kept out of line, so that the element-row lookup below stays small).
[[gnu::noinline]] float interpolated_material_general(int g, int k, int L, float t) {
    const auto& nn = secondary_arrays.nnstop;
    const int innstop = static_cast<int>(nn.ubound(2));
    if (!(t >= 0.0f)) {  // negative (or not a number): point 0
        return material_sum(g, k, L, k, [&](int r) { return nn(r, 0, g, k); });
    }
    if (t >= static_cast<float>(innstop)) {
        return material_sum(g, k, L, k, [&](int r) { return nn(r, innstop, g, k); });
    }
    const int i0 = static_cast<int>(t);
    const float x0 = static_cast<float>(i0);
    const float x1 = static_cast<float>(i0 + 1);
    return material_sum(g, k, L, k, [&](int r) {
        return linear_interp(x0, nn(r, i0, g, k), x1, nn(r, i0 + 1, g, k), t);
    });
}

// Interpolating material lookup of layer L on path k at E.
inline float interpolated_material(int g, int k, int L, float E) {
    auto& nn = secondary_arrays.nnstop;
    const float t = grid_position(g, k, E);
    const int nels = dimension_counts.nels;
    if (t >= 0.0f && t < static_cast<float>(nn.ubound(2)) && nels > 0 &&
        !stopping_options.flag_molstop_geo[static_cast<std::size_t>(g)]) {
        // Element rows inside the grid: the two grid columns are contiguous, and the grid
        // step is 1, so v0 + (v1 - v0) (t - i0) is exactly the linear interpolation between
        // them.
        const int i0 = static_cast<int>(t);
        const float* v0 = nn.ptr(1, i0, g, k);
        const float* v1 = nn.ptr(1, i0 + 1, g, k);
        const float* a = model.lay.amnt.ptr(1, L, k);
        const float w = t - static_cast<float>(i0);
        float s = 0.0f;
        for (int e = 0; e < nels; ++e) s += (v0[e] + (v1[e] - v0[e]) * w) * a[e];
        return std::max(s, 0.0f);
    }
    return interpolated_material_general(g, k, L, t);
}

// One line into "elt0" or "egt1000" for a grid point outside the table.
void report_outside_grid(const char* file, int n, int i, int k) {
    TextWriter out;
    open_output_or_stop(out, file);
    out.write_record(list_line(run_state.current_sample, run_state.iong, n, i, k));
    out.close();
}

// The part of the layer's stopping at grid point n: the matrix (inclusion = false, every
// molecule but incl_mol) or the inclusion molecule alone.
float compound_part(int n, int i, int k, int incl_mol, bool inclusion) {
    const auto& nn = secondary_arrays.nnstop;
    const int innstop = static_cast<int>(nn.ubound(2));
    if (n < 0) {
        report_outside_grid("elt0", n, i, k);
        return stopping_floor;
    }
    if (n > innstop) {
        report_outside_grid("egt1000", n, i, k);
        return stopping_floor;
    }
    const int L = secondary_arrays.sublayer_layer(i, 1);
    if (L == 0) return stopping_floor;
    const int g = run_state.iong;
    const int nelstot = dimension_counts.nelstot_final;
    const auto& own = model.stop.flag_molstop;
    const auto T = [&](int r) { return nn(r, n, g, k); };
    float s = 0.0f;
    if (inclusion) {
        if (incl_mol >= 1) s = molecule_term(incl_mol, L, 1, own(g, k, incl_mol), nelstot, T);
    } else {
        const int nmols = dimension_counts.nmols;
        for (int j = 1; j <= nmols; ++j) {
            if (j == incl_mol) continue;
            s += molecule_term(j, L, 1, own(g, k, j), nelstot, T);
        }
    }
    return std::max(s, 0.0f);
}

}  // namespace

float stopping_at_energy_a(float E, int i, int k) {
    const int L = secondary_arrays.sublayer_layer(i, k);
    if (L == 0) return stopping_floor;
    return interpolated_material(run_state.iong, k, L, E);
}

float stopping_at_energy_b(float E, int i, int k) { return stopping_at_energy_a(E, i, k); }

float element_stopping_at_energy(int i) {
    const int g = run_state.iong;
    const int L = secondary_arrays.sublayer_layer(i, 1);
    const float s =
        L == 0 ? stopping_floor : interpolated_material(g, 1, L, secondary_arrays.ein(g, i));
    return model.kin.factg1(g) * s;
}

float loss_rate_spread(int i, int e) {
    const int g = run_state.iong;
    const float e1 = secondary_arrays.ein(g, i);
    const float s1 = stopping_at_energy_a(e1, i, 1);
    const float recoi = model.kin.recoi(e, g);
    float e2;
    if (model.kind.flag_nra(g)) {
        const float x = e1 / 1000.0f;
        const float a = model.reac.anra(g) * std::sqrt(x);
        // Below the reaction's threshold the root has no real value: the particle leaves with
        // the energy of the threshold branch, a^2 (not a NaN that would spread through the sum).
        const float root = std::sqrt(std::max(0.0f, model.reac.cnra(g) * x + model.reac.bnra(g) + a * a));
        const float v = a + root;
        e2 = 1000.0f * v * v;
    } else {
        e2 = recoi * e1;
    }
    const float s2 = stopping_at_energy_b(e2, i, 2);
    return recoi * model.kin.factg1(g) * s1 + model.kin.factg2(g) * s2;
}

float compound_stopping_c(float E, int L, int k) {
    if (L == 0) return stopping_floor;
    const int g = run_state.iong;
    const auto& nn = secondary_arrays.nnstop;
    const int innstop = static_cast<int>(nn.ubound(2));
    const float t = grid_position(g, k, E) + 0.5f;
    int n = 0;
    if (t >= static_cast<float>(innstop)) n = innstop;
    else if (t >= 0.0f) n = static_cast<int>(t);
    return material_sum(g, k, L, k, [&](int r) { return nn(r, n, g, k); });
}

float compound_stopping(int n, int i, int k, int incl_mol) {
    return compound_part(n, i, k, incl_mol, false);
}
float compound_stopping_b(int n, int i, int k, int incl_mol) {
    return compound_part(n, i, k, incl_mol, true);
}
float compound_stopping(int n, int i, int k) {
    return compound_stopping(n, i, k, sample_inclusion_molecule());
}
float compound_stopping_b(int n, int i, int k) {
    return compound_stopping_b(n, i, k, sample_inclusion_molecule());
}

}  // namespace vyk
