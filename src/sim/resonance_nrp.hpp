// The yield of a narrow nuclear resonance seen by a beam whose energy is spread: the mean of a
// tabulated cross section over an energy interval, its expectation over the beam's energy
// distribution at one depth (Gaussian, or a gamma-shaped energy loss convolved with the
// Gaussian beam spread), the mean of that expectation over the energy range of one sub-layer,
// and the yield sum over the sub-layers.
//
// The table is x (energies, ascending), y (values) and C (running integrals of y from energy
// 0), points 0 .. nx, with the index column `index` (entry k: the segment where energy
// k * step falls, k = 0 .. nindex). Energies in keV. Nothing here allocates.
#pragma once

#include <span>

namespace vyk {

struct ResonanceTable {
    std::span<const float> x, y, C;  // points 0 .. nx
    int nx = 0;
    std::span<const int> index;      // 0 .. nindex
    float step = 0.0f;
    int nindex = 0;
};

// Mean of the table over the interval of the given width centred on Ec (an interval reaching
// below 0 is cut at 0; wholly at or below 0 gives 0; beyond the last point the last value).
float resonance_interval_integral(float Ec, float width, const ResonanceTable& t);

// Expected cross section where the beam's mean energy is E and its total spread (standard
// deviation) s: shape 1 a Gaussian; shape 2 a gamma-shaped loss below the surface energy Emax
// convolved with the beam's own Gaussian spread sb. Any other shape gives 0. A zero spread in
// shape 1 gives the table's value at E.
float resonance_nrp(float E, float s, int shape, float sb, float Emax, const ResonanceTable& t);

// Mean of resonance_nrp over a sub-layer whose beam energy runs from Etop to Ebottom with
// total spreads sTop and sBottom there. The sub-layer is split at the table energies inside
// it. pointer: the highest table index still to be looked at (the caller starts it at nx for
// the first sub-layer); left at the highest index at or below Ebottom. carried: the value at
// Etop when known (not negative), else computed; left holding the value at Ebottom.
float resonance_setup(int& pointer, float Etop, float Ebottom, float sTop, float sBottom,
                      float& carried, int shape, float sb, float Emax, const ResonanceTable& t);

// 0.0062415097 a b r (v(1) A(1) B(1) + ... + v(n) A(n) B(n)) + s; the sum is 0 when n < 1.
// Entry i of each array is its element i - 1.
float weighted_triple_sum(int n, std::span<const float> A, float a, std::span<const float> v,
                          std::span<const float> B, float b, float r, float s);

}  // namespace vyk
