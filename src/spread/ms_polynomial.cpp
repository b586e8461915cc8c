/*
 * Refits the polynomial that multiplies part of element S's simulated spectrum, from the ratio of
 * measured to simulated yield in three channel windows. The measured yield is first stripped of
 * the other contributions, then divided by the simulation with the old polynomial taken out, and
 * the ratio is fitted by a least-squares quadratic, either free or pinned at the cut-off channel.
 * The spectra and old coefficients must therefore belong to the same simulation. The ratios
 * overwrite the shared scratch array aux1_512; coefficients change only if the fit can be solved.
 */
#include "spread/ms_polynomial.hpp"

#include <algorithm>
#include <cmath>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// Zero counts as positive, so the result is never 0.
double sgn(double v) { return v < 0.0 ? -1.0 : 1.0; }

// Measured yield of element S in channels lo..hi into y.
void measured_yield(int g, int lo, int hi, int S, FArray<float, 1>& y) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int sample = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom(sample);
    const int link = batch_tables.batch_link1(sample, g);
    const bool rbs = sm.kind.flag_rbs(g);
    for (int ch = lo; ch <= hi; ++ch) y(ch) = s.data(ch, g) - s.back(ch, g);
    if (rbs) {
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            if (e == S) continue;
            for (int ch = lo; ch <= hi; ++ch) y(ch) -= s.partial(e, ch, g);
        }
        // Takes off what the linked spectrum's total holds beyond this one: with totals 500 and
        // 200, 300 counts go.
        if (link != 0)
            for (int ch = lo; ch <= hi; ++ch) y(ch) -= s.totspc(ch, link) - s.totspc(ch, g);
    } else if (sm.kind.flag_ndp(g) && link == 0) {
        // The NDP background over the spectrum's region, where it meets lo..hi.
        const float b1 = sm.fitv.ndpback(1), b2 = sm.fitv.ndpback(2);
        // Runs from the start of the first region to the end of the last, so gaps between regions
        // are included.
        const int r_lo = std::max(lo, sm.kind.roi_start(g, 1));
        const int r_hi = std::min(hi, sm.kind.roi_end(g, sm.kind.n_roi(g)));
        for (int ch = r_lo; ch <= r_hi; ++ch)
            y(ch) -= b1 * std::pow(10.0f, static_cast<float>(ch) * b2);
    } else if (link != 0) {
        for (int ch = lo; ch <= hi; ++ch) y(ch) -= s.totspc(ch, link) - s.totspc(ch, g);
    }
    // Later spectra that link to g are subtracted with their whole simulated total.
    for (int k = g + 1; k <= ngeom; ++k) {
        if (batch_tables.batch_link1(sample, k) != g) continue;
        for (int ch = lo; ch <= hi; ++ch) y(ch) -= s.totspc(ch, k);
    }
}

}  // namespace

void ms_polynomial(int g) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int S = sm.pile.ms_roi_element(g);

    // At least one isotope of S must have its fsigfact flag set for this spectrum.
    bool contributes = false;
    for (int i = 1; i <= sm.elem.n_isotopes(S); ++i) contributes = contributes || sm.kin.fsigfact(S, i, g);
    if (!contributes) stop_run("MS Tov wrong, talk to Orlan");

    const int nch = sm.kind.nchannels(g);
    int lo = sm.pile.roi_mstov(1, 1, g), hi = sm.pile.roi_mstov(1, 2, g);
    for (int w = 2; w <= 3; ++w) {
        lo = std::min(lo, sm.pile.roi_mstov(w, 1, g));
        hi = std::max(hi, sm.pile.roi_mstov(w, 2, g));
    }
    lo = std::max(1, lo);
    hi = std::min(nch, hi);

    // The old coefficients serve to undo the polynomial, to give the pinned value at the cut-off
    // and to choose the cubic term.
    const double c1 = sm.pile.mspoly(S, 1, g), c2 = sm.pile.mspoly(S, 2, g);
    const double c3 = sm.pile.mspoly(S, 3, g), c4 = sm.pile.mspoly(S, 4, g);
    auto poly = [&](double x) { return c1 + c2 * x + c3 * x * x + c4 * x * x * x; };

    // The kernel multiplies the channels roi_start .. below the cut-off (clamped to the
    // spectrum) by the polynomial: exactly those are divided by it here.
    const int roi_lo = sm.kind.roi_start(g, 1);
    // std::clamp requires roi_lo <= nch. A cut-off below roi_lo gives cut = roi_lo, an empty range
    // in which nothing is undone.
    const int cut = std::clamp(sm.pile.ch_cutoff(S, g), roi_lo, nch);
    // The divisor: the element's simulated spectrum (RBS) or the total (other kinds).
    const bool rbs = sm.kind.flag_rbs(g);
    FArray<float, 1>& r = s.aux1_512;
    if (lo <= hi) {
        measured_yield(g, lo, hi, S, r);
        for (int ch = lo; ch <= hi; ++ch) {
            const float d = rbs ? s.partial(S, ch, g) : s.totspc(ch, g);
            // Avoids dividing by zero; the channel still enters the fit, with ratio 0.
            if (d == 0.0f) {
                r(ch) = 0.0f;
            } else if (ch >= roi_lo && ch < cut) {
                // With measured 150, simulated 120 and old polynomial 1.2, the bare simulation is
                // 100 and the ratio 150 * 1.2 / 120 = 1.5, the value the new polynomial should
                // take here.
                r(ch) = static_cast<float>(r(ch) * poly(ch) / d);
            } else {
                r(ch) = r(ch) / d;
            }
        }
    }

    // Channels of the windows, a channel in two windows counted twice.
    auto each_channel = [&](auto&& f) {
        for (int w = 1; w <= 3; ++w) {
            const int a = std::max(lo, sm.pile.roi_mstov(w, 1, g));
            const int b = std::min(hi, sm.pile.roi_mstov(w, 2, g));
            for (int ch = a; ch <= b; ++ch) f(static_cast<double>(ch), static_cast<double>(r(ch)));
        }
    };

    double n1 = c1, n2 = c2, n3 = c3, n4 = c4;
    if (!sm.pile.flag_val_cutoff(g)) {
        screen(" Recalculate MS polynomial without given Pcutoff");
        // The least-squares quadratic from centred sums (x - mean), then written in ch.
        double n = 0, xm = 0;
        each_channel([&](double x, double) {
            n += 1;
            xm += x;
        });
        // Every early return leaves the stored coefficients as they were.
        if (n == 0) return;
        xm /= n;
        double sx2 = 0, sx3 = 0, sx4 = 0, sr = 0, sxr = 0, sx2r = 0;
        // Centring makes the sum of x vanish, which simplifies the normal equations and keeps the
        // fourth powers small.
        each_channel([&](double ch, double v) {
            const double x = ch - xm;
            sx2 += x * x;
            sx3 += x * x * x;
            sx4 += x * x * x * x;
            sr += v;
            sxr += x * v;
            sx2r += x * x * v;
        });
        const double m2 = sx2 / n, rm = sr / n;
        const double A = -sxr / n, B = m2, C = sx3 / n;
        if (!(B > 0.0)) return;  // one distinct channel
        const double den = (C * C / B - sx4 / n) + m2 * m2;
        // The tolerance scales with the fourth moment, so it holds for any window width. Channels
        // 10 and 12 give x = -1 and 1, hence den = -1 + 1 = 0.
        if (std::fabs(den) <= 1e-9 * sx4 / n) return;  // two distinct channels
        const double q3 = ((rm * m2 - sx2r / n) - A * C / B) / den;
        const double q2 = -(C / B) * q3 - A / B;
        const double q1 = rm - m2 * q3;
        n3 = q3;
        n2 = q2 - 2.0 * q3 * xm;
        n1 = q1 - q2 * xm + q3 * xm * xm;
        // The cubic term is not fitted: it is set against the sign of n3 when the old one was
        // zero, and dropped otherwise. For n2 = 0.02 and n3 = -0.001 it is 2e-6.
        n4 = c4 == 0.0 ? -sgn(n3) * std::fabs(n2 * n3) / 10.0 : 0.0;
    } else {
        screen(" Recalculate MS polynomial for given Pcutoff");
        const double x0 = sm.pile.ch_cutoff(S, g);
        const double P0 = poly(x0);
        double su = 0, su2 = 0, su3 = 0, su4 = 0, sur = 0, su2r = 0;
        each_channel([&](double x, double v) {
            const double u = x - x0;
            su += u;
            su2 += u * u;
            su3 += u * u * u;
            su4 += u * u * u * u;
            sur += u * v;
            su2r += u * u * v;
        });
        // Zero when the windows hold no channel or only the cut-off itself.
        if (!(su2 > 0.0)) return;
        const double den = su4 - su3 * su3 / su2;
        if (std::fabs(den) <= 1e-9 * su4) return;  // one distinct distance from the cut-off
        // Fits P0 + a u + b u² with P0 held fixed, so only a and b are solved for, by eliminating
        // a first.
        const double a1 = (sur - su * P0) / su2;
        const double b = ((su2r - su2 * P0) - su3 * a1) / den;
        const double a = a1 - (su3 / su2) * b;
        // Added in powers of u after the fit, so value and slope at the cut-off stay P0 and a.
        const double dd = -sgn(b) * std::fabs(a * b) / 10.0;
        n4 = dd;
        // Expands the powers of u = x - x0 into powers of the channel number, the form poly
        // evaluates.
        n3 = b - 3.0 * x0 * dd;
        n2 = a - 2.0 * b * x0 + 3.0 * dd * x0 * x0;
        n1 = P0 - a * x0 + b * x0 * x0 - dd * x0 * x0 * x0;
    }
    sm.pile.mspoly(S, 1, g) = static_cast<float>(n1);
    sm.pile.mspoly(S, 2, g) = static_cast<float>(n2);
    sm.pile.mspoly(S, 3, g) = static_cast<float>(n3);
    sm.pile.mspoly(S, 4, g) = static_cast<float>(n4);
}

}  // namespace vyk
