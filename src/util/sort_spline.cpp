#include "util/sort_spline.hpp"

#include <cmath>
#include <vector>

#include "platform/platform.hpp"
#include "util/farray.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

// The factorisation a type-1 spline_fit leaves for later type-2 calls.
struct SplineFactorisation {
    bool valid = false;
    int n = 0;
    std::vector<float> h;     // interval lengths h(0..n-1)
    std::vector<float> diag;  // pivots of the n-1 unknowns c(1..n-1)
    std::vector<float> off;   // multipliers
};
SplineFactorisation spline_factorisation;

// A span shorter than a routine needs is a programming error; it is caught like an index
// outside an array's bounds.
template <class T>
void require(std::span<T> s, long needed, const char* name) {
    if (static_cast<long>(s.size()) < needed)
        array_index_failure(name, 1, needed, 1, static_cast<long>(s.size()));
}

}  // namespace

float unit_roundoff() {
    static const float u = [] {
        volatile float v = 1.0f;
        volatile float one_plus = 2.0f;
        while (one_plus != 1.0f) {
            v = v / 2.0f;
            one_plus = 1.0f + v;
        }
        return static_cast<float>(v);
    }();
    return u;
}

void index_shell_sort(int n, std::span<const float> keys, std::span<int> idx) {
    if (n < 2) return;
    require(idx, n, "idx");
    int h = 1;
    while (h <= n) h = 3 * h + 1;
    h /= 3;
    for (;;) {
        for (int i = h + 1; i <= n; ++i) {
            const int v = idx[i - 1];
            const float key = keys[v - 1];
            int j = i;
            while (j > h && keys[idx[j - h - 1] - 1] > key) {
                idx[j - 1] = idx[j - h - 1];
                j -= h;
            }
            idx[j - 1] = v;
        }
        if (h == 1) break;
        h /= 3;
    }
}

void tridiagonal_factor(int n, std::span<float> diag, std::span<float> off, int& status) {
    if (n < 3) {
        status = -2;
        return;
    }
    require(diag, n, "diag");
    require(off, n, "off");
    const float tol = 8.0f * unit_roundoff();
    off[n - 1] = 0.0f;
    float prev_off = 0.0f;  // off-diagonal entry of the row above, before scaling
    for (int i = 0; i < n; ++i) {
        const float row_sum = std::fabs(prev_off) + std::fabs(diag[i]) + std::fabs(off[i]);
        if (row_sum == 0.0f) {
            status = 0;
            return;
        }
        if (i > 0) diag[i] -= off[i - 1] * prev_off;
        const float pivot = diag[i];
        if (pivot < 0.0f) {
            status = -1;
            return;
        }
        if (std::fabs(pivot) <= tol * row_sum) {
            status = 0;
            return;
        }
        prev_off = off[i];
        off[i] = off[i] / pivot;
    }
    status = 1;
}

void tridiagonal_solve(int n, std::span<const float> diag, std::span<const float> off,
                       std::span<const float> rhs, std::span<float> sol) {
    if (n < 1) return;
    require(sol, n, "sol");
    float prev = rhs[0];
    sol[0] = prev;
    for (int i = 1; i < n; ++i) {
        prev = rhs[i] - off[i - 1] * prev;
        sol[i] = prev;
    }
    for (int i = 0; i < n; ++i) sol[i] /= diag[i];
    for (int i = n - 2; i >= 0; --i) sol[i] -= off[i] * sol[i + 1];
}

void tridiagonal_factor_solve(int n, std::span<float> diag, std::span<float> off,
                              std::span<const float> rhs, std::span<float> sol, int& status) {
    tridiagonal_factor(n, diag, off, status);
    if (status == 1) tridiagonal_solve(n, diag, off, rhs, sol);
}

void spline_fit(int n, std::span<const float> x, std::span<const float> y, int type,
                std::span<float> b, std::span<float> c, std::span<float> d, int& ierr) {
    if (n < 3) {
        ierr = -1;
        return;
    }
    require(x, n + 1, "x");
    require(y, n + 1, "y");
    for (int i = 0; i < n; ++i) {
        if (!(x[i] < x[i + 1])) {
            ierr = -3;
            return;
        }
    }
    if (type != 1 && type != 2) {
        ierr = -5;
        return;
    }
    require(b, n, "b");
    require(c, n + 1, "c");
    require(d, n, "d");

    SplineFactorisation& f = spline_factorisation;
    const int m = n - 1;  // unknowns c(1..n-1)
    if (type == 1) {
        if (n < 4) {
            ierr = -1;
            return;
        }
        f.valid = false;
        f.n = n;
        f.h.assign(n, 0.0f);
        f.diag.assign(m, 0.0f);
        f.off.assign(m, 0.0f);
        for (int i = 0; i < n; ++i) f.h[i] = x[i + 1] - x[i];
        for (int i = 1; i <= m; ++i) {
            f.diag[i - 1] = 2.0f * (f.h[i - 1] + f.h[i]);
            f.off[i - 1] = f.h[i];
        }
        int status = 0;
        tridiagonal_factor(m, f.diag, f.off, status);
        if (status != 1) {
            ierr = 1;
            return;
        }
        f.valid = true;
    } else if (!f.valid || f.n != n) {
        ierr = 1;
        return;
    }

    std::vector<float> rhs(m), sol(m);
    for (int i = 1; i <= m; ++i)
        rhs[i - 1] = 3.0f * ((y[i + 1] - y[i]) / f.h[i] - (y[i] - y[i - 1]) / f.h[i - 1]);
    tridiagonal_solve(m, f.diag, f.off, rhs, sol);
    c[0] = 0.0f;
    c[n] = 0.0f;
    for (int i = 1; i <= m; ++i) c[i] = sol[i - 1];
    for (int i = 0; i < n; ++i) {
        const float h = f.h[i];
        b[i] = (y[i + 1] - y[i]) / h - h * (2.0f * c[i] + c[i + 1]) / 3.0f;
        d[i] = (c[i + 1] - c[i]) / (3.0f * h);
    }
    ierr = 0;
}

namespace {

// The first panel width of a Romberg table: the step cut to a whole number and to the span,
// signed like b - a; the whole span when that leaves nothing.
float first_panel_width(float a, float b, float step) {
    const float span_ab = b - a;
    float h = std::trunc(std::fmin(std::fabs(step), std::fabs(span_ab)));
    if (span_ab < 0.0f) h = -h;
    if (h == 0.0f) h = span_ab;
    return h;
}

// The trapezoid rule over m panels of width h from a to b: the table's first entry.
float trapezoid_sum(Integrand f, float p, float q, float a, float b, float h, long m) {
    float sum = 0.0f;
    for (long k = 1; k <= m - 1; ++k) sum += f(a + static_cast<float>(k) * h, p, q);
    return h * ((f(a, p, q) + f(b, p, q)) / 2.0f + sum);
}

// Row i of the table, written over row i-1 in place: the m panels are halved (h becomes the
// new width), their midpoints refine the trapezoid value in entry 0, and Richardson's steps
// fill entries 1 .. i-1.
void romberg_row(float* table, int i, float& h, long m, Integrand f, float p, float q, float a) {
    h = h / 2.0f;
    float s = 0.0f;
    for (long k = 1; k <= m; ++k) s += f(a + static_cast<float>(2 * k - 1) * h, p, q);
    float old = table[0];
    table[0] = table[0] / 2.0f + h * s;
    float four = 1.0f;
    for (int j = 1; j <= i - 1; ++j) {
        four *= 4.0f;
        const float next_old = j <= i - 2 ? table[j] : 0.0f;
        table[j] = (four * table[j - 1] - old) / (four - 1.0f);
        old = next_old;
    }
}

}  // namespace

void step_integrate(float a, float b, float tol, int& levels, float& step, Integrand f, float p,
                    float q, std::span<float> table, float& result, float& error, int& status) {
    if (levels < 2 || tol <= 0.0f) {
        status = 1;
        return;
    }
    if (a == b) {
        levels = 0;
        result = 0.0f;
        error = 0.0f;
        status = 0;
        step = 0.0f;
        return;
    }
    const float span_ab = b - a;
    float h = first_panel_width(a, b, step);
    step = h;
    status = 0;

    const float panels = (span_ab + h / 2.0f) / h;
    if (!(panels < 1.0e9f)) {
        // A first step this small against the interval cannot be integrated.
        status = 2;
        result = 0.0f;
        error = 0.0f;
        levels = 0;
        return;
    }
    long m = static_cast<long>(panels);
    if (table.empty()) {
        status = 2;
        return;
    }
    table[0] = trapezoid_sum(f, p, q, a, b, h, m);

    const int rows = levels;
    for (int i = 2; i <= rows; ++i) {
        if (static_cast<std::size_t>(i) > table.size()) {  // no room for another row
            status = 2;
            result = table[i - 2];
            levels = i - 1;
            return;
        }
        romberg_row(table.data(), i, h, m, f, p, q, a);
        step = h;
        error = std::fabs(table[i - 1] - table[i - 2]);
        if (error < tol) {
            result = table[i - 1];
            levels = i;
            return;
        }
        m *= 2;
        if (m > 128) {
            status = 2;
            result = table[i - 1];
            levels = i;
            return;
        }
    }
    status = 2;
    result = table[rows - 1];
}

void romberg_integrate_static(float a, float b, float tol, float step, Integrand f, float p, float q,
                              float& result) {
    static float table[500];
    if (tol <= 0.0f) return;
    if (a == b) {
        result = 0.0f;
        return;
    }
    const float span_ab = b - a;
    float h = first_panel_width(a, b, step);
    const float panels = (span_ab + h / 2.0f) / h;
    if (!(panels < 1.0e9f)) return;
    long m = static_cast<long>(panels);
    table[0] = trapezoid_sum(f, p, q, a, b, h, m);
    result = table[0];
    for (int i = 2; i <= 500; ++i) {
        // The panels double with every row; past 2^30 of them the latest estimate stands.
        if (m > (1L << 30)) return;
        romberg_row(table, i, h, m, f, p, q, a);
        result = table[i - 1];
        if (std::fabs(table[i - 1] - table[i - 2]) < tol) return;
        m *= 2;
    }
}

void trapezoid_refine(float (*f)(float), float a, float b, float& s, int k) {
    if (k <= 1) {
        s = (b - a) * (f(a) + f(b)) / 2.0f;
        return;
    }
    long it = 1L << (k - 2);
    const float del = (b - a) / static_cast<float>(it);
    float x = a + del / 2.0f;
    float sum = 0.0f;
    for (long j = 1; j <= it; ++j, x += del) sum += f(x);
    s = (s + (b - a) * sum / static_cast<float>(it)) / 2.0f;
}

void qsimp(float (*f)(float), float a, float b, float& s) {
    float st = 0.0f;
    float ost = -1.0e30f;
    float os = -1.0e30f;
    for (int j = 1; j <= 20; ++j) {
        trapezoid_refine(f, a, b, st, j);
        s = (4.0f * st - ost) / 3.0f;
        if (j > 1 && std::fabs(s - os) < 1e-6f * std::fabs(os)) return;
        if (j >= 7 && s == 0.0f && os == 0.0f) return;
        os = s;
        ost = st;
    }
    screen("too many steps in qsimp");
    platform::console_wait_enter();
}

bool power_in_range(float x, int k) {
    if (x <= 0.0f) return false;
    const float v = static_cast<float>(k) * std::log(x);
    return v > -86.643394f && v < 87.33655f;
}

void polynomial_fit(std::span<const float> x, std::span<const float> y, float tol, int maxdeg,
                    int npts, std::span<float> coef, int& deg) {
    deg = 0;
    if (npts < 1 || maxdeg < 1) return;
    require(x, npts, "x");
    require(y, npts, "y");
    require(coef, maxdeg + 1, "coef");
    std::vector<float> a, r, sol;
    for (int k = 1; k <= maxdeg; ++k) {
        for (int i = 0; i < npts; ++i)
            if (!power_in_range(x[i], 2 * k)) return;  // the last degree reached stands
        const int m = k + 1;
        a.assign(static_cast<std::size_t>(m) * m, 0.0f);
        r.assign(m, 0.0f);
        std::vector<float> psum(2 * k + 1, 0.0f);
        for (int i = 0; i < npts; ++i) {
            float pw = 1.0f;
            for (int e = 0; e <= 2 * k; ++e) {
                psum[e] += pw;
                if (e <= k) r[e] += pw * y[i];
                pw *= x[i];
            }
        }
        for (int row = 0; row < m; ++row)
            for (int col = 0; col < m; ++col) a[row * m + col] = psum[row + col];
        // Elimination without pivoting, then back substitution.
        for (int piv = 0; piv < m; ++piv) {
            for (int row = piv + 1; row < m; ++row) {
                const float fct = a[row * m + piv] / a[piv * m + piv];
                for (int col = piv; col < m; ++col) a[row * m + col] -= fct * a[piv * m + col];
                r[row] -= fct * r[piv];
            }
        }
        sol.assign(m, 0.0f);
        for (int row = m - 1; row >= 0; --row) {
            float v = r[row];
            for (int col = row + 1; col < m; ++col) v -= a[row * m + col] * sol[col];
            sol[row] = v / a[row * m + row];
        }
        for (int e = 0; e < m; ++e) coef[e] = sol[e];
        deg = k;
        float dev = 0.0f;
        for (int i = 0; i < npts; ++i) {
            float pv = 0.0f;
            for (int e = k; e >= 0; --e) pv = pv * x[i] + sol[e];
            dev += std::fabs(2.0f * (pv - y[i]) / (pv + y[i]));
        }
        dev /= static_cast<float>(npts);
        if (!(dev > tol)) return;
    }
}

void e0s1s2(float e, float& v, float m, float& e0, float& s1, float& s2) {
    if (v < 0.0f) {
        screen("variance<0 in e0s1s2");
        v = 0.0f;
        e0 = e;
        s1 = 0.0f;
        s2 = 0.0f;
        return;
    }
    if (m == 0.0f || v == 0.0f) {
        e0 = e;
        s1 = std::sqrt(v);
        s2 = s1;
        return;
    }
    // Two half-Gaussians of widths s1 = w - g/2 and s2 = w + g/2 about e0: their mean lies
    // sqrt(2/pi) g above e0 and their variance is (1 - 2/pi) g^2 + s1 s2.
    // sqrt(2 pi) and pi in single precision, the values of the model's constants.
    constexpr float sqrt_2pi = 2.5066283f, pi_single = 3.1415927f;
    const float g = (sqrt_2pi / 2.0f) * m / v;
    const float w = std::sqrt((0.25f - (1.0f - 2.0f / pi_single)) * g * g + v);
    s1 = w - g / 2.0f;
    s2 = w + g / 2.0f;
    e0 = e - m / v;
}

float gamma_density_variant(float x, float shape, float rate) {
    if (x < 0.0f) return 0.0f;
    const float xe = x < 1e-4f ? 1e-4f : x;
    return std::exp(shape * std::log(rate) + (shape - 1.0f) * std::log(xe) - rate * xe -
                    log_gamma_lanczos(shape));
}

bool greater_than_one(float x) { return x > 1.0f; }

}  // namespace vyk
