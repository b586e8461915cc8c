// The second set of a sample's working arrays, created once all dimension counts are final:
// measured and simulated spectra and their channel-sized companions, stopping tables and
// options, the sub-layer work of the depth calculation, cross sections on the icross grid,
// straggling tables, pile-up vectors, error-analysis and Markov-chain accumulators, the
// resonance (NRP) group, the latent-variable group of the Bayesian analysis and scratch
// vectors. Each group lists its arrays once (creation order, failure message, initial
// contents, bounds); the creation, the release and the tests walk those lists.
//
// Extents: nch = nchcompr_max, G = ngeom(current_sample), E = nmols + nelstot_final,
// L = inlays + 1.
#pragma once

#include <algorithm>
#include <string>

#include "model/array_list.hpp"

namespace vyk {

struct SecondaryExtents {
    long G = 0, nch = 0, nchdata = 0, nels = 0, nmols = 0, E = 0;
    long inlays = 0, icross = 0, innstop = 0, n_nrp = 0, nrp_npoints = 0;
    long max_isotopes = 0, max_layers = 0, max_submol = 0, max_nonruth_points = 0;
    long n_rough_params = 0, n_stragg_points = 0;
};

// The extents as the counts stand now.
SecondaryExtents current_secondary_extents();

struct SecondaryArrays {
    // Spectra and channel data.
    FArray<float, 2> back_ds, data, totspc, totspc_tot, totspc_loop, back;  // (nch, G)
    FArray<float, 2> dataorig;                                             // (nchdata_max, G)
    FArray<float, 3> partial, partial_tot, partial_loop;  // (max(nels, 3), nch, G)
    FArray<float, 1> counts, pup, pupgains, puplosses;    // (nch)
    FArray<float, 2> area_data, area_data_raw;            // (nels, G)
    FArray<float, 1> values;                              // (-nch:nch)
    FArray<float, 2> effi;                                // (0:2 nch + 1, G)
    FArray<float, 2> dsigmad, dsigmad_gamma;              // (0:max(2 nch, 20), G)
    FArray<float, 1> aux_rj;                              // (0:max(4 nch + 1, 41))
    FArray<float, 1> daxx, sdata, aspline, bspline, cspline, dspline;  // (0:nch - 1)
    FArray<bool, 2> sims_log_underflow_flag;              // (nch, G)
    FArray<bool, 1> flag_recalc_geo;                      // (G) spectrum to be simulated again

    // Stopping tables and per-geometry stopping options.
    FArray<float, 4> nnstop;            // (E, 0:innstop, G, 2)
    FArray<float, 3> nuclearstopping;   // (G, 0:innstop, 2)
    FArray<float, 4> mcoeff;            // (G, 2, E, 8)
    FArray<float, 2> dl_mcoeff, sl_mcoeff;  // (E, 8)
    FArray<float, 1> vfermi;            // (E)
    FArray<float, 3> scalese;           // (G, E, 2), 1.0
    FArray<int, 3> stop_model;          // (G, 2, E), 2 (ZBL2000)
    FArray<int, 1> stop_override;       // (G)
    FArray<bool, 1> geo_stop_flag, geo_stop_switch;  // (G)
    FArray<bool, 3> elem_stop_flag;     // (G, 2, E)
    FArray<bool, 2> stop_file_given;    // (G, 2): 1 incoming, 2 outgoing path
    FArray<std::string, 3> elem_stop_files;  // (G, 2, max(2, E)) text(132)

    // Sub-layer work of the depth calculation.
    FArray<float, 1> sublayer_weight, sublayer_channel, sublayer_depth, x_depth, y_depth, tz,
        tz_tot, ein_lowe, de_rough2;                       // (L)
    FArray<float, 2> ein, fi1, fi2;                        // (G, L)
    FArray<float, 3> sublayer_elem_table;                  // (G, L, nels)
    FArray<float, 3> sublayer_comp;                        // (L, 92, 2)
    FArray<float, 3> sublayer_thick, ntot_int;             // (G, L, 2)
    FArray<float, 2> sublayer_mol_table;                   // (L, E)
    FArray<float, 4> depth;                                // (G, nels, 4, L)
    FArray<float, 4> de_depth;                             // (G, nels, 2, L)
    FArray<float, 3> depth_nm, d_ascatt, lowe_fluence, depth_third;  // (G, nels, L)
    FArray<float, 3> res_nonrutcs;                         // (nels, L, G)
    FArray<float, 2> lowe_strag, eout_lowe;                // (nels, L)
    FArray<float, 2> rough2;                               // (L, nels)
    FArray<int, 2> nsublayers_elem;                        // (G, nels)
    FArray<int, 2> sublayer_layer;                         // (L, 2)
    FArray<int, 1> nsublayers;                             // (2)
    FArray<int, 1> nlays_formula;                          // (L)
    FArray<int, 3> roi_reallayer_formula;                  // (G, max_layers, 2)

    // Resonance (NRP) group: only when the sample has NRP or SIMS curves.
    FArray<float, 1> flux_nrp, sigma_nrp_s, ntot_nrp;      // (L)
    FArray<float, 1> sigma_nrp_data, sigmsigma_nrp_xnra_nrp_e, sigma_nrp_intdata;  // (0:5000)
    FArray<float, 2> e0_nrp;                               // (G, nrp_npoints)
    FArray<float, 4> de_depth_nrp;                         // (n_nrp, nrp_npoints, 2, L)
    FArray<int, 2> idepth_nrp;                             // (n_nrp, nrp_npoints)

    // Cross sections on the icross grid.
    FArray<float, 3> nonrutcs, screenin, nonrutcs_ds;      // (nels, 0:icross, G)
    FArray<float, 1> screen_cross_ratio;                   // (0:icross)
    FArray<float, 4> xa_sc;                                // (50, nels, G, 2)
    FArray<float, 5> y_sc;                                 // (50, 0:icross, nels, G, 2)
    FArray<float, 4> x_as;                                 // (nels, max_isotopes, 0:icross, G)
    FArray<float, 4> k_as;                                 // (nels, L, G, 2)
    FArray<float, 4> s_as;                                 // (nels, L, G, 3)
    FArray<int, 3> indexnr;                                // (0:icross, nels, G)
    FArray<float, 2> sith2_cm;                             // (G, nels)

    // Straggling tables.
    FArray<float, 4> zeta_stragg, schu2_stragg, sdelta2_stragg;  // (G, E, 0:n_stragg_points, 2)
    FArray<float, 2> step_zeta_stragg;                     // (G, 2)

    // Error-analysis and Markov-chain accumulators.
    FArray<double, 2> erc, erc2;                           // (500, nmols + 1)
    FArray<double, 1> ercount;                             // (500)
    FArray<double, 1> erc_stop, erc2_stop;                 // (0:innstop)
    FArray<double, 1> erc_xnr, erc2_xnr;                   // (max_nonruth_points)
    FArray<double, 2> erc_rough, erc2_rough;               // (n_rough_params, max_layers)
    FArray<double, 1> erc_formula, erc2_formula;           // (11)
    FArray<double, 3> erc_comp, erc2_comp;                 // (nmols, max_submol, nels)
    FArray<double, 2> erc_subcomp, erc2_subcomp, erc_moldens, erc2_moldens;  // (nmols, max_submol)
    FArray<float, 2> mcmcdata, mcmcvar;                    // (nch, G)
    FArray<float, 1> xerc;                                 // (500)
    FArray<float, 3> mcm_comp, mcs_comp;                   // (nmols, max_submol, nels)
    FArray<float, 2> mcm_subcomp, mcs_subcomp, mcm_moldens, mcs_moldens;  // (nmols, max_submol)

    // Latent-variable group of the Bayesian analysis: only when bi_flag asks for it.
    FArray<float, 4> b_ijk, b_ijk_tot, b_ijk_loop;         // (G, nels, max_layers, nch)
    FArray<int, 4> b_ijk_index, b_ijk_index_tot, b_ijk_index_loop;  // (G, nels, max_layers, 4)
    FArray<bool, 3> b_ijk_flag;                            // (G, nels, max_layers)
    FArray<float, 2> y_lat, latent_diff;                   // (nch, G)
    FArray<float, 1> didj, perturb_layer_work;             // (nmols)
    FArray<float, 1> amnt_old, perturb_molcomp_work;       // (nels)
    FArray<float, 2> perturb_comp_work;                    // (nmols, max_layers)
    FArray<float, 1> perturb_molsubcomp_work, perturb_moldens_work;  // (max_submol)
    FArray<int, 1> layer_order;                            // (max_layers)
    FArray<int, 1> mol_order;                              // (nmols)

    // Scratch vectors (the numbers in their names are not their sizes).
    FArray<float, 1> aux1_512, aux2_512, aux3_512, aux4_512, aux5_512;  // (max(nch, E))
    FArray<float, 1> aux1_1024, aux2_1024, aux3_1024, aux4_1024;        // (2 max(nch, E))
    FArray<float, 1> aux1_nnstop, aux2_nnstop;             // (max(nch, 5000, 2 innstop))
};

extern SecondaryArrays secondary_arrays;

// ---- The lists, in the order of creation -------------------------------------------------

// Spectra, channel data and the sub-layer work (created before the element tables are made
// again).
template <class V>
void visit_spectra_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long G = e.G, nch = e.nch, L = e.inlays + 1;
    v(VYK_NAMED(back_ds), msg, init_none, nch, G);
    v(VYK_NAMED(values), msg, init_zero, Dim(-nch, nch));
    v(VYK_NAMED(nnstop), msg, init_zero, e.E, Dim(0, e.innstop), G, 2);
    v(VYK_NAMED(nuclearstopping), msg, init_zero, G, Dim(0, e.innstop), 2);
    v(VYK_NAMED(sith2_cm), msg, init_zero, G, e.nels);
    v(VYK_NAMED(flag_recalc_geo), no_msg, init_zero, G);
    v(VYK_NAMED(data), msg, init_zero, nch, G);
    v(VYK_NAMED(totspc), msg, init_zero, nch, G);
    v(VYK_NAMED(totspc_tot), msg, init_zero, nch, G);
    v(VYK_NAMED(totspc_loop), msg, init_zero, nch, G);
    v(VYK_NAMED(dataorig), msg, init_zero, e.nchdata, G);
    v(VYK_NAMED(partial), msg, init_zero, std::max(e.nels, 3L), nch, G);
    v(VYK_NAMED(partial_tot), msg, init_zero, std::max(e.nels, 3L), nch, G);
    v(VYK_NAMED(partial_loop), msg, init_zero, std::max(e.nels, 3L), nch, G);
    v(VYK_NAMED(counts), msg, init_zero, nch);
    v(VYK_NAMED(area_data), msg, init_zero, e.nels, G);
    v(VYK_NAMED(area_data_raw), msg, init_zero, e.nels, G);
    v(VYK_NAMED(sublayer_weight), no_msg, init_zero, L);
    v(VYK_NAMED(sublayer_elem_table), no_msg, init_zero, G, L, e.nels);
    v(VYK_NAMED(sublayer_channel), no_msg, init_zero, L);
    v(VYK_NAMED(ein), msg, init_zero, G, L);
    v(VYK_NAMED(sublayer_comp), no_msg, init_zero, L, 92, 2);
    v(VYK_NAMED(sublayer_depth), no_msg, init_zero, L);
    v(VYK_NAMED(sublayer_thick), no_msg, init_zero, G, L, 2);
    v(VYK_NAMED(ntot_int), msg, init_zero, G, L, 2);
    v(VYK_NAMED(sublayer_mol_table), no_msg, init_zero, L, e.E);
    v(VYK_NAMED(nsublayers_elem), no_msg, init_zero, G, e.nels);
    v(VYK_NAMED(sublayer_layer), no_msg, init_zero, L, 2);
    v(VYK_NAMED(nsublayers), no_msg, init_zero, 2);
}

// Stopping options per geometry, element and path, and the spectrum arrays that need no
// icross.
template <class V>
void visit_stopping_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long G = e.G, E = e.E;
    v(VYK_NAMED(stop_model), no_msg, init_value(2), G, 2, E);
    v(VYK_NAMED(stop_override), no_msg, init_zero, G);
    v(VYK_NAMED(mcoeff), msg, init_zero, G, 2, E, 8);
    v(VYK_NAMED(dl_mcoeff), msg, init_zero, E, 8);
    v(VYK_NAMED(sl_mcoeff), msg, init_zero, E, 8);
    v(VYK_NAMED(vfermi), msg, init_zero, E);
    v(VYK_NAMED(geo_stop_flag), no_msg, init_zero, G);
    v(VYK_NAMED(elem_stop_flag), no_msg, init_zero, G, 2, E);
    v(VYK_NAMED(stop_file_given), no_msg, init_zero, G, 2);
    v(VYK_NAMED(geo_stop_switch), no_msg, init_zero, G);
}

// Resonance (NRP) group.
template <class V>
void visit_nrp_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long L = e.inlays + 1, P = e.max_nonruth_points;
    v(VYK_NAMED(flux_nrp), msg, init_zero, L);
    v(VYK_NAMED(sigma_nrp_s), msg, init_zero, L);
    v(VYK_NAMED(ntot_nrp), msg, init_zero, L);
    v(VYK_NAMED(sigma_nrp_data), msg, init_zero, Dim(0, P));
    v(VYK_NAMED(sigmsigma_nrp_xnra_nrp_e), msg, init_zero, Dim(0, P));
    v(VYK_NAMED(sigma_nrp_intdata), msg, init_zero, Dim(0, P));
    v(VYK_NAMED(e0_nrp), msg, init_zero, e.G, e.nrp_npoints);
    v(VYK_NAMED(de_depth_nrp), msg, init_zero, e.n_nrp, e.nrp_npoints, 2, L);
    v(VYK_NAMED(idepth_nrp), msg, init_zero, e.n_nrp, e.nrp_npoints);
}

// Channel companions created before the icross correction.
template <class V>
void visit_channel_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long G = e.G, nch = e.nch;
    v(VYK_NAMED(sims_log_underflow_flag), msg, init_zero, nch, G);
    v(VYK_NAMED(scalese), msg, init_value(1.0), G, e.E, 2);
    v(VYK_NAMED(back), msg, init_zero, nch, G);
    v(VYK_NAMED(pup), msg, init_zero, nch);
    v(VYK_NAMED(pupgains), msg, init_zero, nch);
    v(VYK_NAMED(puplosses), msg, init_zero, nch);
}

// Cross sections on the icross grid (after the icross correction), the depth and straggling
// work, the accumulators of the error analysis and the spline work.
template <class V>
void visit_xsec_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long G = e.G, nels = e.nels, nch = e.nch, L = e.inlays + 1, E = e.E;
    const Dim ic(0, e.icross);
    v(VYK_NAMED(nonrutcs), msg, init_zero, nels, ic, G);
    v(VYK_NAMED(screenin), msg, init_zero, nels, ic, G);
    v(VYK_NAMED(screen_cross_ratio), msg, init_zero, ic);
    v(VYK_NAMED(nonrutcs_ds), msg, init_zero, nels, ic, G);
    v(VYK_NAMED(xa_sc), msg, init_zero, 50, nels, G, 2);
    v(VYK_NAMED(y_sc), msg, init_zero, 50, ic, nels, G, 2);
    v(VYK_NAMED(x_as), msg, init_zero, nels, e.max_isotopes, ic, G);
    v(VYK_NAMED(k_as), msg, init_zero, nels, L, G, 2);
    v(VYK_NAMED(s_as), msg, init_zero, nels, L, G, 3);
    v(VYK_NAMED(fi1), msg, init_zero, G, L);
    v(VYK_NAMED(fi2), msg, init_zero, G, L);
    v(VYK_NAMED(effi), msg, init_zero, Dim(0, 2 * nch + 1), G);
    v(VYK_NAMED(indexnr), msg, init_zero, ic, nels, G);
    // The Gaussian weights near zero energy write dsigmad(1..20, g) and aux_rj(1..41) whatever
    // the channel count.
    v(VYK_NAMED(dsigmad), msg, init_zero, Dim(0, std::max(2 * nch, 20L)), G);
    v(VYK_NAMED(dsigmad_gamma), msg, init_zero, Dim(0, 2 * nch), G);
    v(VYK_NAMED(aux_rj), msg, init_zero, Dim(0, std::max(4 * nch + 1, 41L)));

    const Dim sp(0, e.n_stragg_points);
    v(VYK_NAMED(depth), msg, init_zero, G, nels, 4, L);
    v(VYK_NAMED(depth_nm), msg, init_zero, G, nels, L);
    v(VYK_NAMED(x_depth), msg, init_zero, L);
    v(VYK_NAMED(y_depth), msg, init_zero, L);
    v(VYK_NAMED(tz), msg, init_zero, L);
    v(VYK_NAMED(tz_tot), msg, init_zero, L);
    v(VYK_NAMED(zeta_stragg), msg, init_zero, G, E, sp, 2);
    v(VYK_NAMED(sdelta2_stragg), msg, init_zero, G, E, sp, 2);
    v(VYK_NAMED(schu2_stragg), msg, init_zero, G, E, sp, 2);
    v(VYK_NAMED(step_zeta_stragg), msg, init_zero, G, 2);
    v(VYK_NAMED(de_depth), msg, init_zero, G, nels, 2, L);
    v(VYK_NAMED(res_nonrutcs), msg, init_zero, nels, L, G);
    v(VYK_NAMED(d_ascatt), msg, init_zero, G, nels, L);
    v(VYK_NAMED(lowe_strag), msg, init_zero, nels, L);
    v(VYK_NAMED(lowe_fluence), msg, init_zero, G, nels, L);
    v(VYK_NAMED(ein_lowe), msg, init_zero, L);
    v(VYK_NAMED(eout_lowe), msg, init_zero, nels, L);
    v(VYK_NAMED(depth_third), msg, init_zero, G, nels, L);

    const long M = e.nmols, S = e.max_submol;
    v(VYK_NAMED(erc), msg, init_zero, 500, M + 1);
    v(VYK_NAMED(erc2), msg, init_zero, 500, M + 1);
    v(VYK_NAMED(ercount), msg, init_zero, 500);
    v(VYK_NAMED(erc_stop), msg, init_zero, Dim(0, e.innstop));
    v(VYK_NAMED(erc2_stop), msg, init_zero, Dim(0, e.innstop));
    v(VYK_NAMED(erc_xnr), msg, init_zero, e.max_nonruth_points);
    v(VYK_NAMED(erc2_xnr), msg, init_zero, e.max_nonruth_points);
    v(VYK_NAMED(erc_rough), msg, init_zero, e.n_rough_params, e.max_layers);
    v(VYK_NAMED(erc2_rough), msg, init_zero, e.n_rough_params, e.max_layers);
    v(VYK_NAMED(erc_formula), msg, init_zero, 11);
    v(VYK_NAMED(erc2_formula), msg, init_zero, 11);
    v(VYK_NAMED(erc_comp), msg, init_zero, M, S, nels);
    v(VYK_NAMED(erc2_comp), msg, init_zero, M, S, nels);
    v(VYK_NAMED(erc_subcomp), msg, init_zero, M, S);
    v(VYK_NAMED(erc2_subcomp), msg, init_zero, M, S);
    v(VYK_NAMED(erc_moldens), msg, init_zero, M, S);
    v(VYK_NAMED(erc2_moldens), msg, init_zero, M, S);
    v(VYK_NAMED(mcmcdata), msg, init_zero, nch, G);
    v(VYK_NAMED(mcmcvar), msg, init_zero, nch, G);
    v(VYK_NAMED(xerc), msg, init_zero, 500);
    v(VYK_NAMED(mcm_comp), msg, init_zero, M, S, nels);
    v(VYK_NAMED(mcs_comp), msg, init_zero, M, S, nels);
    v(VYK_NAMED(mcm_subcomp), msg, init_zero, M, S);
    v(VYK_NAMED(mcs_subcomp), msg, init_zero, M, S);
    v(VYK_NAMED(mcm_moldens), msg, init_zero, M, S);
    v(VYK_NAMED(mcs_moldens), msg, init_zero, M, S);

    const Dim c0(0, nch - 1);
    v(VYK_NAMED(daxx), msg, init_zero, c0);
    v(VYK_NAMED(sdata), msg, init_zero, c0);
    v(VYK_NAMED(aspline), msg, init_zero, c0);
    v(VYK_NAMED(bspline), msg, init_zero, c0);
    v(VYK_NAMED(cspline), msg, init_zero, c0);
    v(VYK_NAMED(dspline), msg, init_zero, c0);
    v(VYK_NAMED(rough2), msg, init_zero, L, nels);
    v(VYK_NAMED(de_rough2), msg, init_zero, L);
}

// Latent-variable group of the Bayesian analysis.
template <class V>
void visit_latent_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long G = e.G, nels = e.nels, nch = e.nch, Lm = e.max_layers;
    v(VYK_NAMED(b_ijk), msg, init_zero, G, nels, Lm, nch);
    v(VYK_NAMED(b_ijk_tot), msg, init_zero, G, nels, Lm, nch);
    v(VYK_NAMED(b_ijk_loop), msg, init_zero, G, nels, Lm, nch);
    v(VYK_NAMED(y_lat), msg, init_zero, nch, G);
    v(VYK_NAMED(didj), msg, init_zero, e.nmols);
    v(VYK_NAMED(amnt_old), msg, init_zero, nels);
    v(VYK_NAMED(latent_diff), msg, init_zero, nch, G);
    v(VYK_NAMED(perturb_comp_work), no_msg, init_zero, e.nmols, Lm);
    v(VYK_NAMED(perturb_layer_work), no_msg, init_zero, e.nmols);
    v(VYK_NAMED(perturb_molcomp_work), no_msg, init_zero, nels);
    v(VYK_NAMED(perturb_molsubcomp_work), no_msg, init_zero, e.max_submol);
    v(VYK_NAMED(perturb_moldens_work), no_msg, init_zero, e.max_submol);
    v(VYK_NAMED(b_ijk_index), no_msg, init_zero, G, nels, Lm, 4);
    v(VYK_NAMED(b_ijk_index_tot), no_msg, init_zero, G, nels, Lm, 4);
    v(VYK_NAMED(b_ijk_index_loop), no_msg, init_zero, G, nels, Lm, 4);
    v(VYK_NAMED(layer_order), no_msg, init_zero, Lm);
    v(VYK_NAMED(mol_order), no_msg, init_zero, e.nmols);
    v(VYK_NAMED(b_ijk_flag), no_msg, init_zero, G, nels, Lm);
}

// Formula-layer work, the stopping files per element and the scratch vectors.
template <class V>
void visit_scratch_group(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    const long G = e.G, L = e.inlays + 1, E = e.E;
    const long a = std::max(e.nch, E);
    const long b = std::max({e.nch, 5000L, 2 * e.innstop});
    v(VYK_NAMED(nlays_formula), msg, init_zero, L);
    v(VYK_NAMED(roi_reallayer_formula), msg, init_zero, G, e.max_layers, 2);
    v(VYK_NAMED(elem_stop_files), no_msg, blank(132), G, 2, std::max(2L, E));
    v(VYK_NAMED(aux1_512), msg, init_zero, a);
    v(VYK_NAMED(aux2_512), msg, init_zero, a);
    v(VYK_NAMED(aux3_512), msg, init_zero, a);
    v(VYK_NAMED(aux4_512), msg, init_zero, a);
    v(VYK_NAMED(aux5_512), msg, init_zero, a);
    v(VYK_NAMED(aux1_1024), msg, init_zero, 2 * a);
    v(VYK_NAMED(aux2_1024), msg, init_zero, 2 * a);
    v(VYK_NAMED(aux3_1024), msg, init_zero, 2 * a);
    v(VYK_NAMED(aux4_1024), msg, init_zero, 2 * a);
    v(VYK_NAMED(aux1_nnstop), msg, init_zero, b);
    v(VYK_NAMED(aux2_nnstop), msg, init_zero, b);
}

// Every group, in the order of creation (the conditional groups included).
template <class V>
void visit_secondary_arrays(SecondaryArrays& s, V& v, const SecondaryExtents& e) {
    visit_spectra_group(s, v, e);
    visit_stopping_group(s, v, e);
    visit_nrp_group(s, v, e);
    visit_channel_group(s, v, e);
    visit_xsec_group(s, v, e);
    visit_latent_group(s, v, e);
    visit_scratch_group(s, v, e);
}

// Creates the secondary arrays of the current sample: lowers icross for samples of many
// spectra, makes the element tables again with their final extent, creates the NRP group when
// the sample has curves and the latent-variable group when read_mcmc_bi asks for it; leaves
// bi_flag false.
void allocate_sample_spectra();

// The many-spectra correction of icross (G spectra): returns the new value, and prints the
// correction line when it changes anything.
int many_spectra_icross(int icross, int G);

// Sets bi_flag from "mcmc.bi" (its first value positive) or the sample's batch integer (2 or
// more), and stores what it could read of the file in mcmc_bi_values.
void read_mcmc_bi();

// Frees every secondary array that exists.
void release_secondary_arrays();

}  // namespace vyk
