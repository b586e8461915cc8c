// The example run with a fuzzed structure file (pre-scan, structure reader, molecules).
#include "example_run.hpp"

VYK_EXAMPLE_RUN_HARNESS("demo.str")
