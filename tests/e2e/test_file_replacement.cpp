// Files that a run writes over are replaced whole. A fit stopped by SIGTERM or SIGINT leaves
// the batch companion list and the depth profile that an earlier run wrote either as they were
// or complete, and no temporary behind; a data file named as a file the run writes ends the
// run before anything is written.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "example_sample.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A Normal fit of the example in front-end mode: it reads demo.spx and its profile dem01.prf,
// and writes both anew.
const std::vector<std::string> frontend_fit = {"demo.spc", "3", "0", "1", "0", "0", "0", "f", "1", "0"};

// A depth profile as the writer leaves it: a layer count, that many layer lines, the comment
// lines, the last of them naming the structure, and a final newline.
bool complete_profile(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    std::istringstream is(text);
    std::string line;
    int n = -1;
    if (!std::getline(is, line) || !(std::istringstream(line) >> n) || n < 1) return false;
    for (int i = 0; i < n; ++i) {
        double thickness = 0;
        if (!std::getline(is, line) || !(std::istringstream(line) >> thickness)) return false;
    }
    if (!std::getline(is, line) || line.rfind(" thickness(", 0) != 0) return false;
    while (std::getline(is, line))
        if (line.rfind("str ", 0) == 0) return !std::getline(is, line);
    return false;
}

// The companion list as the writer leaves it: one line for the example's one sample with its
// spectrum, charge, geometry and structure, and a final newline.
bool complete_companion(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::istringstream is(text);
        for (std::string l; std::getline(is, l);) v.push_back(l);
        return v;
    }();
    if (lines.size() != 1) return false;
    std::istringstream words(lines[0]);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    return w.size() == 4 && w[0] == "demo.dat";
}

// Names in the folder that start with "." (the temporaries of replaced files).
std::vector<std::string> hidden_files(const fs::path& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n[0] == '.') r.push_back(n);
    }
    return r;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

TEST(FileReplacement, AFitStoppedBySignalLeavesTheCompanionListAndTheProfileWhole) {
    ScratchFolder first{false, "vyk_e2e_replace"};
    testing::copy_example(first.path());
    const testing::Outcome done = testing::run_vyk(first.path(), frontend_fit);
    ASSERT_EQ(done.status, 0) << done.output;
    const std::string spx = testing::bytes(first.path() / "demo.spx");
    const std::string prf = testing::bytes(first.path() / "dem01.prf");
    ASSERT_TRUE(complete_companion(spx)) << spx;
    ASSERT_TRUE(complete_profile(prf)) << prf;

    struct Case {
        int signal;
        int after_ms;
    };
    const Case cases[] = {{SIGTERM, 1000}, {SIGINT, 1000}, {SIGTERM, 3000}, {SIGINT, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.signal)) + " after " + std::to_string(c.after_ms) + " ms");
        ScratchFolder run{false, "vyk_e2e_replace"};
        for (const auto& e : fs::directory_iterator(first.path())) fs::copy(e.path(), run.path() / e.path().filename());
        const auto inputs = testing::example_inputs(run.path());
        testing::RunningVyk vyk(run.path(), frontend_fit);
        ASSERT_TRUE(vyk.started());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
        const bool stopped = !vyk.ended() && vyk.send(c.signal);
        const testing::Outcome out = vyk.wait();
        if (stopped) {
            EXPECT_EQ(vyk.ending_signal(), c.signal) << out.output;
        }
        const std::string spx_after = testing::bytes(run.path() / "demo.spx");
        const std::string prf_after = testing::bytes(run.path() / "dem01.prf");
        EXPECT_TRUE(spx_after == spx || complete_companion(spx_after)) << spx_after;
        EXPECT_TRUE(prf_after == prf || complete_profile(prf_after)) << prf_after;
        EXPECT_EQ(hidden_files(run.path()), std::vector<std::string>{});
        EXPECT_EQ(testing::example_inputs(run.path()), inputs);
    }
}

TEST(FileReplacement, ADataFileNamedAsAFileTheRunWritesEndsTheRunBeforeAnyWrite) {
    struct Case {
        const char* data;     // the data file's name in the batch list
        const char* written;  // what the run would have written over it
    };
    const Case cases[] = {
        {"demf0101.dat", "the fitted spectrum of sample 1, spectrum 1 (demf0101.dat)"},
        {"./dem01.res", "the results report of sample 1 (dem01.res)"},
        {"demo.spx", "the batch companion list (demo.spx)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ScratchFolder run{false, "vyk_e2e_replace"};
        testing::copy_example(run.path());
        fs::rename(run.path() / "demo.dat", run.path() / c.data);
        run.write("demo.spc", std::string(c.data) + " 10.0 demo demo\n");
        const std::vector<std::string> before = names_in(run.path());
        const auto data = testing::bytes(run.path() / c.data);
        const testing::Outcome out =
            testing::run_vyk(run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(out.status, 1) << out.output;
        EXPECT_TRUE(out.has_line(" Batch file demo.spc: the data file of sample 1, spectrum 1 (" +
                                 std::string(c.data) + ") would be overwritten by " + c.written +
                                 " that the run writes; give the input another name"))
            << out.output;
        EXPECT_EQ(testing::bytes(run.path() / c.data), data);
        EXPECT_EQ(names_in(run.path()), before);  // nothing written, not even the companion list
    }
}

}  // namespace
}  // namespace vyk
