#include "input/resolution_kernel.hpp"

#include <algorithm>
#include <cmath>

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/math_functions.hpp"

namespace vyk {

void resolution_kernel() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    FArray<float, 2>& dsigmad = secondary_arrays.dsigmad;
    FArray<float, 1>& aux_rj = secondary_arrays.aux_rj;
    const float sigma = std::max(
        sm.geo.exp_par(ExpPar::fwhm, g) / 2.35482f / sm.geo.exp_par(ExpPar::calib_gain, g), 0.001f);
    sm.strag.sigfwhm(g) = sigma;
    // At 4.798526 sigma = sqrt(2 ln 1e5) sigma the Gaussian is down to 1e-5 of its peak.
    const int h = std::min(std::max(saturating_int(4.798526f * sigma) + 1, 5),
                           sm.kind.nchannels(g) - 1);
    sm.strag.kernel_halfwidth(g) = h;
    aux_rj(0) = 1.0f;
    const float two_s2 = 2.0f * sigma * sigma;
    for (int k = 1; k <= 2 * h + 1; ++k) {
        const float x = static_cast<float>(k) / 2.0f;
        aux_rj(k) = std::exp(-(x * x) / two_s2);
    }
    const float norm = constants.sqrt_2pi * sigma;
    if (h < 0) return;
    dsigmad(0, g) = (2.0f / 3.0f + aux_rj(1) / 3.0f) / norm;
    float total = dsigmad(0, g);
    for (int j = 1; j <= h; ++j) {
        dsigmad(j, g) =
            ((aux_rj(2 * j - 1) + aux_rj(2 * j + 1)) / 6.0f + (2.0f / 3.0f) * aux_rj(2 * j)) / norm;
        total += 2.0f * dsigmad(j, g);
    }
    if (total > 1.0f)
        for (int j = 0; j <= h; ++j) dsigmad(j, g) /= total;
}

}  // namespace vyk
