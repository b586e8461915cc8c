/*
 * Defines the one shared settings object and restores its defaults.
 */
#include "model/merit_settings.hpp"

namespace vyk {

MeritSettings merit_settings;

void reset_merit_settings() { merit_settings = MeritSettings{}; }

}  // namespace vyk
