#include "spread/energy_spread.hpp"

#include <algorithm>
#include <cmath>

#include "input/structure_file.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/element_range.hpp"
#include "spread/inclusion_spread.hpp"
#include "stopping/stopping_lookup.hpp"
#include "model/layer_helpers.hpp"
#include "util/math_functions.hpp"

namespace vyk {

namespace {

// The beam set: de_rough2 with the beam's loss factor.
struct BeamSet {
    float S(int j) const { return element_stopping_at_energy(j); }
    float& V(int j) const { return secondary_arrays.de_rough2(j); }
};

// The element set of element e: rough2(·, e) with the element's loss factor.
struct ElementSet {
    int e;
    float S(int j) const { return loss_rate_spread(j, e); }
    float& V(int j) const { return secondary_arrays.rough2(j, e); }
};

inline int layer_of(int j) { return secondary_arrays.sublayer_layer(j, 1); }
inline float sub_thick(int g, int k) { return secondary_arrays.sublayer_thick(g, k, 1); }
inline float sigma_of(int L) { return model.rough.roughpar(1, L); }
inline float thick_of(int L) { return model.lay.thick(L, 1); }

// Atomic density of a layer, recomputed only when the layer changes along a pass.
struct DensityCache {
    int L = -1;
    float rho = 0.0f;
    float operator()(int layer) {
        if (layer != L) {
            L = layer;
            rho = layer_density(layer, 1);
        }
        return rho;
    }
};

template <class Set>
void clear_set(const Set& s, int from, int to) {
    for (int j = from; j <= to; ++j) s.V(j) = 0.0f;
}

// Layer roughness model 1: the roughness of every layer already crossed counts in full, that
// of the current layer grows linearly with the depth reached in it.
template <class Set>
void layer_roughness(const Set& s, int g, int n) {
    const auto& rough_layer = model.rough.flag_rough_layer;
    float var = 0.0f;
    float a = 0.0f;  // depth below the top of the current layer
    for (int j = 2; j <= n - 1; ++j) {
        const int Lp = layer_of(j - 1);
        const int L = layer_of(j);
        if (Lp == L) {
            a += sub_thick(g, j - 1);
        } else {
            if (Lp <= 0) {
                var = 0.0f;
            } else if (sigma_of(Lp) > 0.0f && !rough_layer(Lp)) {
                const float t = s.S(j - 1) * sigma_of(Lp);
                var += t * t;
            } else {
                var = s.V(j - 1);
            }
            a = 0.0f;
        }
        if (rough_layer(L) || sigma_of(L) <= 0.0f) {
            s.V(j) = var;
            continue;
        }
        float sg = sigma_of(L);
        if (thick_of(L) > a) sg = sg * a / thick_of(L);
        if (sg <= 0.0f) {
            s.V(j) = var;
        } else {
            const float t = s.S(j) * sg;
            s.V(j) = t * t + var;
        }
    }
}

// Interfacial roughness model 4: each interface roughens the layers on both sides, fading
// linearly away from it; the two contributions add as amplitudes.
template <class Set>
void interfacial_roughness(const Set& s, int g, int n) {
    // S(j + 2) of the last boundaries reads past n; it never reads past the arrays.
    const int top = static_cast<int>(secondary_arrays.ein.ubound(2));
    float a = 0.0f;
    for (int j = 2; j <= n - 1; ++j) {
        const int L = layer_of(j);
        if (L == layer_of(j - 1))
            a += sub_thick(g, j - 1);
        else
            a = 0.0f;
        const float T = thick_of(L);
        float sg = sigma_of(L);
        if (sg > 0.0f) {
            if (a < T) sg = sg * a / T;
            if (sg > 0.0f) {
                const float t = sg * 0.5f * (s.S(j) + s.S(std::min(j + 2, top)));
                s.V(j) = t * t;
            }
        }
        if (L >= 2) {
            float s2 = sigma_of(L - 1);
            if (s2 > 0.0f) {
                if (a > 0.0f) s2 = s2 * (T - a) / T;
                if (s2 > 0.0f) {
                    // At the surface boundary there is no boundary two above: the mean is
                    // taken with the surface's own loss factor.
                    const float above = j >= 3 ? s.S(j - 2) : s.S(j);
                    const float t = std::sqrt(s.V(j)) + s2 * 0.5f * (s.S(j) + above);
                    s.V(j) = t * t;
                }
            }
        }
    }
}

// Density variation model 6: the energy lost so far varies by the layer's relative amount.
template <class Set>
void density_variation(const Set& s, int g, int n) {
    float dE = 0.0f;
    for (int j = 3; j <= n - 1; ++j) {
        dE += s.S(j) * sub_thick(g, j - 1);
        const float t = sigma_of(layer_of(j - 1)) * dE;
        s.V(j) = t * t;
    }
}

// Models 2 and 3 share their depth walk: depth z in nm, amplitude x = rho(L(j)) h(z) in
// 1e15 at/cm², w = (x S(j))² added at boundary j, and a share of the first term at boundary 2.
template <class Set, class Height>
void surface_growth(const Set& s, int g, int n, Height height) {
    DensityCache rho_above, rho_here;
    float z = 0.0f;
    for (int j = 3; j <= n - 1; ++j) {
        const float r = rho_above(layer_of(j - 1));
        if (r > 0.0f) z += sub_thick(g, j - 1) / r;
        const float x = rho_here(layer_of(j)) * height(z);
        const float Sj = s.S(j);
        const float w = x * x * Sj * Sj;
        s.V(j) += w;
        if (j == 3) {
            const float c2 = sub_thick(g, 2), c3 = sub_thick(g, 3);
            if (c2 + c3 > 0.0f) s.V(2) += w * c2 / (c2 + c3);
        }
    }
}

// Roughness model 2: a spread of the incidence angle.
template <class Set>
void incidence_spread(const Set& s, int g, int n) {
    const float da = model.rough.roughpar(2, 1);
    const float t = std::tan(std::fabs(model.geo.exp_par(ExpPar::alpha, g)) + std::fabs(da)) * da;
    surface_growth(s, g, n, [t](float z) { return t * z; });
}

// Roughness model 3 (kind 1) or the interdiffusion model 5: an error function of the depth.
template <class Set>
void error_function_growth(const Set& s, int g, int n) {
    const float dX = model.rough.roughpar(3, 1);
    const float l = model.rough.roughpar(3, 2);
    float f;
    if (structure_settings.rough_model35 == 5) {
        f = 1.0f / l;
    } else {
        const float ta = std::fabs(std::tan(model.geo.exp_par(ExpPar::alpha, g)));
        const float tt = std::fabs(std::tan(model.geo.exp_par(ExpPar::theta, g)));
        f = (ta + tt) / l;
    }
    surface_growth(s, g, n, [dX, f](float z) { return dX * erf_cheb(f * z); });
}

// Every pass clears the whole set, boundary n included: the table fill reads boundary n, and
// a value left there by an earlier simulation would make the result depend on history.
template <class Set>
void roughness_models(const Set& s, int g, int n) {
    const StructureSettings& st = structure_settings;
    clear_set(s, 1, n);
    if (st.structure_line_mode == 1) {
        if (st.rough_model == 1)
            layer_roughness(s, g, n);
        else if (st.rough_model == 4)
            interfacial_roughness(s, g, n);
        else if (st.rough_model == 6)
            density_variation(s, g, n);
    }
    if (st.rough_model2_flag == 1) incidence_spread(s, g, n);
    if (st.rough_model35_flag == 1) error_function_growth(s, g, n);
}

// Linear interpolation of v between boundaries j and j + 1 at beam energy E.
inline float between(float vj, float vk, float Ej, float Ek, float E) {
    return vj + (vk - vj) * (E - Ej) / (Ek - Ej);
}

}  // namespace

void energy_spread() { energy_spread(geometry_beam_energy()); }

void energy_spread(float E0) {
    if (!structure_settings.flag_rough_model) return;
    depth_loop(E0);
    build_energy_spread();
}

void build_energy_spread() {
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    const int n = sa.nsublayers(1);
    if (!model.xs.flag_resonance_geo(g)) {
        for (int j = 1; j <= n; ++j) sa.de_rough2(j) = 0.0f;
    } else {
        roughness_models(BeamSet{}, g, n);
        if (structure_switches.flag_sphere) sphere_spread();
        if (structure_switches.flag_cylinder) cylinder_spread();
    }
    int first = 1, last = 0;
    data_point_range(first, last);
    for (int e = first; e <= last; ++e)
        if (model.strag.convolution_mode_el(g, e) >= ElementConvolution::straggling)
            energy_spread_fwhm(e);
}

void energy_spread_fwhm(int e) {
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    const int n = sa.nsublayers_elem(g, e);
    roughness_models(ElementSet{e}, g, n);
    if (structure_switches.flag_sphere) sphere_spread_element(e);
    if (structure_switches.flag_cylinder) cylinder_spread_element(e);

    // Table fill: the rows fall in beam energy as the boundaries do, so each search starts at
    // the boundary found for the row before.
    const bool beam = model.xs.flag_resonance_geo(g);
    const int rows = model.strag.depthres_nrows(g, e);
    auto& depth = sa.depth;
    auto& de_depth = sa.de_depth;
    const auto& ein = sa.ein;
    const auto& rough2 = sa.rough2;
    const auto& de_rough2 = sa.de_rough2;
    int j0 = 2;
    float v_rough = 0.0f, v_beam = 0.0f;
    for (int r = 1; r <= rows; ++r) {
        const float E = depth(g, e, 1, r);
        bool found = false;
        for (int j = j0; j <= n - 1; ++j) {
            const float Ej = ein(g, j), Ek = ein(g, j + 1);
            if (!(Ej >= E && E >= Ek)) continue;
            j0 = j;
            found = true;
            if (E == Ek) {
                v_rough = rough2(j + 1, e);
                v_beam = de_rough2(j + 1);
            } else {
                v_rough = between(rough2(j, e), rough2(j + 1, e), Ej, Ek, E);
                v_beam = between(de_rough2(j), de_rough2(j + 1), Ej, Ek, E);
            }
            break;
        }
        if (!found) {
            if (E > ein(g, 2)) {
                v_rough = rough2(2, e);
                v_beam = de_rough2(2);
            } else if (E < ein(g, n)) {
                v_rough = rough2(n, e);
                v_beam = de_rough2(n);
            }
        }
        depth(g, e, 4, r) = v_rough;
        if (beam) de_depth(g, e, 1, r) = std::sqrt(v_beam + de_depth(g, e, 2, r));
    }
    for (int r = 1; r <= rows; ++r)
        depth(g, e, 2, r) = 2.35482f * std::sqrt(depth(g, e, 3, r) + depth(g, e, 4, r));
}

}  // namespace vyk
