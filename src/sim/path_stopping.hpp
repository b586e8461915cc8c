// Energy loss along one path step through one sub-layer, from the stopping tables of the
// current spectrum run_state.iong.
//
// stopping_at_energy(E, k, p) is the material stopping of the layer that holds sub-layer k on
// path p (1 beam, 2 detected particle) at E keV: the interpolating table lookup of
// stopping/stopping_lookup.hpp (stopping_at_energy_a), in keV per 1e18 at/cm² of path
// (eV per 1e15 at/cm²), never negative, 1e-6 outside the sample.
//
// mean_stopping_step(E, k, p, len, factor) is the mean stopping over a step that starts at E
// and runs len (1e18 at/cm², the sub-layer thickness times factg1 or factg2) through sub-layer
// k: the estimated loss f = factor S(E) len chooses the rule by the grid steps d it spans,
//   f > 50 d  five points   (S0 + 4 S(E - f/4) + 2 S(E - f/2) + 4 S(E - 3f/4) + S(E - f)) / 12
//   f > 5 d   three points  (S0 + 4 S(E - f/2) + S(E - f)) / 6
//   otherwise trapezoid     (S0 + S(E - f)) / 2
// with d the step of the grid the lookup reads (cnnstop for the outgoing path of an NRA
// spectrum, xnnstop otherwise). The caller's loss is factor len times the result.
// Neither allocates, searches or writes anything.
#pragma once

#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_lookup.hpp"

namespace vyk {

inline float stopping_at_energy(float E, int k, int p) { return stopping_at_energy_a(E, k, p); }

// The same over sub-layer S, set up once for many steps through it.
inline float mean_stopping_step(const SubLayerStopping& S, float E, float len, float factor) {
    const float s0 = S.at(E);
    const float d = S.grid_step();
    const float f = factor * s0 * len;
    if (f > 50.0f * d) {
        const float s1 = S.at(E - 0.25f * f);
        const float s2 = S.at(E - 0.5f * f);
        const float s3 = S.at(E - 0.75f * f);
        const float s4 = S.at(E - f);
        return (s0 + 4.0f * s1 + 2.0f * s2 + 4.0f * s3 + s4) / 12.0f;
    }
    if (f > 5.0f * d) {
        const float s2 = S.at(E - 0.5f * f);
        const float s4 = S.at(E - f);
        return (s0 + 4.0f * s2 + s4) / 6.0f;
    }
    return 0.5f * (s0 + S.at(E - f));
}

inline float mean_stopping_step(float E, int k, int p, float len, float factor) {
    return mean_stopping_step(SubLayerStopping(k, p), E, len, factor);
}

}  // namespace vyk
