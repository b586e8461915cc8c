// The example sample (2 MeV 4He on gold over silicon) simulated by the built program with a
// pile-up line in its geometry file: the written spectrum differs from the one without the line
// by the pile-up spectrum of the cache file, with sum pulses above the gold signal; a second run
// reads the cache back and writes the same spectrum; a negative rejection time runs as no
// rejector and is kept; a 2009-method line with a shaper type that has no parametrisation ends
// the run naming the geometry file; the input files stay as they were. A rate beyond the fast
// method's range is said once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
#include "support/scratch_folder.hpp"
#include "bad_input_table.hpp"
#include "example_sample.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::lines_of;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;
using namespace closed_form;

const char* const spectrum_file = "demf0101.dat";
const char* const cache_file = "demu0101.dat";

class PileupRun : public ::testing::Test {
protected:
    ScratchFolder plain{false, "vyk_e2e_pile0"};
    ScratchFolder piled{false, "vyk_e2e_pile1"};

    void SetUp() override {
        for (const ScratchFolder* d : {&plain, &piled})
            testing::copy_example(d->path());
    }
    static Outcome vyk(const fs::path& where) {
        return run_vyk(where, {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    }
    // The geometry file of the example with a keyword line added after its head.
    void add_keyword(const std::string& line) {
        std::ofstream(piled.path() / "demo.geo", std::ios::app) << line << "\n";
    }
    // The input files of a folder, by name.
    static std::map<std::string, std::string> inputs(const fs::path& dir) {
        return testing::example_inputs(dir);
    }
};

// pup, the first column of the channel lines (after 18 header lines, before the line of the
// range figures and the check line) of the cache file.
std::vector<double> cached_pup(const fs::path& p) {
    const std::vector<std::string> lines = lines_of(p);
    std::vector<double> v;
    for (std::size_t i = 18;
         i < lines.size() && lines[i].rfind("check ", 0) != 0 && lines[i].rfind(" unfold", 0) != 0; ++i)
        v.push_back(std::stod(lines[i].substr(0, 15)));
    return v;
}

TEST_F(PileupRun, PureSimulationCarriesTheCachedPileup) {
    add_keyword("pile dn 1e-5");
    const auto before = inputs(piled.path());
    const Outcome r0 = vyk(plain.path());
    ASSERT_EQ(r0.status, 0) << r0.output;
    EXPECT_FALSE(fs::exists(plain.path() / cache_file));
    const Outcome r1 = vyk(piled.path());
    ASSERT_EQ(r1.status, 0) << r1.output;
    EXPECT_TRUE(r1.has("algorithm: fast!")) << r1.output;
    EXPECT_FALSE(r1.has("beyond the range")) << r1.output;
    ASSERT_TRUE(fs::exists(piled.path() / cache_file)) << r1.output;

    const Spectrum s0 = read_spectrum(plain.file(spectrum_file));
    const Spectrum s1 = read_spectrum(piled.file(spectrum_file));
    const std::vector<double> pup = cached_pup(piled.path() / cache_file);
    ASSERT_EQ(pup.size(), 1024u);
    ASSERT_EQ(s1.rows.size(), 1024u);
    double gains_above = 0.0, losses = 0.0;
    // The gold signal ends at K E0 = 1846 keV (channel 898 at 2 keV per channel from 50 keV).
    const int gold_top = int((kinematic_factor(m_au, 165.0 * pi / 180.0) * 2000.0 - 50.0) / 2.0) + 1;
    for (int c = 1; c <= 1024; ++c) {
        const double d = s1.rows.at(c).second - s0.rows.at(c).second;
        const double p = pup[std::size_t(c - 1)];
        EXPECT_NEAR(d, p, 1e-3 * std::max(1.0, std::fabs(s1.rows.at(c).second))) << c;
        if (c > gold_top + 10) {
            EXPECT_GE(p, 0.0) << c;
            gains_above += p;
        }
        if (p < 0.0) losses -= p;
    }
    EXPECT_GT(gains_above, 0.0);
    EXPECT_GT(losses, 0.0);
    // Sum pulses of gold with the lowest-energy counts reach the end of the spectrum (2098 keV,
    // below twice the gold energy).
    EXPECT_GT(pup[1020], 0.0);
    EXPECT_EQ(inputs(piled.path()), before);

    // A second run reads the cache back and writes the same spectrum.
    const Outcome r2 = vyk(piled.path());
    ASSERT_EQ(r2.status, 0) << r2.output;
    EXPECT_TRUE(r2.has("previously calculated pileup is used: " + std::string(cache_file))) << r2.output;
    const Spectrum s2 = read_spectrum(piled.file(spectrum_file));
    for (int c = 1; c <= 1024; ++c) EXPECT_EQ(s2.rows.at(c).second, s1.rows.at(c).second) << c;
    EXPECT_EQ(inputs(piled.path()), before);
}

// A rejection time below 0 switches the rejector off, as 0 does, and is kept: the cache file
// holds it, and a second run reads that cache back.
TEST_F(PileupRun, NegativeRejectionTimeSwitchesTheRejectorOffAndIsKept) {
    std::ofstream(plain.path() / "demo.geo", std::ios::app) << "pile dn 1e-5 0\n";
    add_keyword("pile dn 1e-5 -2");
    const auto before = inputs(piled.path());
    const Outcome r0 = vyk(plain.path());
    ASSERT_EQ(r0.status, 0) << r0.output;
    const Outcome r1 = vyk(piled.path());
    ASSERT_EQ(r1.status, 0) << r1.output;
    const std::vector<std::string> header = lines_of(piled.path() / cache_file);
    ASSERT_GT(header.size(), 18u);
    EXPECT_EQ(std::stod(header[6]), -2.0) << header[6];
    EXPECT_EQ(cached_pup(piled.path() / cache_file), cached_pup(plain.path() / cache_file));
    const Spectrum s0 = read_spectrum(plain.file(spectrum_file));
    const Spectrum s1 = read_spectrum(piled.file(spectrum_file));
    for (int c = 1; c <= 1024; ++c) EXPECT_EQ(s1.rows.at(c).second, s0.rows.at(c).second) << c;
    const Outcome r2 = vyk(piled.path());
    ASSERT_EQ(r2.status, 0) << r2.output;
    EXPECT_TRUE(r2.has("previously calculated pileup is used: " + std::string(cache_file))) << r2.output;
    EXPECT_EQ(inputs(piled.path()), before);
}

// The fast method's unfold of the example's measured counts (simulate mode 0, a fit) leaves its
// range as the pulse width grows: at 2.5e-4 s the count rate of the unfold still moves in its
// fifth pass, at 6.5e-4 s it has settled but the correction takes the gold signal's channels
// below 0 and its rate lies past tau R = ln 2, where P = e (1 - e) is largest; at 1e-3 s (dn, and
// ga) it lies far past it (P 0.1706, which the rate below ln 2 would give at tau R = 0.25) with
// nothing else to see. The run says so once, on the screen and in the log, and so does a second
// run that reads the correction back from its cache file; at 1e-5 s, and in a pure simulation
// (one pass from the simulated spectrum) even at 6.5e-4 s, it says nothing.
TEST_F(PileupRun, FastPileupBeyondItsRangeIsSaid) {
    const std::string head = " Pile-up of spectrum 1 (geometry file demo.geo) is beyond the range of the fast method";
    const std::string past = "lies past ln 2 = 0.6931, where its pile-up probability e (1 - e), e = exp(-τR), is "
                             "largest and beyond which it falls as the rate rises, so the measured counts no longer "
                             "fix the rate of the unfold;";
    struct Row {
        const char* what;
        const char* pile;
        const char* mode;
        std::string line;  // empty: nothing said
    };
    const Row rows[] = {
        {"a low rate", "pile dn 1e-5", "0", ""},
        {"the unfold still moving", "pile dn 2.5e-4", "0",
         head + " at a pile-up probability of 0.2137 and a count rate of 551.1 counts/s: the count rate of "
                "its unfold still moves from 534.5 to 551.1 counts/s in its last iteration; the correction is "
                "used as computed"},
        {"channels below 0", "pile dn 6.5e-4", "0",
         head + " at a pile-up probability of 0.218 and a count rate of 650.3 counts/s: τR = 1.136 (τ = 0.001747 s) " +
             past + " the correction takes 100 of its 1024 channels below 0, channel 893 to -1128 counts where the "
                    "spectrum holds 4381; the correction is used as computed"},
        {"channels below 0 in a fit", "pile dn 6.5e-4", "x",
         head + " at a pile-up probability of 0.218 and a count rate of 650.3 counts/s: τR = 1.136 (τ = 0.001747 s) " +
             past + " the correction takes 100 of its 1024 channels below 0, channel 893 to -1128 counts where the "
                    "spectrum holds 4381; the correction is used as computed"},
        {"a pure simulation", "pile dn 6.5e-4", "p", ""},
        {"far past the largest probability", "pile dn 1e-3", "0",
         head + " at a pile-up probability of 0.1706 and a count rate of 566.5 counts/s: τR = 1.522 (τ = 0.002687 s) " +
             past + " the correction is used as computed"},
        {"far past the largest probability, ga", "pile ga 1e-3", "0",
         head + " at a pile-up probability of 0.1733 and a count rate of 558.4 counts/s: τR = 1.501 (τ = 0.002687 s) " +
             past + " the correction is used as computed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder dir{false, "vyk_e2e_pile_range"};
        testing::copy_example(dir.path());
        std::ofstream(dir.path() / "demo.geo", std::ios::app) << row.pile << "\n";
        const Outcome r = run_vyk(dir.path(), {"demo.spc", row.mode, "0", "1", "0", "0", "0", "n", "1", "0"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.has("algorithm: fast!")) << r.output;
        const std::string log = bytes(dir.path() / "dem01.log");
        if (row.line.empty()) {
            EXPECT_FALSE(r.has("beyond the range")) << r.output;
            EXPECT_EQ(log.find("beyond the range"), std::string::npos) << log;
            continue;
        }
        EXPECT_TRUE(r.has_line(row.line)) << r.output;
        EXPECT_EQ(r.output.find(head), r.output.rfind(head)) << "said more than once\n" << r.output;
        EXPECT_NE(log.find(row.line + "\n"), std::string::npos) << log;
        // tau R and the probability agree: P = e (1 - e) with e = exp(-tau R), tau = sqrt 2 x 1.9 x Tw.
        double P = 0.0, R = 0.0, x = 0.0, tau = 0.0;
        if (row.line.find(" τR = ") != std::string::npos) {
            ASSERT_EQ(std::sscanf(row.line.c_str() + head.size(),
                                  " at a pile-up probability of %lf and a count rate of %lf counts/s: τR = %lf (τ = %lf",
                                  &P, &R, &x, &tau),
                      4);
            const double tw = std::stod(std::string(row.pile).substr(8));
            EXPECT_NEAR(tau, std::sqrt(2.0) * 1.9 * tw, 1e-3 * tau);
            EXPECT_NEAR(x, tau * R, 1e-3 * x);
            EXPECT_NEAR(std::exp(-x) * (1.0 - std::exp(-x)), P, 1e-3 * P);
        }
        // A second run reads the correction back from the cache file and says the same line.
        if (std::string(row.mode) != "0") continue;
        const Outcome again = run_vyk(dir.path(), {"demo.spc", row.mode, "0", "1", "0", "0", "0", "n", "1", "0"});
        ASSERT_EQ(again.status, 0) << again.output;
        EXPECT_TRUE(again.has("previously calculated pileup is used: " + std::string(cache_file))) << again.output;
        EXPECT_TRUE(again.has_line(row.line)) << again.output;
    }
}

// The 2009 method (mg) beyond its range says so with its own figures, those of its last
// "prob pile-up=" line (P 0.3549 at 621.9 counts/s, whose tau2 R of 1.292 lies past 1, where
// P = R tau1 exp(-tau2 R) is largest), never the fast method's: the example at
// 2.2e-4 s with a CR-RC shaper, a baseline restorer and the late pairs counted. Its calculation
// sums 4 channels into each (1024 to 256); the line names the spectrum's own channels of the
// lowest one.
TEST_F(PileupRun, PairMethodBeyondItsRangeIsSaidWithItsOwnFigures) {
    add_keyword("pile mg 2.2e-4 0 1 500 2 2");
    const Outcome r = run_vyk(piled.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has("prob pile-up=  0.354945064     count rate=   621.939697     hz")) << r.output;
    const std::string line =
        " Pile-up of spectrum 1 (geometry file demo.geo) is beyond the range of the 2009 method (mg) at a "
        "pile-up probability of 0.3549 and a count rate of 621.9 counts/s: τ2 R = 1.292 (τ2 = 0.002077 s) lies "
        "past 1, where its pile-up probability R τ1 exp(-τ2 R) is largest and beyond which it falls as the rate "
        "rises, so the measured counts no longer fix the rate of the unfold; the count rate of its unfold still "
        "moves from 608.7 to 621.9 counts/s in its last iteration; the correction takes 8 of its 256 channels "
        "(4 channels summed into each) below 0, channel 223 to -8448 counts where the spectrum holds 15604 (its "
        "channels 889 to 892); the correction is used as computed";
    EXPECT_TRUE(r.has_line(line)) << r.output;
    EXPECT_FALSE(r.has("fast method")) << r.output;
    EXPECT_NE(bytes(piled.path() / "dem01.log").find(line + "\n"), std::string::npos);
    // The written spectrum holds what the line says: the lowest channels below 0.
    const Spectrum s = read_spectrum(piled.file(spectrum_file));
    double lowest = 0.0;
    for (int c = 889; c <= 892; ++c) lowest = std::min(lowest, s.rows.at(c).second);
    EXPECT_LT(lowest, -1000.0);
}

// The live and real time of a spectrum with the fast method dn are checked as those of every
// other method (each divides the counts by the live time): a live time above the real time, or
// one a tenth of it, is said and the spectrum gets no pile-up, so that its simulation is that
// of the run without the pile line.
TEST_F(PileupRun, DnTimesAreCheckedAsTheOthers) {
    struct Row {
        const char* times;
        const char* pile;
        const char* message;
    };
    const Row rows[] = {
        {"1000 100", "pile dn 1e-5", "has a problem with real/livetime"},
        {"100 1000", "pile dn 1e-5", "has too much deadtime"},
        {"1000 100", "pile ga 1e-5", "has a problem with real/livetime"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pile) + ", times " + row.times);
        ScratchFolder a{false, "vyk_e2e_pile_t0"}, b{false, "vyk_e2e_pile_t1"};
        for (const ScratchFolder* d : {&a, &b}) {
            testing::copy_example(d->path());
            d->write("demo.dat", testing::with_line(testing::examples_folder / "demo.dat", 1,
                                                    std::string(row.times) + " 991 1149 1219 1262 1362 1325"));
        }
        std::ofstream(b.path() / "demo.geo", std::ios::app) << row.pile << "\n";
        const std::vector<std::string> args = {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
        const Outcome r0 = run_vyk(a.path(), args);
        const Outcome r1 = run_vyk(b.path(), args);
        ASSERT_EQ(r0.status, 0) << r0.output;
        ASSERT_EQ(r1.status, 0) << r1.output;
        EXPECT_TRUE(r1.has_line(" File demo.dat                       " + std::string(row.message))) << r1.output;
        EXPECT_FALSE(r1.has("calculate pile-up")) << r1.output;
        EXPECT_FALSE(fs::exists(b.path() / cache_file));
        const Spectrum s0 = read_spectrum(a.file(spectrum_file));
        const Spectrum s1 = read_spectrum(b.file(spectrum_file));
        ASSERT_EQ(s1.rows.size(), 1024u);
        for (int c = 1; c <= 1024; ++c) ASSERT_EQ(s1.rows.at(c).second, s0.rows.at(c).second) << c;
        EXPECT_NE(bytes(b.path() / "dem01.res").find("channels, no pileup correction"), std::string::npos);
    }
}

// A spectrum of channel and count pairs (format 12) holds no times: a pile line, dn as any
// other, is said to give it no pile-up, and the results report says it has none.
TEST_F(PileupRun, Format12SaysItGetsNoPileup) {
    for (const char* pile : {"pile dn 1e-5", "pile ga 1e-5"}) {
        SCOPED_TRACE(pile);
        ScratchFolder d{false, "vyk_e2e_pile12"};
        testing::copy_example(d.path());
        std::istringstream in(bytes(testing::examples_folder / "demo.dat"));
        std::string pairs;
        int c = 0;
        for (long v = 0; in >> v;) pairs += std::to_string(++c) + " " + std::to_string(v) + "\n";
        d.write("demo.dat", pairs);
        const std::string g = bytes(testing::examples_folder / "demo.geo");
        d.write("demo.geo", "12 1024" + g.substr(g.find('\n')) + pile + "\n");
        const Outcome r = run_vyk(d.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.has(" (format 12, channels and counts) gives no live and real time: the spectrum gets no "
                          "pile-up correction"))
            << r.output;
        EXPECT_FALSE(fs::exists(d.path() / cache_file));
        const std::string report = bytes(d.path() / "dem01.res");
        EXPECT_NE(report.find("channels, no pileup correction"), std::string::npos) << report;
        EXPECT_EQ(report.find("pileup DN"), std::string::npos) << report;
    }
}

// Live and real time come only from where a data format keeps them, and a pile-up says which it
// used. The example's counts as format 35 (one a line, channels 1 and 2 made 3 and 5) hold no
// times: a pile line gives no pile-up (said), and the spectrum is that of the run without the
// line, where those counts taken as times gave a correction that took four fifths of the counts
// (308668 to 60102). Format 27 gives a live time and no real time: its pile-up uses it (its
// channel 2 was taken as its real time, and the times refused). Format 1 with "Ltime 0" has a
// problem with its times whatever its channels 1 and 2 hold (the example's 900 and 915 were
// taken); with an "Ltime" line alone it uses that live time, said as from that line. Format 4
// takes them from its channels 1 and 2.
TEST_F(PileupRun, TimesComeFromWhereTheFormatKeepsThem) {
    std::string one_a_line = testing::example_counts_one_a_line();
    one_a_line.replace(0, one_a_line.find('\n', one_a_line.find('\n') + 1), "3\n5");
    struct Row {
        const char* what;
        const char* format;
        std::string data;
        std::string said;
        bool piled;  // a pile-up is computed
    };
    const std::string pile = " Pile-up of spectrum 1 (geometry file demo.geo): live time ";
    const Row rows[] = {
        {"format 35", "35", one_a_line,
         " File demo.dat                       (format 35, counts in every channel) gives no live and real time: the "
         "spectrum gets no pile-up correction",
         false},
        {"format 27", "27 1024", testing::example_counts_as_klef("Calder\nLtime 1000\n-----\n"),
         pile + "1000 s, no real time, from the \"Ltime\" line of data file demo.dat", true},
        {"format 1, Ltime alone", "1 1024", testing::example_counts_as_klef("Ltime 900\n-----\n"),
         pile + "900 s, no real time, from the \"Ltime\" line of data file demo.dat", true},
        {"format 1, Ltime 0", "1 1024", testing::example_counts_as_klef("Ltime 0\nRTime 915\n-----\n"),
         " File demo.dat                       has a problem with real/livetime", false},
        {"format 4", "4 1024", bytes(testing::examples_folder / "demo.dat"),
         pile + "900 s, real time 915 s, from channels 1 and 2 of data file demo.dat", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder a{false, "vyk_e2e_pile_f0"}, b{false, "vyk_e2e_pile_f1"};
        for (const ScratchFolder* d : {&a, &b}) {
            testing::copy_example(d->path());
            d->write("demo.dat", row.data);
            d->write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", 1, row.format));
        }
        std::ofstream(b.path() / "demo.geo", std::ios::app) << "pile dn 2e-6\n";
        const std::vector<std::string> args = {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
        const Outcome r0 = run_vyk(a.path(), args);
        const Outcome r1 = run_vyk(b.path(), args);
        ASSERT_EQ(r0.status, 0) << r0.output;
        ASSERT_EQ(r1.status, 0) << r1.output;
        EXPECT_TRUE(r1.has_line(row.said)) << r1.output;
        EXPECT_EQ(r1.has("algorithm: fast!"), row.piled) << r1.output;
        EXPECT_EQ(fs::exists(b.path() / cache_file), row.piled);
        const std::string report = bytes(b.path() / "dem01.res");
        EXPECT_EQ(report.find("channels, no pileup correction") == std::string::npos, row.piled) << report;
        const Spectrum s0 = read_spectrum(a.file(spectrum_file));
        const Spectrum s1 = read_spectrum(b.file(spectrum_file));
        ASSERT_EQ(s1.rows.size(), 1024u);
        if (!row.piled) {
            for (int c = 1; c <= 1024; ++c) ASSERT_EQ(s1.rows.at(c).second, s0.rows.at(c).second) << c;
        }
    }
}

TEST_F(PileupRun, ShaperTypeWithoutParametrisationEndsTheRun) {
    add_keyword("pile mg 1e-5 0 3");
    const auto before = inputs(piled.path());
    const Outcome r = vyk(piled.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has(" Something wrong with the pileup correction in geometry file demo.geo"))
        << r.output;
    EXPECT_FALSE(fs::exists(piled.path() / cache_file));
    EXPECT_EQ(inputs(piled.path()), before);
}

}  // namespace
}  // namespace vyk
