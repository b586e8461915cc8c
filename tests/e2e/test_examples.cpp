// The examples and the user's guide as a new user meets them: every template folder of
// examples/ runs as docs/guide.md says, with status 0, and the guide names exactly the geometry
// keywords the program matches, the data-format numbers it reads and the rows of vyk.tcn it
// reads, so the guide cannot fall behind the code.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"
#include "closed_form.hpp"
#include "example_sample.hpp"
#include "input/keyword_section.hpp"
#include "measured/data_formats.hpp"
#include "model/run_settings.hpp"
#include "run/fit_settings.hpp"
#include "run/run_state_reset.hpp"
#include "stopping/data_paths.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path root = fs::path(VYK_FIXTURES) / ".." / "..";
const fs::path examples = root / "examples";

// The lines of the guide's section whose heading begins with `heading`, up to the next
// section heading.
std::vector<std::string> guide_section(const std::string& heading) {
    std::istringstream in(bytes(root / "docs" / "guide.md"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("## ", 0) == 0) {
            inside = l.rfind("## " + heading, 0) == 0;
        } else if (inside) {
            lines.push_back(l);
        }
    }
    return lines;
}

// The first cell of every table row of a section (header and rule rows left out).
std::set<std::string> first_cells(const std::vector<std::string>& section) {
    std::set<std::string> cells;
    static const std::regex row(R"(^\| ([^|]*[^| ]) +\|)");
    for (const std::string& l : section) {
        std::smatch m;
        if (std::regex_search(l, m, row) && m[1].str().find("---") == std::string::npos)
            cells.insert(m[1].str());
    }
    return cells;
}

// ---- The templates ------------------------------------------------------------------------

struct Template {
    const char* name;    // folder under examples/ ("" for the demo at its top)
    std::vector<std::string> args;
    const char* spectrum;  // fitted-spectrum file whose simulated counts must not be empty
    const char* also;      // a further output the run must write (nullptr: none)
};

const Template templates[] = {
    {"demo", {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"}, "demf0101.dat", "dem01.res"},
    {"erda", {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"}, "erdf0101.dat", "erdp01.dat"},
    {"ebs", {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"}, "ebsf0101.dat", "ebsx0101.dat"},
    {"bayes", {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"}, "bayf0101.dat", "mcmc01.dat"},
    {"pixe", {"pix.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"}, "pixf0101.dat", "pix01.prf"},
};

void PrintTo(const Template& t, std::ostream* os) { *os << t.name; }

fs::path folder_of(const Template& t) {
    return std::string(t.name) == "demo" ? examples : examples / t.name;
}

// Sum of the simulated column of a fitted-spectrum file (channel, measured, simulated; of a
// PIXE spectrum the rows "Fe K:  area  uncertainty  yield").
double simulated_counts(const std::string& file) {
    std::ifstream in(file);
    double sum = 0.0;
    for (std::string l; std::getline(in, l);) {
        std::istringstream is(l);
        int ch = 0;
        double measured = 0.0, simulated = 0.0;
        if (is >> ch >> measured >> simulated) {
            sum += simulated;
            continue;
        }
        std::istringstream line(l);
        std::string element, shell;
        double uncertainty = 0.0;
        if (line >> element >> shell >> measured >> uncertainty >> simulated && shell.back() == ':') sum += simulated;
    }
    return sum;
}

class ExampleTemplate : public ::testing::TestWithParam<Template> {};

TEST_P(ExampleTemplate, RunsAsTheGuideSays) {
    const Template& t = GetParam();
    ScratchFolder dir{false, "vyk_example"};
    for (const auto& e : fs::directory_iterator(folder_of(t))) {
        if (e.is_regular_file() && e.path().filename() != "README.md")
            fs::copy_file(e.path(), dir.path() / e.path().filename());
    }
    const Outcome r = run_vyk(dir.path(), t.args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GT(simulated_counts(dir.file(t.spectrum)), 100.0) << t.spectrum << "\n" << r.output;
    if (t.also) {
        EXPECT_TRUE(fs::exists(dir.path() / t.also)) << t.also << "\n" << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTemplate, ::testing::ValuesIn(templates),
                         [](const ::testing::TestParamInfo<Template>& i) { return std::string(i.param.name); });

// A folder of examples/ that holds a batch list is a template.
bool is_template(const fs::directory_entry& e) {
    if (!e.is_directory()) return false;
    for (const auto& f : fs::directory_iterator(e.path()))
        if (f.path().extension() == ".spc") return true;
    return false;
}

// A template folder added to examples/ is run by the table above.
TEST(ExampleTemplates, EveryFolderIsRun) {
    std::set<std::string> run;
    for (const Template& t : templates) run.insert(t.name);
    for (const auto& e : fs::directory_iterator(examples)) {
        if (is_template(e)) {
            EXPECT_TRUE(run.count(e.path().filename().string())) << e.path();
        }
    }
}

// The guide's table of each template folder names it.
TEST(UserGuide, NamesEveryTemplateFolder) {
    const std::string guide = bytes(root / "docs" / "guide.md");
    for (const auto& e : fs::directory_iterator(examples)) {
        if (is_template(e)) {
            EXPECT_NE(guide.find("`examples/" + e.path().filename().string() + "/`"), std::string::npos)
                << e.path();
        }
    }
}

// The README names every disabled test of tests/ as ctest lists it, without its DISABLED_
// (and says why each is disabled).
TEST(Readme, NamesEveryDisabledTest) {
    const std::string readme = bytes(root / "README.md");
    static const std::regex disabled(R"(TEST(_F|_P)?\((\w+), DISABLED_(\w+)\))");
    int found = 0;
    for (const auto& e : fs::recursive_directory_iterator(root / "tests")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string source = bytes(e.path());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), disabled); it != std::sregex_iterator();
             ++it) {
            ++found;
            const std::string name = (*it)[2].str() + "." + (*it)[3].str();
            EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name;
        }
    }
    EXPECT_GT(found, 0);
}

// ---- The guide against the code ----------------------------------------------------------

TEST(UserGuide, NamesEveryGeometryKeywordAndNoOther) {
    const std::set<std::string> cells = first_cells(guide_section("6 Geometry keyword section"));
    std::set<std::string> code;
    for (const KeywordRow& r : keyword_table()) {
        const std::string spelled(r.spellings[0]);
        if (!spelled.empty()) {
            code.insert("`" + spelled + "`");
        } else {
            // The keyword-less forms, named by their word count.
            code.insert("(" + std::to_string(r.words) + (r.words == 1 ? " word)" : " words)"));
        }
    }
    for (const std::string& k : code) EXPECT_TRUE(cells.count(k)) << "the guide lacks " << k;
    for (const std::string& c : cells) {
        if (c != "keyword") {
            EXPECT_TRUE(code.count(c)) << "the program matches no " << c;
        }
    }
}

TEST(UserGuide, NamesEveryDataFormatAndNoOther) {
    const std::set<std::string> cells = first_cells(guide_section("7 Measured spectra"));
    std::set<std::string> code;
    for (int n = -1; n <= 200; ++n) {
        if (format_channels(n).rule != ChannelRule::unknown) code.insert(std::to_string(n));
    }
    for (const std::string& f : code) EXPECT_TRUE(cells.count(f)) << "the guide lacks format " << f;
    for (const std::string& c : cells) {
        if (c != "format") {
            EXPECT_TRUE(code.count(c)) << "the program reads no format " << c;
        }
    }
}

// The rows of vyk.tcn the program reads, as its reader names them to read_row.
TEST(UserGuide, NamesEveryFitControlRowAndNoOther) {
    const std::string source = bytes(root / "src" / "run" / "fit_settings.cpp");
    std::set<std::string> code;
    static const std::regex read(R"(read_row\(in, ([0-9]+),)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), read); it != std::sregex_iterator(); ++it)
        code.insert((*it)[1].str());
    ASSERT_GE(code.size(), 22u) << "the reader of vyk.tcn was not found";
    const std::set<std::string> cells = first_cells(guide_section("9 Fit-control file"));
    for (const std::string& r : code) EXPECT_TRUE(cells.count(r)) << "the guide lacks row " << r;
    for (const std::string& c : cells) {
        if (c != "row") {
            EXPECT_TRUE(code.count(c)) << "the program reads no row " << c;
        }
    }
}

// Options 7 and 8 anneal with the normal cooling preset, as 3 does; the presets 1 to 5, 7 and 8
// build their own start and do not read the profile file.
TEST(UserGuide, OptionsSevenAndEightAreTheNormalPresetAndNoPresetReadsTheProfile) {
    const auto settings_of = [](char option) {
        reset_run_state();
        options.option_char = option;
        set_fit_settings();
        return std::vector<double>{fit_settings.sa_p0,  fit_settings.sa_slope, fit_settings.sa_offset,
                                   fit_settings.sa_a,   fit_settings.sa_b,     double(fit_settings.sa_nitmax),
                                   fit_settings.sa_tol, fit_settings.sa_tol2,  fit_settings.sa_tmin,
                                   fit_settings.sa_acc, fit_settings.sa_f,     fit_settings.xdminx};
    };
    const std::vector<double> normal = settings_of('3');
    EXPECT_NE(normal, settings_of('2'));
    for (char option : {'7', '8'}) EXPECT_EQ(settings_of(option), normal) << option;
    for (char option : {'1', '2', '3', '4', '5', '7', '8'}) {
        settings_of(option);
        EXPECT_FALSE(options.sa_prf_flag || options.prf_guess_flag) << option;
    }
    reset_run_state();
}

// Keywords are matched in any letter case, srim as every other (the geometry reader folds each
// keyword line before matching it).
TEST(UserGuide, KeywordsMatchInAnyLetterCase) {
    reset_run_state();
    for (const KeywordRow& r : keyword_table()) {
        const std::string_view spelled = r.spellings[0];
        if (spelled.empty() || r.words != 0 || r.gate != RowGate::none) continue;
        std::string mixed(spelled);
        for (std::size_t k = 0; k < mixed.size(); k += 2)
            mixed[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[k])));
        for (const std::string& line : {upper_ascii(spelled), mixed}) {
            set_line_buffer(line);
            lowercase_line();
            split_words();
            const KeywordRow* found = match_keyword_line(1);
            ASSERT_NE(found, nullptr) << line;
            EXPECT_EQ(found->row, r.row) << line;
        }
    }
    reset_run_state();
}

// Compound names are looked up in compound.dat of the folder pathvyk names, or of the working
// folder when pathvyk is not set.
TEST(UserGuide, TheCompoundTableIsReadFromThePathvykFolderOrTheWorkingFolder) {
    const char* saved = std::getenv("pathvyk");
    const std::string kept = saved ? saved : "";
    ::unsetenv("pathvyk");
    find_data_path();
    EXPECT_EQ(data_path_file("compound.dat"), "compound.dat");
    ::setenv("pathvyk", "/data/vyk", 1);
    find_data_path();
    EXPECT_EQ(data_path_file("compound.dat"), "/data/vyk/compound.dat");
    if (saved) ::setenv("pathvyk", kept.c_str(), 1);
    else ::unsetenv("pathvyk");
    reset_data_paths();
}

// A pure simulation of the example with the guide's empty format-4 spectrum runs, and simulates
// what the measured spectrum does not hold.
TEST(UserGuide, APureSimulationRunsOnTheGuidesEmptySpectrum) {
    ScratchFolder dir{false, "vyk_e2e_guide"};
    testing::copy_example(dir.path());
    std::string empty = "1 1 0 0 0 0 0 0\n";
    for (int i = 0; i < 127; ++i) empty += "0 0 0 0 0 0 0 0\n";
    dir.write("demo.dat", empty);
    const Outcome r = run_vyk(dir.path(), testing::simulate_args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream f(bytes(dir.path() / "demf0101.dat"));
    double measured = 0, simulated = 0;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        double ch = 0, m = 0, s = 0;
        if (in >> ch >> m >> s) {
            measured += m;
            simulated += s;
        }
    }
    EXPECT_EQ(measured, 2.0);  // the times 1 and 1 in channels 1 and 2, nothing else
    EXPECT_GT(simulated, 1000.0);
}

// Times the spectrum reader refuses correct nothing: a raw KLEF file (format 1) whose live time
// lies above its real time (Ltime 5, RTime 3) or below a quarter of it (100 of 1000) is said to
// have a problem, its charge is not corrected (it was multiplied by 5/3 and 0.1 while the report
// said the times were 0) and the report gives the times it used, none; Ltime 900 and RTime 915
// correct it by 900/915 as format 4 does. The simulation is compared with that of the example's
// counts as format 6, whose charge no time corrects.
TEST(UserGuide, RefusedTimesCorrectNoCharge) {
    struct Case {
        const char* times;
        const char* said;  // nullptr: nothing
        double factor;
    };
    ScratchFolder six{false, "vyk_e2e_times6"};
    testing::copy_example(six.path());
    six.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", 1, "6 1024"));
    six.write("demo.dat", testing::example_counts_one_a_line());
    const Outcome r6 = run_vyk(six.path(), testing::simulate_args);
    ASSERT_EQ(r6.status, 0) << r6.output;
    const closed_form::Spectrum s6 = closed_form::read_spectrum(six.file("demf0101.dat"));
    ASSERT_EQ(s6.rows.size(), 1024u);
    for (const Case& c : {Case{"Ltime 900\nRTime 915", nullptr, 900.0 / 915.0},
                          Case{"Ltime 5\nRTime 3", "has a problem with real/livetime", 1.0},
                          Case{"Ltime 100\nRTime 1000", "has too much deadtime", 1.0}}) {
        SCOPED_TRACE(c.times);
        ScratchFolder dir{false, "vyk_e2e_times1"};
        testing::copy_example(dir.path());
        dir.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", 1, "1 1024"));
        dir.write("demo.dat", testing::example_counts_as_klef(std::string(c.times) + "\n-----\n"));
        const Outcome r = run_vyk(dir.path(), testing::simulate_args);
        ASSERT_EQ(r.status, 0) << r.output;
        if (c.said) {
            EXPECT_TRUE(r.has_line(" File demo.dat                       " + std::string(c.said))) << r.output;
        } else {
            EXPECT_FALSE(r.has(" File demo.dat ")) << r.output;
        }
        const std::string report = bytes(dir.path() / "dem01.res");
        EXPECT_EQ(report.find("correction factor to charge = 0.98361E+00") != std::string::npos, c.said == nullptr)
            << report;
        if (c.said) {
            EXPECT_NE(report.find("Livetime = 0.00000E+00 realtime = 0.00000E+00"), std::string::npos) << report;
        }
        const closed_form::Spectrum s1 = closed_form::read_spectrum(dir.file("demf0101.dat"));
        ASSERT_EQ(s1.rows.size(), 1024u);
        EXPECT_NEAR(s1.sum_fit(1, 1024), c.factor * s6.sum_fit(1, 1024), 1e-5 * s6.sum_fit(1, 1024));
    }
}

// The charge is corrected by live/real time for format 4 (times read with the pre-scan), not for
// format 6 with the same times in its channels 1 and 2.
TEST(UserGuide, OnlyFormatsOneAndFourCorrectTheChargeByTheLiveTime) {
    std::istringstream in(bytes(testing::examples_folder / "demo.dat"));
    std::string one_a_line;
    for (double v; in >> v;) one_a_line += std::to_string(static_cast<long>(v)) + "\n";
    struct Case {
        const char* format;
        bool corrected;
    };
    for (const Case& c : {Case{"4 1024", true}, Case{"6 1024", false}}) {
        SCOPED_TRACE(c.format);
        ScratchFolder dir{false, "vyk_e2e_guide"};
        testing::copy_example(dir.path());
        dir.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", 1, c.format));
        if (!c.corrected) dir.write("demo.dat", one_a_line);
        const Outcome r = run_vyk(dir.path(), testing::simulate_args);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string report = bytes(dir.path() / "dem01.res");
        // Channels 1 and 2 of the example hold 900 and 915: 900 / 915 = 0.98361.
        EXPECT_EQ(report.find("correction factor to charge = 0.98361E+00") != std::string::npos,
                  c.corrected)
            << report;
    }
}

}  // namespace
}  // namespace vyk
