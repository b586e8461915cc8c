// A program for the put-back tests that must run under the file-system shim (a preloaded
// library applies to a program started anew, not to a forked test):
//   put_back_probe cut DIR RENAMED dropped|kept READY_FD   the cut-off set of renames of
//                                                          killed_renames.hpp, then waits
//   put_back_probe run DIR                                 a run in DIR: what it puts back, and
//                                                          why it refuses batch list set.spc
// A run writes what the screen shows, then "\nREFUSAL:" and the refusal (empty: none).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/output_file.hpp"
#include "support/killed_renames.hpp"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cut" && argc == 6)
        vyk::testing::RenamesCutOff::cut_off(argv[2], std::atoi(argv[3]), std::string(argv[4]) == "dropped",
                                             std::atoi(argv[5]));
    if (mode != "run" || argc != 3) {
        std::fprintf(stderr, "usage: put_back_probe cut DIR RENAMED dropped|kept READY_FD | run DIR\n");
        return 2;
    }
    const std::string refusal = vyk::platform::renames_refusal(argv[2], "set.spc");
    std::fflush(stdout);
    std::cout.flush();
    const std::string tail = "\nREFUSAL:" + refusal;
    return ::write(STDOUT_FILENO, tail.data(), tail.size()) == ssize_t(tail.size()) ? 0 : 1;
}
