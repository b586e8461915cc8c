// Weighted cubic smoothing spline (Reinsch's equations for a fixed smoothing parameter) and the
// banded solver of its pentadiagonal system. Single precision; failures come back through
// status arguments.
#pragma once

#include <span>

namespace vyk {

// Smoothing spline through (x(i), y(i)), i = 0..n, x strictly increasing, with stiffness
// s(i) > 0 per point (small s smooths strongly, a very large s interpolates). t0 and tn are the
// third derivatives on the first and the last interval. Results, indexed from 0: knot values
// a(0..n), b(0..n-1), c(0..n) (half the second derivative), d(0..n-1). ierr 0 done; -1 n < 5
// (fewer than 6 points); 1 singular system.
void smoothing_spline(int n, std::span<const float> x, std::span<const float> y,
                      std::span<const float> s, float t0, float tn, std::span<float> a,
                      std::span<float> b, std::span<float> c, std::span<float> d, int& ierr);

// In-place factorisation (no pivoting) of the n-by-n band system whose row i reads
// e(i) x(i-2) + c(i) x(i-1) + d(i) x(i) + f(i) x(i+1) + g(i) x(i+2), arrays indexed from 0 for
// row 1. status -1 n < 4; 0 a zero row or a pivot that counts as zero; 1 success.
void pentadiagonal_factor(int n, std::span<float> e, std::span<float> c, std::span<float> d,
                          std::span<float> f, std::span<float> g, int& status);
// Forward and back substitution with the factors.
void pentadiagonal_substitute(int n, std::span<const float> e, std::span<const float> c,
                              std::span<const float> d, std::span<const float> f,
                              std::span<const float> g, std::span<const float> rhs,
                              std::span<float> sol);
// Both: status -1 n < 4, else the factorisation's status; the substitution after status 1.
void pentadiagonal_solve(int n, std::span<float> e, std::span<float> c, std::span<float> d,
                         std::span<float> f, std::span<float> g, std::span<const float> rhs,
                         std::span<float> sol, int& status);

}  // namespace vyk
