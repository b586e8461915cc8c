// The two-layer sample of the fit runs of the built program (Au over NiSi on Si, 2 MeV 4He,
// 1024 channels): its input files, its measured spectrum made by the program's own noise
// option ("pp") from the true profile, and the helpers that compare the files of two runs.
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "closed_form.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk::fit_run {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

inline const char* const structure = "0 0\n3\nAu\n0 0\n0 0\nNi\n0 0\n0 0\nSi\n0 0\n0 0\n";
inline const char* const geometry =
    "4 1024\n\\ regions of interest\n450 1000\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n";
inline const char* const true_profile = "3\n100 1 0 0\n400 0 0.6 0.4\n100000 0 0 1\n";
// Annealing only (row 1 = 0), nothing of the geometry fitted, a short custom schedule: chain
// length 3 0.3 N² + 10 (18 for three molecules), cooling 0.6, minimum temperature 1; ten
// start layers; fewer sub-layers and table points than the standard.
inline const char* const short_schedule =
    "0\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n0\n10\n"
    "5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n";

inline std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text without those that hold a date or a clock time.
inline std::vector<std::string> timeless_lines(const std::string& text) {
    static const std::regex stamp(R"(\d+/\s*\d+/\s*\d{4}|\d+:\s*\d+:\s*\d+|date|time)", std::regex::icase);
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string l; std::getline(is, l);)
        if (!std::regex_search(l, stamp)) out.push_back(l);
    return out;
}

// The fitted column of a spectrum table as a data file of format 4 (8 channels a line), each
// count times factor.
inline std::string format4_data(const closed_form::Spectrum& s, int channels, double factor = 1.0) {
    std::ostringstream data;
    for (int ch = 1; ch <= channels; ++ch) {
        const auto it = s.rows.find(ch);
        data << factor * (it == s.rows.end() ? 0.0 : it->second.second) << (ch % 8 == 0 ? "\n" : " ");
    }
    return data.str();
}

// A folder with the sample's input files and its measured spectrum: the true profile simulated
// with the noise option, written in data format 4.
inline void write_sample(const ScratchFolder& dir) {
    dir.write("st.str", structure);
    dir.write("g1.geo", geometry);
    dir.write("mcmc.bi", "0 0 0 1\n");
    std::string zero;
    for (int i = 0; i < 128; ++i) zero += "0 0 0 0 0 0 0 0\n";
    dir.write("a.dat", zero);
    dir.write("run.spc", "a.dat 2.0 g1 st\n");
    dir.write("vyk.prf", true_profile);
    const Outcome sim = run_vyk(dir.path(), {"run.spc", "pp", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(sim.status, 0) << sim.output;
    dir.write("a.dat", format4_data(closed_form::read_spectrum(dir.file("runf0101.dat")), 1024));
    for (const char* f : {"run.spx", "runf0101.dat", "run01.res", "run01.log"}) fs::remove(dir.path() / f);
    dir.write("vyk.tcn", short_schedule);
}

inline const std::vector<std::string> fit_args = {"run.spc", "6", "0", "1", "0", "0", "0", "n", "1", "0"};
inline const char* const inputs[] = {"run.spc", "g1.geo", "st.str", "a.dat", "vyk.prf", "vyk.tcn", "mcmc.bi"};

}  // namespace vyk::fit_run
