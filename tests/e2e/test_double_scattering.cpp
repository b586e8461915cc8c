// Double scattering of whole runs: the built program simulates a sample whose geometry file asks
// for double scattering ("ds"), writes the double-scattering spectrum to its cache file and adds
// it to the spectrum's background. Checked against values computed here: the film-thickness and
// atomic-number scaling of two collisions in a thin film, its independence of how finely the
// calculation divides the film in depth and in energy, the highest energy a doubly scattered
// particle can reach, the smoothness, convergence and size of the tail of a thick gold target,
// the ERDA contributions of the extended file, and the cache's reuse, refit and failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
#include "fixture_constants.hpp"
#include "support/damaged_lines.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using namespace closed_form;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_rbs";

// A film of `film_name` (an element) alone, or on silicon; 4He at normal incidence.
struct DsRun {
    std::string film_name = "Au";
    double film = 20.0;       // 1e15 at/cm2
    bool substrate = false;   // a thick Si layer below the film
    double e0 = fixture::rbs::e0_kev;
    double theta = fixture::rbs::theta_deg;
    double fwhm = fixture::rbs::fwhm_kev;
    double gain = fixture::rbs::gain, offset = fixture::rbs::offset;
    std::string keywords = "ds 1000 20 2 1\nnco\nscre n\n";
    std::string compression = "0";
    double xdmin = 0.0;       // > 0: the simulation's depth step from "xdmin.txt"
    int film_layers = 1;      // the film entered as this many equal layers of its material
};

struct DsResult {
    Outcome outcome;
    std::vector<double> ds;     // the cache file's values, channel 1..n
    Spectrum total;             // fitted-spectrum file: data and simulation (with background)
    double sum(int lo, int hi) const {
        double s = 0.0;
        for (int c = lo; c <= hi && c <= int(ds.size()); ++c) s += ds[size_t(c - 1)];
        return s;
    }
};

double total(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s;
}

class DoubleScattering : public ::testing::Test {
protected:
    ScratchFolder dir{false, "vyk_e2e_ds"};

    void write_inputs(const DsRun& r) {
        for (const char* f : {"rbs.spc", "zero.dat"})
            if (!fs::exists(dir.path() / f)) fs::copy_file(fixtures / f, dir.path() / f);
        dir.write("film.str", "1 0\n2\n" + r.film_name + "\n0 0\n0 0\nSi\n0 0\n0 0\n");
        dir.write("rbs.geo", "4\n\\ regions of interest\n1 1024\n4He 4He\n" + number(r.e0) + "\n" +
                                 number(r.fwhm) + " 0\nI\n0 " + number(r.theta) + "\n1.0\n" +
                                 number(r.gain) + " " + number(r.offset) + "\n" + r.keywords);
        std::string film;
        for (int i = 0; i < r.film_layers; ++i) film += number(r.film / r.film_layers) + " 1 0\n";
        dir.write("vyk.prf", std::to_string(r.film_layers + (r.substrate ? 1 : 0)) + "\n" + film +
                                 (r.substrate ? "100000 0 1\n" : ""));
        if (r.xdmin > 0.0) dir.write("xdmin.txt", number(r.xdmin) + "\n");
        else fs::remove(dir.path() / "xdmin.txt");
    }

    DsResult run(const DsRun& r, bool write = true) {
        if (write) write_inputs(r);
        DsResult res;
        res.outcome = run_vyk(dir.path(), {"rbs.spc", "p", r.compression, "1", "0", "0", "0", "n",
                                           "1", "0"});
        res.ds = read_columns(dir.path() / "rbsds0101.dat", 1);
        if (fs::exists(dir.path() / "rbsf0101.dat")) res.total = read_spectrum(dir.file("rbsf0101.dat"));
        return res;
    }

    // Total double scattering of a run that must end normally (NaN when it does not, so that
    // every comparison with it fails as well).
    double ds_total(const DsRun& r) {
        const DsResult d = run(r);
        EXPECT_EQ(d.outcome.status, 0) << d.outcome.output;
        return d.outcome.status == 0 ? total(d.ds) : std::nan("");
    }
};

// Two collisions in a thin film: twice the areal density, four times the counts; films of equal
// areal density scale with (Z1 Z2)^2 per collision, (79/74)^4 for gold against tungsten.
TEST_F(DoubleScattering, ThinFilmScalesWithTheSquareOfThicknessAndTheFourthPowerOfZ) {
    DsRun au20;
    const DsResult a = run(au20);
    ASSERT_EQ(a.outcome.status, 0) << a.outcome.output;
    ASSERT_EQ(a.ds.size(), 1024u);
    DsRun au40 = au20;
    au40.film = 40.0;
    const DsResult b = run(au40);
    ASSERT_EQ(b.outcome.status, 0) << b.outcome.output;
    DsRun w20 = au20;
    w20.film_name = "W";
    const DsResult w = run(w20);
    ASSERT_EQ(w.outcome.status, 0) << w.outcome.output;
    const double sa = total(a.ds), sb = total(b.ds), sw = total(w.ds);
    ASSERT_GT(sa, 0.0);
    EXPECT_NEAR(sb / sa / 4.0, 1.0, 0.05) << sa << " " << sb;
    EXPECT_NEAR(sa / sw / std::pow(79.0 / 74.0, 4.0), 1.0, 0.05) << sa << " " << sw;

    // Most of a thin film's double scattering comes from paths almost parallel to the surface,
    // which run through the film until the energy loss ends them: the count must not follow
    // where the direction grid happens to place its directions next to the surface plane.
    for (const int np : {500, 2000}) {
        DsRun r = au20;
        r.keywords = "ds " + std::to_string(np) + " 20 2 1\nnco\nscre n\n";
        const double s = ds_total(r);
        EXPECT_NEAR(s / sa, 1.0, 0.05) << np << " directions: " << s << ", 1000: " << sa;
    }

    // The highest energy after two collisions whose angles add up to theta, plus three FWHM.
    const double theta = 165.0 * pi / 180.0;
    double kmax = 0.0;
    for (int i = 0; i <= 3300; ++i) {
        const double psi = theta * i / 3300.0;
        kmax = std::max(kmax, kinematic_factor(m_au, psi) * kinematic_factor(m_au, theta - psi));
    }
    const double e_top = 2000.0 * kmax + 3.0 * 15.0;
    for (size_t c = 0; c < a.ds.size(); ++c) {
        if (50.0 + 2.0 * double(c + 1) - 2.0 > e_top) {
            EXPECT_EQ(a.ds[c], 0.0) << "channel " << c + 1;
        }
    }
}

// The same thin film gives the same double scattering however finely the calculation divides
// it: in depth (its depth step follows the simulation's, here from "xdmin.txt": 2, 8 or 40
// sub-slabs of the 20e15 at/cm2 film, each of which hosts first collisions), and in energy
// (channels of 1 or 8 keV at the same detection limit, 58 keV: a pair's exit energies from
// a thin film span less than a channel, and every stretch of its path is detected in some
// channel, the one above the table's top too).
TEST_F(DoubleScattering, ThinFilmCountDoesNotFollowTheDepthOrChannelDivision) {
    double depth[3];
    const double xdmins[3] = {10.0, 2.5, 0.5};
    for (int i = 0; i < 3; ++i) {
        DsRun r;
        r.xdmin = xdmins[i];
        const DsResult d = run(r);
        ASSERT_EQ(d.outcome.status, 0) << d.outcome.output;
        ASSERT_TRUE(d.outcome.has("from file xdmin.txt")) << d.outcome.output;
        depth[i] = total(d.ds);
    }
    ASSERT_GT(depth[2], 0.0);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(depth[i] / depth[2], 1.0, 0.03) << "xdmin " << xdmins[i] << ": " << depth[i]
                                                    << ", xdmin 0.5: " << depth[2];

    double chans[2];
    const double gains[2] = {1.0, 8.0}, offsets[2] = {57.0, 50.0};
    for (int i = 0; i < 2; ++i) {
        DsRun r;
        r.e0 = 1000.0;
        r.fwhm = 4.0;
        r.gain = gains[i];
        r.offset = offsets[i];
        chans[i] = ds_total(r);
    }
    ASSERT_GT(chans[0], 0.0);
    EXPECT_NEAR(chans[1] / chans[0], 1.0, 0.02) << "8 keV: " << chans[1] << ", 1 keV: " << chans[0];
}

// A film entered as one layer or as two or four equal layers of the same gold is the same sample.
// The flat paths of the equatorial band that cross into the deeper layers are integrated over
// |cos|; where one of them ends its energy exactly at the film's bottom the integrand has a cusp,
// which the integration must resolve wherever the film's layer boundaries put the first layer's
// bottom (it gave 0.94 and 1.015 of the one-layer count for two and four layers).
TEST_F(DoubleScattering, ThinFilmCountDoesNotFollowItsDivisionIntoLayers) {
    double counts[3];
    const int layers[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        DsRun r;
        r.film_layers = layers[i];
        counts[i] = ds_total(r);
    }
    ASSERT_GT(counts[0], 0.0);
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR(counts[i] / counts[0], 1.0, 0.03) << layers[i] << " layers: " << counts[i]
                                                      << ", one layer: " << counts[0];
}

// The tail of a thick gold target, 1 MeV 4He at 165 degrees, 1 keV channels.
struct ThickAu {
    static DsRun setup(int np, double coarseness) {
        DsRun r;
        r.film = 20000.0;
        r.e0 = 1000.0;
        r.gain = 1.0;
        r.offset = 0.0;
        r.keywords = "ds " + std::to_string(np) + " 20 2 " + number(coarseness) + "\n";
        return r;
    }
    // Channels below the single-scattering edge K E0 (922 keV): the tail.
    static int edge() { return int(kinematic_factor(m_au, 165.0 * pi / 180.0) * 1000.0) - 30; }
    static constexpr int lo = 30;  // above the detection limit and the smoothing's lower margin
    static constexpr int top = int(0.6 * 1024);  // the lowest 60 %

    // Refinements of the directions and of the depth steps. Most of the lowest 60 % lies below
    // 100 keV, where the tail comes from second collisions just outside the cut-off angle
    // around the detector direction by particles slowed down to tens of keV, and from deep
    // first collisions of a beam thinned by its losses: both change where the grid meets the
    // cut-off cone unless the cells crossing it and the loss resolve the cone's edge. The sums
    // s of three ever finer grids: the last refinement changes s by less than the one before.
    static void expect_shrinking_change(const double (&s)[3]) {
        EXPECT_LT(std::fabs(s[2] / s[1] - 1.0), std::fabs(s[1] / s[0] - 1.0))
            << s[0] << " " << s[1] << " " << s[2];
    }
    // ... and by less than 5 %.
    static void expect_converged(const double (&s)[3]) {
        EXPECT_LT(std::fabs(s[2] / s[1] - 1.0), 0.05) << s[0] << " " << s[1] << " " << s[2];
        expect_shrinking_change(s);
    }
};

// The base grid (1000 directions, coarseness 1): a tail in every channel below the edge, smooth
// over its lower half, and a few per cent of the single scattering near the edge, rising
// towards low energy.
TEST_F(DoubleScattering, ThickGoldTailIsSmoothAndAFewPerCentOfTheSingleScattering) {
    const DsResult base = run(ThickAu::setup(1000, 1.0));
    ASSERT_EQ(base.outcome.status, 0) << base.outcome.output;
    ASSERT_EQ(base.ds.size(), 1024u);
    const int edge = ThickAu::edge(), lo = ThickAu::lo;
    for (int c = lo; c <= edge; ++c) EXPECT_GT(base.ds[size_t(c - 1)], 0.0) << "channel " << c;
    for (int c = lo + 1; c < edge / 2; ++c) {
        const double mean = 0.5 * (base.ds[size_t(c - 2)] + base.ds[size_t(c)]);
        EXPECT_NEAR(base.ds[size_t(c - 1)] / mean, 1.0, 0.05) << "channel " << c;
    }

    // Ratio to the single scattering over the lowest fifth of the channels.
    double single_lo = 0.0, ds_lo = 0.0, single_hi = 0.0, ds_hi = 0.0;
    const int fifth = edge / 5;
    for (int c = lo; c <= lo + fifth; ++c) {
        ds_lo += base.ds[size_t(c - 1)];
        single_lo += base.total.rows.at(c).second - base.ds[size_t(c - 1)];
    }
    for (int c = edge - fifth; c <= edge; ++c) {
        ds_hi += base.ds[size_t(c - 1)];
        single_hi += base.total.rows.at(c).second - base.ds[size_t(c - 1)];
    }
    const double ratio = ds_lo / single_lo;
    std::cout << "thick Au: double/single over the lowest fifth " << ratio << ", near the edge "
              << ds_hi / single_hi << "\n";
    // Per cent near the edge, rising towards low energy, where the tail of a thick gold target
    // at 1 MeV comes to the size of the single scattering itself.
    EXPECT_GT(ds_hi / single_hi, 0.005);
    EXPECT_LT(ds_hi / single_hi, 0.30);
    EXPECT_GT(ratio, ds_hi / single_hi);
    EXPECT_LT(ratio, 3.0);
}

// 500, 1000 and 2000 directions at coarseness 1: the sum of the lowest 60 % converges, and its
// changes shrink also above 100 keV.
TEST_F(DoubleScattering, ThickGoldTailConvergesAsTheDirectionsAreRefined) {
    double dirs[3], dirs_above[3];
    const int nps[3] = {500, 1000, 2000};
    for (int i = 0; i < 3; ++i) {
        const DsResult r = run(ThickAu::setup(nps[i], 1.0));
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        dirs[i] = r.sum(1, ThickAu::top);
        dirs_above[i] = r.sum(100, ThickAu::top);
    }
    std::cout << "thick Au, sum of the lowest 60 %: directions 500/1000/2000 " << dirs[0] << " "
              << dirs[1] << " " << dirs[2] << " (from 100 keV " << dirs_above[0] << " "
              << dirs_above[1] << " " << dirs_above[2] << ")\n";
    ThickAu::expect_converged(dirs);
    ThickAu::expect_shrinking_change(dirs_above);
}

// Coarseness 2, 1 and 0.5 of the depth steps at 1000 directions: the sum of the lowest 60 %
// converges.
TEST_F(DoubleScattering, ThickGoldTailConvergesAsTheDepthStepsAreRefined) {
    double coarse[3];
    const double cs[3] = {2.0, 1.0, 0.5};
    for (int i = 0; i < 3; ++i) {
        const DsResult r = run(ThickAu::setup(1000, cs[i]));
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        coarse[i] = r.sum(1, ThickAu::top);
    }
    std::cout << "thick Au, sum of the lowest 60 %: coarseness 2/1/0.5 " << coarse[0] << " "
              << coarse[1] << " " << coarse[2] << "\n";
    ThickAu::expect_converged(coarse);
}

// The same sample twice in one batch gets the same double scattering: one calculation leaves
// nothing behind that the next reads. 1 MeV 4He on 1000e15 at/cm² Au on Si: the exit paths of
// the particles scattered on Si run longer than those on Au, whose falling exit-energy tables
// end earlier, so the accumulation of Au must start at Au's own last path point.
TEST_F(DoubleScattering, SampleRepeatedInOneBatchGetsTheSameDoubleScattering) {
    DsRun r;
    r.film = 1000.0;
    r.substrate = true;
    r.e0 = 1000.0;
    r.gain = 1.0;
    r.offset = 0.0;
    r.keywords = "ds normal\n";
    write_inputs(r);
    dir.write("rbs.spc", "zero.dat 10.0 rbs film\nzero.dat 10.0 rbs film\n");
    const Outcome o = run_vyk(dir.path(), {"rbs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(o.status, 0) << o.output;
    const std::vector<double> first = read_columns(dir.path() / "rbsds0101.dat", 1);
    const std::vector<double> second = read_columns(dir.path() / "rbsds0201.dat", 1);
    ASSERT_EQ(first.size(), 1024u);
    ASSERT_GT(total(first), 0.0);
    EXPECT_EQ(first, second) << "totals " << total(first) << " and " << total(second);
}

// ERDA with a stopping foil that holds the detected hydrogen, batch integer 2: the extended
// file's three columns add up to the unsmoothed total. The calibration (3 keV per channel from
// -150 keV) holds everything from 0 keV to above the beam energy with room for the smoothing's
// widest kernel, so the smoothing keeps the total.
TEST_F(DoubleScattering, ErdaExtendedFileColumnsAddUpToTheTotal) {
    const fs::path e = fs::path(VYK_FIXTURES) / "e2e_erda";
    for (const char* f : {"erda.dat", "erda.str", "vyk.prf"}) fs::copy_file(e / f, dir.path() / f);
    dir.write("erda.spc", "erda.dat 10.0 erda erda 2\n");
    dir.write("erda.geo",
              "4 1024\n\\ regions of interest\n1 1024\n4He 1H\n2000\n15\nG\n75 30 75\n1.0\n3 -150\n"
              "foil 2000\nC 1 1H 2\nnores\nds 500 20 2 2\n");
    const Outcome r = run_vyk(dir.path(), {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    // The latent partial spectra of batch integer 2 are a step of their own that may still be
    // pending; the double scattering comes before it.
    if (r.status != 0) {
        ASSERT_NE(r.pending_step().find("latent partial spectra"), std::string::npos) << r.output;
    }
    ASSERT_TRUE(fs::exists(dir.path() / "erdds0101s.dat")) << r.output;
    EXPECT_TRUE(r.has("writing extended double scattering file erdds0101s.dat")) << r.output;
    EXPECT_TRUE(r.has("Calculating production of recoils in stopping foil... ready")) << r.output;
    const auto c1 = read_columns(dir.path() / "erdds0101s.dat", 1);
    const auto c2 = read_columns(dir.path() / "erdds0101s.dat", 2);
    const auto c3 = read_columns(dir.path() / "erdds0101s.dat", 3);
    ASSERT_EQ(c1.size(), 1024u);
    EXPECT_GT(total(c3), 0.0) << "foil recoils";
    EXPECT_GT(total(c1) + total(c2), 0.0) << "the two paths";
    for (size_t c = 0; c < c1.size(); ++c) EXPECT_GE(c1[c] + c2[c] + c3[c], 0.0);
    // The cache holds the smoothed total; the smoothing moves counts between channels and here
    // keeps them inside the spectrum, so the cache's sum is the unsmoothed total that the three
    // columns must add up to.
    const auto smooth = read_columns(dir.path() / "erdds0101.dat", 1);
    ASSERT_EQ(smooth.size(), 1024u);
    ASSERT_GT(total(smooth), 0.0);
    EXPECT_NEAR((total(c1) + total(c2) + total(c3)) / total(smooth), 1.0, 1e-5);
}

// Gold on silicon in fast mode with a factor of 2: the cache is reused from the second run on.
DsRun fast_mode_run() {
    DsRun r;
    r.film = 200.0;
    r.substrate = true;
    r.keywords = "ds fast 2\n";
    return r;
}

// Fast mode: the second run reloads the cache and gives the same background bit for bit; the
// factor does not compound; a cache that does not fit is recalculated and rewritten.
TEST_F(DoubleScattering, FastModeReloadsTheCacheAndRecalculatesOneThatDoesNotFit) {
    const DsRun r = fast_mode_run();
    const DsResult first = run(r);
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.output;
    EXPECT_FALSE(first.outcome.has(" Reading DS for geo")) << first.outcome.output;
    const DsResult second = run(r, false);
    ASSERT_EQ(second.outcome.status, 0) << second.outcome.output;
    EXPECT_TRUE(second.outcome.has(" Reading DS for geo rbs.geo from file rbsds0101.dat"))
        << second.outcome.output;
    EXPECT_FALSE(second.outcome.has("writing double scattering file")) << second.outcome.output;
    EXPECT_EQ(first.ds, second.ds);
    ASSERT_EQ(first.total.rows.size(), second.total.rows.size());
    for (const auto& [c, v] : first.total.rows) EXPECT_EQ(second.total.rows.at(c).second, v.second) << c;
    // The cache holds unscaled values; the fitted spectrum carries twice them.
    const DsResult third = run(r, false);
    EXPECT_EQ(third.ds, first.ds);
    for (const auto& [c, v] : first.total.rows) EXPECT_EQ(third.total.rows.at(c).second, v.second) << c;
    // The fitted spectrum's simulation carries twice the cache's values: against the same run
    // without double scattering it is higher by 2 times the cache's total (the detector
    // smoothing of the total moves the added counts between channels, within the spectrum).
    DsRun single = r;
    single.keywords = "";
    const DsResult none = run(single);
    ASSERT_EQ(none.outcome.status, 0) << none.outcome.output;
    ASSERT_EQ(none.total.rows.size(), first.total.rows.size());
    double added = 0.0;
    for (const auto& [c, v] : first.total.rows) added += v.second - none.total.rows.at(c).second;
    ASSERT_GT(total(first.ds), 0.0);
    EXPECT_NEAR(added / total(first.ds), 2.0, 1e-4);
    write_inputs(r);

    const std::string cache = (dir.path() / "rbsds0101.dat").string();
    struct Spoil {
        const char* what;
        std::string text;
        std::string why;  // what the screen says of the cache before it is calculated again
    };
    std::string short_file, bad_line, other_count;
    for (int c = 1; c <= 1024; ++c) {
        if (c <= 500 || c == 1024) short_file += std::to_string(c) + " 1.0\n";
        bad_line += c == 300 ? "300 x\n" : std::to_string(c) + " 1.0\n";
        if (c <= 512) other_count += std::to_string(c) + " 1.0\n";
    }
    for (const Spoil& s : {Spoil{"short file", short_file,
                                 "line 501 (1024 1.0) holds channel 1024 where channel 501 belongs"},
                           Spoil{"unreadable line", bad_line, "line 300 (300 x) holds no channel and count"},
                           Spoil{"other channel count", other_count,
                                 "it holds 512 channel lines, the spectrum 1024 channels"}}) {
        dir.write("rbsds0101.dat", s.text);
        const DsResult again = run(r, false);
        ASSERT_EQ(again.outcome.status, 0) << s.what << again.outcome.output;
        EXPECT_TRUE(again.outcome.has_line(" Double scattering file rbsds0101.dat is not used for geometry "
                                           "rbs.geo: " + s.why + "; it is calculated again"))
            << s.what << again.outcome.output;
        EXPECT_TRUE(again.outcome.has("writing double scattering file rbsds0101.dat"))
            << s.what << again.outcome.output;
        EXPECT_EQ(again.ds, first.ds) << s.what;
    }
}

// A cache whose channel line holds a value no spectrum can hold (not finite, negative, or too
// large to square in single precision) or fewer values than it needs is damaged: it is
// calculated anew and rewritten, never reloaded. The lines are read one at a time, so a line
// holding only its channel number does not take the next line's as its value (with one more
// line at the end the file still fits the channel count).
TEST_F(DoubleScattering, DamagedCacheIsRecalculatedAndRewrittenNeverReloaded) {
    const DsRun r = fast_mode_run();
    const DsResult first = run(r);
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.output;
    const std::string good = testing::bytes(dir.path() / "rbsds0101.dat");
    const auto with_line_300 = [&](const std::string& text, const std::string& tail = "") {
        std::istringstream in(good);
        std::string out, l;
        for (int c = 1; std::getline(in, l); ++c) out += (c == 300 ? text : l) + "\n";
        return out + tail;
    };
    const std::string domain = ": a count must be a finite number of 0 to 1e19";
    // Line c of the sound cache as the message shows it, and the cache without line 300.
    const auto line_of = [&](int n) {
        std::istringstream in(good);
        std::string l;
        for (int c = 1; c <= n; ++c) std::getline(in, l);
        const std::size_t a = l.find_first_not_of(' '), b = l.find_last_not_of(' ');
        return a == std::string::npos ? std::string() : l.substr(a, b - a + 1);
    };
    std::string without_300;
    {
        std::istringstream in(good);
        std::string l;
        for (int c = 1; std::getline(in, l); ++c)
            if (c != 300) without_300 += l + "\n";
    }
    const struct {
        const char* what;
        std::string text;
        std::string why;  // what the screen says of the cache before it is calculated again
    } spoiled[] = {
        {"a line holding its channel number only", with_line_300("300", "1024 0.5\n"),
         "line 300 (300) holds no channel and count"},
        {"NaN", with_line_300("300 NaN"), "line 300 (300 NaN)" + domain},
        {"Infinity", with_line_300("300 Infinity"), "line 300 (300 Infinity)" + domain},
        {"-1e38", with_line_300("300 -1e38"), "line 300 (300 -1e38)" + domain},
        {"1e38", with_line_300("300 1e38"), "line 300 (300 1e38)" + domain},
        {"a negative count", with_line_300("300 -5"), "line 300 (300 -5)" + domain},
        // A line doubled or deleted would move every later channel by one: each line must hold
        // its own channel.
        {"line 300 doubled", with_line_300(line_of(300) + "\n" + line_of(300)),
         "line 301 (" + line_of(300) + ") holds channel 300 where channel 301 belongs"},
        {"line 300 deleted", without_300,
         "line 300 (" + line_of(301) + ") holds channel 301 where channel 300 belongs"},
    };
    for (const auto& s : spoiled) {
        SCOPED_TRACE(s.what);
        dir.write("rbsds0101.dat", s.text);
        const DsResult again = run(r, false);
        ASSERT_EQ(again.outcome.status, 0) << again.outcome.output;
        EXPECT_FALSE(again.outcome.has(" Reading DS for geo")) << again.outcome.output;
        EXPECT_TRUE(again.outcome.has_line(" Double scattering file rbsds0101.dat is not used for "
                                           "geometry rbs.geo: " + s.why + "; it is calculated again"))
            << again.outcome.output;
        EXPECT_TRUE(again.outcome.has("writing double scattering file rbsds0101.dat"))
            << again.outcome.output;
        EXPECT_EQ(testing::bytes(dir.path() / "rbsds0101.dat"), good);
        ASSERT_EQ(again.total.rows.size(), first.total.rows.size());
        for (const auto& [c, v] : first.total.rows) EXPECT_EQ(again.total.rows.at(c).second, v.second) << c;
    }
}

// A cache changed since it was written in a way its channel and domain tests do not see (the
// last digit of a count, the counts of two channels exchanged), or one written before caches
// recorded a check of their values, is calculated again and said, never reloaded: the run gives
// what a run without a cache gives, and the file is written anew.
TEST_F(DoubleScattering, CacheThatFailsItsCheckIsRecalculated) {
    const DsRun r = fast_mode_run();
    const DsResult first = run(r);
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.output;
    const std::string good = testing::bytes(dir.path() / "rbsds0101.dat");
    std::vector<std::string> lines;
    {
        std::istringstream in(good);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 1025u);
    ASSERT_EQ(lines.back().rfind("check ", 0), 0u) << lines.back();
    // The count of a line as written, and the line with another count in its place.
    const auto count_start = [&](int c) {
        const std::string& l = lines[std::size_t(c - 1)];
        const std::size_t ch = l.find_first_not_of(' ');
        return l.find_first_not_of(' ', l.find(' ', ch));
    };
    const auto count_of = [&](int c) { return lines[std::size_t(c - 1)].substr(count_start(c)); };
    const auto with_count = [&](int c, const std::string& v) {
        return lines[std::size_t(c - 1)].substr(0, count_start(c)) + v;
    };
    ASSERT_NE(count_of(100), count_of(200));
    const auto file_of = [](const std::vector<std::string>& v) {
        std::string t;
        for (const std::string& l : v) t += l + "\n";
        return t;
    };
    std::vector<std::string> digit = lines, exchanged = lines;
    digit[99] = testing::with_last_digit_changed(digit[99]);
    exchanged[99] = with_count(100, count_of(200));
    exchanged[199] = with_count(200, count_of(100));
    const std::string mismatch =
        "its values do not match their check (a value changed or lines exchanged since it was written)";
    const struct {
        const char* what;
        std::string text;
        std::string why;
    } spoiled[] = {
        {"the last digit of channel 100", file_of(digit), mismatch},
        {"the counts of channels 100 and 200 exchanged", file_of(exchanged), mismatch},
        {"no check (a file of an earlier version)",
         file_of(std::vector<std::string>(lines.begin(), lines.end() - 1)),
         "it records no check of its values (a file of an earlier version)"},
        {"a line after the check", good + "1025 0.5\n", "line 1026 (1025 0.5) follows the check of its values"},
    };
    for (const auto& s : spoiled) {
        SCOPED_TRACE(s.what);
        dir.write("rbsds0101.dat", s.text);
        const DsResult again = run(r, false);
        ASSERT_EQ(again.outcome.status, 0) << again.outcome.output;
        EXPECT_FALSE(again.outcome.has(" Reading DS for geo")) << again.outcome.output;
        EXPECT_TRUE(again.outcome.has_line(" Double scattering file rbsds0101.dat is not used for "
                                           "geometry rbs.geo: " + s.why + "; it is calculated again"))
            << again.outcome.output;
        EXPECT_EQ(testing::bytes(dir.path() / "rbsds0101.dat"), good);
        ASSERT_EQ(again.total.rows.size(), first.total.rows.size());
        for (const auto& [c, v] : first.total.rows) EXPECT_EQ(again.total.rows.at(c).second, v.second) << c;
    }
}

// An NRA spectrum asking for double scattering gets an all-zero cache: see
// tests/e2e/test_techniques.cpp.
// A cache that cannot be written ends the run naming it; no input file changes.
TEST_F(DoubleScattering, UnwritableCacheEndsTheRunAndInputsStayUnchanged) {
    DsRun r;
    r.film = 100.0;
    r.substrate = true;
    r.keywords = "ds normal\n";
    write_inputs(r);
    std::map<std::string, std::string> before;
    for (const auto& f : fs::directory_iterator(dir.path())) {
        std::ifstream in(f.path());
        std::ostringstream s;
        s << in.rdbuf();
        before[f.path().filename().string()] = s.str();
    }
    const DsResult ok = run(r, false);
    ASSERT_EQ(ok.outcome.status, 0) << ok.outcome.output;
    for (const auto& [name, text] : before) {
        std::ifstream in(dir.path() / name);
        std::ostringstream s;
        s << in.rdbuf();
        EXPECT_EQ(s.str(), text) << name;
    }
    // The cache as a folder: it cannot be opened for writing.
    fs::remove(dir.path() / "rbsds0101.dat");
    fs::create_directory(dir.path() / "rbsds0101.dat");
    const DsResult bad = run(r, false);
    EXPECT_EQ(bad.outcome.status, 1) << bad.outcome.output;
    EXPECT_TRUE(bad.outcome.has("rbsds0101.dat")) << bad.outcome.output;
}

// A line of blanks and a tab after an explicit ds line holds no element word: it is no element
// line, and the run is that of the ds line followed directly by its next keyword line (it ended
// by a segmentation fault, reading the first word of an empty word list).
TEST_F(DoubleScattering, LineOfBlanksAndATabAfterDsIsNoElementLine) {
    DsRun plain;
    plain.substrate = true;
    const double without = ds_total(plain);
    ASSERT_GT(without, 0.0);
    DsRun tab = plain;
    tab.keywords = "ds 1000 20 2 1\n  \t \nnco\nscre n\n";
    EXPECT_EQ(ds_total(tab), without);
}

}  // namespace
}  // namespace vyk
