// Regularised incomplete gamma function ratios P(a,x), Q(a,x) = 1 - P(a,x) and the inverse
// (the x with P(a,x) = p), in single precision, after the method of DiDonato and Morris
// (ACM TOMS 654): region-wise evaluation at a selectable accuracy level, and for the inverse
// a closed-form first approximation refined by Schroeder (third-order Newton) steps.
//
// The rough-layer thickness distributions use two entry points: gaminv for tail quantiles
// and incomplete_gamma_ratio for cumulative probabilities. No routine stops the program:
// failures come back through ierr, through ans = 2, or as the documented special values.
#pragma once

namespace vyk {

// Machine constants of single precision: 1 -> E = 2^-23, 2 -> XMIN = 2^-126, 3 -> XMAX;
// anything else 0.
float real_machine_constant(int i);
// l != 0: ln XMIN = -87.33655 (smaller arguments of exp underflow); l == 0: 88.72284.
float exp_argument_limit(int l);
// 1..10: base 2, 31 integer bits, 2^31-1, base 2, 24 and 53 digits with their exponent
// ranges (-125, 128; -1021, 1024); anything else 0.
int integer_machine_constant(int i);
// ln E = -15.942385.
float log_epsilon();

// P(a,x) into ans and Q(a,x) into qans, for a >= 0, x >= 0. ind selects the accuracy: 0
// (about 1.2e-7), 1 (5e-7), anything else (5e-4). ans = 2 signals an error (a < 0, x < 0,
// both 0, or an accuracy that single precision cannot give near x = a for huge a); qans is
// then not set.
void incomplete_gamma_ratio(float a, float x, float& ans, float& qans, int ind);

// x solving P(a,x) = p (q = 1 - p). x0 > 0 is an initial approximation (none when x0 <= 0).
// ierr: 0 solution without iteration; 1..20 after that many Schroeder steps; -2 a <= 0;
// -3 the a < 1 first approximation vanished; -4 p or q negative or p + q not 1;
// -6 no convergence in 20 steps; -7 a step made x <= 0; -8 accuracy uncertain (also p or q at
// or below XMIN: x = 0 or XMAX).
void gaminv(float a, float& x, float x0, float p, float q, int& ierr);

// x^a e^-x / Gamma(a) for a > 0, x >= 0; 0 when x = 0 or the result underflows.
float gamma_power_term(float a, float x);
// Gamma(a); 0 at 0, at negative integers, for |a| >= 1000 and where it overflows.
float gamma_function(float a);
// ln Gamma(a) for a > 0.
float log_gamma(float a);
// e^(x^2) erfc(x) for x >= 0.
float erfc_scaled(float x);
// w >= 0 with erf(w) = p, erfc(w) = q (0 <= p < 1, q = 1 - p); -1 when p < 0 or q <= 0, -2
// when p + q differs from 1 by more than 3E.
float inverse_erf(float p, float q);
// Inverse normal deviate: w with Phi(w) = p, given p, q = 1 - p and d = p - 1/2.
// ierr 0 computed; 1 min(p,q) <= 0 (w unchanged) or p + q not 1 within 2E (w = 1 - p - q);
// 2 inverse_erf failed (w = its negative result).
void pni(float p, float q, float d, float& w, int& ierr);

// Auxiliary functions.
float reciprocal_gamma_remainder(float a);  // 1/Gamma(1+a) - 1, -0.5 <= a <= 1.5
float log_gamma_one_plus(float a);          // ln Gamma(1+a), -0.5 <= a <= 1.5
float stirling_remainder(float a);          // ln Gamma(a) - ((a-1/2) ln a - a + ln(2 pi)/2)
float log_one_plus(float a);                // ln(1 + a)
float log_ratio_remainder(float x);         // x - 1 - ln x
float exp_minus_one(float x);               // e^x - 1 (-1 below x = -77)
float erf_function(float x);                // erf(x)
float erfc_choice(int ind, float x);        // erfc(x) (ind 0) or e^(x^2) erfc(x)
float sin_pi(float x);                      // sin(pi x)

}  // namespace vyk
