#include "spread/whole_convolution.hpp"

#include <algorithm>
#include <cmath>

#include "input/resolution_kernel.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"

namespace vyk {

namespace {

constexpr float cut_1e5 = 4.798526f;  // sqrt(2 ln 1e5) standard deviations
constexpr float fwhm_per_sigma = 2.35482f;

// Spreads the copied sources aux(lo..hi) that are positive into x with the kernel w(0..nw),
// targets tlo..thi. Channel ch is x[ch - 1], aux[ch - 1].
void spread_range(float* x, const float* aux, int lo, int hi, const float* w, int nw, int tlo,
                  int thi) {
    for (int ch = lo; ch <= hi; ++ch) {
        const float v = aux[ch - 1];
        if (!(v > 0.0f)) continue;
        const int i0 = std::max(0, tlo - ch), i1 = std::min(nw, thi - ch);
        for (int i = i0; i <= i1; ++i) x[ch + i - 1] += w[i] * v;
        const int j0 = std::max(1, ch - thi), j1 = std::min(nw, ch - tlo);
        for (int i = j0; i <= j1; ++i) x[ch - i - 1] += w[i] * v;
    }
}

}  // namespace

void convolute_spectrum(int mode) {
    const int g = run_state.iong;
    const SpectrumKinds& kind = model.kind;
    convolute_spectrum(mode, kind.roi_start(g, 1), kind.roi_end(g, std::max(kind.n_roi(g), 1)));
}

void convolute_spectrum(int mode, int first, int last) {
    if (mode != 0 && mode != 1 && mode != -1) return;
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int nch = std::min(sm.kind.nchannels(g), static_cast<int>(sa.counts.ubound(1)));
    if (nch < 1) return;
    // Channel ch of the spectrum at x[ch - 1], of the copy at aux[ch - 1].
    float* x = mode == 0 ? &sa.totspc(1, g) : &sa.counts(1);
    float* aux = &sa.aux1_512(1);
    const int roi_lo = std::max(first, 1);
    const int roi_hi = std::min(last, nch);
    if (roi_hi < roi_lo) return;
    const float gain = sm.geo.exp_par(ExpPar::calib_gain, g);
    const float fwhm0 = sm.geo.exp_par(ExpPar::fwhm, g);
    const float slope = sm.geo.exp_par(ExpPar::fwhm_slope, g);

    if (slope == 0.0f && mode != -1) {
        // One kernel for the whole spectrum, built here so that no other routine's use of the
        // shared kernel array can leave a stale one.
        resolution_kernel();
        const int nw = sm.strag.kernel_halfwidth(g);
        const float* w = &sa.dsigmad(0, g);
        int lo = roi_lo, hi = roi_hi, tlo = roi_lo, thi = roi_hi;
        if (mode == 1) {
            lo = std::max(roi_lo - nw, 1);
            hi = std::min(roi_hi + nw, nch);
            tlo = 1;
            thi = nch;
        }
        for (int ch = lo; ch <= hi; ++ch) {
            aux[ch - 1] = x[ch - 1];
            x[ch - 1] = 0.0f;
        }
        spread_range(x, aux, lo, hi, w, nw, tlo, thi);
        return;
    }

    // Energy-dependent width: a kernel per source channel.
    auto width = [&](int ch, float f) {
        return std::max(f * (slope * chan_to_energy(ch) + fwhm0) / fwhm_per_sigma / gain, 1.0f);
    };
    const float sigma_lo = width(roi_lo, mode == -1 ? 3.0f : 1.0f);
    sm.strag.sigfwhm(g) = sigma_lo;
    const float sigma_hi = width(roi_hi, 1.0f);
    sm.strag.sigfwhm(g) = sigma_hi;
    const int lo = std::max(roi_lo - (static_cast<int>(cut_1e5 * sigma_lo) + 1), 1);
    const int hi = std::min(roi_hi + static_cast<int>(cut_1e5 * sigma_hi) + 1, nch);
    const int clo = mode == -1 ? 1 : lo, chi = mode == -1 ? nch : hi;
    for (int ch = clo; ch <= chi; ++ch) {
        aux[ch - 1] = x[ch - 1];
        x[ch - 1] = 0.0f;
    }
    float* w = &sa.dsigmad(0, g);
    const int wmax = static_cast<int>(sa.dsigmad.ubound(1));
    for (int ch = lo; ch <= hi; ++ch) {
        const float v = aux[ch - 1];
        if (!(v > 0.0f)) continue;
        // In mode -1 the width falls linearly from three times at lo to once at hi (a range of
        // one channel takes the top's width).
        const float f = mode == -1 && hi > lo
                            ? 3.0f - 2.0f * static_cast<float>(ch - lo) / static_cast<float>(hi - lo)
                            : 1.0f;
        const float sigma = width(ch, f);
        sm.strag.sigfwhm(g) = sigma;
        const int nw = std::min({std::max(static_cast<int>(cut_1e5 * sigma) + 1, 5), nch - 1, wmax});
        sm.strag.kernel_halfwidth(g) = nw;
        w[0] = 1.0f;
        float total = 1.0f;
        const float two_s2 = 2.0f * sigma * sigma;
        for (int i = 1; i <= nw; ++i) {
            const float fi = static_cast<float>(i);
            w[i] = std::exp(-(fi * fi) / two_s2);
            total += 2.0f * w[i];
        }
        const float norm = constants.sqrt_2pi * sigma;
        const float s = total / norm;
        const float div = s > 1.0f ? norm * s : norm;
        for (int i = 0; i <= nw; ++i) w[i] /= div;
        spread_range(x, aux, ch, ch, w, nw, 1, nch);
    }
}

}  // namespace vyk
