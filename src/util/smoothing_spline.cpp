#include "util/smoothing_spline.hpp"

#include <cmath>
#include <vector>

#include "util/farray.hpp"
#include "util/sort_spline.hpp"

namespace vyk {

namespace {

// Work storage of the smoothing spline, grown to the largest spectrum smoothed so far.
struct SmoothingSplineWork {
    std::vector<float> h, rh, w;           // interval lengths, their reciprocals, 6/s
    std::vector<float> e, c, d, f, g;      // the five bands of rows 1..n-1
    std::vector<float> rhs, sol, q;
};
SmoothingSplineWork smoothing_work;

template <class T>
void require(std::span<T> s, long needed, const char* name) {
    if (static_cast<long>(s.size()) < needed)
        array_index_failure(name, 1, needed, 1, static_cast<long>(s.size()));
}

}  // namespace

void pentadiagonal_factor(int n, std::span<float> e, std::span<float> c, std::span<float> d,
                          std::span<float> f, std::span<float> g, int& status) {
    if (n < 4) {
        status = -1;
        return;
    }
    require(e, n, "e");
    require(c, n, "c");
    require(d, n, "d");
    require(f, n, "f");
    require(g, n, "g");
    const float tol = 8.0f * unit_roundoff();
    e[0] = e[1] = 0.0f;
    c[0] = 0.0f;
    f[n - 1] = 0.0f;
    g[n - 2] = g[n - 1] = 0.0f;

    // Row 1.
    float row_sum = std::fabs(d[0]) + std::fabs(f[0]) + std::fabs(g[0]);
    if (row_sum == 0.0f || std::fabs(d[0]) <= tol * row_sum) {
        status = 0;
        return;
    }
    f[0] /= d[0];
    g[0] /= d[0];
    // Row 2.
    row_sum = std::fabs(c[1]) + std::fabs(d[1]) + std::fabs(f[1]) + std::fabs(g[1]);
    if (row_sum == 0.0f) {
        status = 0;
        return;
    }
    d[1] -= c[1] * f[0];
    if (std::fabs(d[1]) <= tol * row_sum) {
        status = 0;
        return;
    }
    g[1] /= d[1];
    f[1] = (f[1] - c[1] * g[0]) / d[1];
    // Rows 3 to n.
    for (int i = 2; i < n; ++i) {
        row_sum = std::fabs(e[i]) + std::fabs(c[i]) + std::fabs(d[i]) + std::fabs(f[i]) +
                  std::fabs(g[i]);
        if (row_sum == 0.0f) {
            status = 0;
            return;
        }
        c[i] -= e[i] * f[i - 2];
        d[i] -= e[i] * g[i - 2] + c[i] * f[i - 1];
        if (std::fabs(d[i]) <= tol * row_sum) {
            status = 0;
            return;
        }
        if (i < n - 1) f[i] = (f[i] - c[i] * g[i - 1]) / d[i];
        if (i < n - 2) g[i] /= d[i];
    }
    status = 1;
}

void pentadiagonal_substitute(int n, std::span<const float> e, std::span<const float> c,
                              std::span<const float> d, std::span<const float> f,
                              std::span<const float> g, std::span<const float> rhs,
                              std::span<float> sol) {
    if (n < 2) return;
    require(sol, n, "sol");
    sol[0] = rhs[0] / d[0];
    sol[1] = (rhs[1] - c[1] * sol[0]) / d[1];
    for (int i = 2; i < n; ++i) sol[i] = (rhs[i] - c[i] * sol[i - 1] - e[i] * sol[i - 2]) / d[i];
    sol[n - 2] = sol[n - 2] - f[n - 2] * sol[n - 1];
    for (int i = n - 3; i >= 0; --i) sol[i] = sol[i] - f[i] * sol[i + 1] - g[i] * sol[i + 2];
}

void pentadiagonal_solve(int n, std::span<float> e, std::span<float> c, std::span<float> d,
                         std::span<float> f, std::span<float> g, std::span<const float> rhs,
                         std::span<float> sol, int& status) {
    if (n < 4) {
        status = -1;
        return;
    }
    pentadiagonal_factor(n, e, c, d, f, g, status);
    if (status == 1) pentadiagonal_substitute(n, e, c, d, f, g, rhs, sol);
}

void smoothing_spline(int n, std::span<const float> x, std::span<const float> y,
                      std::span<const float> s, float t0, float tn, std::span<float> a,
                      std::span<float> b, std::span<float> c, std::span<float> d, int& ierr) {
    if (n - 1 < 4) {
        ierr = -1;
        return;
    }
    require(x, n + 1, "x");
    require(y, n + 1, "y");
    require(s, n + 1, "s");
    require(a, n + 1, "a");
    require(b, n, "b");
    require(c, n + 1, "c");
    require(d, n, "d");

    SmoothingSplineWork& wk = smoothing_work;
    const int m = n - 1;  // unknowns c(1..n-1)
    wk.h.assign(n, 0.0f);
    wk.rh.assign(n, 0.0f);
    wk.w.assign(n + 1, 0.0f);
    for (int i = 0; i < n; ++i) {
        wk.h[i] = x[i + 1] - x[i];
        wk.rh[i] = 1.0f / wk.h[i];
    }
    for (int i = 0; i <= n; ++i) wk.w[i] = 6.0f / s[i];
    for (std::vector<float>* band : {&wk.e, &wk.c, &wk.d, &wk.f, &wk.g}) band->assign(m, 0.0f);
    wk.rhs.assign(m, 0.0f);
    wk.sol.assign(m, 0.0f);

    const std::vector<float>& h = wk.h;
    const std::vector<float>& rh = wk.rh;
    const std::vector<float>& w = wk.w;
    const float c0_shift = -(t0 / 2.0f) * h[0];     // c(0) = c(1) + c0_shift
    const float cn_shift = (tn / 2.0f) * h[n - 1];  // c(n) = c(n-1) + cn_shift

    for (int i = 1; i <= m; ++i) {
        float konst = 0.0f;
        // Coefficient of c(k) in row i; c(0) and c(n) are replaced by their end conditions.
        auto add = [&](int k, float coef) {
            if (k == 0) {
                konst += coef * c0_shift;
                k = 1;
            } else if (k == n) {
                konst += coef * cn_shift;
                k = n - 1;
            }
            switch (k - i) {
            case -2: wk.e[i - 1] += coef; break;
            case -1: wk.c[i - 1] += coef; break;
            case 0: wk.d[i - 1] += coef; break;
            case 1: wk.f[i - 1] += coef; break;
            default: wk.g[i - 1] += coef; break;
            }
        };
        // coef times the jump term q(k).
        auto add_q = [&](int k, float coef) {
            if (k == 0) {
                add(1, coef * rh[0]);
                add(0, -coef * rh[0]);
            } else if (k == n) {
                add(n - 1, coef * rh[n - 1]);
                add(n, -coef * rh[n - 1]);
            } else {
                add(k - 1, coef * rh[k - 1]);
                add(k, -coef * (rh[k - 1] + rh[k]));
                add(k + 1, coef * rh[k]);
            }
        };
        add(i - 1, h[i - 1]);
        add(i, 2.0f * (h[i - 1] + h[i]));
        add(i + 1, h[i]);
        add_q(i - 1, w[i - 1] * rh[i - 1]);
        add_q(i, -w[i] * (rh[i - 1] + rh[i]));
        add_q(i + 1, w[i + 1] * rh[i]);
        wk.rhs[i - 1] = 3.0f * ((y[i + 1] - y[i]) * rh[i] - (y[i] - y[i - 1]) * rh[i - 1]) - konst;
    }

    int status = 0;
    pentadiagonal_factor(m, wk.e, wk.c, wk.d, wk.f, wk.g, status);
    if (status != 1) {
        ierr = 1;
        return;
    }
    pentadiagonal_substitute(m, wk.e, wk.c, wk.d, wk.f, wk.g, wk.rhs, wk.sol);

    for (int i = 1; i <= m; ++i) c[i] = wk.sol[i - 1];
    c[0] = c[1] + c0_shift;
    c[n] = c[n - 1] + cn_shift;
    wk.q.assign(n + 1, 0.0f);
    wk.q[0] = (c[1] - c[0]) * rh[0];
    wk.q[n] = (c[n - 1] - c[n]) * rh[n - 1];
    for (int k = 1; k < n; ++k) wk.q[k] = (c[k + 1] - c[k]) * rh[k] - (c[k] - c[k - 1]) * rh[k - 1];
    for (int k = 0; k <= n; ++k) a[k] = y[k] - (w[k] / 3.0f) * wk.q[k];
    for (int i = 0; i < n; ++i) {
        b[i] = (a[i + 1] - a[i]) * rh[i] - h[i] * (2.0f * c[i] + c[i + 1]) / 3.0f;
        d[i] = (c[i + 1] - c[i]) * rh[i] / 3.0f;
    }
    ierr = 0;
}

}  // namespace vyk
