// Fit runs by simulated annealing of the built program on the two-layer sample (Au over NiSi on
// Si): the synthetic measured spectrum made by the program's own noise option ("pp"), then
// option 6 with the fit-control file asking for the annealing alone. The console and the log
// show the schedule and one progress line per temperature, the report the annealing's
// parameters; two runs with the same seeds give the same log and results; the input files stay
// as they were; a broken input ends the run with status 1 naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const char* const structure = "0 0\n3\nAu\n0 0\n0 0\nNi\n0 0\n0 0\nSi\n0 0\n0 0\n";
const char* const geometry =
    "4 1024\n\\ regions of interest\n450 1000\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n";
const char* const true_profile = "3\n100 1 0 0\n400 0 0.6 0.4\n100000 0 0 1\n";
// Annealing only (row 1 = 0), nothing of the geometry fitted, a short custom schedule: chain
// length 3 0.3 N² + 10 (18 for three molecules), cooling 0.6, minimum temperature 1; ten
// start layers; fewer sub-layers and table points than the standard.
const char* const short_schedule =
    "0\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n0\n10\n"
    "5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n";

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text without those that hold a date or a clock time.
std::vector<std::string> timeless_lines(const std::string& text) {
    static const std::regex stamp(R"(\d+/\s*\d+/\s*\d{4}|\d+:\s*\d+:\s*\d+|date|time)", std::regex::icase);
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string l; std::getline(is, l);)
        if (!std::regex_search(l, stamp)) out.push_back(l);
    return out;
}

// A folder with the sample's input files and its measured spectrum: the true profile simulated
// with the noise option, written in data format 4.
void write_sample(const ScratchFolder& dir) {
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
    const closed_form::Spectrum noisy = closed_form::read_spectrum(dir.file("runf0101.dat"));
    std::ostringstream data;
    for (int ch = 1; ch <= 1024; ++ch) {
        const auto it = noisy.rows.find(ch);
        data << (it == noisy.rows.end() ? 0.0 : it->second.second) << (ch % 8 == 0 ? "\n" : " ");
    }
    dir.write("a.dat", data.str());
    for (const char* f : {"run.spx", "runf0101.dat", "run01.res", "run01.log"}) fs::remove(dir.path() / f);
    dir.write("vyk.tcn", short_schedule);
}

const std::vector<std::string> fit_args = {"run.spc", "6", "0", "1", "0", "0", "0", "n", "1", "0"};
const char* const inputs[] = {"run.spc", "g1.geo", "st.str", "a.dat", "vyk.prf", "vyk.tcn", "mcmc.bi"};

TEST(AnnealRun, OptionSixAnnealsEndToEndAndRepeats) {
    ScratchFolder a{false, "vyk_e2e_anneal"}, b{false, "vyk_e2e_anneal"};
    for (const ScratchFolder* d : {&a, &b}) {
        write_sample(*d);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::vector<std::string> before;
    for (const char* f : inputs) before.push_back(text_of(a.path() / f));

    const Outcome ra = run_vyk(a.path(), fit_args);
    ASSERT_EQ(ra.status, 0) << ra.output;
    const Outcome rb = run_vyk(b.path(), fit_args);
    ASSERT_EQ(rb.status, 0) << rb.output;

    const std::string log = text_of(a.path() / "run01.log");
    for (const std::string& where : {ra.output, log}) {
        EXPECT_NE(where.find(" t0 = "), std::string::npos);
        EXPECT_NE(where.find(" LMarkov =     18"), std::string::npos);
        EXPECT_NE(where.find(" cooling =  0.600"), std::string::npos);
        EXPECT_NE(where.find("Start simulated annealing"), std::string::npos);
        EXPECT_TRUE(std::regex_search(where, std::regex(R"(\n T=[ -]\d\.\d{3}E[+-]\d\d  X2=[ -]\d\.\d{4}E[+-]\d\d  Best=[ -]\d\.\d{4}E[+-]\d\d\n)")))
            << where;
    }
    const std::string report = text_of(a.path() / "run01.res");
    EXPECT_NE(report.find("Custom cooling: T0 ="), std::string::npos) << report;
    EXPECT_NE(report.find("Cooling factor: 0.600"), std::string::npos) << report;
    EXPECT_NE(report.find("Maximum number of functions proposed at each T:    18"), std::string::npos);
    EXPECT_EQ(report.find("WARNING: Fit did not respect"), std::string::npos);

    EXPECT_EQ(timeless_lines(log), timeless_lines(text_of(b.path() / "run01.log")));
    EXPECT_EQ(timeless_lines(report), timeless_lines(text_of(b.path() / "run01.res")));
    EXPECT_EQ(timeless_lines(text_of(a.path() / "run01.prf")), timeless_lines(text_of(b.path() / "run01.prf")));

    for (std::size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(text_of(a.path() / inputs[i]), before[i]) << inputs[i] << " was changed";
}

TEST(AnnealRun, BrokenStructureEndsTheFitRun) {
    ScratchFolder d{false, "vyk_e2e_anneal"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    d.write("st.str", "0 0\n3\nAu\n0 0\n");
    const Outcome r = run_vyk(d.path(), fit_args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("st.str"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vyk
