// What a step that ends the run leaves for a test to check: the stop's message and its exit
// status.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/messages.hpp"

namespace vyk::testing {

// The message of the run's stop in f and its exit status; "(no stop)" and -1 when f returns.
template <class F>
std::pair<std::string, int> run_stop_of(F&& f) {
    try {
        f();
    } catch (const RunStop& s) {
        return {s.what(), s.status()};
    }
    return {"(no stop)", -1};
}

// The message of the run's stop in f; f returning without one fails the test.
template <class F>
std::string expected_stop_message(F&& f) {
    try {
        f();
    } catch (const RunStop& e) {
        return e.what();
    }
    ADD_FAILURE() << "no RunStop";
    return {};
}

}  // namespace vyk::testing
