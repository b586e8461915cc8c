// Fresh run-control state for one test: a temporary working folder, captured screen output,
// a scripted console, a given command line and a fixed clock. Everything is restored when the
// fixture ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "run/defaults.hpp"
#include "run/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk::testing {

inline platform::DateTime fixed_time() {
    platform::DateTime t;
    t.year = 2021;
    t.month = 1;
    t.day = 16;
    t.hour = 10;
    t.minute = 20;
    t.second = 30;
    t.hundredths = 40;
    return t;
}
inline int& slept_ms() {
    static int total = 0;
    return total;
}
inline void record_sleep(int ms) { slept_ms() += ms; }

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = std::filesystem::current_path();
        std::string templ = (std::filesystem::temp_directory_path() / "vyk_run_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        std::filesystem::current_path(dir_);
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
        std::filesystem::current_path(saved_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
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

    std::filesystem::path dir_;
    std::filesystem::path saved_cwd_;
    std::ostringstream screen_;
    std::istringstream console_;
};

// The message of the run's stop, and its exit status.
template <class F>
std::pair<std::string, int> run_stop_of(F&& f) {
    try {
        f();
    } catch (const RunStop& s) {
        return {s.what(), s.status()};
    }
    return {"(no stop)", -1};
}

}  // namespace vyk::testing
