#include "sim/sublayers.hpp"

#include <algorithm>

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/formula.hpp"

namespace vyk {

SublayerDivision sublayer_division;

void reset_sublayer_division() { sublayer_division = SublayerDivision{}; }

namespace {

// Width of the fine zone at a rough layer end, in roughness widths: sqrt(2 ln 100), where a
// Gaussian of that width has fallen to one hundredth of its peak.
constexpr float rough_zone_widths = 3.0348542f;

// Integer part (towards zero) of a count quotient, kept within int range: a zero step gives
// an infinite quotient, 0/0 a NaN (taken as 0).
inline int count_of(float q) {
    if (!(q == q)) return 0;
    if (q >= 1.0e9f) return 1000000000;
    if (q <= -1.0e9f) return -1000000000;
    return static_cast<int>(q);
}

// The structure equation at the current formula variables (t first).
inline float equation_value() { return eval_formula(formula_values_state.formula_values); }

// True when element el is one of the elements of the equation molecule.
bool element_in_equation_molecule(int el) {
    const int m = structure_switches.equation_molecule;
    if (m < 1 || m > dimension_counts.nmols) return false;
    const auto& mol = model.mol;
    for (int i = 1; i <= mol.ngroups(m); ++i)
        for (int k = 1; k <= mol.nels_group(m, i); ++k)
            if (mol.iel_group(m, i, k) == el) return true;
    return false;
}

// Number of layers to divide for geometry g (step 3 of the division). A detected element
// that no layer holds gives a spectrum without yield; every layer is then divided, so the
// result never depends on an earlier call. In transmission every layer is divided too: the
// detected particles leave through the back, so their exit paths cross the layers below the
// element's deepest one.
int division_depth(int g, bool detect_kind) {
    const int nlayers = model.lay.nlayers(1);
    if (!detect_kind || model.kin.trans_geo(g)) return nlayers;
    const int el = model.kind.flag_erda(g) ? model.elem.iel_recoil(g) : model.reac.iel_reaction(g);
    if (el < 1 || el > dimension_counts.nels) return nlayers;
    if (structure_switches.structure_has_equation && element_in_equation_molecule(el)) return nlayers;
    for (int j = nlayers; j >= 1; --j)
        if (model.lay.amnt(el, j, 1) > 0.0f) return j;
    return nlayers;
}

// One division of geometry g, path 1.
struct Divider {
    int g;
    int nels;
    int inlays;
    bool eq;
    bool erda, nra_nrp;
    int el_recoil, el_reaction;
    int s = 2;          // current sub-layer index
    int last = 0;       // marker of the cut for ERDA, NRA and NRP
    bool stopped = false;  // a sub-layer was written at index inlays

    FArray<float, 3>& thick = secondary_arrays.sublayer_thick;
    FArray<int, 2>& layer = secondary_arrays.sublayer_layer;
    FArray<float, 3>& comp = secondary_arrays.sublayer_comp;

    float& t() { return formula_values_state.formula_values[0]; }

    bool holds(int el, int j) const {
        return el >= 1 && el <= nels && model.lay.amnt(el, j, 1) > 0.0f;
    }

    // Fills sub-layer s with thickness dt of layer j and advances (or stops at inlays).
    // with_equation: evaluate the equation at the top and middle of the sub-layer and move t.
    void put(int j, float dt, bool with_equation) {
        thick(g, s, 1) = dt;
        layer(s, 1) = j;
        for (int e = 1; e <= nels; ++e) comp(s, e, 1) = model.lay.amnt(e, j, 1);
        if (with_equation) {
            const float top = equation_value();
            t() += 0.5f * dt;
            const float mid = equation_value();
            t() += 0.5f * dt;
            if (top > 0.0f || mid > 0.0f) last = s + 1;
        }
        if (s == inlays) {
            stop_at_inlays(j);
            return;
        }
        ++s;
        secondary_arrays.nsublayers(1) = s;
        // The entries past the sample's nels elements are never written but with zeros: they
        // stay zero from the allocation.
        for (int e = 1; e <= nels; ++e) comp(s, e, 1) = 0.0f;
    }

    // The division reached inlays inside layer j.
    void stop_at_inlays(int j) {
        stopped = true;
        if (erda) mark_at_inlays(el_recoil, j);
        if (nra_nrp) mark_at_inlays(el_reaction, j);
    }
    void mark_at_inlays(int el, int j) {
        if (holds(el, j)) {
            last = inlays;
        } else if (eq) {
            if (equation_value() > 0.0f) last = inlays;
            t() += thick(g, inlays, 1);
        }
    }

    void divide_layer(int j, float dmin, bool half_steps) {
        const float T = model.lay.thick(j, 1);
        const float q = half_steps ? T / (0.5f * dmin) : T / dmin;
        int n = q <= 2.0f ? 2 : std::max(count_of(q), 2);
        float dt = T / static_cast<float>(n);
        int m = n;
        int K = 0;
        const float w = model.rough.roughpar(1, j);
        if (structure_settings.structure_line_mode == 1 && w > 1e-6f) {
            m = count_of((T - rough_zone_widths * w) / dt) + 1;
            if (m <= 0) m = 0;
            K = count_of(dt / w + 6.5f);
            if (m == n) {
                K = 3;
                m = n - 1;
            }
        }
        if (structure_settings.rough_model == 4 && j > 1 && model.rough.roughpar(1, j - 1) > 0.0f) {
            dt = static_cast<float>(n) * dt / static_cast<float>(n + 2);
            n += 2;
            m += 2;
        }
        for (int i = 0; i < m; ++i) {
            put(j, dt, eq);
            if (stopped) return;
        }
        thick(g, s, 1) = 0.0f;
        if (m < n && K > 0) {
            const float fine = dt / static_cast<float>(K);
            for (int c = 0; c < n - m; ++c) {
                for (int i = 0; i < K; ++i) {
                    put(j, fine, false);
                    if (stopped) return;
                }
                thick(g, s, 1) = 0.0f;
            }
        }
        // s is the end entry after layer j.
        const bool trans = model.kin.trans_geo(g);
        if (erda && (holds(el_recoil, j) || trans || eq)) last = s;
        if (nra_nrp && (holds(el_reaction, j) || trans || eq)) last = s;
    }
};

// Copies sub-layer `from` (thickness, layer, the nels amounts) of geometry g, path 1, to `to`.
inline void copy_sublayer(int g, int from, int to, int nels) {
    auto& sa = secondary_arrays;
    sa.sublayer_thick(g, to, 1) = sa.sublayer_thick(g, from, 1);
    sa.sublayer_layer(to, 1) = sa.sublayer_layer(from, 1);
    for (int e = 1; e <= nels; ++e) sa.sublayer_comp(to, e, 1) = sa.sublayer_comp(from, e, 1);
}

// NRP yield curves: the sub-layers of the first 3 xdmin are split into pieces thinner than
// xdmin/10, so that a narrow resonance is sampled finely near the surface.
void split_near_surface(int g, int nels, int inlays) {
    auto& sa = secondary_arrays;
    auto& nsub = sa.nsublayers;
    const float x = model.stop.xdmin(g);
    const float piece = x / 10.0f;
    bool again = true;
    while (again) {
        again = false;
        float sum = 0.0f;
        for (int s = 2; s <= nsub(1) - 1; ++s) {
            const float d = sa.sublayer_thick(g, s, 1);
            sum += d;
            if (sum > 3.0f * x) break;
            if (!(d > piece)) continue;
            int r = count_of(d / piece);
            if (nsub(1) + r > inlays) r = inlays - nsub(1);
            if (r <= 0) continue;
            for (int k = nsub(1); k >= s + 1; --k) copy_sublayer(g, k, k + r, nels);
            const float part = d / static_cast<float>(r + 1);
            for (int k = s + 1; k <= s + r; ++k) copy_sublayer(g, s, k, nels);
            for (int k = s; k <= s + r; ++k) sa.sublayer_thick(g, k, 1) = part;
            nsub(1) += r;
            again = true;
            break;
        }
    }
}

// The structure equation: split the sub-layers across which it varies, then give every
// sub-layer the equation's mean concentration of the equation molecule. Returns true when the
// pieces reached inlays, so that the division ends on a real sub-layer.
bool refine_for_equation(int g, int nels, int inlays) {
    auto& sa = secondary_arrays;
    auto& nsub = sa.nsublayers;
    auto& nf = sa.nlays_formula;
    auto& roi = sa.roi_reallayer_formula;
    auto& split = model.rough.flag_formula_split;

    // Pieces per sub-layer.
    for (long k = nf.lbound(1); k <= nf.ubound(1); ++k) nf(k) = 1;
    int extra = 0;
    float t0 = 0.0f;
    const int n_old = nsub(1);
    for (int s = 2; s <= n_old - 1; ++s) {
        const float v = formula_variation(t0, s);
        if (v >= 0.01f) {
            nf(s) = std::min(count_of((v - 0.01f) * 18.0f) + 3, 20);
            extra += nf(s) - 1;
            split(sa.sublayer_layer(s, 1)) = true;
        }
        t0 += sa.sublayer_thick(g, s, 1);
    }

    // Expansion from the deepest sub-layer up, in place: the pieces of s land at indices >= s,
    // and the piece at s itself is written last. Pieces beyond inlays are dropped.
    const int end_layer = sa.sublayer_layer(n_old, 1);
    int L = n_old - 1 + extra;
    for (int s = n_old - 1; s >= 2; --s) {
        const int ns = nf(s);
        const int j = sa.sublayer_layer(s, 1);
        roi(g, j, 1) = std::max(std::min(roi(g, j, 1), L - ns + 1), 2);
        roi(g, j, 2) = std::min(std::max(roi(g, j, 2), L), inlays);
        if (ns > 1) {
            const float part = sa.sublayer_thick(g, s, 1) / static_cast<float>(ns);
            for (int p = L; p >= L - ns + 1; --p) {
                if (p > inlays) continue;
                if (p != s) copy_sublayer(g, s, p, nels);
                sa.sublayer_thick(g, p, 1) = part;
            }
        } else if (L != s && L <= inlays) {
            copy_sublayer(g, s, L, nels);
        }
        L -= ns;
    }
    nsub(1) = std::min(n_old + extra, inlays);
    if (extra > 0 && n_old + extra <= inlays) {
        // The end entry moves with the division's last entry.
        const int k = nsub(1);
        sa.sublayer_thick(g, k, 1) = 0.0f;
        sa.sublayer_layer(k, 1) = end_layer;
        for (int e = 1; e <= nels; ++e) sa.sublayer_comp(k, e, 1) = 0.0f;
    }
    const bool clipped = n_old + extra > inlays;

    // Mean concentration of the equation molecule over each sub-layer (Simpson, 4 intervals).
    const int m = structure_switches.equation_molecule;
    const bool mol_ok = m >= 1 && m <= dimension_counts.nmols;
    float& t = formula_values_state.formula_values[0];
    t = 0.0f;
    for (int s = 2; s <= nsub(1) - 1; ++s) {
        const float h = sa.sublayer_thick(g, s, 1) / 4.0f;
        float f[5];
        for (int i = 0; i < 5; ++i) {
            if (i > 0) t += h;
            f[i] = std::clamp(equation_value(), 0.0f, 1.0f);
        }
        const float c = (f[0] + 4.0f * f[1] + 2.0f * f[2] + 4.0f * f[3] + f[4]) / 12.0f;
        if (!(c > 0.0f)) continue;
        for (int e = 1; e <= nels; ++e) sa.sublayer_comp(s, e, 1) *= 1.0f - c;
        if (!mol_ok) continue;
        const auto& mol = model.mol;
        for (int i = 1; i <= mol.ngroups(m); ++i)
            for (int k = 1; k <= mol.nels_group(m, i); ++k)
                sa.sublayer_comp(s, mol.iel_group(m, i, k), 1) =
                    c * mol.molsubcomp(m, i) * mol.mol_stoich(m, i, k);
    }
    return clipped;
}

}  // namespace

void setup_sublayers_in() {
    auto& sa = secondary_arrays;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const int inlays = dimension_counts.inlays;
    const int nlayers = model.lay.nlayers(1);
    const bool eq = structure_switches.structure_has_equation;
    const bool erda = model.kind.flag_erda(g);
    const bool nra = model.kind.flag_nra(g);
    const bool nrp = model.kind.flag_nrp(g);

    // Step along the normal that corresponds to one path step at the incidence angle.
    const float dmin = model.stop.xdmin(g) / model.kin.cinc(g);

    sa.sublayer_layer(1, 1) = 0;
    sa.nsublayers(1) = 2;
    if (eq) {
        formula_values_state.formula_values[0] = 0.0f;
        auto& roi = sa.roi_reallayer_formula;
        const int jmax = std::min<int>(nlayers, static_cast<int>(roi.ubound(2)));
        for (int j = 1; j <= nlayers; ++j) model.rough.flag_formula_split(j) = false;
        for (long gg = roi.lbound(1); gg <= roi.ubound(1); ++gg)
            for (int j = 1; j <= jmax; ++j) {
                roi(gg, j, 1) = inlays;
                roi(gg, j, 2) = 0;
            }
    }

    const bool detect_kind = erda || nra || nrp;
    const int nlay_div = division_depth(g, detect_kind);
    sublayer_division.nlay_div = nlay_div;

    Divider d{g, nels, inlays, eq, erda, nra || nrp,
              model.elem.iel_recoil(g), model.reac.iel_reaction(g)};
    for (int j = 1; j <= nlay_div && !d.stopped; ++j) d.divide_layer(j, dmin, j == 1 && nlay_div > 1);

    if (detect_kind) sa.nsublayers(1) = std::max(d.last, 2);
    if (nrp) split_near_surface(g, nels, inlays);
    const bool clipped = eq && refine_for_equation(g, nels, inlays);

    // The end entry after a partial division lies in the first layer not divided; after a
    // division of every layer it is counted with the last layer (it has no thickness, so no
    // step changes with it, and its number stays a valid layer). A division that reached
    // inlays, or an ERDA, NRA or NRP cut without any layer holding the element, ends on a
    // real sub-layer, which keeps its own layer.
    const bool ends_on_end_entry = !d.stopped && !clipped && !(detect_kind && d.last == 0);
    if (ends_on_end_entry)
        sa.sublayer_layer(sa.nsublayers(1), 1) = nlay_div != nlayers ? nlay_div + 1 : nlayers;

    auto& ti = model.lay.thick_int;
    ti(0, 1) = 0.0f;
    for (int j = 1; j <= nlayers; ++j) ti(j, 1) = ti(j - 1, 1) + model.lay.thick(j, 1);
    auto& nt = sa.ntot_int;
    nt(g, 1, 1) = 0.0f;
    for (int k = 2; k <= sa.nsublayers(1); ++k) nt(g, k, 1) = nt(g, k - 1, 1) + sa.sublayer_thick(g, k, 1);
}

void setup_sublayers_out() {
    auto& sa = secondary_arrays;
    auto& lay = model.lay;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const int nmols = dimension_counts.nmols;
    const int nlayers = lay.nlayers(1);
    sa.nsublayers(2) = sa.nsublayers(1);
    lay.nlayers(2) = nlayers;
    for (int j = 1; j <= nlayers; ++j) {
        for (int m = 1; m <= nmols; ++m) lay.layer_comp(m, j, 2) = lay.layer_comp(m, j, 1);
        for (int e = 1; e <= nels; ++e) lay.amnt(e, j, 2) = lay.amnt(e, j, 1);
        lay.thick(j, 2) = lay.thick(j, 1);
    }
    for (int k = 1; k <= sa.nsublayers(1); ++k) {
        sa.sublayer_thick(g, k, 2) = sa.sublayer_thick(g, k, 1);
        sa.sublayer_layer(k, 2) = sa.sublayer_layer(k, 1);
        for (int e = 1; e <= nels; ++e) sa.sublayer_comp(k, e, 2) = sa.sublayer_comp(k, e, 1);
    }
}

}  // namespace vyk
