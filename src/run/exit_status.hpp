// The end of a run as the process sees it: every way a run can end becomes an exit status.
#pragma once

namespace vyk {

// Runs the body and turns its end into the process's exit status. A normal return gives 0.
// A run stop (stop_run, finish_run) prints its message and gives its own status. Any other
// exception (an index error of the checked build, memory that ran out, a fault of the
// standard library) prints one line naming it on the screen and in the sample's log and gives
// 1. In every case the log is closed and standard output flushed, so no run ends with a
// signal or with its log left open.
int run_to_exit_status(void (*body)());

}  // namespace vyk
