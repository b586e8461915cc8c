// A whole run of the example sample inside the fuzzing process, with one of its input files
// replaced by the fuzzer's bytes: the batch list, the pre-scans, the readers, the set-up and the
// simulation run as a user's run does. A run stop (status 1 and its message) is an answer; any
// other exception, a signal or a changed input file is a finding.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/platform.hpp"
#include "model/batch_tables.hpp"
#include "run/batch_file.hpp"
#include "run/main_program.hpp"
#include "run/options.hpp"
#include "run/simulate_mode.hpp"
#include "run/simulate_sample_full.hpp"
#include "support/run_state_reset.hpp"
#include "support/scratch_folder.hpp"
#include "util/messages.hpp"

namespace vyk::fuzz {

namespace fs = std::filesystem;

inline const char* const example_files[] = {"demo.spc", "demo.geo", "demo.str", "demo.dat",
                                            "vyk.prf"};

inline std::map<std::string, std::string>& example_bytes() {
    static std::map<std::string, std::string> files;
    return files;
}

inline std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void no_sleep(int) {}

// Reads the example files once and makes a private folder the working folder.
inline void start_example_runs() {
    for (const char* f : example_files)
        example_bytes()[f] = file_bytes(fs::path(VYK_EXAMPLES) / f);
    std::string templ = (fs::temp_directory_path() / "vyk_fuzz_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    fs::current_path(templ);
    static std::string folder;
    folder = templ;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    platform::set_exe_folder_override(VYK_BIN "/");
    platform::set_clock_hooks(&testing::fixed_time, &no_sleep);
}

// One run with `replaced` holding the given bytes: the set-up of the sample and, with
// `simulate`, its simulation.
inline void example_run(const std::string& replaced, const uint8_t* data, size_t size,
                        bool simulate) {
    // Nothing of an earlier run stays in the folder.
    for (const auto& e : fs::directory_iterator(fs::current_path())) fs::remove_all(e.path());
    std::map<std::string, std::string> inputs = example_bytes();
    inputs[replaced].assign(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, bytes] : inputs) std::ofstream(name, std::ios::binary) << bytes;

    testing::reset_run_wide_state();
    identity = Identity{};
    std::istringstream console;
    platform::set_console_input(&console);
    std::ostringstream screen;
    set_screen_stream(&screen);
    std::vector<std::string> args{"vyk", "demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    platform::set_command_line(int(argv.size()), argv.data());
    try {
        // The simulate run of main_program for its one sample, without the output files.
        start_up();
        read_options();
        prescan_batch();
        options.spx_file = companion_file_name(options.batch_file);
        read_batch();
        count_selected_samples();
        read_talk_mode_at_entry();
        open_companion_streams();
        run_state.current_sample = 1;
        setup_simulated_sample(false);
        if (simulate) simulate_sample_full();
        close_companion_streams();
    } catch (const RunStop&) {
        // The run ended with its message: an answer, not a finding.
    }
    close_log();
    set_screen_stream(nullptr);
    platform::set_console_input(nullptr);
    testing::reset_run_wide_state();

    for (const auto& [name, bytes] : inputs)
        if (file_bytes(name) != bytes) {
            std::fprintf(stderr, "input file %s was changed by the run\n", name.c_str());
            std::abort();
        }
}

}  // namespace vyk::fuzz

// One harness per replaced file.
#define VYK_EXAMPLE_RUN_HARNESS(file)                                               \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                            \
        vyk::fuzz::start_example_runs();                                            \
        return 0;                                                                   \
    }                                                                               \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {       \
        if (size > 20000) return 0;                                                 \
        vyk::fuzz::example_run(file, data, size, std::getenv("VYK_FUZZ_SETUP_ONLY") == nullptr);                                   \
        return 0;                                                                   \
    }
