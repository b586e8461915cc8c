#include "run/exit_status.hpp"

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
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

// Closes the log and ends with the status; a run that would end with status 0 but that left a
// write failure behind (a file closed without its check), or whose log close failed, ends with
// status 1 and that message instead. A run that fails leaves the files it was still writing
// anew (a batch companion open for the whole run) as they were before it.
int finish(int status) noexcept {
    if (status == 0 && !pending_write_failure().empty()) {
        report(pending_write_failure());
        status = 1;
    }
    if (status != 0) platform::abandon_all_replacements();
    try {
        close_log();
    } catch (const RunStop& stop) {
        if (status == 0) {
            report(stop.what());
            status = 1;
        }
    } catch (...) {
    }
    try {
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
