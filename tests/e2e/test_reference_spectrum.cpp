// The example sample simulated by the built program (final simulation over the whole spectrum)
// against the simulated spectrum stored from an earlier engine: every channel above 100 counts
// within 1e-5 relative, so that a faster way of computing the same quantities keeps the
// numbers the program writes. The file holds five significant digits, so a change below 1e-5
// can still move the last digit by one: that one unit is allowed on top (the full-precision
// comparison is tests/sim/test_reference_spectra.cpp's).
//
// VYK_WRITE_REFERENCE_SPECTRA=1 in the environment writes the reference file from the present
// program instead of comparing (once, before a change of the engine).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "closed_form.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;

TEST(ReferenceSpectrum, ExampleKeepsTheReferenceNumbers) {
    const fs::path examples = fs::path(VYK_FIXTURES) / ".." / ".." / "examples";
    testing::ScratchFolder dir{false, "vyk_e2e_ref"};
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"})
        fs::copy_file(examples / f, dir.path() / f);
    const testing::Outcome r =
        testing::run_vyk(dir.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    const closed_form::Spectrum now = closed_form::read_spectrum(dir.file("demf0101.dat"));
    ASSERT_GT(now.rows.size(), 100u) << r.output;

    const std::string path = std::string(VYK_FIXTURES) + "/reference_spectra/example_demf0101.txt";
    const char* write = std::getenv("VYK_WRITE_REFERENCE_SPECTRA");
    if (write != nullptr && std::string(write) == "1") {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        for (const auto& [ch, v] : now.rows) std::fprintf(f, "%d %.9g\n", ch, v.second);
        std::fclose(f);
        GTEST_SKIP() << "reference written to " << path;
    }
    std::ifstream in(path);
    int ch = 0, compared = 0;
    double ref = 0.0;
    std::size_t lines = 0;
    while (in >> ch >> ref) {
        ++lines;
        const auto it = now.rows.find(ch);
        ASSERT_NE(it, now.rows.end()) << "channel " << ch << " missing";
        if (ref <= 100.0) continue;
        ++compared;
        const double last_digit = std::pow(10.0, std::floor(std::log10(ref)) - 4.0);
        EXPECT_LE(std::abs(it->second.second - ref), 1e-5 * ref + 1.0001 * last_digit)
            << "channel " << ch << ": " << it->second.second << " against " << ref;
    }
    EXPECT_EQ(lines, now.rows.size()) << path;
    EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace vyk
