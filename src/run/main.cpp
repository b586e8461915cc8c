// Entry point of vyk: runs the program and turns the end of a run into the exit status.
#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/platform.hpp"
#include "run/main_program.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

int main(int argc, char** argv) {
    vyk::platform::set_command_line(argc, argv);
    try {
        vyk::main_program();
    } catch (const vyk::RunStop& stop) {
        std::string_view msg = stop.what();
        if (!vyk::trim_right(msg).empty()) vyk::screen_and_log(msg);
        vyk::close_log();
        std::cout.flush();
        return stop.status();
    }
    std::cout.flush();
    return 0;
}
