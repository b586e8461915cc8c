// Subroutine mode: another program drives the simulation of one sample step by step. It links
// vyk_core, hands the ten command-line words to platform::set_command_line as main does, and
// calls init_as_subroutine once, then simulate_as_subroutine as often as it likes, setting the
// three inputs before each call, then release_as_subroutine once. The set-up, the simulation
// and the output are those of simulate mode.
//
// Every error reaches the caller as RunStop with its message (status 1); the entry points never
// end the process. While no sample log is open, log lines go to the screen only.
#pragma once

#include <array>

#include "model/run_settings.hpp"

namespace vyk {

// What the caller announces before each simulation; the mode never clears them.
struct SubroutineInputs {
    // The profile file changed: read it again.
    bool input_profile_changed = false;
    // [g] the geometry parameters exp_par(., g) of spectrum g changed: apply the geometry rules
    // again. The caller gives the three angles (theta, alpha, beta) in degrees, as the
    // geometry file does; angles it leaves as the last simulation left them (in radians) are
    // taken as unchanged.
    std::array<bool, max_geometries + 1> input_geo_changed{};
    // Charges (carga), solid angles (omega) or live-time factors (live_real) changed: the yield
    // factor exp_par(ExpPar::yield_factor, g) of every spectrum is computed again.
    bool input_charge_changed = false;
};
extern SubroutineInputs subroutine_inputs;

// Where the mode stands: set up by init_as_subroutine, released by release_as_subroutine.
struct SubroutineState {
    bool sample_set_up = false;
    // [g][0..2] theta, alpha, beta of spectrum g (radians) as the mode last left them.
    std::array<std::array<float, 3>, max_geometries + 1> angles_left{};
    // What a call may change of a spectrum, as the set-up or the last simulation left it: a
    // refused call puts it back.
    struct Kept {
        std::array<float, 12> par{}, parx{};  // [1..11] exp_par(., g) and exp_parx(., g)
        float e0_beamfoil = 0.0f;
        float sigma_ndp = 0.0f;
        bool trans_geo = false;
        std::array<float, 3> angles{};
    };
    std::array<Kept, max_geometries + 1> accepted{};
};
extern SubroutineState subroutine_state;

// Start values of both (start of a run, tests).
void reset_subroutine_mode();

// Defaults, banner, options and batch; the one selected sample set up as simulate mode sets
// it up (without its messages and without a log file). Stops with "One and only one spectrum
// can be in .ORD when simulating with VK as subroutine" unless exactly one sample is selected,
// and with a message when the run option is a fit (the mode only simulates).
void init_as_subroutine();
// The change steps the inputs ask for (profile, then each changed geometry, then the charges),
// then one simulation of the sample with its output files. The simulated spectra are left in
// totspc, the figures of merit in chig and chig0x. Stops when the sample is not set up. Every
// check of the steps runs before anything they change is used: a refused call (RunStop) leaves
// the parameters, the profile and the yield factors of the last simulation, the caller's
// refused geometry values included (they are put back), so that the next call simulates what
// the last one did. The tables built by init_as_subroutine reach at least twice the first beam
// energy with the gain and twice the detector width; a sum beyond them is refused naming the
// value that changed and the limit.
void simulate_as_subroutine();
// Releases the PIXE library's data, the sample and the batch tables.
void release_as_subroutine();

// exp_par(ExpPar::yield_factor, g) = omega(g) live_real(g) carga(current_sample, g) for every
// spectrum g, each checked before any is written.
void charge_step_sub();
// The geometry rules for spectrum g: beam energy (NDP: its cross-section energy), resolution,
// the RBS limit of the scattering angle, the exit angle by the geometry type, the yield factor,
// the angle check and conversion to radians, and set_exp_par for every parameter that changed;
// a refusal puts the spectrum's parameters of the last simulation back.
void geometry_step_sub(int g);
// The profile file read again (a file that cannot be opened ends the run with
// " File <name> did not exist"; one refused halfway leaves the profile as it was).
void profile_step_sub();
// Does nothing; nothing calls it.
void empty_stub_d();

}  // namespace vyk
