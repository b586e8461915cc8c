// Pile-up algorithms: the fast method (the self-convolution of the spectrum scaled by a Poisson
// pile-up probability, optionally smeared for partial overlap of the two pulses, with a triple
// term), the 1976 method (pulse pairs weighed by the delay window of a parabolic pulse) and the
// 2009 method (the delay window of a parametrised shaper response), and the routines around
// them: the expansion of a compressed result, the extension of the spectrum below a low-level
// discriminator and the channel of zero energy.
//
// They work on spectrum run_state.iong as the pile-up driver leaves it (possibly compressed):
// its counts data(., iong), its calibration, its pile-up settings, and leave the result in the
// secondary arrays pup, pupgains and puplosses. Their scratch spectra are the run-wide
// pileup_work, sized by reserve_pileup_work before a calculation; the algorithms allocate
// nothing but the texts of their messages and, at the first 2009 calculation of a spectrum
// larger than any before, the tables of reserve_pair_tables.
#pragma once

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "pileup/pileup_pair_timing.hpp"

namespace vyk {

// Run-wide state of the pile-up correction.
struct PileupState {
    int compression_factor = 1;        // channels summed into one by the current calculation
    bool centred_compression = false;  // a spectrum was compressed with centred channels
    // The spectra (sample, geometry) whose fast pile-up the run said to be beyond the method's
    // range: said once per spectrum, however often a pure simulation recomputes it.
    std::set<std::pair<int, int>> beyond_range_said;
    // The spectra whose pile-up times the run said.
    std::set<std::pair<int, int>> times_said;
};

extern PileupState pileup_state;

// Scratch spectra of one calculation, indexed from 0 (entry c - 1 is channel c).
struct PileupWork {
    int capacity = 0;             // nchcompr_max the arrays were sized for
    std::vector<float> energy;    // E(c), c = 1..2 capacity
    std::vector<float> estimate;  // s(c), c = 1..2 capacity
    std::vector<float> pairs;     // pair spectrum A(X) (fast method)
    std::vector<float> smear;     // copy of A for the partial-overlap smearing
    std::vector<float> gains;     // gain spectrum G(X)
    std::vector<float> triple;    // triple spectrum T(X)
    std::vector<float> dist;      // pulse-height distribution p(c)
    std::vector<float> pair_dist; // distribution of the pair pulses pg(c)
    std::vector<float> copy;      // compressed values under expansion (daxx)
    std::vector<float> saved;     // uncompressed counts kept over a compression
    // The 2009 method's tables (PairDelayTables) and its sums in double, for spectra of up to
    // pair_tables.capacity channels as computed.
    PairDelayStorage pair_tables;
    std::vector<double> pair_sums;  // losses and gains, 2 (pair_tables.capacity + 1)
};

extern PileupWork pileup_work;

// Sizes the scratch spectra for spectra of up to nch channels; allocates only when nch exceeds
// what they already hold.
void reserve_pileup_work(int nch);

// Sizes the 2009 method's tables for spectra of up to n channels as computed; allocates only
// when n exceeds what they already hold (pileup_pair_methods calls it).
void reserve_pair_tables(int n);

// Start values of the run (a new run, every test).
void reset_pileup_state();

// The driver's constants of one calculation.
struct PileupConstants {
    int n = 0;             // channels of the spectrum as computed (after compression)
    int q = 2;             // lowest channel of the 1976 and 2009 methods
    int nzero = 0;         // channels between the zero-energy channel and channel 0
    float a = 0.0f;        // time scale of the parabolic pulse, s
    float tau1 = 0.0f;     // pile-up times of the probabilities, s
    float tau2 = 0.0f;
    bool lld_flag = false; // a low-level discriminator cuts the spectrum
    int lld_channel = 0;   // its channel on the computed scale, within 1..n - 2
    int iterations = 5;    // 1 for a pure simulation
    PulsePairSettings pair;  // what the pair functions read (energy = pileup_work.energy)
};

// Channel x0 (fraction kept) at which the calibration of geometry iong gives zero energy;
// 0 for a zero gain without a quadratic root.
float zero_energy_channel();

// s(c) for c = 1..L (L = lld_channel): the least-squares line through the counts less pup of
// channels L, L + 1, L + 2, or the value at L when that line rises.
void extrapolate_low_channels(int lld_channel, float* s);

// What a method's unfold of the counts ended with: the pile-up probability and the count rate
// of its last iteration, as its own lines give them, and the count rate of the iteration
// before it (0 with a single iteration).
struct PileupUnfold {
    bool found = false;       // false: the fast method's pair spectrum sums to zero, pup holds no result
    float probability = 0.0f;
    float rate = 0.0f;        // counts per second of live time
    float rate_before = 0.0f;
    // The unfold had not settled: the count rate still moved by more than 1 % in the last of
    // several iterations.
    bool moving() const {
        return rate_before > 0.0f && std::fabs(rate - rate_before) > 0.01f * rate_before;
    }
};

// Fast method (pileup_method 0, 1 and 2).
PileupUnfold pileup_fast(const PileupConstants& k);

// 1976 method (pileup_method 3) and 2009 method (4), with pupgains and puplosses. Their last
// iteration is the one whose rate lies within 1 % of the one before (the result of that one
// stands), or the last of all.
PileupUnfold pileup_pair_methods(const PileupConstants& k);

// Expands pup, pupgains and puplosses in place from n compressed channels to n w channels,
// each compressed channel's counts spread once over its w channels.
void pileup_expand(int n, int w);

}  // namespace vyk
