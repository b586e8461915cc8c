// The example run with a fuzzed geometry file (pre-scans, head, keyword section, set-up).
#include "example_run.hpp"

VYK_EXAMPLE_RUN_HARNESS("demo.geo")
