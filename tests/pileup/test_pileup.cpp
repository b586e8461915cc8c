// Pile-up methods against closed forms worked out here for a single-channel peak, the iterated
// correction of measured data, compression against the full spectrum, the edge cases of the
// driver and the algorithms, and the cache file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <ostream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "pileup_fixture.hpp"
#include "support/damaged_lines.hpp"
#include "support/run_stop.hpp"
#include "util/value_check.hpp"

namespace vyk::testing {
namespace {

namespace fs = std::filesystem;

// ---- Closed forms ------------------------------------------------------------------------

// Fast method, one iteration, C counts in channel c (2 < c, 3c <= n), zero offset, no rejector:
// the pair spectrum is C^2 at 2c alone, so the pair step moves P C counts from c (two pulses
// each event) to 2c; the triple step takes V of what is left at c and 2c and puts the triple
// sums at 3c. P = e(1 - e), e = exp(-tau1 R); V = e3 (1 - e3)^2, e3 = exp(-tau1 S1 / T) with S1
// the counts left after the pair step.
struct FastPeak {
    double P, V, at_c, at_2c, at_3c;
};

FastPeak fast_peak(double C, double T, double tau1) {
    const double R = C / T;
    const double e = std::exp(-tau1 * R);
    const double P = e * (1.0 - e);
    const double S1 = C + 2.0 * P * C;
    const double e3 = std::exp(-tau1 * S1 / T);
    const double V = e3 * (1.0 - e3) * (1.0 - e3);
    return {P, V, -2.0 * P * C - V * S1, P * C * (1.0 - V), P * C * V};
}

class PileupMethods : public PileupModel {
protected:
    // The fast method's pile-up of a pure simulation of C counts in channel c over T seconds at
    // tau1 R = x, with its closed form and tau1.
    FastPeak pure_peak(double x, int c, double C, double T, double& tau1) {
        make(64);
        model.pile.pilupfct(1) = tw_for(x, C / T);
        options.pure_simulation = true;
        data(c) = float(C);
        pileup();
        tau1 = std::sqrt(2.0) * double(model.pile.pilupfct(1)) * 1.9;
        return fast_peak(C, T, tau1);
    }
};

TEST_F(PileupMethods, FastMethodSinglePeakClosedForm) {
    const int c = 10;
    const double C = 1e5, T = 100.0, R = C / T;
    double tau1 = 0.0;
    const FastPeak f = pure_peak(1e-3, c, C, T, tau1);
    EXPECT_NEAR(pup(c), f.at_c, 1e-4 * std::fabs(f.at_c));
    EXPECT_NEAR(pup(2 * c), f.at_2c, 1e-4 * f.at_2c);
    EXPECT_NEAR(pup(3 * c), f.at_3c, 1e-3 * f.at_3c);
    for (int ch = 1; ch <= nch; ++ch) {
        if (ch != c && ch != 2 * c && ch != 3 * c) {
            EXPECT_EQ(pup(ch), 0.0f) << ch;
        }
    }
    // Rate times resolving time; the sum pulses (at 2c, part of them moved on to 3c by the
    // triple step) are half the single pulses lost.
    EXPECT_NEAR(f.P / (tau1 * R), 1.0, 2e-3);
    EXPECT_NEAR((pup(2 * c) + pup(3 * c)) / -pup(c), 0.5, 1e-3);
    // The background carries the result.
    for (int ch = 1; ch <= nch; ++ch) EXPECT_EQ(back(ch), pup(ch));
    EXPECT_TRUE(cache_exists());
}

// The share of its counts a channel loses is 2P (the pair step, about 2 tau1 R) only while tau1
// R is small: the triple step takes V (1 + 2P) more (V = e3 (1 - e3)^2 of the counts the pair
// step leaves in the estimate, C (1 + 2P) in a pure simulation). At P 0.19 (tau1 R 0.294) the
// peak's channel loses 48 %, 38 % of it to pairs; at tau1 R = ln 2 (P 0.25) 72 %.
TEST_F(PileupMethods, FastMethodLossBeyondTwoPAtHigherRates) {
    struct Row {
        double x, share;
    };
    for (const Row row : {Row{0.01, 0.0198}, Row{0.294, 0.482}, Row{std::log(2.0), 0.722}}) {
        SCOPED_TRACE(row.x);
        reset_run_state();
        const int c = 10;
        const double C = 1e5, T = 100.0;
        double tau1 = 0.0;
        const FastPeak f = pure_peak(row.x, c, C, T, tau1);
        EXPECT_NEAR(pup(c), f.at_c, 1e-4 * std::fabs(f.at_c));
        EXPECT_NEAR(-pup(c) / C, row.share, 1e-3);
        EXPECT_GT(-pup(c) / C, 2.0 * f.P);
    }
}

TEST_F(PileupMethods, Method1976SinglePeakClosedForm) {
    make(64);
    const int c = 10;
    const double C = 1e5, T = 100.0, R = C / T;
    model.pile.pileup_method(1) = 3;
    model.pile.pilupfct(1) = tw_for(1e-3, R);
    options.pure_simulation = true;
    data(c) = float(C);
    pileup();
    const double a = double(model.pile.pilupfct(1)) * 1.9;
    const double F = R * R * std::exp(-2.0 * a * R);
    const double E = 2.0 * c, g = 1.0;
    double losses = 0.0, gains = 0.0;
    int top = 0;
    for (int ch = 1; ch <= nch; ++ch) {
        losses += secondary_arrays.puplosses(ch);
        gains += secondary_arrays.pupgains(ch);
        if (secondary_arrays.pupgains(ch) > 0.0f) top = ch;
    }
    // The delay windows of the result channels telescope into one window each.
    EXPECT_NEAR(losses, -2.0 * F * T * a * std::sqrt(2.0 * (E + g) / E), 0.01 * std::fabs(losses));
    EXPECT_NEAR(gains, F * T * a * std::sqrt(2.0 * (E - g) / E), 0.01 * gains);
    EXPECT_EQ(top, 2 * c);
    const std::string s = said();
    EXPECT_NE(s.find("nim133(1976)303"), std::string::npos) << s;
    EXPECT_NE(s.find("...calculating triple pileup"), std::string::npos) << s;
    EXPECT_NE(s.find("ready geo  1"), std::string::npos) << s;
}

TEST_F(PileupMethods, Method2009GainsAndTheirRateScaling) {
    make(64);
    const int c = 10;
    const double C = 1e5, T = 100.0, R = C / T;
    model.pile.pileup_method(1) = 4;
    model.pile.pilupfct(1) = float(1e-3 / R / 8.0);  // tau2 R about 1e-3
    options.pure_simulation = true;
    auto gains_at = [&](double counts) {
        for (int ch = 1; ch <= nch; ++ch) data(ch) = 0.0f;
        data(c) = float(counts);
        pileup();
        std::vector<double> g;
        for (int ch = 1; ch <= nch; ++ch) g.push_back(secondary_arrays.pupgains(ch));
        return g;
    };
    const std::vector<double> g1 = gains_at(C);
    const std::vector<double> g2 = gains_at(2.0 * C);
    double sum1 = 0.0, sum2 = 0.0;
    for (int ch = 1; ch <= nch; ++ch) {
        if (ch <= c || ch > 2 * c) {
            EXPECT_EQ(g1[std::size_t(ch - 1)], 0.0) << ch;
        }
        sum1 += g1[std::size_t(ch - 1)];
        sum2 += g2[std::size_t(ch - 1)];
    }
    ASSERT_GT(sum1, 0.0);
    const float u = std::log(1000.0f);
    const double tau2 = double(model.pile.pilupfct(1)) * (1.55465 + 0.829562 * u - 0.021834 * u * u);
    EXPECT_NEAR(sum2 / sum1, 4.0 * std::exp(-tau2 * R), 0.01 * 4.0);
    EXPECT_NE(said().find("nimb267(2009)3484"), std::string::npos);
}

TEST_F(PileupMethods, FiveIterationsRecoverThePileupOfMeasuredData) {
    make(64);
    const int c = 10;
    const double C = 1e5, T = 100.0;
    model.pile.pilupfct(1) = tw_for(1e-2, C / T);
    const double tau1 = std::sqrt(2.0) * double(model.pile.pilupfct(1)) * 1.9;
    const FastPeak f = fast_peak(C, T, tau1);
    // Measured: the pile-up-free peak plus its pile-up.
    data(c) = float(C + f.at_c);
    data(2 * c) = float(f.at_2c);
    data(3 * c) = float(f.at_3c);
    options.pure_simulation = false;
    pileup();
    EXPECT_NEAR(pup(c), f.at_c, 0.01 * std::fabs(f.at_c));
    EXPECT_NEAR(pup(2 * c), f.at_2c, 0.01 * f.at_2c);
}

// The fast method's unfold of measured counts beyond its range: a peak of 1e5 counts at channel
// c (and 5 % and 1 % of it at 2c and 3c) measured at a rate that makes tau1 R of the measured
// counts x. At x = 0.15 the count rate of the unfold still moves by some 3 % in its fifth pass;
// at x = 0.6 the unfold has settled (P has turned down beyond tau1 R = ln 2) but its losses
// take the peak's channel below 0; at x = 0.05, and in a pure simulation at any rate (one
// pass from the spectrum itself), neither holds and nothing is said. The line names the
// spectrum, the probability and the rate of the last pass (P = e (1 - e), e = exp(-tau1 R)),
// once per spectrum in a run however often the correction is computed; the correction itself
// is what the method gives.
struct RangeRow {
    const char* what;
    double x;       // tau1 R of the measured counts
    bool pure;      // a pure simulation
    int width;      // channels summed into one by the compression (1: none)
    bool moving;    // the line says the rate still moves
    bool below;     // the line says channels go below 0
    bool past = false;  // the line says the rate of the unfold lies past the largest probability
};

// The rate times the pile-up time that the line gives after `name` ("τR = "), 0 when it gives
// none.
double tau_rate_said(const std::string& line, const std::string& name) {
    const std::size_t at = line.find(name);
    return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + name.size());
}

const RangeRow range_rows[] = {
    {"settled, within the range", 0.05, false, 1, false, false},
    {"rate still moving", 0.15, false, 1, true, false},
    {"rate moving and a channel below 0", 0.25, false, 1, true, true},
    {"settled, a channel below 0", 0.6, false, 1, false, true, true},
    {"settled, a channel below 0, compressed", 0.6, false, 4, false, true, true},
    {"pure simulation at a low rate", 0.05, true, 1, false, false},
    {"pure simulation at the highest probability", 0.7, true, 1, false, false},
    {"pure simulation at a high rate", 1.45, true, 1, false, false},
};

// A row's name as the test lists it: its case, the words joined by underscores.
std::string row_name(const RangeRow& row) {
    std::string name;
    for (const char* p = row.what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}
void PrintTo(const RangeRow& row, std::ostream* os) { *os << row_name(row); }

class PileupRange : public PileupModel, public ::testing::WithParamInterface<RangeRow> {};

TEST_P(PileupRange, SaidWhereTheUnfoldLeavesItsRange) {
    const RangeRow& row = GetParam();
    const int w = row.width;
    // Method 0 compresses a spectrum of 512 channels or more to 256; method 1 (dn) never.
    const int computed = w > 1 ? 256 : 64;
    make(computed * w);
    model.pile.pileup_method(1) = w > 1 ? 0 : 1;
    const int c = 10;
    const double C = 1e5, T = 100.0;
    // The peak in the first of the w channels that make computed channel c.
    data((c - 1) * w + 1) = float(C);
    data((2 * c - 1) * w + 1) = float(0.05 * C);
    data((3 * c - 1) * w + 1) = float(0.01 * C);
    model.pile.pilupfct(1) = tw_for(row.x, 1.06 * C / T);
    options.pure_simulation = row.pure;
    pileup();
    const std::string s = said();
    const std::string head = " Pile-up of spectrum 1 (geometry file pt.geo) is beyond the range of the fast method at a "
                             "pile-up probability of ";
    const std::size_t at = s.find(head);
    if (!row.moving && !row.below) {
        EXPECT_EQ(s.find("beyond the range"), std::string::npos) << s;
        return;
    }
    ASSERT_NE(at, std::string::npos) << s;
    const std::string line = s.substr(at, s.find('\n', at) - at);
    EXPECT_EQ(s.find(head, at + 1), std::string::npos) << "said twice\n" << s;
    // The probability is that of the rate the line gives.
    double P = 0.0, R = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%lf and a count rate of %lf", &P, &R), 2) << line;
    const double tau1 = std::sqrt(2.0) * 1.9 * double(model.pile.pilupfct(1));
    const double e = std::exp(-tau1 * R);
    EXPECT_NEAR(P, e * (1.0 - e), 2e-3 * P) << line;
    // Past tau1 R = ln 2, where e (1 - e) is largest, the line gives tau1 R of the rate it names.
    EXPECT_EQ(line.find("lies past ln 2 = 0.6931") != std::string::npos, row.past) << line;
    if (row.past) {
        const double x = tau_rate_said(line, "τR = ");
        EXPECT_NEAR(x, tau1 * R, 2e-3 * x) << line;
        EXPECT_GT(x, std::log(2.0)) << line;
    }
    EXPECT_EQ(line.find("the count rate of its unfold still moves from") != std::string::npos, row.moving) << line;
    const std::string below = w > 1 ? "the correction takes 1 of its 256 channels (4 channels summed into each) below "
                                      "0, channel 10 to "
                                    : "the correction takes 1 of its 64 channels below 0, channel 10 to ";
    EXPECT_EQ(line.find(below) != std::string::npos, row.below) << line;
    if (row.below) {
        // The lowest channel as computed: the peak's w channels with their correction.
        double sum = 0.0;
        for (int k = (c - 1) * w + 1; k <= c * w; ++k) sum += double(data(k)) + double(pup(k));
        EXPECT_LT(sum, 0.0) << line;
    }
    EXPECT_EQ(line.substr(line.size() - 34), "the correction is used as computed") << line;

    // Computed again in the same run (the cache removed): not said again. A new run says it.
    const std::vector<float> first = pup_all();
    fs::remove(dir.path() / cache());
    for (int k = 1; k <= nch; ++k) back(k) = 0.0f;
    pileup();
    EXPECT_EQ(said().find("beyond the range"), std::string::npos);
    EXPECT_EQ(pup_all(), first);
    fs::remove(dir.path() / cache());
    reset_pileup_state();
    pileup();
    EXPECT_NE(said().find(head), std::string::npos);
    // A new run that reads the correction back from the cache file says the same line.
    reset_pileup_state();
    for (int k = 1; k <= nch; ++k) back(k) = 0.0f;
    pileup();
    const std::string read_back = said();
    EXPECT_NE(read_back.find("previously calculated pileup is used: " + cache()), std::string::npos) << read_back;
    EXPECT_NE(read_back.find(line + "\n"), std::string::npos) << read_back;
    EXPECT_EQ(pup_all(), first);
}

INSTANTIATE_TEST_SUITE_P(Table, PileupRange, ::testing::ValuesIn(range_rows),
                         [](const ::testing::TestParamInfo<RangeRow>& i) { return row_name(i.param); });

// The 1976 (wg) and 2009 (mg) methods beyond their range, said with their own figures: the
// probability P = R tau1 exp(-tau2 R) and the count rate R of their last iteration (tau1 =
// sqrt 2 a and tau2 = 2 a with a = 1.9 Tw for wg; tau1 = tau2 = m Tw for mg, m of the shaper
// and ln R_shaper), never those of the fast method. The same peak as above, at tau2 R = x of
// the measured counts: wg at x = 0.2 still moves its rate in the fifth pass, at x = 1 it has
// settled with the peak's channel below 0; mg with its late pairs counted goes below 0 at x = 1
// and moves as well at x = 0.5; at x = 0.05, and for wg in a pure simulation at x = 1, nothing
// is said.
struct PairRangeRow {
    int method;       // 3 (wg) or 4 (mg)
    RangeRow range;   // its x is tau2 R of the measured counts
};

const PairRangeRow pair_range_rows[] = {
    {3, {"wg within its range", 0.05, false, 1, false, false}},
    {3, {"wg, the rate still moving", 0.2, false, 1, true, false}},
    {3, {"wg settled, a channel below 0", 1.0, false, 1, false, true, true}},
    {3, {"wg settled, a channel below 0, compressed", 1.0, false, 4, false, true, true}},
    {3, {"wg in a pure simulation", 1.0, true, 1, false, false}},
    {4, {"mg within its range", 0.05, false, 1, false, false}},
    {4, {"mg settled, channels below 0", 1.0, false, 1, false, true, true}},
    {4, {"mg moving, channels below 0", 0.5, false, 1, true, true, true}},
};

void PrintTo(const PairRangeRow& row, std::ostream* os) { *os << row_name(row.range); }

class PileupPairRange : public PileupModel, public ::testing::WithParamInterface<PairRangeRow> {};

TEST_P(PileupPairRange, SaidWithTheMethodsOwnFigures) {
    const int method = GetParam().method;
    const RangeRow& row = GetParam().range;
    const int w = row.width;
    // Both methods compress a spectrum of 512 channels or more to 256.
    make((w > 1 ? 256 : 64) * w);
    model.pile.pileup_method(1) = method;
    model.pile.flag_first_pulse_lost(1) = true;  // mg: the late pairs counted
    const int c = 10;
    const double C = 1e5, T = 100.0;
    data((c - 1) * w + 1) = float(C);
    data((2 * c - 1) * w + 1) = float(0.05 * C);
    data((3 * c - 1) * w + 1) = float(0.01 * C);
    // tau2 per unit of Tw: 2 x 1.9 (wg), the CR-2RC shaper's m at R_shaper 1000 (mg).
    const double u = std::log(1000.0);
    const double m = method == 3 ? 2.0 * 1.9 : 1.55465 + 0.829562 * u - 0.021834 * u * u;
    const double tau1_per_tw = method == 3 ? std::sqrt(2.0) * 1.9 : m;
    model.pile.pilupfct(1) = float(row.x / (1.06 * C / T) / m);
    options.pure_simulation = row.pure;
    pileup();
    const std::string s = said();
    const std::string name = method == 3 ? "the 1976 method (wg)" : "the 2009 method (mg)";
    const std::string head = " Pile-up of spectrum 1 (geometry file pt.geo) is beyond the range of " + name +
                             " at a pile-up probability of ";
    if (!row.moving && !row.below) {
        EXPECT_EQ(s.find("beyond the range"), std::string::npos) << s;
        return;
    }
    const std::size_t at = s.find(head);
    ASSERT_NE(at, std::string::npos) << s;
    const std::string line = s.substr(at, s.find('\n', at) - at);
    double P = 0.0, R = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%lf and a count rate of %lf", &P, &R), 2) << line;
    // The rate is that of the estimate, about the measured counts over the live time; the
    // probability that of the method at that rate.
    EXPECT_GT(R, 0.9 * 1.06 * C / T) << line;
    const double tw = double(model.pile.pilupfct(1));
    EXPECT_NEAR(P, R * tau1_per_tw * tw * std::exp(-m * tw * R), 2e-3 * P) << line;
    // Past tau2 R = 1, where R tau1 exp(-tau2 R) is largest, the line gives tau2 R of its rate.
    EXPECT_EQ(line.find("lies past 1, where") != std::string::npos, row.past) << line;
    if (row.past) {
        const double x = tau_rate_said(line, "τ2 R = ");
        EXPECT_NEAR(x, m * tw * R, 2e-3 * x) << line;
        EXPECT_GT(x, 1.0) << line;
    }
    EXPECT_EQ(line.find("the count rate of its unfold still moves from") != std::string::npos, row.moving) << line;
    const std::string below = w > 1 ? "of its 256 channels (4 channels summed into each) below 0, channel 10 to "
                                    : "of its 64 channels below 0, channel 10 to ";
    EXPECT_EQ(line.find(below) != std::string::npos, row.below) << line;
    if (w > 1) {
        EXPECT_NE(line.find("(its channels 37 to 40);"), std::string::npos) << line;
    }
    if (row.below) {
        double sum = 0.0;
        for (int k = (c - 1) * w + 1; k <= c * w; ++k) sum += double(data(k)) + double(pup(k));
        EXPECT_LT(sum, 0.0) << line;
    }
    EXPECT_EQ(line.substr(line.size() - 34), "the correction is used as computed") << line;
    EXPECT_EQ(s.find("fast method"), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Table, PileupPairRange, ::testing::ValuesIn(pair_range_rows),
                         [](const ::testing::TestParamInfo<PairRangeRow>& i) { return row_name(i.param.range); });

// The rows of both tables are listed by their case, not as the bytes of their values.
TEST(PileupRangeTables, RowsAreListedByTheirCase) {
    EXPECT_EQ(::testing::PrintToString(range_rows[1]), "rate_still_moving");
    EXPECT_EQ(::testing::PrintToString(pair_range_rows[0]), "wg_within_its_range");
    EXPECT_EQ(::testing::PrintToString(pair_range_rows[7]), "mg_moving_channels_below_0");
}

// A smooth spectrum of n channels: a plateau with a peak on it, above a discriminator.
void smooth_spectrum(int n) {
    for (int c = 1; c <= n; ++c) {
        const double x = double(c) / n;
        double v = x > 0.1 && x < 0.35 ? 400.0 : 0.0;
        v += 3000.0 * std::exp(-0.5 * std::pow((x - 0.4) / 0.03, 2));
        secondary_arrays.data(c, 1) = float(v);
    }
}

TEST_F(PileupMethods, CompressionKeepsTheTotalAndRestoresTheSpectrum) {
    const int n = 1024;
    auto run = [&](int pilespeed, double& total, double& above) {
        make(n, 2.0f, 10.0f, 1e-5f);
        smooth_spectrum(n);
        model.kind.flag_lld(1) = true;
        model.pile.ch_lld(1) = 50;
        model.pile.pilupfct(1) = tw_for(1e-2, 1e4);
        options.pure_simulation = true;
        switches.pilespeed_flag = pilespeed;
        std::vector<float> before;
        for (int c = 1; c <= n; ++c) before.push_back(data(c));
        const std::vector<float> cal = {model.geo.exp_par(ExpPar::calib_gain, 1),
                                        model.geo.exp_par(ExpPar::calib_offset, 1),
                                        model.geo.exp_par(ExpPar::calib_quadratic, 1)};
        pileup();
        EXPECT_EQ(pileup_state.compression_factor, pilespeed ? n / pilespeed : 1);
        // Everything the compression changed is back, bit for bit.
        EXPECT_EQ(model.kind.nchannels(1), n);
        for (int c = 1; c <= n; ++c) ASSERT_EQ(data(c), before[std::size_t(c - 1)]) << c;
        EXPECT_EQ(model.geo.exp_par(ExpPar::calib_gain, 1), cal[0]);
        EXPECT_EQ(model.geo.exp_par(ExpPar::calib_offset, 1), cal[1]);
        EXPECT_EQ(model.geo.exp_par(ExpPar::calib_quadratic, 1), cal[2]);
        EXPECT_EQ(model.cmpr.xcmprfct(1), 1.0f);
        EXPECT_EQ(model.pile.ch_lld(1), 50);
        total = above = 0.0;
        for (int c = 1; c <= n; ++c) {
            total += pup(c);
            if (c > 480) above += pup(c);
        }
    };
    double total_full = 0, above_full = 0, total_cmp = 0, above_cmp = 0;
    run(0, total_full, above_full);
    reset_run_state();
    run(256, total_cmp, above_cmp);
    ASSERT_NE(total_full, 0.0);
    EXPECT_NEAR(total_cmp / total_full, 1.0, 0.02);
    EXPECT_GT(above_full, 0.0);
    EXPECT_NEAR(above_cmp / above_full, 1.0, 0.02);
}

// ---- Edge cases of the driver and the algorithms --------------------------------------------

struct EdgeCase {
    const char* name;
    std::function<void(PileupModel&)> check;
};

// A failing case prints as its name, not as the bytes of its fields.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }


// Pile-up set up on a spectrum with counts, then the change of the case, then pup must be zero
// over the spectrum, back unchanged and no cache file written.
void expect_no_correction(PileupModel& m, const std::function<void()>& change) {
    for (int c = 1; c <= 64; ++c) secondary_arrays.data(c, 1) = 100.0f;
    for (int c = 1; c <= 64; ++c) secondary_arrays.pup(c) = 7.0f;
    model.pile.pilupfct(1) = 1e-6f;
    change();
    pileup();
    for (int c = 1; c <= 64; ++c) {
        EXPECT_EQ(secondary_arrays.pup(c), 0.0f);
        EXPECT_EQ(secondary_arrays.back(c, 1), 0.0f);
    }
    EXPECT_FALSE(fs::exists(pileup_cache_name(1)));
    (void)m;
}

// The result channels' pup of every method on the current spectrum.
std::vector<float> pup_of(int method, int n) {
    model.pile.pileup_method(1) = method;
    std::filesystem::remove(pileup_cache_name(1));
    pileup();
    std::vector<float> v;
    for (int c = 1; c <= n; ++c) v.push_back(secondary_arrays.pup(c));
    return v;
}

const EdgeCase edge_cases[] = {
    {"ExtrapolationBelowDiscriminator",
     [](PileupModel&) {
         // y = 10, 8, 6 at L = 20, 21, 22: the line 50 - 2c below the discriminator.
         secondary_arrays.data(20, 1) = 10.0f;
         secondary_arrays.data(21, 1) = 8.0f;
         secondary_arrays.data(22, 1) = 6.0f;
         std::vector<float> s(64, -1.0f);
         extrapolate_low_channels(20, s.data());
         for (int c = 1; c <= 20; ++c) EXPECT_NEAR(s[std::size_t(c - 1)], 50.0f - 2.0f * c, 1e-5f) << c;
         EXPECT_EQ(s[20], -1.0f);
         // A rising spectrum: flat at the discriminator channel's value.
         secondary_arrays.data(22, 1) = 14.0f;
         extrapolate_low_channels(20, s.data());
         for (int c = 1; c <= 20; ++c) EXPECT_EQ(s[std::size_t(c - 1)], 10.0f) << c;
     }},
    {"ExpansionW4",
     [](PileupModel&) {
         // Compressed 1..4 = 8, 16, 24, -8 over 16 channels; each compressed channel's counts
         // once over its four channels.
         const float y[4] = {8.0f, 16.0f, 24.0f, -8.0f};
         reserve_pileup_work(64);
         for (FArray<float, 1>* a : {&secondary_arrays.pup, &secondary_arrays.pupgains,
                                     &secondary_arrays.puplosses}) {
             for (int c = 1; c <= 64; ++c) (*a)(c) = 99.0f;
             for (int m = 1; m <= 4; ++m) (*a)(m) = y[m - 1];
         }
         pileup_expand(4, 4);
         const FArray<float, 1>& p = secondary_arrays.pup;
         EXPECT_EQ(p(1), 2.0f);
         EXPECT_EQ(p(2), 2.0f);
         // Between the centres of compressed channels 1 and 2 (old channels 3..6), on the line.
         for (int t = 0; t < 4; ++t) EXPECT_FLOAT_EQ(p(3 + t), (8.0f + (t + 0.5f) / 4.0f * 8.0f) / 4.0f);
         // A sign change between 3 and 4: a step.
         EXPECT_EQ(p(11), 6.0f);
         EXPECT_EQ(p(12), 6.0f);
         EXPECT_EQ(p(13), -2.0f);
         EXPECT_EQ(p(14), -2.0f);
         EXPECT_EQ(p(15), -2.0f);
         EXPECT_EQ(p(16), -2.0f);
         EXPECT_EQ(p(17), 99.0f);  // above n W: kept
         float sum = 0.0f;
         for (int c = 1; c <= 16; ++c) sum += secondary_arrays.pupgains(c);
         EXPECT_NEAR(sum, 8.0f + 16.0f + 24.0f - 8.0f, 2.0f);
     }},
    {"PartialOverlapWithZeroGammaIsMethod1",
     [](PileupModel&) {
         smooth_spectrum(64);
         model.pile.pilupfct(1) = 1e-6f;
         options.pure_simulation = true;
         model.pile.gamma_amsel(1) = 0.0f;
         const std::vector<float> one = pup_of(1, 64);
         const std::vector<float> two = pup_of(2, 64);
         EXPECT_EQ(one, two);
         model.pile.gamma_amsel(1) = 0.2f;
         EXPECT_NE(pup_of(2, 64), one);
     }},
    {"NoKeyword", [](PileupModel& m) { expect_no_correction(m, [] { model.pile.pilupfct(1) = 0.0f; }); }},
    {"PileoffOrTinyFactor",
     [](PileupModel& m) { expect_no_correction(m, [] { model.pile.pilupfct(1) = 1e-15f; }); }},
    {"NoLiveTime", [](PileupModel& m) { expect_no_correction(m, [] { model.pile.livetime(1) = 0.0f; }); }},
    {"Pixe", [](PileupModel& m) { expect_no_correction(m, [] { model.kind.flag_pixe(1) = true; }); }},
    {"Sims", [](PileupModel& m) { expect_no_correction(m, [] { model.kind.flag_sims(1) = true; }); }},
    {"Nrp", [](PileupModel& m) { expect_no_correction(m, [] { model.kind.flag_nrp(1) = true; }); }},
    {"Linked",
     [](PileupModel& m) { expect_no_correction(m, [] { batch_tables.batch_link1(1, 1) = 2; }); }},
    {"ZeroEnergyChannelGivesFiniteResults",
     [](PileupModel&) {
         // Offset -20 keV at 2 keV per channel: channel 10 has zero energy, those below it
         // negative energies.
         model.geo.exp_par(ExpPar::calib_offset, 1) = -20.0f;
         for (int c = 1; c <= 64; ++c) secondary_arrays.data(c, 1) = 1000.0f;
         model.pile.pilupfct(1) = 1e-6f;
         options.pure_simulation = true;
         for (int method : {1, 2, 3, 4}) {
             const std::vector<float> v = pup_of(method, 64);
             for (int c = 1; c <= 64; ++c) EXPECT_TRUE(std::isfinite(v[std::size_t(c - 1)])) << method << " " << c;
         }
         EXPECT_FLOAT_EQ(zero_energy_channel(), 10.0f);
         model.geo.exp_par(ExpPar::calib_gain, 1) = 0.0f;
         EXPECT_EQ(zero_energy_channel(), 0.0f);
     }},
    {"DiscriminatorOutsideTheSpectrum",
     [](PileupModel& m) {
         smooth_spectrum(64);
         model.pile.pilupfct(1) = 1e-6f;
         options.pure_simulation = true;
         model.kind.flag_lld(1) = true;
         for (int lld : {0, 63, 500}) {
             SCOPED_TRACE(lld);
             model.pile.ch_lld(1) = lld;
             for (int method : {1, 3}) {
                 // (a discriminator at the top leaves the fast method nothing to pile up, and
                 // it switches the spectrum's pile-up off)
                 model.pile.pilupfct(1) = 1e-6f;
                 const std::vector<float> v = pup_of(method, 64);
                 for (float x : v) EXPECT_TRUE(std::isfinite(x));
             }
             const std::string s = m.said();
             EXPECT_NE(s.find("corrected to " + std::to_string(lld < 1 ? 1 : 62) +
                              " for the pile-up of geometry file pt.geo"),
                       std::string::npos)
                 << s;
             EXPECT_EQ(model.pile.ch_lld(1), lld);
         }
     }},
    {"FastMethodWithNothingToPileUp",
     [](PileupModel& m) {
         model.pile.pilupfct(1) = 1e-6f;
         for (int c = 1; c <= 64; ++c) secondary_arrays.pup(c) = 5.0f;
         pileup();  // an empty spectrum
         EXPECT_NE(m.said().find(" pileup factor corrected to 0."), std::string::npos);
         EXPECT_EQ(model.pile.pilupfct(1), 0.0f);
         for (int c = 1; c <= 64; ++c) EXPECT_EQ(secondary_arrays.pup(c), 0.0f);
         for (int c = 1; c <= 64; ++c) EXPECT_EQ(secondary_arrays.back(c, 1), 0.0f);
         EXPECT_FALSE(fs::exists(pileup_cache_name(1)));
     }},
};

class PileupEdge : public PileupModel, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(PileupEdge, Case) {
    make(64);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Table, PileupEdge, ::testing::ValuesIn(edge_cases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

TEST_F(PileupMethods, ShaperTypeWithoutParametrisationEndsTheRun) {
    make(64);
    model.pile.pileup_method(1) = 4;
    model.pile.shaper_filter(1) = 3;
    model.pile.pilupfct(1) = 1e-6f;
    data(10) = 100.0f;
    EXPECT_EQ(run_stop_of([] { pileup(); }).second, 1);
    EXPECT_NE(said().find("pileup correction in geometry file pt.geo"), std::string::npos);
}

// A pulse width whose pulses, one for each count of the spectrum (channels 3 on: channels 1 and
// 2 may hold the times), would last longer than the real time has no meaning (two pulses closer
// than it are recorded as one): 2 s written for 2 microseconds gives a probability of 0 and no
// correction. The run ends naming the value; a width whose pulses fit in the real time (though
// not in the live time) runs. 1e5 counts, live time 100 s, real time 110 s: the bound is
// 1.1e-3 s.
TEST_F(PileupMethods, PulseWidthLongerThanTheMeasurementEndsTheRun) {
    struct Row {
        const char* what;
        int method;
        float tw;
        bool refused;
    };
    const Row rows[] = {
        {"2 s, fast method", 1, 2.0f, true},          {"2 s, 1976 method", 3, 2.0f, true},
        {"2 s, 2009 method", 4, 2.0f, true},          {"1.2e-3 s", 1, 1.2e-3f, true},
        {"within the real time", 1, 1.05e-3f, false}, {"2e-6 s", 1, 2e-6f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reset_run_state();
        make(64);
        model.pile.pileup_method(1) = row.method;
        model.pile.pilupfct(1) = row.tw;
        data(1) = 1e9f;  // a time, not counts
        data(10) = 1e5f;
        const auto [message, status] = run_stop_of([] { pileup(); });
        if (!row.refused) {
            EXPECT_EQ(status, -1) << message;
            EXPECT_TRUE(cache_exists());
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(message, " File pt.geo: pile-up factor (word 3 of the pile line) " + value_text(row.tw) +
                               " cannot be used (pulses of that width for the 100000 counts of the spectrum "
                               "would last " + value_text(1e5 * double(row.tw)) +
                               " s, longer than its real time of 110 s: the pulse width is in seconds, "
                               "2e-06 for 2 microseconds)");
        EXPECT_FALSE(cache_exists());
        for (int c = 1; c <= nch; ++c) EXPECT_EQ(back(c), 0.0f) << c;
    }
}

// ---- Cache file -----------------------------------------------------------------------------

class PileupCache : public PileupModel {
protected:
    std::vector<float> first_back;
    // A 1976-method spectrum with its cache file, the fitted region channels 5 to 60.
    void cached_spectrum() {
        make(64);
        smooth_spectrum(64);
        model.pile.pilupfct(1) = 2e-6f;
        model.pile.pileup_method(1) = 3;
        model.kind.roi_start(1, 1) = 5;
        model.kind.roi_end(1, 1) = 60;
        pileup();
    }
    void SetUp() override {
        PileupModel::SetUp();
        cached_spectrum();
        first_back = back_all();
        ASSERT_TRUE(cache_exists());
        ASSERT_EQ(said().find("previously calculated"), std::string::npos);
        for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
    }
    bool reused() {
        const std::string s = said();
        return s.find("previously calculated pileup is used: " + cache()) != std::string::npos;
    }
    void cut_cache(int lines) {
        std::ifstream in(cache());
        std::string text, line;
        for (int i = 0; i < lines && std::getline(in, line); ++i) text += line + "\n";
        in.close();
        std::ofstream(cache()) << text;
    }
};

TEST_F(PileupCache, SecondCallReadsTheSameBackground) {
    EXPECT_EQ(cache(), "ptu0101.dat");
    pileup();
    EXPECT_TRUE(reused());
    EXPECT_EQ(back_all(), first_back);
}

TEST_F(PileupCache, ChangesForceARecalculation) {
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        // 1 % by the reuse test's measure: the difference over the mean of the two energies.
        {"calibration 1 %", [] { model.geo.exp_par(ExpPar::calib_gain, 1) *= 1.0101f; }},
        {"pile-up factor", [] { model.pile.pilupfct(1) = 2.1e-6f; }},
        {"live time", [] { model.pile.livetime(1) = 99.0f; }},
        {"pilespeed", [] { switches.pilespeed_flag = 32; }},
        {"counts", [] { secondary_arrays.data(30, 1) += 1.0f; }},
        {"cut header", [] {}},
        {"short channel lines", [] {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_run_state();
        cached_spectrum();  // a fresh cache of the unchanged spectrum
        pileup();
        ASSERT_TRUE(reused());
        if (std::string(k.name) == "cut header") cut_cache(9);
        if (std::string(k.name) == "short channel lines") cut_cache(18 + 30);
        k.change();
        pileup();
        EXPECT_FALSE(reused());
        // The cache was rewritten for the new settings: the next call reads it.
        pileup();
        EXPECT_TRUE(reused());
    }
    // A calibration change below 1 % at the middle of the region keeps the cache.
    model.geo.exp_par(ExpPar::calib_gain, 1) *= 1.005f;
    pileup();
    EXPECT_TRUE(reused());
}

// A channel line that holds a value no spectrum can hold, or fewer values than the reader
// takes, makes the cache damaged: it is never reloaded but calculated anew and rewritten, and
// the rewritten file is reused. An infinite "counts less pup" would make the counts check's
// tolerance infinite.
TEST_F(PileupCache, DamagedChannelLineIsRecalculatedAndRewritten) {
    const std::string good_line = [] {
        std::ifstream in(cache());
        std::string l;
        for (int i = 0; i < 18 + 30; ++i) std::getline(in, l);
        return l;
    }();
    const struct {
        const char* name;
        std::string line;  // channel line 30
    } cases[] = {
        {"infinite counts less pup", good_line.substr(0, 45) + "       Infinity" + good_line.substr(60)},
        {"pup of NaN", "            NaN" + good_line.substr(15)},
        {"pup of -1e38", " -0.1000000E+39" + good_line.substr(15)},
        {"losses of 1e38", good_line.substr(0, 30) + "  0.1000000E+39" + good_line.substr(45)},
        {"three values", good_line.substr(0, 45)},
        // The writer puts five values on a line: four of them, a sixth (the next line joined
        // to it) or a word after them is no line it wrote.
        {"four values", good_line.substr(0, 60)},
        {"next line joined", good_line + good_line},
        {"word after the values", good_line + " x"},
        {"fifth value not the counts less pup", good_line.substr(0, 60) + " -0.1000000E+01"},
        {"ended by a slash", good_line.substr(0, 30) + " /"},
        // The 1976 method adds gains and removes losses: no gain below 0, no loss above 0.
        {"gains below 0", good_line.substr(0, 15) + " -0.1000000E+01" + good_line.substr(30)},
        {"losses above 0", good_line.substr(0, 30) + "  0.1000000E+01" + good_line.substr(45)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_run_state();
        cached_spectrum();  // the spectrum with its sound cache
        for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
        std::ifstream in(cache());
        std::string text, l;
        for (int i = 1; std::getline(in, l); ++i) text += (i == 18 + 30 ? k.line : l) + "\n";
        in.close();
        std::ofstream(cache()) << text;
        said();
        pileup();
        const std::string told = said();
        EXPECT_EQ(told.find("previously calculated"), std::string::npos);
        // The screen says the file is not used, naming its line.
        EXPECT_NE(told.find(" Pile-up file " + cache() + " is not used for geometry "), std::string::npos) << told;
        EXPECT_NE(told.find(": line 48 "), std::string::npos) << told;
        EXPECT_NE(told.find("; pile-up is calculated again"), std::string::npos) << told;
        EXPECT_EQ(back_all(), first_back);
        // Rewritten whole: channel line 30 as it was, and the next call reads the file.
        std::ifstream again(cache());
        for (int i = 0; i < 18 + 30; ++i) std::getline(again, l);
        EXPECT_EQ(l, good_line);
        for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
        pileup();
        EXPECT_TRUE(reused());
        EXPECT_EQ(back_all(), first_back);
    }
}

// A line doubled or deleted where the counts of neighbouring channels agree moves the later
// channels by one line; the file then holds a line after its last channel, or ends early. Either
// is calculated again, and the screen names the line.
TEST_F(PileupCache, ShiftedChannelLinesAreRecalculated) {
    const struct {
        const char* name;
        int line;          // the line doubled (>0) or deleted (<0)
        const char* told;  // what the screen says of the file
    } cases[] = {
        {"last channel line doubled", 18 + 64, ": line 83 follows the last of its 64 channel lines"},
        // Channels 1 to 6 hold the same counts: the shift shows where they first differ.
        {"first channel line doubled", 18 + 1, ": it was made from other counts (channel 7)"},
        {"last channel line deleted", -(18 + 64), ": it ends after 63 of its 64 channel lines"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_run_state();
        cached_spectrum();
        std::ifstream in(cache());
        std::string text, l;
        for (int i = 1; std::getline(in, l); ++i) {
            if (i != -k.line) text += l + "\n";
            if (i == k.line) text += l + "\n";
        }
        in.close();
        std::ofstream(cache()) << text;
        for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
        said();
        pileup();
        const std::string told = said();
        EXPECT_EQ(told.find("previously calculated"), std::string::npos) << told;
        EXPECT_NE(told.find(" Pile-up file " + cache() + " is not used for geometry "), std::string::npos) << told;
        EXPECT_NE(told.find(k.told), std::string::npos) << told;
        EXPECT_EQ(back_all(), first_back);
        for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
        pileup();
        EXPECT_TRUE(reused());
    }
    // Blank lines after the last channel line are no channel line: the cache is used.
    reset_run_state();
    cached_spectrum();
    std::ofstream(cache(), std::ios::app) << "\n  \n";
    for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
    pileup();
    EXPECT_TRUE(reused());
    EXPECT_EQ(back_all(), first_back);
}

// A cache whose lines no longer match the check it records, changed by less than its own tests
// see (the last digit of a pile-up value, which the counts test takes, or of a gain), two
// channel lines exchanged, or a cache written before caches
// recorded a check: calculated again and said, the background that of a run without a cache,
// and the file written anew.
TEST_F(PileupCache, CacheThatFailsItsCheckIsRecalculated) {
    const std::vector<std::string> sound = [this] {
        std::ifstream in(cache());
        std::vector<std::string> v;
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }();
    ASSERT_EQ(sound.size(), 18u + 64u + 2u);
    auto changed = [&](std::size_t line, const std::function<std::string(const std::string&)>& how) {
        std::vector<std::string> v = sound;
        v[line - 1] = how(v[line - 1]);
        EXPECT_NE(v[line - 1], sound[line - 1]) << line;
        return v;
    };
    auto first_field_digit = [](const std::string& l) {
        return with_last_digit_changed(l.substr(0, 15)) + l.substr(15);
    };
    auto gain_digit = [](const std::string& l) {
        return l.substr(0, 15) + with_last_digit_changed(l.substr(15, 15)) + l.substr(30);
    };
    std::vector<std::string> without_range = sound;
    without_range.erase(without_range.begin() + (18 + 64));
    std::vector<std::string> swapped = sound;
    std::swap(swapped[18 + 20 - 1], swapped[18 + 40 - 1]);
    const std::string mismatch = "its values do not match their check";
    const struct {
        const char* name;
        std::vector<std::string> file;
        std::string told;
    } cases[] = {
        {"last digit of the pile-up of channel 30", changed(18 + 30, first_field_digit), mismatch},
        {"last digit of the gains of channel 40", changed(18 + 40, gain_digit), mismatch},
        {"channel lines 20 and 40 exchanged", swapped, "(channel 20)"},
        {"no check (a file of an earlier version)", std::vector<std::string>(sound.begin(), sound.end() - 1),
         "it records no check of its values"},
        // The line of the calculation's range figures follows the channel lines.
        {"no range figures (a file of an earlier version)", without_range,
         "it records no figures of its calculation's range after its channel lines"},
        {"range figures damaged", changed(18 + 64 + 1, [](const std::string& l) { return l.substr(0, 20); }),
         "line 83 does not hold the figures of its calculation's range"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        {
            std::ofstream out(cache());
            for (const std::string& l : k.file) out << l << "\n";
        }
        for (int c = 1; c <= 64; ++c) back(c) = 0.0f;
        said();
        pileup();
        const std::string told = said();
        EXPECT_EQ(told.find("previously calculated"), std::string::npos) << told;
        EXPECT_NE(told.find(" Pile-up file " + cache() + " is not used for geometry "), std::string::npos) << told;
        EXPECT_NE(told.find(k.told), std::string::npos) << told;
        EXPECT_NE(told.find("; pile-up is calculated again"), std::string::npos) << told;
        EXPECT_EQ(back_all(), first_back);
        std::ifstream in(cache());
        std::vector<std::string> again;
        for (std::string l; std::getline(in, l);) again.push_back(l);
        EXPECT_EQ(again, sound);
    }
}

TEST_F(PileupCache, UnwritableCacheEndsTheRun) {
    fs::remove(cache());
    fs::create_directory(cache());
    EXPECT_EQ(run_stop_of([] { pileup(); }).second, 1);
}

TEST_F(PileupCache, LayoutOfTheFile) {
    std::ifstream in(cache());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 18u + 64u + 2u);
    // After the channel lines, the range figures of the calculation: "unfold", its probability,
    // rate, rate before, tau R, channels as computed, channels summed into each, channels below
    // 0, the lowest of them, its counts with and without the correction.
    {
        std::istringstream in(lines[18 + 64]);
        std::string word;
        in >> word;
        EXPECT_EQ(word, "unfold") << lines[18 + 64];
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        ASSERT_EQ(v.size(), 10u) << lines[18 + 64];
        EXPECT_EQ(v[4], 64.0);
        EXPECT_EQ(v[5], 1.0);
    }
    // The last line records the check of every line before it.
    ValueCheck check;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) check.add(lines[i]);
    EXPECT_EQ(lines.back(), check.line());
    EXPECT_EQ(lines[1], " F");
    EXPECT_EQ(lines[4], "           3");
    // Channel lines: five fields of 15 characters, the last two data - pup and its positive part.
    for (int c = 1; c <= 64; ++c) {
        const std::string& l = lines[std::size_t(17 + c)];
        ASSERT_EQ(l.size(), 75u) << l;
        const float p = std::stof(l.substr(0, 15));
        const float rest = std::stof(l.substr(45, 15));
        EXPECT_FLOAT_EQ(p, secondary_arrays.pup(c));
        EXPECT_NEAR(p + rest, data(c), 1e-4f * std::max(1.0f, data(c)));
        EXPECT_EQ(std::stof(l.substr(60, 15)), std::max(0.0f, rest));
    }
}

}  // namespace
}  // namespace vyk::testing
