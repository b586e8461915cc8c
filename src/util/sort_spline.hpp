// Indexed sorting, the interpolating cubic spline, Romberg integration and the small numerical
// routines of the same family. All reals are single precision; failures come back through
// status arguments and never stop the program.
#pragma once

#include <span>

namespace vyk {

// Sorts the 1-based positions idx[0 .. n-1] so that keys(idx(1)) <= ... <= keys(idx(n)), with
// keys(i) = keys[i-1]; the keys are not moved. Shell's method with increments 1, 4, 13, 40...
void index_shell_sort(int n, std::span<const float> keys, std::span<int> idx);

// Cubic spline through (x(i), y(i)), i = 0..n, with zero second derivative at both ends.
// Arrays are indexed from 0: b and d need n values, c n + 1. On interval i the spline is
// y(i) + b(i) t + c(i) t^2 + d(i) t^3, t = s - x(i). type 1 builds and factors the system,
// type 2 reuses the factorisation of the latest type-1 call for new ordinates (same x and n).
// ierr: 0 done; -1 n < 3 (type 1: n < 4); -3 abscissae not strictly increasing; -5 type not
// 1 or 2; 1 singular system, or type 2 without a matching factorisation.
void spline_fit(int n, std::span<const float> x, std::span<const float> y, int type,
                std::span<float> b, std::span<float> c, std::span<float> d, int& ierr);

// An integrand: f(x, p, q), with p and q passed through untouched.
using Integrand = float (*)(float x, float p, float q);

// Romberg integration of f from a to b to the absolute tolerance tol. levels: on input the
// largest number of rows (table has room for them), on output the rows used; step: on input
// the largest first step (cut to a whole number), on output the last step. status 0 converged,
// 1 levels < 2 or tol <= 0 (nothing else touched), 2 not converged within the rows or with more
// than 128 panels (result then the latest estimate).
void step_integrate(float a, float b, float tol, int& levels, float& step, Integrand f, float p,
                    float q, std::span<float> table, float& result, float& error, int& status);

// ---- Further routines of the family ----------------------------------------------------------

// Simpson's rule from successive trapezoid refinements (relative tolerance 1e-6, at most 20
// estimates; then the message "too many steps in qsimp" and a wait for Enter).
void qsimp(float (*f)(float), float a, float b, float& s);
// One refinement of a trapezoid estimate s of the integral (k = 1: the two end points).
void trapezoid_refine(float (*f)(float), float a, float b, float& s, int k);
// Least-squares polynomial through npts points, raising the degree from 1 while the mean
// relative deviation exceeds tol and the degree is below maxdeg. coef[0..deg], constant first.
void polynomial_fit(std::span<const float> x, std::span<const float> y, float tol, int maxdeg,
                    int npts, std::span<float> coef, int& deg);
// k ln x strictly between -86.643394 and 87.33655 (false for x <= 0).
bool power_in_range(float x, int k);
// Centre e0 and two widths s1, s2 from a mean e, a variance v and a third quantity m.
void e0s1s2(float e, float& v, float m, float& e0, float& s1, float& s2);
// step_integrate's algorithm with its own table of up to 500 rows, no panel limit, no status.
void romberg_integrate_static(float a, float b, float tol, float step, Integrand f, float p, float q,
                              float& result);
// Gamma density rate^shape x^(shape-1) e^(-rate x) / Gamma(shape), held at its value at 1e-4
// for 0 <= x < 1e-4, 0 for x < 0.
float gamma_density_variant(float x, float shape, float rate);
// Symmetric tridiagonal matrix (diagonal diag[0..n-1], off-diagonal off[0..n-1], off(n) set to
// 0): factorisation without pivoting. status -2 n < 3, -1 a negative pivot, 0 a zero row or a
// pivot that counts as zero, 1 success.
void tridiagonal_factor(int n, std::span<float> diag, std::span<float> off, int& status);
// Forward and back substitution with the factors.
void tridiagonal_solve(int n, std::span<const float> diag, std::span<const float> off,
                       std::span<const float> rhs, std::span<float> sol);
// Both, the substitution only after status 1.
void tridiagonal_factor_solve(int n, std::span<float> diag, std::span<float> off,
                              std::span<const float> rhs, std::span<float> sol, int& status);
bool greater_than_one(float x);

// Unit roundoff of single precision (2^-24), found by halving 1 until 1 + u equals 1.
float unit_roundoff();

}  // namespace vyk
