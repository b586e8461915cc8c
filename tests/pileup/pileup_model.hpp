// A one-spectrum model for the pile-up tests and benchmark: only the arrays that the pile-up
// driver and its algorithms read, filled by hand. Geometry 1 of sample 1 of batch "pt.spc"
// (geometry file "pt.geo"), nch channels, calibration E = offset + gain ch + quadratic ch^2,
// live time 100 s and real time 110 s, the "pile" keyword's defaults with the fast method and
// no pile-up factor (pilupfct 0: the caller sets it). Counts and background are zero.
#pragma once

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"

namespace vyk::testing {

inline void make_pileup_model(int nch, float gain, float offset, float quadratic) {
    options.batch_file = "pt.spc";
    run_state.current_sample = 1;
    run_state.iong = 1;
    dimension_counts.nchcompr_max = nch;
    model.geo.exp_par.allocate("exp_par", 11, 1);
    SpectrumKinds& k = model.kind;
    for (FArray<bool, 1>* f : {&k.flag_pixe, &k.flag_sims, &k.flag_nrp, &k.flag_lld})
        f->allocate("flag", 1);
    k.nchannels.allocate("nchannels", 1);
    k.n_roi.allocate("n_roi", 1);
    k.roi_start.allocate("roi_start", 1, 5);
    k.roi_end.allocate("roi_end", 1, 5);
    PileupArrays& p = model.pile;
    for (FArray<float, 1>* f : {&p.pilupfct, &p.realtime, &p.livetime, &p.pur, &p.purco, &p.TpTw,
                                &p.gamma_amsel, &p.r_molodtsov, &p.blr})
        f->allocate("pile", 1);
    for (FArray<int, 1>* f : {&p.ch_lld, &p.pileup_method, &p.shaper_filter}) f->allocate("pile", 1);
    for (FArray<bool, 1>* f : {&p.flag_pur, &p.flag_first_pulse_lost, &p.flag_blr})
        f->allocate("pile", 1);
    model.cmpr.xcmprfct.allocate("xcmprfct", 1);
    SecondaryArrays& s = secondary_arrays;
    s.data.allocate("data", nch, 1);
    s.back.allocate("back", nch, 1);
    for (FArray<float, 1>* f : {&s.pup, &s.pupgains, &s.puplosses}) f->allocate("pup", nch);
    batch_tables.batch_link1.allocate("batch_link1", 1, 1);
    batch_tables.geo_files.allocate("geo_files", 1, 1);
    batch_tables.geo_files(1, 1) = "pt.geo";

    model.geo.exp_par(ExpPar::calib_gain, 1) = gain;
    model.geo.exp_par(ExpPar::calib_offset, 1) = offset;
    model.geo.exp_par(ExpPar::calib_quadratic, 1) = quadratic;
    k.nchannels(1) = nch;
    k.n_roi(1) = 1;
    k.roi_start(1, 1) = 1;
    k.roi_end(1, 1) = nch;
    model.cmpr.xcmprfct(1) = 1.0f;
    p.livetime(1) = 100.0f;
    p.realtime(1) = 110.0f;
    p.pileup_method(1) = 1;
    p.purco(1) = 1.2f;
    p.shaper_filter(1) = 2;
    p.r_molodtsov(1) = 1000.0f;
    p.TpTw(1) = 1.9f;
    p.gamma_amsel(1) = 0.2f;
}

}  // namespace vyk::testing
