#include "model/bayes_switches.hpp"

namespace vyk {

BayesSwitches bayes_switches;

void reset_bayes_switches() { bayes_switches = BayesSwitches{}; }

}  // namespace vyk
