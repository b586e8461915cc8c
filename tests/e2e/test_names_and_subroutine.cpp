// Element and molecule names, reactions without a cross section and the Bayesian switch file,
// run by the built program on copies of the example sample: a name the program cannot take
// ends the run with status 1 and a line naming the file, the line and the word; a name it can
// take gives the sound result; every input stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"
#include "example_sample.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

// The simulated spectrum of the example's sample 1, spectrum 1.
const char* const spectrum_file = "demf0101.dat";

// Runs the example (with `files` written over or beside its own) with the simulation command
// line; returns the outcome, and the simulated spectrum in `spectrum`. Every file that was there
// before the run must be unchanged after it.
Outcome simulate(const std::vector<std::pair<std::string, std::string>>& files, std::string& spectrum) {
    ScratchFolder dir{false, "vyk_e2e_names"};
    testing::copy_example(dir.path());
    for (const auto& [name, text] : files) dir.write(name, text);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.is_regular_file()) before[e.path().filename().string()] = bytes(e.path());
    const Outcome r = run_vyk(dir.path(), testing::simulate_args);
    for (const auto& [f, b] : before) EXPECT_EQ(bytes(dir.path() / f), b) << f << " changed";
    // The channels and their counts: the file's head names the run's date and time.
    spectrum = fs::exists(dir.path() / spectrum_file) ? bytes(dir.path() / spectrum_file) : "";
    const std::size_t table = spectrum.find(" channel data fit");
    spectrum = table == std::string::npos ? "" : spectrum.substr(table);
    return r;
}

// The fitted (simulated) column of a spectrum table as simulate() returns it.
std::vector<double> fitted_column(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    std::vector<double> out;
    std::getline(in, line);  // " channel data fit"
    std::getline(in, line);  // integrals
    int ch = 0;
    double data = 0.0, fit = 0.0;
    while (in >> ch >> data >> fit) out.push_back(fit);
    return out;
}

// A molecule written as one word with letters after its element symbol is a compound the
// program would read as its first element alone: the run ends naming the file, the line and
// the word.
TEST(MoleculeNames, CompoundWrittenAsOneWordEndsTheRun) {
    const std::string rule =
        "; a compound is written as its elements with their amounts, such as \"Si 1 O 2\", or is "
        "named as in the compound table compound.dat)";
    testing::run_bad_input_cases({
        {"SiO2", "demo.str", 3, "SiO2",
         " File demo.str, line 3: element name \"SiO2\" cannot be used (it has letters after the "
         "element symbol Si" + rule},
        {"TiN", "demo.str", 3, "TiN",
         " File demo.str, line 3: element name \"TiN\" cannot be used (it has letters after the "
         "element symbol Ti" + rule},
        {"SiO2 among other elements", "demo.str", 3, "Au 1 SiO2 1",
         " File demo.str, line 3: element name \"SiO2\" cannot be used (it has letters after the "
         "element symbol Si" + rule},
        {"an isotope with letters after it", "demo.str", 3, "28SiO",
         " File demo.str, line 3: element name \"28SiO\" cannot be used (it has letters after the "
         "element symbol Si" + rule},
    });
}

// A mass number after the symbol is ignored (Si29 is silicon of natural mass), one before it
// names the isotope (29Si): the gold of the example replaced by each gives status 0, Si29 the
// spectrum of Si and 29Si another one.
TEST(MoleculeNames, MassNumberBeforeOrAfterTheSymbol) {
    std::map<std::string, std::string> spectra;
    for (const char* name : {"Si", "Si29", "29Si"}) {
        SCOPED_TRACE(name);
        std::string spectrum;
        const Outcome r =
            simulate({{"demo.str", testing::with_line(testing::examples_folder / "demo.str", 3, name)}}, spectrum);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(spectrum.empty());
        spectra[name] = spectrum;
    }
    // Si29 is an element entry of its own beside the substrate's Si, of the same mass: the
    // same spectrum but for the rounding of two entries summed.
    const std::vector<double> si = fitted_column(spectra["Si"]), si29 = fitted_column(spectra["Si29"]),
                              iso = fitted_column(spectra["29Si"]);
    ASSERT_EQ(si.size(), 1024u);
    ASSERT_EQ(si29.size(), si.size());
    ASSERT_EQ(iso.size(), si.size());
    double off = 0.0;
    for (std::size_t c = 0; c < si.size(); ++c) {
        EXPECT_NEAR(si29[c], si[c], 1e-4 * si[c] + 1e-3) << "channel " << c + 1;
        off = std::max(off, std::abs(iso[c] - si[c]) / (si[c] + 1.0));
    }
    EXPECT_GT(off, 1e-3) << "29Si gave the spectrum of natural silicon";
}

// The 7Li film on silicon under 2750 keV protons, 7Li(p,alpha)4He: a cross-section line that
// names natural lithium ("li") names no element of the structure (which holds 7Li) and leaves
// the reaction without a cross section: the run ends naming the target and the geometry, after
// the line that says what the structure holds.
TEST(ReactionCrossSection, TargetWithoutOneEndsTheRun) {
    const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_techniques";
    const fs::path li_table = fs::path(VYK_REFERENCE_DATA) / "xsection" / "li7pa0n.r33";
    const struct Case {
        const char* what;
        const char* keyword;  // the cross-section line of the geometry file
        int status;
    } cases[] = {
        {"the isotope named", "7Li li7pa0n.r33", 0},
        {"natural lithium named", "li li7pa0n.r33", 1},
        {"no cross-section line", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_e2e_names"};
        for (const char* f : {"zero.dat", "li.str"}) fs::copy_file(fixtures / f, dir.path() / f);
        fs::copy_file(li_table, dir.path() / "li7pa0n.r33");
        dir.write("nra.geo", "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n2750\n20 0\nI\n"
                             "0 160\n10.0\n10.0 0.0\n" + std::string(c.keyword) + "\n");
        dir.write("vyk.prf", "2\n50 1 0\n100000 0 1\n");
        dir.write("nra.spc", "zero.dat 10.0 nra li\n");
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator(dir.path())) before[e.path().filename().string()] = bytes(e.path());
        const Outcome r = run_vyk(dir.path(), {"nra.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(r.status, c.status) << r.output;
        for (const auto& [f, b] : before) EXPECT_EQ(bytes(dir.path() / f), b) << f << " changed";
        if (c.status == 0) continue;
        EXPECT_TRUE(r.has_line(" GEO file nra.geo: the NRA reaction's target 7Li (element 1 of STR file "
                               "li.str) has no cross section (a keyword line \"7Li <file>\" of the "
                               "geometry file names the cross-section file of the target)"))
            << r.output;
        if (std::string(c.keyword).empty()) continue;
        EXPECT_TRUE(r.has_line(" Element li    is not in STR file li.str       but is in GEO file "
                               "nra.geo      (the structure holds 7Li and Si)"))
            << r.output;
    }
}

// A simulation never runs the Bayesian analysis, so "mcmc.bi" is neither read nor checked
// there: files that a fit would refuse leave the simulation as it is without them.
TEST(BayesianSwitchFile, SimulationIgnoresIt) {
    std::string plain;
    const Outcome base = simulate({}, plain);
    ASSERT_EQ(base.status, 0) << base.output;
    ASSERT_FALSE(plain.empty());
    for (const char* text : {"7\n", "50\n", "200000 2 0 1\n", "x\n", "2147483647 2 0 1\n"}) {
        SCOPED_TRACE(text);
        std::string spectrum;
        const Outcome r = simulate({{"mcmc.bi", text}}, spectrum);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(r.has("mcmc.bi")) << r.output;
        EXPECT_TRUE(spectrum == plain) << "the simulated spectrum changed";
    }
}

}  // namespace
}  // namespace vyk
