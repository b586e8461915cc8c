// The command line, the prompts and menu, "non_ruth.cor" and the run-order file vyk.ord,
// turned into the run-wide Options (and, for the fit options, the FitSettings).
#pragma once

#include <string>

namespace vyk {

// Reads the ten positional arguments (asking at the console for the blank ones), the option
// files, and for the fit options the fit settings and the fit-control file.
void read_options();

// vyk.ord into options.sample_flags: one flag per sample in batch order (the first value of
// each line); the samples after its last line are selected up to the 99th.
void read_run_order();

// The message printed for a run option given on the command line ("" for none or refused).
std::string option_message(char option_char);

// Why sample s, which the selection does not run (its flag is not 1), is left out: the flag
// vyk.ord gives it, or that vyk.ord (or its absence) lists no flag for it and samples after
// the listed ones run up to the 99th only.
std::string sample_not_selected_reason(int s);

// Whether an option character names a run mode: "0".."9" or "x".
bool option_accepted(char option_char);

}  // namespace vyk
