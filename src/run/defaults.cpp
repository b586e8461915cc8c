/*
 * Defines the settings objects the run shares and resets them, in two separate groups, by
 * assigning fresh ones.
 */
#include "run/defaults.hpp"

#include "run/run_settings.hpp"

namespace vyk {

Identity identity;
Constants constants;
Limits limits;
Switches switches;

Options options;
FitSettings fit_settings;
RunState run_state;

// Does not touch limits, so counts that read_optional_rows stored there outlast this reset.
void reset_run_settings() {
    options = Options{};
    fit_settings = FitSettings{};
    run_state = RunState{};
}

void set_defaults() {
    identity = Identity{};
    constants = Constants{};
    limits = Limits{};
    switches = Switches{};
}

}  // namespace vyk
