// The example run with a fuzzed depth-profile file.
#include "example_run.hpp"

VYK_EXAMPLE_RUN_HARNESS("vyk.prf")
