#include "run/exit_status.hpp"

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

// Writes the line to the screen and the log; a failure while writing it (the screen stream
// gone, no memory left for the text) must not escape the top of the program.
void report(std::string_view line) noexcept {
    try {
        screen_and_log(line);
    } catch (...) {
    }
}

int finish(int status) noexcept {
    try {
        close_log();
        std::cout.flush();
    } catch (...) {
    }
    return status;
}

}  // namespace

int run_to_exit_status(void (*body)()) {
    try {
        body();
    } catch (const RunStop& stop) {
        const std::string_view msg = stop.what();
        if (!trim_right(msg).empty()) report(msg);
        return finish(stop.status());
    } catch (const std::bad_alloc&) {
        report(" Run ended: out of memory");
        return finish(1);
    } catch (const std::exception& e) {
        report(std::string(" Run ended by an internal error: ") + e.what());
        return finish(1);
    } catch (...) {
        report(" Run ended by an internal error of unknown kind");
        return finish(1);
    }
    return finish(0);
}

}  // namespace vyk
