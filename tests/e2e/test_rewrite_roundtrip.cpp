// A rich sample run by the built program, whose rewritten input files are given back to it:
// four molecules (TiO2 with its density, a Ni70Cu30 alloy, a two-group silica/silicon mixture and
// silicon) in four layers, two spectra of one sample (the second linked to the first), a carbon
// beam foil with a fitted beam energy, a carbon detector foil, straggling and stopping keywords,
// comment and extra lines (some over 500 characters), mixed letter case, a structure file with
// CRLF line ends and a sample line with its optional integer; once more with TiO2 sphere
// inclusions. The second run must simulate the same spectra and rewrite the same files, every
// copied line still there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::bytes;
using testing::lines_of;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_roundtrip";
const char* const input_files[] = {"rich.spc", "rbs.geo", "tilt.geo", "rich.str",
                                   "vyk.prf",  "rich1.dat", "rich2.dat"};
// Files of sample 01 that a run rewrites, and the input each one stands for in a later run.
const std::map<std::string, std::string> rewritten = {
    {"ricg0101.geo", "rbs.geo"}, {"ricg0102.geo", "tilt.geo"}, {"rics01.str", "rich.str"},
    {"ric01.prf", "vyk.prf"},    {"rich.spx", "rich.spc"}};
const char* const spectrum_files[] = {"ricf0101.dat", "ricf0102.dat", "ricx0101.dat",
                                      "ricx0102.dat"};

// The lines of a file without the program's head lines, which carry the run's time.
std::vector<std::string> without_time_stamps(const fs::path& p) {
    std::vector<std::string> v;
    for (const std::string& l : lines_of(p))
        if (l.rfind("VYK v", 0) != 0) v.push_back(l);
    return v;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The simulated column (third number) of the rows of a fitted-spectrum file.
std::map<int, double> simulated(const fs::path& p) {
    std::map<int, double> rows;
    for (const std::string& l : lines_of(p)) {
        std::istringstream is(l);
        int ch = 0;
        double data = 0.0, fit = 0.0;
        std::string rest;
        if (is >> ch >> data >> fit && !(is >> rest)) rows[ch] = fit;
    }
    return rows;
}

Outcome vyk(const fs::path& where, const char* selection = "n") {
    return run_vyk(where, {"rich.spc", "0", "0", "1", "0", "0", "0", selection, "1", "0"});
}

// The copied lines of the fixture that every rewrite must keep as they were written.
// A structure and profile of the sample: the fixture files, the number of structure lines up to
// the lines after the molecules, and the molecule count of the structure file.
struct Variant {
    const char* name;
    const char* structure;
    const char* profile;
    std::size_t molecule_lines;
    const char* count;
};

// A failing case prints as its name, not as the bytes of its fields.
void PrintTo(const Variant& c, std::ostream* os) { *os << c.name; }


void expect_copied_lines(const fs::path& dir, const Variant& v) {
    const std::vector<std::string> rbs = lines_of(dir / "ricg0101.geo");
    for (const char* l : {"4 1024", "\\ Regions of interest: the whole spectrum", "1 1024", "4He 4He",
                          "\\ Beam energy in front of the carbon beam foil (keV), and its step",
                          "I", "\\ Incidence and scattering angle, then their steps",
                          "\\ Keyword section: Detector A, Run 12", "beamfoil 20", "C 1",
                          "Strag Gauss", "ZBL00", "chu"})
        EXPECT_TRUE(has_line(rbs, l)) << dir / "ricg0101.geo" << " lost: " << l;
    const std::vector<std::string> tilt = lines_of(dir / "ricg0102.geo");
    for (const char* l : {"G", "\\ Detector B behind a carbon foil", "Foil 100", "c 1"})
        EXPECT_TRUE(has_line(tilt, l)) << dir / "ricg0102.geo" << " lost: " << l;
    // Every comment line of the geometries, the longest over 500 characters, kept whole.
    for (const auto& [input, output] : {std::pair{"rbs.geo", &rbs}, std::pair{"tilt.geo", &tilt}})
        for (const std::string& l : lines_of(fixtures / input))
            if (!l.empty() && l[0] == '\\') {
                EXPECT_TRUE(has_line(*output, l)) << input << " rewritten lost: " << l;
            }
    // The lines after the molecules of the structure (CRLF ends dropped), the last one over
    // 500 characters, kept whole.
    const std::vector<std::string> str = lines_of(dir / "rics01.str");
    std::vector<std::string> extra = lines_of(fixtures / v.structure);
    ASSERT_EQ(extra.size(), v.molecule_lines + 3);
    extra.erase(extra.begin(), extra.begin() + std::ptrdiff_t(v.molecule_lines));
    for (std::string l : extra) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        EXPECT_TRUE(has_line(str, l)) << dir / "rics01.str" << " lost: " << l;
    }
    EXPECT_GT(extra.back().size(), 500u);
    // The batch companion keeps the sample line's integer and the further word of the linked
    // geometry line, with its letter case.
    EXPECT_EQ(lines_of(dir / "rich.spx"),
              (std::vector<std::string>{"rich1.dat  0.100000E+02 rbs rich 0",
                                        "rich2.dat  0.450000E+01 tilt [1] Spare"}));
    // No CR of a CRLF input survives into the rewritten structure.
    EXPECT_EQ(bytes(dir / "rics01.str").find('\r'), std::string::npos);
}

// The sample as it is (a structure with CRLF line ends), and with TiO2 spheres of 5e15 at/cm2
// radius making up a tenth of the alloy layer (a structure with LF line ends).
const Variant variants[] = {
    {"Layers", "rich.str", "vyk.prf", 14, "4"},
    {"SphereInclusions", "rich_sphere.str", "sphere.prf", 19, "5"},
};

class RewriteRoundTrip : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(Structures, RewriteRoundTrip, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return i.param.name; });

TEST_P(RewriteRoundTrip, RichSampleReadsBackAsTheSameSample) {
    const Variant& v = GetParam();
    ScratchFolder first{false, "vyk_e2e_rt1"};
    std::map<std::string, std::string> inputs;
    for (const char* f : input_files) {
        const std::string from = std::string(f) == "rich.str"  ? v.structure
                                 : std::string(f) == "vyk.prf" ? v.profile
                                                               : f;
        fs::copy_file(fixtures / from, first.path() / f);
        inputs[f] = bytes(first.path() / f);
    }
    const bool crlf = std::string(v.structure) == "rich.str";
    if (crlf) {
        ASSERT_NE(inputs["rich.str"].find("\r\n"), std::string::npos) << "the fixture lost its CRLF";
    }

    const Outcome r1 = vyk(first.path());
    ASSERT_EQ(r1.status, 0) << r1.output;
    ASSERT_TRUE(r1.pending_step().empty()) << r1.pending_step();
    for (const auto& [f, b] : inputs) EXPECT_EQ(bytes(first.path() / f), b) << f << " changed";
    for (const auto& [f, as] : rewritten) ASSERT_TRUE(fs::exists(first.path() / f)) << f;
    expect_copied_lines(first.path(), v);

    // The fitted beam energy is written as the energy in front of the beam foil, with its step.
    EXPECT_EQ(lines_of(first.path() / "ricg0101.geo").at(5), " 0.200000E+04  0.200000E+02");
    // Stoichiometries normalised to a third are written so that they read back unchanged, the
    // others in four decimals; the molecule count and the limit lines are copied.
    const std::vector<std::string> str = lines_of(first.path() / "rics01.str");
    ASSERT_GE(str.size(), 14u);
    EXPECT_EQ(str[1], v.count);
    EXPECT_EQ(str[2], " Ti 0.33333334 O 0.6666667 9.5690 ");
    EXPECT_EQ(str[5], " Ni 0.7000 Cu 0.3000 ");
    EXPECT_EQ(str[8], " ( Si 0.33333334 O 0.6666667 ) 0.75000 ( Si ) 0.25000 ");
    EXPECT_EQ(str[11], " Si ");

    // Every rewritten file given back as the input it stands for.
    ScratchFolder second{false, "vyk_e2e_rt2"};
    for (const char* f : {"rich1.dat", "rich2.dat"}) fs::copy_file(fixtures / f, second.path() / f);
    for (const auto& [f, as] : rewritten) fs::copy_file(first.path() / f, second.path() / as);
    const Outcome r2 = vyk(second.path());
    ASSERT_EQ(r2.status, 0) << r2.output;

    for (const char* f : {"ricf0101.dat", "ricf0102.dat"}) {
        const std::map<int, double> a = simulated(first.path() / f);
        ASSERT_EQ(a.size(), 1024u) << f;
        double total = 0.0;
        for (const auto& [ch, v] : a) total += v;
        EXPECT_GT(total, 1e5) << f;
    }
    // The same spectra, and the same spectrum of each element, to the last printed digit.
    for (const char* f : spectrum_files)
        EXPECT_EQ(without_time_stamps(second.path() / f), without_time_stamps(first.path() / f)) << f;
    for (const char* f : {"ricg0101.geo", "ricg0102.geo", "rics01.str", "rich.spx"})
        EXPECT_EQ(bytes(second.path() / f), bytes(first.path() / f)) << f;
    expect_copied_lines(second.path(), v);

    // The profile: the same layers, the same head lines and molecule densities. The molecule
    // lines give each molecule's text as its structure file spelt it, which differs between the
    // two runs.
    const std::vector<std::string> p1 = without_time_stamps(first.path() / "ric01.prf");
    const std::vector<std::string> p2 = without_time_stamps(second.path() / "ric01.prf");
    ASSERT_EQ(p2.size(), p1.size());
    ASSERT_GE(p1.size(), 12u);
    EXPECT_EQ(p1[0], "  4");
    EXPECT_EQ(p1[6], "molecules  4");
    // With inclusions each layer line ends with the inclusion fraction and its switch.
    if (std::string(v.name) == "SphereInclusions") {
        const std::string tail = " 0.100000E+00 1";
        EXPECT_EQ(p1[2].substr(p1[2].size() - tail.size()), tail) << p1[2];
    }
    for (std::size_t k = 0; k < p1.size(); ++k) {
        if (k >= 7 && k <= 10)
            EXPECT_EQ(p2[k].substr(0, 7), p1[k].substr(0, 7)) << "molecule line " << k;
        else
            EXPECT_EQ(p2[k], p1[k]) << "profile line " << k;
    }
}

// The front end runs the sample again from its companion list: the batch from the .spx, the
// profile from the sample's own profile file and each fitted geometry rewritten from itself.
TEST(RewriteFrontEnd, RerunFromTheCompanionList) {
    ScratchFolder dir{false, "vyk_e2e_rtf"};
    for (const char* f : input_files) fs::copy_file(fixtures / f, dir.path() / f);
    const Outcome r1 = vyk(dir.path());
    ASSERT_EQ(r1.status, 0) << r1.output;
    std::map<std::string, std::vector<std::string>> before;
    for (const auto& [f, as] : rewritten) before[f] = without_time_stamps(dir.path() / f);
    for (const char* f : spectrum_files) before[f] = without_time_stamps(dir.path() / f);

    const Outcome r2 = vyk(dir.path(), "f");
    ASSERT_EQ(r2.status, 0) << r2.output;
    EXPECT_TRUE(r2.has("Reading initial/simulated depth profile from ric01.prf")) << r2.output;
    EXPECT_FALSE(r2.has("SPX bath")) << r2.output;  // the companion list was taken as it is
    for (const auto& [f, lines] : before)
        EXPECT_EQ(without_time_stamps(dir.path() / f), lines) << f;
    expect_copied_lines(dir.path(), variants[0]);
}

}  // namespace
}  // namespace vyk
