// Entry point of vyk: runs the program and turns the end of a run into the exit status.
#include <csignal>

#include "platform/platform.hpp"
#include "run/exit_status.hpp"
#include "run/main_program.hpp"

int main(int argc, char** argv) {
    vyk::platform::set_command_line(argc, argv);
    // SIGCHLD ignored by the parent that started the run would have the kernel reap the outside
    // programs the run starts, and their exit status would be lost (the wait fails with ECHILD).
    std::signal(SIGCHLD, SIG_DFL);
    // A write past the file-size limit or into a closed pipe fails with its message, status 1.
    vyk::platform::ignore_write_signals();
    return vyk::run_to_exit_status(vyk::main_program);
}
