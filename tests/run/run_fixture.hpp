// Fresh run-control state for one test: a scratch working folder, captured screen output, a
// scripted console, a given command line and a fixed clock (fixed_time of the test support).
// Everything is restored when the fixture ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "support/run_stop.hpp"
#include "support/scratch_folder.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk::testing {

inline int& slept_ms() {
    static int total = 0;
    return total;
}
inline void record_sleep(int ms) { slept_ms() += ms; }

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScratchFolder>(true, "vyk_run");
        set_screen_stream(&screen_);
        platform::set_console_input(&console_);
        platform::set_clock_hooks(&fixed_time, &record_sleep);
        slept_ms() = 0;
        set_command_line({});
        reset_run_settings();
        identity = Identity{};
        constants = Constants{};
        limits = Limits{};
        switches = Switches{};
        reset_random_state();
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        close_log();
        platform::set_console_input(nullptr);
        platform::set_clock_hooks(nullptr, nullptr);
        set_command_line({});
        reset_run_settings();
        reset_data_paths();
        folder_.reset();
    }

    // The process's arguments after the program name.
    void set_command_line(std::initializer_list<std::string> args) {
        std::vector<std::string> store{"vyk"};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : store) argv.push_back(s.data());
        platform::set_command_line(int(argv.size()), argv.data());
    }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    void console(const std::string& text) {
        console_.str(text);
        console_.clear();
    }
    std::string screen_text() const { return screen_.str(); }
    bool screen_has(const std::string& line) const {
        std::istringstream is(screen_.str());
        std::string l;
        while (std::getline(is, l))
            if (l == line) return true;
        return false;
    }

    std::unique_ptr<ScratchFolder> folder_;  // the working folder while the test runs
    std::ostringstream screen_;
    std::istringstream console_;
};

}  // namespace vyk::testing
