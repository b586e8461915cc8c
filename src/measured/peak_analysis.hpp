// Peak and edge analysis of a measured spectrum: finds the peaks (local maxima of the counts)
// and the edges (steep rises and falls: extremes of the slope of a smoothed copy), fits each
// of them, reports their means and widths in the peak file, and leaves an adaptively smoothed
// copy of the spectrum in `sdata`: strongly smoothed where the spectrum is flat, hardly
// across narrow peaks and steep edges. The first rising edge may also fix the geometry's
// lower-level-discriminator channel.
//
// The per-channel arrays are indexed 0 to n - 1, index i holding channel i + 1 of `data`; the
// counts come in `daxx` and the smoothed spectrum goes out in `sdata` (both of the sample's
// secondary arrays). Positions found are indexes; the fitted positions in the peak file are
// channel numbers counted from 1.
#pragma once

#include "util/farray.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

constexpr int peak_analysis_max_channels = 4096;  // the callers skip longer spectra
constexpr int max_candidates = 50;                // entries of each candidate list
constexpr int max_structures = 100;               // peaks or edges handed to the fit

// Work storage and results of the analysis of the current spectrum, and the peak file that the
// drivers open (named by make_peak_name) before the first spectrum of a sample.
struct PeakAnalysis {
    FArray<float, 1> channel_x;       // (0:4095) abscissa of the spline: index i
    FArray<float, 1> smooth_weights;  // (0:4095) weight of each point in the smoothing spline
    FArray<float, 1> channel_sigma;   // (0:4095) count uncertainty of each index
    FArray<float, 1> sdata_slope;     // (0:4095) first derivative of the smoothed spectrum
    FArray<float, 1> data_slope;      // (0:4095) central difference of the counts
    // Candidates (indexes), 0 ends a list; a discarded edge is -1.
    FArray<int, 1> peak_list, valley_list, rise_list, fall_list;  // (1:50)
    FArray<float, 1> peak_pos, peak_fwhm, edge_pos, edge_fwhm;    // (1:100)
    int npeaks = 0;
    int nedges = 0;
    TextWriter peak_file;

    PeakAnalysis();
};
extern PeakAnalysis peak_analysis;

// Fresh work storage, peak file closed (tests).
void reset_peak_analysis();

// Analyses the spectrum of geometry run_state.iong held in daxx(0..n - 1), n =
// nchannels(iong): writes its "Peak" and "Edge" lines to the open peak file, leaves the
// smoothed spectrum in sdata(0..n - 1) (daxx is overwritten by the smoothing passes) and may
// set the geometry's lower-level-discriminator channel. mode 1 is the analysis every caller
// asks for. A spectrum of fewer than six or more than 4096 channels is not analysed: sdata
// is the counts and nothing is reported.
void find_peaks_edges(int mode);

// Whether index j of y is an acceptable local maximum (test_rising_structure) or minimum
// (test_falling_structure): ok = 1 accepted, 0 rejected. kind 1 tests the counts, kind 2 the
// slope of the smoothed spectrum ys; sigma is the count uncertainty, s the width scale, I the
// last index.
void test_rising_structure(const FArray<float, 1>& sigma, const FArray<float, 1>& y, int j,
                           int& ok, int kind, const FArray<float, 1>& ys, float s, int I);
void test_falling_structure(const FArray<float, 1>& sigma, const FArray<float, 1>& y, int j,
                            int& ok, int kind, const FArray<float, 1>& ys, float s, int I);

// What the simulate driver and the fit preparation do for each spectrum they analyse
// (geometry run_state.iong): a spectrum of more than 4096 channels is skipped (with the line
// "Not smoothing the data iong=..." when announce); otherwise "Smoothing the data" when
// announce and smoothing is switched on, the counts copied into daxx, the "Spectrum" line and
// an empty line in the peak file when header, the analysis, and, with smoothing switched on,
// the smoothed spectrum copied back into data.
void analyse_spectrum_peaks(bool announce, bool header);

}  // namespace vyk
