// Spreading of single pieces of yield with the depth-dependent energy resolution.
//
// A technique kernel builds an element's spectrum piece by piece. Instead of adding a piece to
// its channel it fills the hand-off below (the piece in values(0), its channel, its mean beam
// energy, the start row of the table search) and calls one of the three routines, which look
// the resolution up in the element's depth-resolution table (depth(g, e, q, r): row r holds the
// beam energy in q = 1 and the FWHM of the detected energy in q = 2), turn it into a kernel on
// the channel scale and add the spread piece to counts (and, when the latent partial spectra of
// the Bayesian analysis are on, to b_ijk(g, e, l, ch) with its channel range b_ijk_index).
// Each call also widens the low-channel margin ch_low_margin(g) when the kernel reaches further
// below the fitted range than the margin does.
//
// The routines act on the current geometry run_state.iong; nothing is allocated.
#pragma once

namespace vyk {

// The piece that a kernel hands to the convolutions.
struct PieceHandoff {
    int yield_channel = 0;    // channel N of the piece
    float yield_energy = 0;   // mean beam energy of the piece, keV
    int depthres_row = 0;     // row where the table search starts; left at the row found
    int conv_lo_off = 0;      // source channels N - conv_lo_off .. N + conv_hi_off hold
    int conv_hi_off = 0;      //   values(-conv_lo_off .. conv_hi_off)
    int margin_from = 0;      // pieces below this channel leave the low-channel margin alone
                              //   (the fit's simulation below its first region)
};

extern PieceHandoff piece_handoff;

void reset_piece_handoff();

// Hands one piece to the routines below: y in values(0), its channel ch and mean beam energy Em,
// no neighbouring source channels.
void hand_off_piece(int ch, float Em, float y);

// Starts the table search of element e of geometry g at the table's last row (the channel walk
// once per isotope, passing the row found from piece to piece; the boundary mapping before each
// piece).
void start_table_search(int g, int e);

// Gaussian spreading of the piece (RBS and ERDA, Gaussian straggling shape) with the FWHM of
// quantity q of element e's table at yield_energy; only channels of the fitted range
// roi_start(g, 1) .. roi_end(g, n_roi(g)) receive. l: layer of the piece (latent spectra only).
void convolute_gauss(int e, int l, int q);

// Gamma-shaped spreading of the piece (RBS and ERDA, gamma straggling shape): the straggling
// part of the width (the detector FWHM taken out in quadrature when q = 2) spreads the piece
// towards lower channels with a gamma distribution of the distance below the surface edge.
void convolute_gamma(int e, int l, int q);

// Gaussian spreading of an NRA piece of beam energy `energy` at yield_channel with the FWHM of
// quantity 2 of element e's table (linear extrapolation beyond the last rows); a zero FWHM
// reuses the previous kernel.
void convolute_gauss_channels(int e, float energy, int l);

// FWHM (keV) of quantity 2 of element e's table of geometry g at beam energy E, as the piece
// convolutions take it: searched from `row` towards the first row, `row` left at the row found.
float piece_table_fwhm(int g, int e, float E, int& row);

// Channels that a Gaussian kernel of width fwhm (keV) reaches above the channel of its centre,
// with gain keV per channel: its half-width n_w as build_gauss_kernel makes it and one channel
// for the centre's place inside its channel.
int gauss_kernel_reach(float fwhm, float gain);

// Builds the Gaussian kernel of width sigma (channels) for geometry g in dsigmad(0..n_w, g):
// each weight is the Simpson integral of the normal density over its channel, from samples at
// half-channel steps; n_w = int(4.798526 sigma) + 1 (the density down to 1e-5 of its
// peak), at least 5, at most nchannels(g) - 1. The weights are divided by their sum only when
// it exceeds 1. Sets sigfwhm(g) and kernel_halfwidth(g); returns n_w.
int build_gauss_kernel(int g, float sigma);

}  // namespace vyk
