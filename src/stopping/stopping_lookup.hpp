// Stopping of a layer's material for the current geometry iong, read from the stopping tables
// secondary_arrays.nnstop (eV/(1e15 atoms/cm2)). These run inside the per-sub-layer loops of
// every simulation: the grid position is one division, each table row costs one
// interpolation (or one read), and nothing is searched, allocated or rebuilt.
//
// Material sum of layer L on path q for ion kind k, T(r) being row r of nnstop(., ., iong, k)
// at the lookup's position:
//   without molecule rows (flag_molstop_geo(iong) off): sum over elements e = 1..nels of
//     T(e) amnt(e, L, q);
//   with them: sum over molecules j of T(nelstot_final + j) layer_comp(j, L, q) for a molecule
//     with a row of its own (flag_molstop(iong, k, j)), otherwise of its groups' elements
//     T(iel_group(j, s, p)) mol_stoich(j, s, p) molsubcomp(j, s) layer_comp(j, L, q);
//   negative sums give 0.
// A sub-layer outside every layer (sublayer_layer 0) or layer 0 gives 1e-6.
#pragma once

#include <algorithm>
#include <cstddef>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk {

// Material stopping of sub-layer i (path and ion kind k, layer sublayer_layer(i, k)) at E keV,
// interpolated between the two grid points around E; E below the grid reads point 0, at or
// above the last grid energy the last point. For k = 2 of an NRA geometry the shifted grid
// (an energy below its origin reads point 0).
float stopping_at_energy_a(float E, int i, int k);

// stopping_at_energy_a for one sub-layer, set up once for many lookups in it (the energy chains
// of the depth loop): the sub-layer's layer, the grid step and origin, the element rows of the
// grid and the layer's atomic fractions are read when it is made, so that a lookup inside the
// grid costs one division and one interpolation per element. Every lookup gives exactly what
// stopping_at_energy_a(E, i, k) gives; where the element-row lookup does not apply (molecule
// rows, outside the grid) it calls it.
class SubLayerStopping {
public:
    SubLayerStopping(int i, int k) : i_(i), k_(k) {
        SecondaryArrays& sa = secondary_arrays;
        const int g = run_state.iong;
        nra_ = k == 2 && model.kind.flag_nra(g);
        origin_ = nra_ ? model.stop.onnstop(g) : 0.0f;
        step_ = nra_ ? model.stop.cnnstop(g) : model.stop.xnnstop(g);
        const int L = sa.sublayer_layer(i, k);
        outside_ = L == 0;
        if (outside_) return;
        nels_ = dimension_counts.nels;
        auto& nn = sa.nnstop;
        innstop_ = static_cast<float>(nn.ubound(2));
        general_ = nels_ <= 0 || stopping_options.flag_molstop_geo[static_cast<std::size_t>(g)];
        if (general_) return;
        rows_ = nn.ptr(1, 0, g, k);
        column_ = nn.ptr(1, 1, g, k) - rows_;
        amnt_ = model.lay.amnt.ptr(1, L, k);
        // The elements present in the layer, in their order: an absent one adds exactly 0 to
        // the sum, so leaving it out gives the same value. Kept for up to max_present of them.
        for (int e = 0; e < nels_; ++e) {
            if (amnt_[e] == 0.0f) continue;
            if (npresent_ == max_present) {
                npresent_ = -1;
                break;
            }
            present_[npresent_] = e;
            amount_[npresent_] = amnt_[e];
            ++npresent_;
        }
    }

    // The grid step of the lookup (cnnstop on the outgoing path of an NRA spectrum, else xnnstop).
    float grid_step() const { return step_; }

    float at(float E) const {
        if (outside_) return 1e-6f;
        if (!general_) {
            const float t = nra_ ? (E >= origin_ ? (E - origin_) / step_ : 0.0f) : E / step_;
            if (t >= 0.0f && t < innstop_) {
                const int i0 = static_cast<int>(t);
                const float* v0 = rows_ + static_cast<std::ptrdiff_t>(i0) * column_;
                const float* v1 = v0 + column_;
                const float w = t - static_cast<float>(i0);
                float s = 0.0f;
                if (npresent_ >= 0) {
                    for (int m = 0; m < npresent_; ++m) {
                        const int e = present_[m];
                        s += (v0[e] + (v1[e] - v0[e]) * w) * amount_[m];
                    }
                } else {
                    for (int e = 0; e < nels_; ++e) s += (v0[e] + (v1[e] - v0[e]) * w) * amnt_[e];
                }
                return std::max(s, 0.0f);
            }
        }
        return stopping_at_energy_a(E, i_, k_);
    }

private:
    int i_, k_;
    bool outside_ = false, nra_ = false, general_ = true;
    float origin_ = 0.0f, step_ = 1.0f, innstop_ = 0.0f;
    int nels_ = 0;
    const float* rows_ = nullptr;
    std::ptrdiff_t column_ = 0;
    const float* amnt_ = nullptr;
    static constexpr int max_present = 8;
    int npresent_ = 0;  // -1: more than max_present elements, the full sum is taken
    int present_[max_present] = {};
    float amount_[max_present] = {};
};

// The same routine under a second name (its callers keep apart what they look up).
float stopping_at_energy_b(float E, int i, int k);

// Energy-loss factor of sub-layer i for scattering on element e: recoi(e) factg1 S(E1) on the
// way in plus factg2 S(E2) on the way out, E1 = ein(iong, i) and E2 the energy after the
// scattering (recoi(e) E1, or the reaction kinematics of an NRA geometry).
float loss_rate_spread(int i, int e);

// factg1(iong) times the beam's material stopping of sub-layer i at ein(iong, i).
float element_stopping_at_energy(int i);

// Material stopping of layer L (path and ion kind k) at the grid point nearest to E (half-way
// goes up), without interpolation.
float compound_stopping_c(float E, int L, int k);

// At grid point n of ion kind k, the stopping of sub-layer i's layer (path 1) without the
// inclusion molecule (every molecule when it is 0), and of the inclusion molecule alone; the
// two add up to the layer's stopping. A grid point outside 0..innstop gives 1e-6 and writes
// one line (sample, iong, n, i, k) into "elt0" (n < 0) or "egt1000" (n > innstop) in the
// working folder.
float compound_stopping(int n, int i, int k);
float compound_stopping_b(int n, int i, int k);
// The same with the inclusion molecule given.
float compound_stopping(int n, int i, int k, int incl_mol);
float compound_stopping_b(int n, int i, int k, int incl_mol);

// The sample's inclusion molecule (0: none, or void inclusions).
int sample_inclusion_molecule();

}  // namespace vyk
