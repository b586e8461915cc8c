// Small routines of the physics: the error function in single precision, the Legendre
// polynomials of degrees 1 to 3, the exponential background estimate of a neutron
// depth-profiling spectrum, the re-compression of a spectrum and the exit angle of the IBM and
// Cornell geometries.
#pragma once

#include <span>

namespace vyk {

// x truncated toward 0 to an int, held to the range of int; NaN gives 0. For channel and grid
// positions computed from input values, where a plain conversion of a value out of range is
// undefined.
int saturating_int(float x);

// erf(x) and erfc(x) from a Chebyshev-fitted exponential form (relative error below 1.3e-7
// on -6..6, before rounding).
float erf_cheb(float x);
float erfc_cheb(float x);

float leg_p1(float x);
float leg_p2(float x);
float leg_p3(float x);

// The background A x 10^(b ch) of a neutron depth-profiling spectrum, estimated from its
// measured counts when ndpback = (A, b) is (0, 0); otherwise nothing happens. counts[ch-1] is
// channel ch = 1..n; fitted (at least n values) receives the first fitted line per channel.
// When the estimate degenerates (fewer than two falling points after the maximum, or the second
// point at the maximum itself) ndpback stays (0, 0).
void fit_log_tail(std::span<float> ndpback, std::span<const float> counts, int n,
                  std::span<float> fitted);

// Sums a spectrum held in uncompressed channels (uncompressed[j-1] is channel j) into n
// compressed channels of factor f: compressed[i-1] = sum over j = 1..f of channel (i-1) f + j.
// Uncompressed channels beyond the array count as empty.
void compress_spectrum(std::span<float> compressed, int n, std::span<const float> uncompressed, int f);

// The exit angle (degree) that the IBM (cornell false) or the Cornell geometry gives for the
// scattering angle theta and the incidence angle alpha (degree): IBM b = |theta - alpha| (taken
// back into 0..180), Cornell b = acos(cos theta cos alpha); the exit angle is 180 - b for
// b > 90 (reflection) and b itself otherwise, a transmission geometry (transmission true).
// The program derives its exit angle with it, and the exchange-format converter checks a
// file's exit angle against it.
float exit_angle_of_geometry(bool cornell, float theta, float alpha, bool& transmission);

}  // namespace vyk
