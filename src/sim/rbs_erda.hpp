// The simulated spectrum of an RBS or ERDA geometry: for every element and isotope the yield
// of each sub-layer of the beam path is placed on the channel scale of the geometry's
// calibration (by the boundary mapping or the channel walk), spread with the detector
// resolution and the energy straggling, and added to the total spectrum with background,
// detector efficiency and, when asked, Poisson noise.
#pragma once

namespace vyk {

// Detector efficiency of geometry g at the energy of channel ch (the table index kept inside
// the table).
float efficiency_at(int ch, int g);

// Outside the Bayesian stage the low-channel margin of geometry g starts again from the forced
// region start or the spectrum's own margin (the convolutions widen it).
void reset_low_margin(int g);

// Simulates the RBS or ERDA spectrum of geometry run_state.iong of the current sample into
// totspc(., iong), after the sub-layer set-up of both paths; in the final simulation of an RBS
// spectrum also the per-element spectra partial(., ., iong).
void simulate_rbs_erda();

// One isotope of one element in the current geometry, as both ways of placing the sub-layer
// yields see it.
struct RbsIsotope {
    int g = 0;        // geometry
    int e = 0;        // element
    int J = 0;        // isotope slot
    float F = 0.0f;   // yield factor cinc * sigfact * exp_par(ExpPar::yield_factor)
    bool res = false;  // cross section averaged over the beam spread (res_nonrutcs)
    bool xas = false;  // angular-spread factor of the cross section (x_as)
    bool spread = false;  // the element's pieces are convolved one by one (mode 2 or more)
    bool gamma = false;   // ... with the gamma-shaped kernel
    bool latent = false;  // the latent partial spectra b_ijk are built
    bool table = false;   // the cross section is a table of a file whose energies are noted
};

// The isotope record of element e, isotope J in geometry g with the factor F.
RbsIsotope rbs_isotope(int g, int e, int J, float F);

// sublayer_weight(k) (atoms of the isotope in sub-layer k, times the stopping angular-spread
// factor when that correction is on) and sublayer_channel(k) (detected energy from boundary
// k) for k = 2..last.
void form_sublayer_yields(const RbsIsotope& iso, int last);

// Yield of a piece of A atoms per unit area whose beam energy runs from E1 to E2, without the
// beam-spread factor res_nonrutcs; Em receives the mean energy (E1 + E2)/2. Em <= 0 gives 0.
float rbs_piece_yield(const RbsIsotope& iso, float E1, float E2, float A, float& Em);

// Hands the piece y (channel ch, mean energy Em, layer l) to the piece convolution of the
// element; depthres_row is the caller's.
void convolve_rbs_piece(const RbsIsotope& iso, int ch, float Em, float y, int l);

}  // namespace vyk
