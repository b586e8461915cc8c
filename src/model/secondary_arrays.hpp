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
#include "model/model_codes.hpp"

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
    // Spectra and channel data (counts per channel of the compressed scale unless said).
    FArray<float, 2> data;         // (nch, G) measured spectrum after compression, as simulated and
                                   //   fitted
    FArray<float, 2> dataorig;     // (nchdata_max, G) measured spectrum as read from the data file
    FArray<float, 2> back;         // (nch, G) background added to the simulated spectrum
    FArray<float, 2> back_ds;      // (nch, G) back without the double scattering, for spectra whose
                                   //   double scattering is recomputed
    FArray<float, 2> totspc;       // (nch, G) total simulated spectrum of the last simulation
    FArray<float, 2> totspc_tot;   // (nch, G) weighted sum of totspc over the roughness averaging
    FArray<float, 2> totspc_loop;  // (nch, G) weighted sum of totspc over the foil-thickness loop
    FArray<float, 3> partial;      // (max(nels, 3), nch, G) simulated spectrum of element e, stored
                                   //   in the final simulation
    FArray<float, 3> partial_tot;  // (max(nels, 3), nch, G) weighted sum of partial over the
                                   //   roughness averaging
    FArray<float, 3> partial_loop; // (max(nels, 3), nch, G) weighted sum of partial over the foil-
                                   //   thickness loop
    FArray<float, 1> counts;       // (nch) spectrum of the element or isotope under construction
    FArray<float, 1> pup;          // (nch) pile-up spectrum added to totspc
    FArray<float, 1> pupgains;     // (nch) counts gained by sum pulses (pile-up methods 1976 and
                                   //   2009)
    FArray<float, 1> puplosses;    // (nch) counts lost to sum pulses
    FArray<float, 2> area_data;    // (nels, G) signal area of element e with the background
                                   //   subtracted, counts
    FArray<float, 2> area_data_raw;  // (nels, G) the same area without the background subtraction
    FArray<float, 1> values;       // (-nch:nch) yield of the source channels of a piece relative to
                                   //   its channel; values(0) the piece handed to the convolution
    FArray<float, 2> effi;         // (0:2 nch + 1, G) detector efficiency at effi_emin + i
                                   //   effi_step (NRP: entry 1 only)
    FArray<float, 2> dsigmad;      // (0:max(2 nch, 20), G) Gaussian resolution kernel, weight of
                                   //   channel offset i
    FArray<float, 2> dsigmad_gamma;  // (0:2 nch, G) gamma-shaped kernel weights, index 1 the lowest
                                     //   channel of its range
    FArray<float, 1> aux_rj;       // (0:max(4 nch + 1, 41)) the Gaussian sampled at half channels
                                   //   while a kernel is built
    FArray<float, 1> daxx;         // (0:nch - 1) counts of the spectrum under peak analysis
                                   //   (overwritten by the smoothing)
    FArray<float, 1> sdata;        // (0:nch - 1) smoothed copy of that spectrum
    FArray<float, 1> aspline;      // (0:nch - 1) spline coefficients of the smoothing: constant
                                   //   term
    FArray<float, 1> bspline;      // (0:nch - 1) linear term
    FArray<float, 1> cspline;      // (0:nch - 1) quadratic term
    FArray<float, 1> dspline;      // (0:nch - 1) cubic term
    FArray<bool, 2> sims_log_underflow_flag;  // (nch, G) SIMS point whose logarithm could not be
                                              //   taken: left out of fit and output
    FArray<bool, 2> sims_log_measured_zero;   // (nch, G) SIMS point whose measured value is 0 or
                                              //   less: the reader's part of the flag above
    FArray<bool, 2> sims_log_no_signal;       // (nch, G) SIMS point of the compared data
                                              //   (mcmcdata) without a signal: a measured value
                                              //   of 0 or less, or a fake value where the
                                              //   simulated profile is 0; left out of the merit
    FArray<bool, 1> flag_recalc_geo;  // (G) spectrum to be simulated again

    // Stopping tables and per-geometry stopping options. k particle: 1 beam ion, 2 detected.
    FArray<float, 4> nnstop;           // (E, 0:innstop, G, 2) stopping of row e at grid point i
                                       //   (E_i = i xnnstop(g); NRA k = 2: onnstop + i cnnstop),
                                       //   eV/(1e15 at/cm²)
    FArray<float, 3> nuclearstopping;  // (G, 0:innstop, 2) nuclear part of the fitted row's table,
                                       //   kept while stopping is fitted, eV/(1e15 at/cm²)
    FArray<float, 4> mcoeff;           // (G, 2, E, 8) the eight ZBL1990 coefficients of row e
                                       //   (StopModel::zbl1990, fitted coefficients)
    FArray<float, 2> dl_mcoeff;        // (E, 8) last conditional shift of each coefficient in the
                                       //   Bayesian moves
    FArray<float, 2> sl_mcoeff;        // (E, 8) step width of the Bayesian moves of each
                                       //   coefficient
    FArray<float, 1> vfermi;           // (E) Fermi velocity of the row's electrons, Bohr velocities
    FArray<float, 3> scalese;          // (G, E, 2) factor on the electronic stopping of row e (1.0
                                       //   at creation)
    FArray<int, 3> stop_model;         // (G, 2, E) stopping model of row e, a StopModel code
                                       //   (zbl2000 at creation)
    FArray<int, 1> stop_override;      // (G) StopModel code of the geometry's all-elements
                                       //   keyword; zbl2000 from the start of its keyword
                                       //   section, StopModel::none before
    FArray<bool, 1> geo_stop_flag;     // (G) not used
    FArray<bool, 1> geo_stop_switch;   // (G) Tschalar foil-straggling effect on (a stopping keyword
                                       //   with "off" clears it)
    FArray<bool, 3> elem_stop_flag;    // (G, 2, E) row e has a stopping file of its own
                                       //   (coefficients or table)
    FArray<bool, 2> stop_file_given;   // (G, 2) a stopping file was named for path k (1 incoming, 2
                                       //   outgoing)
    FArray<std::string, 3> elem_stop_files;  // (G, 2, max(2, E)) text(132): that stopping file; row
                                             //   nelstot_final + b for molecule b

    // Sub-layer work of the depth calculation. k boundary (2 is the surface, sub-layer k lies
    // between boundaries k and k + 1), p path (1 incoming, 2 outgoing), r row of a
    // depth-resolution table (row r belongs to boundary r + 1). Energies in keV, thicknesses in
    // 1e15 at/cm² along the normal.
    FArray<float, 2> ein;                  // (G, L) beam energy at boundary k; 0 past the boundary
                                           //   where the beam fell to e_cutoff
    FArray<float, 3> sublayer_elem_table;  // (G, L, nels) energy at the detector of a particle
                                           //   element e makes at boundary k, 0 not detected
    FArray<int, 2> nsublayers_elem;        // (G, nels) last boundary that contributes for element e
    FArray<int, 1> nsublayers;             // (2) last sub-layer of path p
    FArray<float, 3> sublayer_thick;       // (G, L, 2) thickness of sub-layer k on path p
    FArray<int, 2> sublayer_layer;         // (L, 2) layer that holds sub-layer k (0 for entry 1,
                                           //   the surface)
    FArray<float, 3> sublayer_comp;        // (L, 92, 2) atomic fraction of element e in sub-layer k
    FArray<float, 3> ntot_int;             // (G, L, 2) depth of the bottom of sub-layer k
    FArray<float, 2> sublayer_mol_table;   // (L, E) energy of the particle made at row r of element
                                           //   e's table on leaving sample and detector foil (>= 0
                                           //   after a foil)
    FArray<float, 1> sublayer_weight;      // (L) atoms of the current isotope in sub-layer k (times
                                           //   the stopping angular-spread factor when on)
    FArray<float, 1> sublayer_channel;     // (L) detected energy of the current isotope from
                                           //   boundary k
    FArray<float, 1> sublayer_depth;       // (L) atoms of the isotope above boundary k, in the
                                           //   channel walk
    FArray<float, 4> depth;                // (G, nels, 4, L) depth-resolution table: 1 beam energy,
                                           //   2 FWHM of the detected energy, 3 its variance
                                           //   without roughness (keV²), 4 roughness variance
                                           //   (keV²)
    FArray<float, 4> de_depth;             // (G, nels, 2, L) the beam's energy spread at row r: 1
                                           //   standard deviation (keV), 2 variance (keV²)
    FArray<float, 3> depth_nm;             // (G, nels, L) depth of row r from an outside program,
                                           //   nm
    FArray<float, 3> depth_third;          // (G, nels, L) third moment of the detected energy
                                           //   (flag_third_moment), keV³
    FArray<float, 3> d_ascatt;             // (G, nels, L) standard deviation of the scattering
                                           //   angle at row r, degrees
    FArray<float, 2> fi1;                  // (G, L) standard deviation of the beam's direction at
                                           //   row r, degrees
    FArray<float, 2> fi2;                  // (G, L) standard deviation of the outgoing particle's
                                           //   direction at row r, degrees
    FArray<float, 3> res_nonrutcs;         // (nels, L, G) cross-section factor of boundary k from
                                           //   the beam's energy spread (boundary spread)
    FArray<float, 1> x_depth;              // (L) energies of the depth-resolution table in use,
                                           //   falling with the row
    FArray<float, 1> y_depth;              // (L) beam variances of that table, keV²
    FArray<float, 1> tz;                   // (L) weighted thickness of sub-layer k
    FArray<float, 1> tz_tot;               // (L) running sum of tz
    FArray<float, 2> lowe_strag;           // (nels, L) low-energy mode: variance of the energy
                                           //   distribution of element e at boundary k, keV²
    FArray<float, 1> ein_lowe;             // (L) low-energy mode: mean beam energy of the part
                                           //   above zero at boundary k
    FArray<float, 2> eout_lowe;            // (nels, L) low-energy mode: mean detected energy of the
                                           //   particle element e makes at boundary k
    FArray<float, 3> lowe_fluence;         // (G, nels, L) low-energy mode: fraction of the
                                           //   particles made at k that stays above zero energy
    FArray<float, 2> rough2;               // (L, nels) energy variance that roughness and
                                           //   inclusions add for element e at boundary k, keV²
    FArray<float, 1> de_rough2;            // (L) the same for the beam, keV²
    FArray<int, 1> nlays_formula;          // (L) pieces that sub-layer k of an equation layer is
                                           //   split into
    FArray<int, 3> roi_reallayer_formula;  // (G, max_layers, 2) first and last sub-layer of layer l
                                           //   in the structure-equation division

    // Resonance (NRP) group: only when the sample has NRP or SIMS curves. d sub-layer, j point
    // of the copied cross-section table, h NRP spectrum, i point (beam energy) of its curve.
    FArray<float, 1> flux_nrp;             // (L) relative beam fluence that reaches sub-layer d (1
                                           //   unless flag_lowe)
    FArray<float, 1> sigma_nrp_s;          // (L) mean cross section of sub-layer d
    FArray<float, 1> ntot_nrp;             // (L) amount of the reacting element in sub-layer d,
                                           //   1e15 at/cm²
    FArray<float, 1> sigmsigma_nrp_xnra_nrp_e;  // (0:max_nonruth_points) energy x(j) of the copied
                                                //   cross-section table, keV
    FArray<float, 1> sigma_nrp_data;       // (0:max_nonruth_points) cross section y(j) at x(j)
    FArray<float, 1> sigma_nrp_intdata;    // (0:max_nonruth_points) running integral of the cross
                                           //   section from 0 to x(j)
    FArray<float, 2> e0_nrp;               // (G, nrp_npoints) beam energy of point i of the yield
                                           //   curve, keV
    FArray<float, 4> de_depth_nrp;         // (n_nrp, nrp_npoints, 2, L) reduced table of point i: 1
                                           //   beam energy (keV), 2 its standard deviation (keV)
    FArray<int, 2> idepth_nrp;             // (n_nrp, nrp_npoints) rows of that reduced table

    // Cross sections on the icross grid (point i at energy i times the grid step of g).
    FArray<float, 3> nonrutcs;             // (nels, 0:icross, G) element's tabulated cross section
                                           //   resampled onto grid point i
    FArray<float, 3> nonrutcs_ds;          // (nels, 0:icross, G) copy of nonrutcs for the double-
                                           //   scattering calculation
    FArray<float, 3> screenin;             // (nels, 0:icross, G) screening correction of the
                                           //   Rutherford cross section at grid point i
    FArray<float, 1> screen_cross_ratio;   // (0:icross) screening ratio of one isotope while
                                           //   screenin is summed
    FArray<int, 3> indexnr;                // (0:icross, nels, G) point of the element's table (xnr,
                                           //   ynr) that grid point i falls in
    FArray<float, 4> xa_sc;                // (50, nels, G, 2) scattering angles of a SigmaCalc
                                           //   table, degrees
    FArray<float, 5> y_sc;                 // (50, 0:icross, nels, G, 2) SigmaCalc cross sections
                                           //   per angle and energy
    FArray<float, 4> x_as;                 // (nels, max_isotopes, 0:icross, G) screened Rutherford
                                           //   cross section averaged over the scattering-angle
                                           //   spread, relative
    FArray<float, 4> k_as;                 // (nels, L, G, 2) kinematic factor averaged over the
                                           //   scattering-angle spread, per table row
    FArray<float, 4> s_as;                 // (nels, L, G, 3) path-length factors of the beam and
                                           //   the detected particle, averaged over the angle
                                           //   spreads
    FArray<float, 2> sith2_cm;             // (G, nels) sin(theta_cm / 2) of element e, for the
                                           //   screening

    // Straggling tables, energy point n = 0..n_stragg_points at n step_zeta_stragg(g, p).
    FArray<float, 4> zeta_stragg;          // (G, E, 0:n_stragg_points, 2) Yang charge-state
                                           //   straggling factor
    FArray<float, 4> schu2_stragg;         // (G, E, 0:n_stragg_points, 2) Chu correction factor of
                                           //   the Bohr straggling
    FArray<float, 4> sdelta2_stragg;       // (G, E, 0:n_stragg_points, 2) Yang correlation term
    FArray<float, 2> step_zeta_stragg;     // (G, 2) energy step of those tables, keV

    // Error-analysis and Markov-chain accumulators: erc sums of the values, erc2 of their
    // squares, over the states of the chain.
    FArray<double, 2> erc, erc2;           // (500, nmols + 1) molecule fraction at a depth-grid
                                           //   point
    FArray<double, 1> ercount;             // (500) states counted at a depth-grid point
    FArray<double, 1> erc_stop, erc2_stop;  // (0:innstop) stopping table of the fitted row
    FArray<double, 1> erc_xnr, erc2_xnr;   // (max_nonruth_points) fitted cross-section points
    FArray<double, 2> erc_rough, erc2_rough;      // (n_rough_params, max_layers) roughness
                                                  //   parameters
    FArray<double, 1> erc_formula, erc2_formula;  // (11) equation variables t, a0..a9
    FArray<double, 3> erc_comp, erc2_comp;        // (nmols, max_submol, nels) stoichiometry of a
                                                  //   group component
    FArray<double, 2> erc_subcomp, erc2_subcomp;  // (nmols, max_submol) group fraction
    FArray<double, 2> erc_moldens, erc2_moldens;  // (nmols, max_submol) group density
    FArray<float, 2> mcmcdata;             // (nch, G) data that the Bayesian analysis and the
                                           //   figure of merit fit (measured, or fake)
    FArray<float, 2> mcmcvar;              // (nch, G) variance of each channel of mcmcdata
    FArray<float, 1> xerc;                 // (500) depth grid of the accumulators, 1e15 at/cm²,
                                           //   increasing
    FArray<float, 3> mcm_comp, mcs_comp;   // (nmols, max_submol, nels) mean and standard deviation
                                           //   of a group component's stoichiometry
    FArray<float, 2> mcm_subcomp, mcs_subcomp;  // (nmols, max_submol) mean and standard deviation
                                                //   of a group fraction
    FArray<float, 2> mcm_moldens, mcs_moldens;  // (nmols, max_submol) mean and standard deviation
                                                //   of a group density

    // Latent-variable group of the Bayesian analysis: only when bi_flag asks for it.
    FArray<float, 4> b_ijk;                // (G, nels, max_layers, nch) partial spectrum of element
                                           //   e from layer l
    FArray<float, 4> b_ijk_tot;            // (G, nels, max_layers, nch) its weighted sum over the
                                           //   roughness averaging
    FArray<float, 4> b_ijk_loop;           // (G, nels, max_layers, nch) its weighted sum over the
                                           //   foil-thickness loop
    FArray<int, 4> b_ijk_index;            // (G, nels, max_layers, 4) channel range of b_ijk: 1
                                           //   lowest, 2 highest channel written
    FArray<int, 4> b_ijk_index_tot;        // (G, nels, max_layers, 4) the same for b_ijk_tot
    FArray<int, 4> b_ijk_index_loop;       // (G, nels, max_layers, 4) the same for b_ijk_loop
    FArray<bool, 3> b_ijk_flag;            // (G, nels, max_layers) element e of layer l enters the
                                           //   rebuilt spectrum
    FArray<float, 2> y_lat;                // (nch, G) spectrum rebuilt from the latent partial
                                           //   spectra
    FArray<float, 2> latent_diff;          // (nch, G) derivative of each channel with respect to
                                           //   the moved quantity
    FArray<float, 1> didj;                 // (nmols) trial step of the molecule fractions of a
                                           //   layer
    FArray<float, 1> amnt_old;             // (nels) saved element amounts of the layer being moved
    FArray<float, 2> perturb_comp_work;    // (nmols, max_layers) saved molecule fractions
    FArray<float, 1> perturb_layer_work;   // (nmols) saved molecule fractions of one layer
    FArray<float, 1> perturb_molcomp_work;     // (nels) saved stoichiometry of a group
    FArray<float, 1> perturb_molsubcomp_work;  // (max_submol) saved group fractions
    FArray<float, 1> perturb_moldens_work;     // (max_submol) saved group densities
    FArray<int, 1> layer_order;            // (max_layers) order in which the moves visit the layers
    FArray<int, 1> mol_order;              // (nmols) order in which the moves visit the molecules

    // Scratch vectors (the numbers in their names are not their sizes); each user says what
    // it keeps in them, nothing carries over from one user to the next.
    FArray<float, 1> aux1_512, aux2_512, aux3_512, aux4_512, aux5_512;  // (max(nch, E)) scratch
    FArray<float, 1> aux1_1024, aux2_1024, aux3_1024, aux4_1024;        // (2 max(nch, E)) scratch
    FArray<float, 1> aux1_nnstop, aux2_nnstop;  // (max(nch, 5000, 2 innstop)) energies and
                                                //   stoppings of a user stopping table as read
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
    v(VYK_NAMED(stop_model), no_msg, init_value(StopModel::zbl2000), G, 2, E);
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
    v(VYK_NAMED(sims_log_measured_zero), msg, init_zero, nch, G);
    v(VYK_NAMED(sims_log_no_signal), msg, init_zero, nch, G);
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
// more), and stores the file's four values in mcmc_bi_values (read_mcmc_bi_file, which only a
// run that can run the Bayesian analysis reads: in a simulation bi_flag follows the batch
// integer alone).
void read_mcmc_bi();

// Frees every secondary array that exists.
void release_secondary_arrays();

}  // namespace vyk
