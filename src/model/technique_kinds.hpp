// Spectrum kinds and per-geometry switches: the technique of each spectrum, its regions of
// interest, its channel counts and the optional parts of the set-up that the geometry file
// switches on. g geometry, e element (1..nels), k region-of-interest interval (1..5).
// All zero (false) at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct SpectrumKinds {
    FArray<int, 2> roi_start;              // (g, k) first channel of interval k
    FArray<int, 2> roi_end;                // (g, k) last channel of interval k
    FArray<int, 2> edge_channel;           // (e, g) channel of the element's surface signal
    FArray<int, 1> n_roi;                  // (g) number of intervals
    FArray<int, 2> roi_start_fit;          // (g, k) first channel as the figure of merit uses it
    FArray<int, 1> data_format;            // (g) channels of the data file (0 for PIXE results)
    FArray<int, 1> nchannels;              // (g) channels as simulated and fitted
    FArray<int, 1> nchannels_geo;          // (g) channel count asked by the geometry head
    FArray<bool, 1> flag_erda;             // (g) ERDA spectrum
    FArray<bool, 1> flag_erda_h;           // (g) ERDA of hydrogen recoils from a helium beam
    FArray<bool, 1> flag_erda_d;           // (g) the same for deuterium recoils
    FArray<bool, 1> flag_rbs;              // (g) RBS spectrum
    FArray<bool, 1> flag_nra;              // (g) NRA spectrum (also NDP)
    FArray<bool, 1> flag_ndp;              // (g) NDP spectrum (neutron beam)
    FArray<bool, 1> flag_pixe;             // (g) PIXE spectrum
    FArray<bool, 1> flag_errorpixe;        // (g) the PIXE detector line gave the area error
    FArray<bool, 1> flag_nrp;              // (g) NRP yield curve
    FArray<bool, 1> flag_sims;             // (g) SIMS depth profile
    FArray<bool, 1> flag_sims_log;         // (g) SIMS profile on a logarithmic scale
    FArray<bool, 1> flag_foil;             // (g) detector foil given
    FArray<bool, 1> flag_beamfoil;         // (g) beam foil given
    FArray<bool, 1> flag_dead;             // (g) dead layer given
    FArray<bool, 1> flag_nil;              // (g) non-ionising energy loss taken into account
    FArray<bool, 1> flag_active;           // (g) active layer given
    FArray<bool, 1> flag_autolayer;        // (g) automatic layering asked
    FArray<bool, 1> flag_autolayer_off_nrp;// (g) autolayer off in an NRP spectrum with a resonance width
    FArray<bool, 1> flag_autolayer_off;    // (g) autolayer off in any other spectrum
    FArray<bool, 3> flag_nonruth_form;     // (e, g, 3) form of the non-Rutherford data
    FArray<bool, 1> flag_lld;              // (g) the lower-level discriminator channel is known
    FArray<bool, 1> flag_lld_off;          // (g) no lower-level discriminator
    FArray<bool, 1> flag_depthres;         // (g) depth-resolution table or program asked
    FArray<bool, 1> flag_depthprog;        // (g) depth resolution from an outside program
    FArray<bool, 1> flag_wdepth;           // (g) the outside program is the "wdepth" one
};

template <class V>
void visit_arrays(SpectrumKinds& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    v(VYK_NAMED(roi_start), no_msg, init_zero, G, 5);
    v(VYK_NAMED(roi_end), no_msg, init_zero, G, 5);
    v(VYK_NAMED(edge_channel), no_msg, init_zero, e.nels, G);
    v(VYK_NAMED(n_roi), no_msg, init_zero, G);
    v(VYK_NAMED(roi_start_fit), no_msg, init_zero, G, 5);
    v(VYK_NAMED(data_format), no_msg, init_zero, G);
    v(VYK_NAMED(nchannels), no_msg, init_zero, G);
    v(VYK_NAMED(nchannels_geo), no_msg, init_zero, G);
    v(VYK_NAMED(flag_erda), no_msg, init_zero, G);
    v(VYK_NAMED(flag_erda_h), no_msg, init_zero, G);
    v(VYK_NAMED(flag_erda_d), no_msg, init_zero, G);
    v(VYK_NAMED(flag_rbs), no_msg, init_zero, G);
    v(VYK_NAMED(flag_nra), no_msg, init_zero, G);
    v(VYK_NAMED(flag_ndp), no_msg, init_zero, G);
    v(VYK_NAMED(flag_pixe), no_msg, init_zero, G);
    v(VYK_NAMED(flag_errorpixe), no_msg, init_zero, G);
    v(VYK_NAMED(flag_nrp), no_msg, init_zero, G);
    v(VYK_NAMED(flag_sims), no_msg, init_zero, G);
    v(VYK_NAMED(flag_sims_log), no_msg, init_zero, G);
    v(VYK_NAMED(flag_foil), no_msg, init_zero, G);
    v(VYK_NAMED(flag_beamfoil), no_msg, init_zero, G);
    v(VYK_NAMED(flag_dead), no_msg, init_zero, G);
    v(VYK_NAMED(flag_nil), no_msg, init_zero, G);
    v(VYK_NAMED(flag_active), no_msg, init_zero, G);
    v(VYK_NAMED(flag_autolayer), no_msg, init_zero, G);
    v(VYK_NAMED(flag_autolayer_off_nrp), no_msg, init_zero, G);
    v(VYK_NAMED(flag_autolayer_off), no_msg, init_zero, G);
    v(VYK_NAMED(flag_nonruth_form), no_msg, init_zero, e.nels, G, 3);
    v(VYK_NAMED(flag_lld), no_msg, init_zero, G);
    v(VYK_NAMED(flag_lld_off), no_msg, init_zero, G);
    v(VYK_NAMED(flag_depthres), no_msg, init_zero, G);
    v(VYK_NAMED(flag_depthprog), no_msg, init_zero, G);
    v(VYK_NAMED(flag_wdepth), no_msg, init_zero, G);
}

}  // namespace vyk
