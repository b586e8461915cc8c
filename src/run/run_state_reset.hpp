// The start values of every run-wide global of the program.
#pragma once

namespace vyk {

// Releases what the run-wide globals hold (arrays, formula programs, open files) and gives
// every one of them the value a new run starts with. A new global of any folder gets its reset
// here, so that the tests and benchmarks, which call this between cases, start from a new run.
void reset_run_state();

}  // namespace vyk
