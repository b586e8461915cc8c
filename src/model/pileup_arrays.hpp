// Live time, pile-up and multiple-scattering arrays: acquisition times and the dead-time
// correction of the charge, the parameters of the pile-up model of the "pile" line, and per
// element and geometry the multiple-scattering correction polynomial with its fit
// bookkeeping and a low-energy background term. g geometry, e element (1..nels), k
// coefficient (1..4), w channel window (1..3). All zero at creation.
#pragma once

#include <cmath>

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

// The pile-up time of the 2009 method for shaper type 1 (CR-RC) or 2 (CR-2RC), shaper
// parameter r and pile-up factor tw: tw times a quadratic in ln r. It is above 0 only for r
// in a band around the usual values (about 0.30 to 3e21 for type 1, 0.17 to 2e17 for type
// 2); 0 for a type without a parametrisation.
inline float shaper_time(int shaper_type, float tw, float r) {
    const float u = std::log(r);
    if (shaper_type == 1) return tw * (1.760023f + 1.418607f * u - 0.029363f * u * u);
    if (shaper_type == 2) return tw * (1.55465f + 0.829562f * u - 0.021834f * u * u);
    return 0.0f;
}

struct PileupArrays {
    FArray<float, 1> pilupfct;       // (g) pulse width Tw of the pile-up model, s
    FArray<float, 1> realtime;       // (g) real acquisition time
    FArray<float, 1> livetime;       // (g) live acquisition time
    FArray<float, 1> live_real;      // (g) dead-time correction factor of the charge
    FArray<float, 3> mspoly;         // (e, k, g) coefficient of channel^(k-1)
    FArray<float, 3> dl_mspoly;      // (e, k, g) shift of coefficient k
    FArray<float, 3> sl_mspoly;      // (e, k, g) width of coefficient k
    FArray<float, 2> cpstf;          // (e, g) amplitude of the low-energy background
    FArray<float, 3> vms;            // (e, k, g) local-search step of coefficient k
    FArray<float, 3> xmspolyx;       // (e, k, g) coefficients as read
    FArray<float, 2> val_cutoff;     // (e, g) polynomial value at the cut-off channel
    FArray<float, 1> pur;            // (g) resolving time of the pile-up rejector, s
    FArray<float, 1> purco;          // (g) 1976 method parameter
    FArray<float, 1> TpTw;           // (g) peaking time in units of Tw (1976 method)
    FArray<float, 1> gamma_amsel;    // (g) gamma of the Amsel method
    FArray<float, 1> r_molodtsov;    // (g) shaper parameter R (2009 method)
    FArray<float, 1> blr;            // (g) baseline-restorer level, keV
    FArray<int, 2> ch_cutoff;        // (e, g) cut-off channel of the correction
    FArray<int, 1> ms_roi_element;   // (g) element whose polynomial comes from the windows
    FArray<int, 2> ch_flat_cpstf;    // (e, g) channel up to which the background is flat
    FArray<int, 2> ch_zero_cpstf;    // (e, g) channel at which the background reaches zero
    FArray<int, 2> fit_mspoly;       // (e, g) 1 = the polynomial is fitted
    FArray<int, 2> type_mspoly;      // (e, g) 1 = equals 1 at the cut-off, 2 = free
    FArray<int, 1> ch_lld;           // (g) lower-level discriminator channel
    FArray<int, 1> pileup_method;    // (g) pile-up method code 0..4
    FArray<int, 1> shaper_filter;    // (g) 1 CR-RC, 2 CR-2RC (2009 method)
    FArray<int, 3> roi_mstov;        // (w, 2, g) low and high channel of window w
    FArray<bool, 1> flag_auto_roi;          // (g) region of interest found from the data
    FArray<bool, 1> flag_pur;               // (g) a pile-up rejector time was given
    FArray<bool, 1> flag_first_pulse_lost;  // (g) 2009 method
    FArray<bool, 1> flag_blr;               // (g) 2009 method: baseline restorer present
    FArray<bool, 1> flag_ms_recalc;         // (g) polynomial computed from the windows
    FArray<bool, 1> flag_val_cutoff;        // (g) the windows form gave the cut-off value
    FArray<bool, 1> readgeo_mspoly;         // (e) the override file gave the polynomial
};

template <class V>
void visit_arrays(PileupArrays& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    const long N = e.nels;
    v(VYK_NAMED(pilupfct), msg, init_zero, G);
    v(VYK_NAMED(realtime), msg, init_zero, G);
    v(VYK_NAMED(livetime), msg, init_zero, G);
    v(VYK_NAMED(live_real), msg, init_zero, G);
    v(VYK_NAMED(mspoly), msg, init_zero, N, 4, G);
    v(VYK_NAMED(dl_mspoly), msg, init_zero, N, 4, G);
    v(VYK_NAMED(sl_mspoly), msg, init_zero, N, 4, G);
    v(VYK_NAMED(cpstf), msg, init_zero, N, G);
    v(VYK_NAMED(vms), msg, init_zero, N, 4, G);
    v(VYK_NAMED(xmspolyx), msg, init_zero, N, 4, G);
    v(VYK_NAMED(val_cutoff), msg, init_zero, N, G);
    v(VYK_NAMED(pur), msg, init_zero, G);
    v(VYK_NAMED(purco), msg, init_zero, G);
    v(VYK_NAMED(TpTw), msg, init_zero, G);
    v(VYK_NAMED(gamma_amsel), msg, init_zero, G);
    v(VYK_NAMED(r_molodtsov), msg, init_zero, G);
    v(VYK_NAMED(blr), msg, init_zero, G);
    v(VYK_NAMED(ch_cutoff), no_msg, init_zero, N, G);
    v(VYK_NAMED(ms_roi_element), no_msg, init_zero, G);
    v(VYK_NAMED(ch_flat_cpstf), no_msg, init_zero, N, G);
    v(VYK_NAMED(ch_zero_cpstf), no_msg, init_zero, N, G);
    v(VYK_NAMED(fit_mspoly), no_msg, init_zero, N, G);
    v(VYK_NAMED(type_mspoly), no_msg, init_zero, N, G);
    v(VYK_NAMED(ch_lld), no_msg, init_zero, G);
    v(VYK_NAMED(pileup_method), no_msg, init_zero, G);
    v(VYK_NAMED(shaper_filter), no_msg, init_zero, G);
    v(VYK_NAMED(roi_mstov), msg, init_zero, 3, 2, G);
    v(VYK_NAMED(flag_auto_roi), no_msg, init_zero, G);
    v(VYK_NAMED(flag_pur), no_msg, init_zero, G);
    v(VYK_NAMED(flag_first_pulse_lost), no_msg, init_zero, G);
    v(VYK_NAMED(flag_blr), no_msg, init_zero, G);
    v(VYK_NAMED(flag_ms_recalc), no_msg, init_zero, G);
    v(VYK_NAMED(flag_val_cutoff), no_msg, init_zero, G);
    v(VYK_NAMED(readgeo_mspoly), msg, init_zero, N);
}

}  // namespace vyk
