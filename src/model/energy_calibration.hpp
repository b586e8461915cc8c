// Energy calibration of a spectrum: energy = a + b ch + c ch² with the gain b, offset a and
// quadratic term c in entries 1, 2 and 5 of the geometry's exp_par row; the conversions
// between channel and energy, and the re-expression of a calibration when the spectrum's channels
// are compressed by the factor xcmprfct.
#pragma once

namespace vyk {

// calib_to_compressed: set by the caller right before each rescale_calibration call; set means from the uncompressed channel scale to the compressed one,
// clear means back.
struct CalibrationState {
    bool calib_to_compressed = false;
};

extern CalibrationState calibration_state;

void reset_calibration_state();

// Energy (keV) of channel ch in the current geometry iong.
float chan_to_energy(int ch);

// Channel (fraction kept) of energy E in the current geometry: the root (sqrt(D) - b)/(2c) of
// the quadratic calibration, D = b² + 4c(E - a), when D > 0 and c != 0; (E - a)/b otherwise.
float energy_to_chan(float energy);

// The same with the calibration of geometry g.
float energy_to_chan_geo(float energy, int g);

// Re-expresses the calibration E = q0 + q1 ch + q2 ch² + q3 ch³ of the current geometry in
// the other channel scale (by calib_to_compressed and xcmprfct(iong)): the substitution
// ch = ch'/k, with k = 1/f towards compressed channels and k = f back, so that a compressed
// channel ends at the upper edge of the last data channel summed into it. f = 1 copies.
void rescale_calibration(float q0, float q1, float q2, float q3, float& r0, float& r1,
                         float& r2, float& r3);

}  // namespace vyk
