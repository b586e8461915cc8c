// The form of a cross-section file, decided from its lines, in the EBS example (the 16O cross
// section of examples/ebs read from o16aa.r33, an R33 file of ratios to Rutherford): a file of
// random bytes or of text is no cross section and ends the run naming the file and a line (3 in
// 10 random files were taken as a table of no point, and the report named them as the 16O cross
// section); a unit of no meaning and a data section without its keyword line end the run naming
// the line and the word; the sound variants of the file (line ends, blanks, the case of the
// keywords, Fortran numbers, text after the data, a data line repeated) give the spectrum of
// the example; a SIMS geometry's function file runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::RunningVyk;
using testing::ScratchFolder;

const fs::path ebs_example = fs::path(VYK_FIXTURES) / ".." / ".." / "examples" / "ebs";
const std::vector<std::string> ebs_args = {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
const char* const ebs_files[] = {"ebs.spc", "ebs.geo", "sio.str", "ebs.dat", "vyk.prf", "o16aa.r33"};

// A run of the EBS example with its cross-section file replaced, started and not yet waited for.
struct EbsRun {
    explicit EbsRun(const std::string& r33) : dir(false, "vyk_e2e_xsforms") {
        for (const char* f : ebs_files) fs::copy_file(ebs_example / f, dir.path() / f);
        dir.write("o16aa.r33", r33);
        vyk = std::make_unique<RunningVyk>(dir.path(), ebs_args);
    }
    ScratchFolder dir;
    std::unique_ptr<RunningVyk> vyk;
};

// The outcomes of runs of the example, one per cross-section file, a few at a time.
std::vector<Outcome> run_all(const std::vector<std::string>& files,
                             std::vector<bool>* spectrum_written = nullptr) {
    constexpr std::size_t at_once = 4;
    std::vector<Outcome> out;
    for (std::size_t i = 0; i < files.size(); i += at_once) {
        std::vector<std::unique_ptr<EbsRun>> runs;
        for (std::size_t k = i; k < std::min(files.size(), i + at_once); ++k)
            runs.push_back(std::make_unique<EbsRun>(files[k]));
        for (auto& r : runs) {
            out.push_back(r->vyk->wait());
            if (spectrum_written) spectrum_written->push_back(fs::exists(r->dir.path() / "ebsf0101.dat"));
        }
    }
    return out;
}

// True when a line of the output begins with text.
bool has_line_beginning(const Outcome& r, const std::string& text) {
    std::istringstream is(r.output);
    for (std::string l; std::getline(is, l);)
        if (l.rfind(text, 0) == 0) return true;
    return false;
}

void expect_refused(const std::vector<std::string>& files, const std::string& family) {
    std::vector<bool> written;
    const std::vector<Outcome> out = run_all(files, &written);
    for (std::size_t k = 0; k < out.size(); ++k) {
        SCOPED_TRACE(family + " " + std::to_string(k));
        EXPECT_EQ(out[k].status, 1) << out[k].output;
        EXPECT_TRUE(has_line_beginning(out[k], " File o16aa.r33, line ")) << out[k].output;
        EXPECT_FALSE(out[k].has("internal error")) << out[k].output;
        EXPECT_FALSE(written[k]) << "a spectrum was simulated with the file as the 16O cross section";
    }
}

TEST(XsectionForms, RandomBytesEndTheRunNamingTheFile) {
    std::mt19937 rng(58);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::string> files;
    for (int k = 0; k < 100; ++k) {
        std::string text(400, '\0');
        for (char& ch : text) ch = static_cast<char>(byte(rng));
        files.push_back(text);
    }
    expect_refused(files, "random file");
}

TEST(XsectionForms, TextOfNoFormEndsTheRunNamingTheFile) {
    std::mt19937 rng(1958);
    const std::string letters = "abcfghijklmnoprstuvwxyzABCFGHIJKLMNOPRSTUVWXYZ#!?%&*()[]_;'\"=";
    const std::string any = letters + "0123456789.,+-eEdD:";
    auto count = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](const std::string& from) { return from[count(0, int(from.size()) - 1)]; };
    std::vector<std::string> files;
    for (int k = 0; k < 40; ++k) {
        std::string text;
        for (int l = count(1, 12); l > 0; --l) {
            for (int w = count(0, 7); w > 0; --w) {
                std::string word(1, pick(letters));  // no number
                for (int c = count(0, 8); c > 0; --c) word += pick(any);
                text += word + (w > 1 ? " " : "");
            }
            text += "\n";
        }
        files.push_back(text);
    }
    expect_refused(files, "text file");
}

// The example's file with line `line` (1-based) replaced by `text`.
std::string example_with_line(int line, const std::string& text) {
    std::istringstream in(bytes(ebs_example / "o16aa.r33"));
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) out += (n == line ? text : l) + "\n";
    return out;
}

TEST(XsectionForms, UnitsAndDataKeywordNameTheLineAndTheWord) {
    const struct {
        int line;
        const char* text;
        std::string message;
    } cases[] = {
        {22, "Units: rx",
         " File o16aa.r33, line 22 (Units: rx): the word rx is not a unit of R33 cross sections "
         "(mb for mb/sr, rr for ratios to Rutherford, tot for total cross sections)"},
        {23, "Dat:",
         " File o16aa.r33, line 23 (Dat:): the word Dat: is not \"data:\" nor \"nvalues:\": the "
         "R33 file has no data section (its data lines must follow a line \"Data:\" or "
         "\"Nvalues: n\")"},
    };
    std::vector<std::string> files;
    for (const auto& c : cases) files.push_back(example_with_line(c.line, c.text));
    const std::vector<Outcome> out = run_all(files);
    for (std::size_t k = 0; k < out.size(); ++k) {
        SCOPED_TRACE(cases[k].text);
        EXPECT_EQ(out[k].status, 1) << out[k].output;
        EXPECT_TRUE(out[k].has_line(cases[k].message)) << out[k].output;
    }
}

// The simulated spectrum without its first line (the time of the run).
std::string spectrum_of(const ScratchFolder& dir) {
    const std::string s = bytes(dir.path() / "ebsf0101.dat");
    return s.substr(std::min(s.size(), s.find('\n')));
}

std::string each_line(const std::string& text, std::string (*change)(const std::string&, int)) {
    std::istringstream in(text);
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) out += change(l, n);
    return out;
}

TEST(XsectionForms, SoundVariantsGiveTheSpectrumOfTheExample) {
    const std::string sound = bytes(ebs_example / "o16aa.r33");
    struct Variant {
        const char* what;
        std::string text;
    };
    const std::vector<Variant> variants = {
        {"CRLF line ends", each_line(sound, [](const std::string& l, int) { return l + "\r\n"; })},
        {"tabs for blanks", each_line(sound, [](const std::string& l, int) {
             std::string t = l;
             std::replace(t.begin(), t.end(), ' ', '\t');
             return t + "\n";
         })},
        {"trailing blanks", each_line(sound, [](const std::string& l, int) { return l + "   \n"; })},
        {"keywords in capitals", each_line(sound, [](const std::string& l, int n) {
             std::string t = l;
             if (n >= 5 && n <= 23)
                 for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return t + "\n";
         })},
        {"Fortran numbers", each_line(sound, [](const std::string& l, int n) {
             if (n == 24) return std::string("1.769D3 0.0 .1006D1 0.0\n");
             if (n == 25) return std::string("+1819 0 1.006E+00 0\n");
             return l + "\n";
         })},
        {"text after the data", sound + "end of the file\n"},
        // A point that stands twice is taken once: the energies are not moved apart for it.
        {"a data line repeated", each_line(sound, [](const std::string& l, int n) {
             return n == 87 ? l + "\n" + l + "\n" : l + "\n";
         })},
    };
    ScratchFolder base(false, "vyk_e2e_xsforms");
    for (const char* f : ebs_files) fs::copy_file(ebs_example / f, base.path() / f);
    const Outcome first = testing::run_vyk(base.path(), ebs_args);
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string want = spectrum_of(base);
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        EbsRun r(v.text);
        const Outcome o = r.vyk->wait();
        ASSERT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(spectrum_of(r.dir), want);
    }
}

// A function file (the sensitivity of a SIMS geometry) is known by its first word also where the
// run counts the points of the named files before it reads them: it holds none there, where it
// was read as a table and the run ended at its first parameter line.
TEST(XsectionForms, FunctionFileOfASimsGeometryRuns) {
    ScratchFolder dir(false, "vyk_e2e_xsforms");
    dir.write("g.geo", "34\n\\ regions of interest\n1 100\nCs 30Si\n1\n5 0\nI\n0 0\n1.0\n1.0 0.0\n"
                       "30Si fn.txt\n");
    dir.write("s.str", "1 0\n2\n30Si\n0 0\n0 0\nSi\n0 0\n0 0\n");
    dir.write("vyk.prf", "2\n500 0.5 0.5\n100000 0 1\n");
    std::string data;
    for (int i = 0; i < 100; ++i) data += std::to_string(2 * i) + " 1\n";
    dir.write("d.dat", data);
    dir.write("sims.spc", "d.dat 10.0 g s\n");
    dir.write("fn.txt", "Function: sensitivity\n1 0 2 0\n2 0 5 0\n0.5 0 9 0\n");
    const Outcome r =
        testing::run_vyk(dir.path(), {"sims.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir.path() / "simf0101.dat")) << r.output;
}

}  // namespace
}  // namespace vyk
