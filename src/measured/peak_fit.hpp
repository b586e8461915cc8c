// Fit of the peaks and edges of a measured spectrum: each structure is fitted with a split
// Gaussian (its own width on each side) on a straight-line baseline by a grid search over the
// six parameters, peaks on the counts and edges on the slope of the counts. The fit gives each
// structure its mean and FWHM and builds the weight map of the final smoothing passes: a base
// weight of 0.1, raised across each structure the more the narrower it is, so that narrow
// peaks and steep edges are not smoothed away.
//
// Positions are channel numbers counted from 1: the point of channel x holds the array value
// at index x - 1, and the weight of channel c is weights(c - 1). The per-channel arrays are
// indexed from 0; the structure arrays and candidate lists from 1.
#pragma once

#include <array>

#include "util/farray.hpp"

namespace vyk {

// Largest window of one fit (the analysis handles spectra of at most this many channels).
constexpr int peak_fit_max_points = 4096;

// Smoothing weight across a structure of half width h (channels): the exponential of a
// polynomial of degree 7 in h, falling from about 2444 at h = 0.5 to about 0.5 at h = 15;
// 0.25 above 15.
float structure_weight(float h);

// Fits every peak (on counts), then every edge (on slope), rewriting peak_pos and edge_pos
// with the fitted means, filling peak_fwhm and edge_fwhm, and rebuilding weights(0..I).
// peak_list and rise_list are the candidate lists the structures came from (50 entries, 0
// ends a list, -1 is a discarded rising edge): they give each edge its direction. s is the
// width scale in channels, I the last index of the spectrum. An edge whose window holds fewer
// than three points is not fitted and is dropped from the edges (nedges shrinks).
void fit_peaks_edges(int& npeaks, FArray<float, 1>& peak_pos, FArray<float, 1>& peak_fwhm,
                     int& nedges, FArray<float, 1>& edge_pos, FArray<float, 1>& edge_fwhm,
                     const FArray<float, 1>& counts, const FArray<float, 1>& slope,
                     FArray<float, 1>& weights, const FArray<int, 1>& peak_list,
                     const FArray<int, 1>& rise_list, float s, int I);

// Fits one structure in the window of channels lo..hi of y (kind +1 a maximum of y, -1 a
// minimum: y is negated). pos enters as the start position (which bounds the centre within
// 2 s) and returns the fitted mean; sigma_l and sigma_r return the fitted half widths (a side
// whose start width cannot be estimated from the window starts at 3 channels). False, with
// nothing changed, for a window of fewer than three points.
bool fit_peaks_step(const FArray<float, 1>& y, int lo, int hi, float& pos, float& sigma_l,
                    float& sigma_r, int kind, float s);

// One sweep of the grid search over the six parameters (baseline offset and slope, centre,
// left and right width, height) of the window set up by fit_peaks_step, with the step sizes
// steps (updated); returns the chi-square of the parameters it leaves.
float peak_shape(std::array<float, 6>& params, std::array<float, 6>& steps, int npoints, float s);

}  // namespace vyk
