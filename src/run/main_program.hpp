// The spine of a run: start-up, options, batch, then the simulate driver or the fit run.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace vyk {

// The whole run; returns at its normal end (every error ends it through stop_run).
void main_program();

// Hooks where a graphical build would open its window; they do nothing here.
void init_screen_stub(int x, int y, int width, int height);
void startup_stub();

// Start-up before the options: floating-point mode, the half-second wait for the front end,
// the defaults, and the banner.
void start_up();
void print_banner();
// " x2 is normalised:T and standard:T", with the cut-off when it is not the standard one.
std::string x2_line();

// The batch list's companion (.spx): in the file-name part of the batch name, the character
// three places after the first "." (the third character when there is none) becomes "x".
// A companion that would be the batch list itself ends the run.
std::string companion_file_name(const std::string& batch_file);

// Number of selected samples and the mean number of their spectra (0 and 0 when none is).
void count_selected_samples();

// Date and time as the log shows them: "dd/mm/yyyy hh:mm:ss" (hours, minutes and seconds
// blank-padded to two columns).
std::string log_date_time(const platform::DateTime& t);

// The line of geometry g of the current sample under its first spectrum's name: 37 blanks,
// the spectrum name in 40 columns and its link marker.
std::string geometry_link_line(int g);

// An unselected sample: its ngeom lines pass from the scratch copy to the .spx unchanged but
// for their leading and trailing blanks.
void copy_unselected_sample();

// The batch companion streams of a run: the .spx copied to the scratch file "fortspc.01",
// which run_state.scratch_in reads, and the .spx rewritten from its start by run_state.spx_out.
void open_companion_streams();
// The end of a run over the batch: both streams closed (the scratch copy stays), the batch
// tables released and "talk.w" deleted.
void close_companion_streams();
// Deletes the front end's file talk.n or talk.w (platform::remove_named_file: not when it is a
// file the run reads other than as role), saying so on the screen when it is kept.
void remove_front_end_file(const std::string& name, const std::string& role = {});

// The sample's start in run_state.start_date_time, from the clock.
void set_start_date_time();
// The log block of the dimension counts the sample was allocated with, between empty lines.
void log_dimension_counts();

}  // namespace vyk
