/*
 * Turns a geometry's FWHM into one-sided channel weights, and warns when summed data channels are
 * coarse against that FWHM. The weights are built in two passes: the Gaussian is tabulated at half
 * channels in the shared scratch array aux_rj, then combined three points at a time into dsigmad.
 */
#include "input/resolution_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/math_functions.hpp"
#include "util/messages.hpp"

namespace vyk {

void resolution_kernel() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    FArray<float, 2>& dsigmad = secondary_arrays.dsigmad;
    FArray<float, 1>& aux_rj = secondary_arrays.aux_rj;
    // Sigma is in channels: a FWHM of 15 keV at 3 keV per channel gives 15 / 2.35482 / 3 = 2.12,
    // and h below becomes int(10.19) + 1 = 11. The floor of 0.001 keeps the later divisions by
    // sigma finite.
    const float sigma = std::max(
        sm.geo.exp_par(ExpPar::fwhm, g) / 2.35482f / sm.geo.exp_par(ExpPar::calib_gain, g), 0.001f);
    sm.strag.sigfwhm(g) = sigma;
    // At 4.798526 sigma = sqrt(2 ln 1e5) sigma the Gaussian is down to 1e-5 of its peak.
    const int h = std::min(std::max(saturating_int(4.798526f * sigma) + 1, 5),
                           sm.kind.nchannels(g) - 1);
    sm.strag.kernel_halfwidth(g) = h;
    aux_rj(0) = 1.0f;
    const float two_s2 = 2.0f * sigma * sigma;
    // Index k stands for k/2 channels; the table runs to 2h + 1 because the outermost weight needs
    // its channel's far edge.
    for (int k = 1; k <= 2 * h + 1; ++k) {
        const float x = static_cast<float>(k) / 2.0f;
        aux_rj(k) = std::exp(-(x * x) / two_s2);
    }
    const float norm = constants.sqrt_2pi * sigma;
    // With no channels h is -1, and there is no weight to build.
    if (h < 0) return;
    dsigmad(0, g) = (2.0f / 3.0f + aux_rj(1) / 3.0f) / norm;
    float total = dsigmad(0, g);
    for (int j = 1; j <= h; ++j) {
        dsigmad(j, g) =
            ((aux_rj(2 * j - 1) + aux_rj(2 * j + 1)) / 6.0f + (2.0f / 3.0f) * aux_rj(2 * j)) / norm;
        total += 2.0f * dsigmad(j, g);
    }
    // Simpson's rule overshoots for a narrow Gaussian: at sigma = 0.001 the centre weight alone is
    // about 266, and this division brings it back to 1.
    if (total > 1.0f)
        for (int j = 0; j <= h; ++j) dsigmad(j, g) /= total;
}

void note_compressed_channels() {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    const float factor = sm.cmpr.xcmprfct(g);
    if (!(factor > 1.0f)) return;
    // Channel k spans E(k - 1/2) .. E(k + 1/2): c1 + 2 c2 k wide, widest at one end.
    const float c1 = sm.geo.exp_par(ExpPar::calib_gain, g);
    const float c2 = sm.geo.exp_par(ExpPar::calib_quadratic, g);
    const int n = sm.kind.nchannels(g);
    // The width is linear in k, so its largest magnitude lies at channel 1 or channel n.
    const float width = std::max(std::fabs(c1 + 2.0f * c2), std::fabs(c1 + 2.0f * c2 * static_cast<float>(n)));
    const float fwhm = sm.geo.exp_par(ExpPar::fwhm, g);
    if (!(width > 0.5f * fwhm)) return;
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  ": its compressed channels (%d data channels in each) are up to %.4g keV wide, more than"
                  " half its FWHM of %.4g keV; the simulation sums the channels before the resolution"
                  " convolution, so its peaks come out wider than that FWHM",
                  static_cast<int>(factor + 0.5f), static_cast<double>(width), static_cast<double>(fwhm));
    screen_and_log(" Spectrum " + std::to_string(g) + " (geometry file " +
                   geometry_file_of(run_state.current_sample, g) + ")" + buf);
}

}  // namespace vyk
