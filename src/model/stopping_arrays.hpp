// Sub-layer limits and stopping arrays per spectrum: sub-layer thickness, lowest energy of
// interest and cut-off energy, energy steps of the stopping and cross-section grids, the ZBL
// parameter of each ion, the ZBL2000 coefficient table, the SRIM stopping grid, molecules with
// stopping files of their own, and the measured stopping curve of the stopping-fit mode with
// its eight fitted coefficients. g geometry, k ion kind (1 beam, 2 outgoing), m molecule.
// All zero at creation except s_fitsc (written before it is read).
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct StoppingArrays {
    FArray<bool, 1> flag_nonmonotonic;  // (g) NRA/NDP: detected energy not monotonic with depth
    FArray<float, 1> xdmin;             // (g) internal sub-layer thickness along the beam
    FArray<float, 2> xdmin_ds_path;     // (g, 2) sub-layer thickness of the two ds paths
    FArray<float, 1> e_roi_low;         // (g) lowest energy of interest
    FArray<float, 1> e_cutoff;          // (g) energy below which detected particles are dropped
    FArray<float, 2> ambda;             // (g, k) ZBL parameter lambda of the ion
    FArray<float, 1> xnnstop;           // (g) energy step of the stopping tables
    FArray<float, 1> scross;            // (g) energy step of the cross-section tables
    FArray<float, 1> cnnstop;           // (g) NRA: step of the outgoing particle's stopping table
    FArray<float, 1> onnstop;           // (g) NRA: energy of its point 0
    FArray<float, 1> mcoeffr;           // (8) saved fitted stopping coefficients
    FArray<float, 1> mcoeffx;           // (8) best fitted stopping coefficients
    FArray<float, 1> xmcoeffx;          // (8) starting values of the coefficients
    FArray<float, 1> dmcoeff;           // (8) steps of the coefficients
    FArray<float, 2> stopc;             // (93, 54) ZBL2000 coefficient table
    FArray<float, 1> e_fitsc;           // (1000) energies of the measured stopping curve
    FArray<float, 1> s_fitsc;           // (1000) measured stopping
    FArray<float, 1> error_fitsc;       // (1000) its uncertainty
    FArray<float, 1> stop_factor;       // (g) scale from the step option to xdmin
    FArray<float, 1> s_stopfile;        // (0:max_stop_values) SRIM stopping on a uniform grid
    FArray<bool, 3> flag_molstop;       // (g, k, m) molecule has its own stopping file
};

template <class V>
void visit_arrays(StoppingArrays& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    v(VYK_NAMED(flag_nonmonotonic), no_msg, init_zero, G);
    v(VYK_NAMED(xdmin), no_msg, init_zero, G);
    v(VYK_NAMED(xdmin_ds_path), no_msg, init_zero, G, 2);
    v(VYK_NAMED(e_roi_low), no_msg, init_zero, G);
    v(VYK_NAMED(e_cutoff), no_msg, init_zero, G);
    v(VYK_NAMED(ambda), msg, init_zero, G, 2);
    v(VYK_NAMED(xnnstop), msg, init_zero, G);
    v(VYK_NAMED(scross), msg, init_zero, G);
    v(VYK_NAMED(cnnstop), msg, init_zero, G);
    v(VYK_NAMED(onnstop), msg, init_zero, G);
    v(VYK_NAMED(mcoeffr), msg, init_zero, 8);
    v(VYK_NAMED(mcoeffx), msg, init_zero, 8);
    v(VYK_NAMED(xmcoeffx), msg, init_zero, 8);
    v(VYK_NAMED(dmcoeff), msg, init_zero, 8);
    v(VYK_NAMED(stopc), msg, init_zero, 93, 54);
    v(VYK_NAMED(e_fitsc), msg, init_zero, 1000);
    v(VYK_NAMED(s_fitsc), msg, init_none, 1000);
    v(VYK_NAMED(error_fitsc), msg, init_zero, 1000);
    v(VYK_NAMED(stop_factor), msg, init_zero, G);
    v(VYK_NAMED(s_stopfile), msg, init_zero, Dim(0, e.max_stop_values));
    v(VYK_NAMED(flag_molstop), no_msg, init_zero, G, 2, e.nmols);
}

}  // namespace vyk
