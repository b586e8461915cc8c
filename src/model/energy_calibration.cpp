#include "model/energy_calibration.hpp"

#include <cmath>

#include "model/sample_model.hpp"
#include "model/run_settings.hpp"

namespace vyk {

CalibrationState calibration_state;

void reset_calibration_state() { calibration_state = CalibrationState{}; }

float chan_to_energy(int ch) {
    const int g = run_state.iong;
    const float x = static_cast<float>(ch);
    const float b = model.geo.exp_par(ExpPar::calib_gain, g);
    const float a = model.geo.exp_par(ExpPar::calib_offset, g);
    const float c = model.geo.exp_par(ExpPar::calib_quadratic, g);
    return (c * x + b) * x + a;
}

float energy_to_chan_geo(float energy, int g) {
    const float b = model.geo.exp_par(ExpPar::calib_gain, g);
    const float a = model.geo.exp_par(ExpPar::calib_offset, g);
    const float c = model.geo.exp_par(ExpPar::calib_quadratic, g);
    const float d = energy - a;
    const float disc = b * b - 4.0f * c * (-d);
    if (disc > 0.0f && c != 0.0f) {
        const float root = std::sqrt(disc);
        // The root with the positive square root. For a positive gain it is written as
        // 2d/(sqrt(D) + b), the same root without the cancellation of sqrt(D) - b when the
        // quadratic term is small.
        if (b >= 0.0f) return 2.0f * d / (root + b);
        return (root - b) / (2.0f * c);
    }
    return d / b;  // linear calibration, no real root or a double root
}

float energy_to_chan(float energy) { return energy_to_chan_geo(energy, run_state.iong); }

void rescale_calibration(float q0, float q1, float q2, float q3, float& r0, float& r1,
                         float& r2, float& r3) {
    const float f = model.cmpr.xcmprfct(run_state.iong);
    if (f == 1.0f) {
        r0 = q0;
        r1 = q1;
        r2 = q2;
        r3 = q3;
        return;
    }
    // The calibration gives the energy at the upper edge of a channel (the simulation puts
    // the yield between chan_to_energy(ch - 1) and chan_to_energy(ch) into channel ch), and
    // compressed channel k' sums the channels f (k' - 1) + 1 to f k': its upper edge is that of
    // channel f k'. The substitution is therefore ch = ch'/k, with k = 1/f towards compressed
    // channels and k = f back; a shift to the channels' centres would move the simulated
    // spectrum (f - 1)/2 channels against the summed data.
    const float k = calibration_state.calib_to_compressed ? 1.0f / f : f;
    r0 = q0;
    r1 = q1 / k;
    r2 = q2 / (k * k);
    r3 = q3 / (k * k * k);
}

}  // namespace vyk
