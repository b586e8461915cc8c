// The Bayesian error analysis of a thin gold film on silicon, run in the process on the
// program's own set-up: 2 MeV 4He at 165°, 15 keV resolution (the film, 20e15 at/cm², is thin
// against it, so that the peak area carries the thickness), synthetic Poisson data of about
// 1e4 peak counts drawn by the test with a fixed seed from the noiseless simulation, the
// thickness alone fitted, "mcmc.bi" 4000 2 0 1 and the plain chi-square. The chain starts
// from the truth (the fit's best state). The film's mean thickness in "mcmc01.dat" must agree
// with the truth within three of its deviations, and the deviation must be the Poisson one of
// the area (1/sqrt(N) relative, within 30 %). The settings that the analysis changes for its
// chain are put back, the best state too; the same seeds give the same result file. A second
// analysis fits the stopping of gold beside the thickness: the columns of its chain files and
// its stopping result file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/bench_sample.hpp"
#include "fit/curve_refresh.hpp"
#include "fit/fit_data.hpp"
#include "fit/fit_state.hpp"
#include "mcmc/mcmc_driver.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "mcmc/mcmc_sweep.hpp"
#include "mcmc/subdivide_layers.hpp"
#include "model/merit_settings.hpp"
#include "model/structure_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/stopping_tables.hpp"
#include "support/mcmc_result_file.hpp"

namespace vyk {
namespace {

const char* const geometry =
    "4 1024\n\\ regions of interest\n860 940\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n";
const char* const structure = "0 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\n";
const char* const profile = "2\n20 1 0\n100000 0 1\n";
constexpr int first_roi = 860, last_roi = 940;
constexpr double truth = 20.0;

std::string text_of(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The F10 settings of the fit, compared before and after the analysis.
struct Settings {
    float param_min, maxdepth1, sa_f, step_fraction, relax_probability, layer_norm_ref;
    int layer_count_limit;
    bool calib_moves_on;
    bool operator==(const Settings&) const = default;
};
Settings settings_now() {
    return {structure_settings.param_min, model.mlim.maxdepth(1), fit_settings.sa_f,
            fit_state.step_fraction, fit_state.relax_probability, merit_settings.layer_norm_ref,
            structure_settings.layer_count_limit, fit_state.calib_moves_on};
}

// One analysis in its own folder; returns the result file's text and the net peak counts.
struct Outcome {
    std::string result, chain, burn_in, stopping, heights;
    int innstop = 0;
    float xnnstop = 0.0f;
    double counts = 0.0;
    float thick_before = 0.0f, thick_after = 0.0f;
    Settings before{}, after{};
    bool data_back = false;  // the figure of merit scores the measured counts after the analysis
    std::string stopped;
    // A fitted stopping curve: per coefficient k (1..8) its value in the best state, the
    // proposal width of the chain, whether the tuning reached its window, and the largest
    // factor by which the stopping table changes when coefficients 1..k are moved by their
    // widths (the tuning's measure).
    std::array<float, 9> coefficient{}, width{}, table_factor{};
    std::array<bool, 9> tuned{};
};

// The largest factor (a ratio below 1 inverted) between the fitted target's table of the
// beam now and ref over the points 20..innstop - 20.
float table_factor(const std::vector<float>& ref) {
    const StoppingOptions& so = stopping_options;
    float q = 1.0f;
    for (int p = 20; p <= dimension_counts.innstop - 20; ++p) {
        const float r = secondary_arrays.nnstop(so.fit_stop_slot, p, so.fit_stop_geo, 1) / ref[std::size_t(p)];
        q = std::max(q, std::max(r, 1.0f / r));
    }
    return q;
}

// The widths the chain used and what they do to the table, measured on the best state.
void measure_stopping_widths(Outcome& out) {
    const StoppingOptions& so = stopping_options;
    auto c = [&](int k) -> float& { return secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k); };
    stopping_table_same_ion(so.fit_stop_slot);
    std::vector<float> ref(std::size_t(dimension_counts.innstop) + 1);
    for (int p = 0; p <= dimension_counts.innstop; ++p)
        ref[std::size_t(p)] = secondary_arrays.nnstop(so.fit_stop_slot, p, so.fit_stop_geo, 1);
    for (int k = 1; k <= 8; ++k) {
        out.coefficient[std::size_t(k)] = c(k);
        out.width[std::size_t(k)] = mcmc_state.dmcoeff[std::size_t(k)];
        out.tuned[std::size_t(k)] = mcmc_state.dmcoeff_tuned[std::size_t(k)];
    }
    for (int k = 1; k <= 8; ++k) {  // cumulative, as the tuning moves them
        c(k) = out.coefficient[std::size_t(k)] + out.width[std::size_t(k)];
        stopping_table_same_ion(so.fit_stop_slot);
        out.table_factor[std::size_t(k)] = table_factor(ref);
    }
    for (int k = 1; k <= 8; ++k) c(k) = out.coefficient[std::size_t(k)];
    stopping_table_same_ion(so.fit_stop_slot);
}

// The sample set up as a fit run sets it up, with the batch charge given, and simulated once at
// the true profile; only the thicknesses are fitted.
// What one analysis is run on: the geometry file's text and the numbers of "mcmc.bi".
struct ChainCase {
    std::string geometry_text = geometry;
    std::string bayes = "4000 2 0 1\n";
    std::string coefficients;  // a ZBL1990 coefficient file "coef.dat" when not empty
    int stopping_points = 0;   // points of the stopping tables when not 0
    // The last simulation before the analysis is not the fitted one (a refused trial of the
    // fit): totspc holds zeros when the analysis starts.
    bool stale_simulation = false;
};

void set_up_sample(testing::ScratchFolder& dir, double charge, const ChainCase& setup) {
    testing::reset_run_wide_state();
    if (!setup.coefficients.empty()) dir.write("coef.dat", setup.coefficients);
    testing::write_one_sample_batch(dir, setup.geometry_text, structure);
    std::ostringstream batch;
    batch << "a.dat " << charge << " g1 st\n";
    dir.write("run.spc", batch.str());
    dir.write("vyk.prf", profile);
    dir.write("mcmc.bi", setup.bayes);
    options.run_mode = 1;
    options.option_char = '1';
    options.fwhm_convolution_flag = 1;
    options.x2_normalised = false;
    options.x2_log_tail_off = true;
    set_fit_settings();
    if (setup.stopping_points > 0) limits.innstop_standard = setup.stopping_points;
    testing::set_up_first_sample();
    read_spectra();
    read_profile();
    layer_boundaries_and_rules();
    fit_settings.fit_thickness = 1;
    fit_settings.fit_comp = 0;
    fit_settings.fit_nlayers = 0;
    for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.rough.fit_par(k, 1) = false;
    run_state.iong = 1;
    run_state.iloop_deltfoil = 1;
    edge_channels(1);
    if (model.strag.convolution_mode(1) == ConvolutionMode::straggling) depth_resolution_spectrum();
    flag_layers();
    bench::BenchSample::flag_all();
    simulate_all_spectra();
}

double peak_area() {
    double area = 0.0;
    for (int ch = first_roi; ch <= last_roi; ++ch) area += secondary_arrays.totspc(ch, 1);
    return area;
}

// The program's screen and log into a string, and its data folder beside the test programs,
// while the object lives; then the run-wide state of a fresh program.
struct QuietProgram {
    std::ostringstream text;
    QuietProgram() {
        set_screen_stream(&text);
        set_log_stream(&text);
        platform::set_exe_folder_override(std::string(VYK_BIN) + "/");
    }
    ~QuietProgram() {
        structure_settings.mcmc_running = false;
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        platform::set_exe_folder_override("");
        testing::reset_run_wide_state();
    }
    QuietProgram(const QuietProgram&) = delete;
    QuietProgram& operator=(const QuietProgram&) = delete;
};

Outcome run_analysis(const ChainCase& setup = ChainCase{}) {
    Outcome out;
    testing::ScratchFolder dir(true, "vyk_mcmc_chain");
    QuietProgram quiet;
    try {
        // About 1e4 counts in the peak: the charge scaled, the data drawn from the noiseless
        // simulation.
        set_up_sample(dir, 1.0, setup);
        const double charge = 1.0e4 / peak_area();
        set_up_sample(dir, charge, setup);
        SecondaryArrays& sa = secondary_arrays;
        std::mt19937 rng(20261215u);
        for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) {
            const double mu = sa.totspc(ch, 1);
            const double n = mu > 0.0 ? static_cast<double>(std::poisson_distribution<long>(mu)(rng)) : 0.0;
            sa.data(ch, 1) = static_cast<float>(n);
            if (ch >= first_roi && ch <= last_roi) out.counts += n;
        }
        set_fit_data();
        bench::BenchSample::flag_all();
        float x2 = 0.0f;
        structure_settings.mcmc_running = true;
        fit_merit(x2);
        structure_settings.mcmc_running = false;
        save_best_state();
        if (setup.stale_simulation) sa.totspc.fill(0.0f);
        out.thick_before = model.lay.thick(1, 1);
        out.before = settings_now();
        mcmc_error_calculation();
        out.data_back = true;
        for (int ch = 1; ch <= model.kind.nchannels(1); ++ch)
            out.data_back = out.data_back && sa.mcmcdata(ch, 1) == sa.data(ch, 1);
        out.thick_after = model.lay.thick(1, 1);
        out.after = settings_now();
        if (stopping_options.flag_fit_stop) measure_stopping_widths(out);
    } catch (const RunStop& s) {
        out.stopped = s.what();
    }
    if (std::getenv("VYK_MCMC_TEST_SCREEN")) std::ofstream(std::getenv("VYK_MCMC_TEST_SCREEN")) << quiet.text.str();
    out.result = text_of(dir.file("mcmc01.dat"));
    out.chain = text_of(dir.file("mainc0100.dat"));
    out.burn_in = text_of(dir.file("burnc01.dat"));
    out.stopping = text_of(dir.file("stop01.dat"));
    out.heights = text_of(dir.file("mainh0100.dat"));
    out.innstop = dimension_counts.innstop;
    if (stopping_options.fit_stop_geo >= 1) out.xnnstop = model.stop.xnnstop(stopping_options.fit_stop_geo);
    return out;
}

TEST(McmcChainRun, ThinFilmGetsThePoissonErrorOfItsAreaAndTheFitComesBack) {
    const Outcome a = run_analysis();
    ASSERT_TRUE(a.stopped.empty()) << a.stopped;
    double mean = 0.0, sd = 0.0;
    ASSERT_TRUE(testing::first_layer_thickness(a.result, mean, sd)) << a.result;
    EXPECT_LT(std::fabs(mean - truth), 3.0 * sd) << a.result;
    const double expected = 1.0 / std::sqrt(a.counts);
    EXPECT_NEAR(sd / mean, expected, 0.3 * expected) << a.result << " counts " << a.counts;
    EXPECT_EQ(a.thick_after, a.thick_before);
    EXPECT_TRUE(a.after == a.before);
    EXPECT_FALSE(a.chain.empty());
    std::cout << "film " << mean << " +- " << sd << " (1e15 at/cm2), sd/mean " << sd / mean
              << ", 1/sqrt(N) " << expected << "\n";

    // The same seeds give the same chain and result.
    const Outcome b = run_analysis();
    ASSERT_TRUE(b.stopped.empty()) << b.stopped;
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.chain, b.chain);
}

// The chain's data are set up from the simulation of the fitted sample, whatever was simulated
// last: fake data drawn around it (drawn around a stale simulation of zeros they are noise
// about 0 and the film comes out about 0), and the variance from its misfit (against zeros the
// variance is the square of the counts and the deviation grows tenfold). The film's mean
// agrees with the truth, its deviation is the Poisson one of the peak area (the misfit
// variance, max(d, (d - s)^2), is wider by a part), and the measured counts are the data again
// after the analysis.
TEST(McmcChainRun, FakeDataAndMisfitVarianceComeFromTheFittedSimulation) {
    const struct {
        const char* what;
        const char* bayes;
        double widest;  // largest deviation, in Poisson deviations of the area
    } cases[] = {
        {"fake data, error from the data", "1000 2 1 1\n", 1.3},
        {"raw data, error from the misfit", "1000 2 0 0\n", 2.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ChainCase setup;
        setup.bayes = k.bayes;
        setup.stale_simulation = true;
        const Outcome a = run_analysis(setup);
        ASSERT_TRUE(a.stopped.empty()) << a.stopped;
        double mean = 0.0, sd = 0.0;
        ASSERT_TRUE(testing::first_layer_thickness(a.result, mean, sd)) << a.result;
        EXPECT_LT(std::fabs(mean - truth), 3.0 * sd) << a.result;
        const double poisson = truth / std::sqrt(a.counts);
        EXPECT_GT(sd, 0.7 * poisson) << a.result;
        EXPECT_LT(sd, k.widest * poisson) << a.result;
        EXPECT_TRUE(a.data_back);
        EXPECT_EQ(a.thick_after, a.thick_before);
        std::cout << k.what << ": film " << mean << " +- " << sd << ", Poisson " << poisson << "\n";
    }
}

// A thickness-only chain whose first layer proposal is rejected: the proposal takes the
// thickness back, and the compositions, which no save of the fit state holds when they are not
// fitted, stay those of the layers (before, the rejection emptied both layers and every later
// state of the chain was scored without a spectrum). Noiseless data of the true sample and
// steps as wide as the layers make every thickness proposal of the film a rejected one.
TEST(McmcChainRun, RejectedThicknessProposalKeepsTheCompositionsOfAThicknessOnlyChain) {
    testing::ScratchFolder dir(true, "vyk_mcmc_chain");
    const QuietProgram quiet;
    try {
        set_up_sample(dir, 1.0, ChainCase{});
        SecondaryArrays& sa = secondary_arrays;
        for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) sa.data(ch, 1) = sa.totspc(ch, 1);
        set_fit_data();
        LayerArrays& lay = model.lay;
        for (int l = 1; l <= lay.nlayers(1); ++l) lay.sl_thick(l) = lay.thick(l, 1);
        structure_settings.mcmc_running = true;
        mcmc_state.width_divisor = 1.0f;
        float x2 = 0.0f;
        bench::BenchSample::flag_all();
        fit_merit(x2);
        save_state();
        const float start = x2;
        const float film = lay.thick(1, 1);
        mcmc_sweep(x2);
        structure_settings.mcmc_running = false;
        EXPECT_EQ(lay.thick(1, 1), film);
        EXPECT_EQ(lay.layer_comp(1, 1, 1), 1.0f);  // gold
        EXPECT_EQ(lay.layer_comp(2, 1, 1), 0.0f);
        EXPECT_EQ(lay.layer_comp(1, 2, 1), 0.0f);  // silicon
        EXPECT_EQ(lay.layer_comp(2, 2, 1), 1.0f);
        EXPECT_LE(x2, start + 1.0f);
    } catch (const RunStop& s) {
        ADD_FAILURE() << s.what();
    }
}

// The numbers of each line of a text.
std::vector<std::vector<double>> rows_of(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::vector<double> v;
        for (double x = 0.0; ls >> x;) v.push_back(x);
        rows.push_back(v);
    }
    return rows;
}

// The stopping of 4He in gold fitted beside the thickness ("elfit", the ZBL1990 coefficients
// of gold from the data folder as the start): the chain files carry the eight coefficients and
// the chi-square (the main chain also the chi-square of the spectrum), the surface-signal
// heights of the element's spectrum go to the h file, and "stop01.dat" holds the fitted curve
// on the stopping grid with the chain's mean and its band.
// The stopping of gold fitted from its own ZBL1990 coefficients (elfit), in tables of 2000
// points.
ChainCase fitted_gold_stopping() {
    ChainCase setup;
    setup.geometry_text = std::string(geometry) + "elfit 4He Au coef.dat\n";
    setup.stopping_points = 2000;
    data_paths.exe_folder = std::string(VYK_BIN) + "/";
    const PscoefElement au = read_pscoef_element(79);
    reset_data_paths();
    std::ostringstream c;
    c.precision(9);
    for (float a : au.coef) c << a << " ";
    setup.coefficients = c.str() + "\n";
    return setup;
}

TEST(McmcChainRun, FittedStoppingTargetWritesItsFilesAndColumns) {
    ChainCase setup = fitted_gold_stopping();
    setup.bayes = "300 2 0 1\n";
    const Outcome a = run_analysis(setup);
    ASSERT_TRUE(a.stopped.empty()) << a.stopped;
    EXPECT_EQ(a.thick_after, a.thick_before);
    EXPECT_TRUE(a.after == a.before);

    // The chain proposes with the widths that the tuning gave: moved by them, one after the
    // other, the coefficients change the stopping table by a largest factor within 1.025..1.1
    // (unless the width met one of its clamps: 0.005 or 0.5 of the coefficient, or 100).
    int tuned = 0;
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const std::size_t i = std::size_t(k);
        if (!a.tuned[i]) continue;
        ++tuned;
        const float r = std::fabs(a.width[i] / a.coefficient[i]);
        const bool clamped = std::fabs(r - 0.005f) < 1e-6f || std::fabs(r - 0.5f) < 1e-6f ||
                             std::fabs(a.width[i]) == 100.0f;
        if (clamped) continue;
        EXPECT_GE(a.table_factor[i], 1.025f) << "width " << a.width[i] << " of " << a.coefficient[i];
        EXPECT_LE(a.table_factor[i], 1.1f) << "width " << a.width[i] << " of " << a.coefficient[i];
    }
    EXPECT_GE(tuned, 4);

    const auto burn = rows_of(a.burn_in), main = rows_of(a.chain), heights = rows_of(a.heights);
    ASSERT_FALSE(burn.empty());
    ASSERT_EQ(main.size(), 300u);
    for (const auto& r : burn) ASSERT_EQ(r.size(), 10u);  // state, a1..a8, chi-square
    for (const auto& r : main) ASSERT_EQ(r.size(), 11u);  // ... and the spectrum's chi-square
    ASSERT_EQ(heights.size(), main.size());
    for (std::size_t i = 0; i < main.size(); ++i) {
        ASSERT_EQ(heights[i].size(), 2u);
        EXPECT_EQ(heights[i][0], main[i][0]);  // the same state numbers
        EXPECT_GT(heights[i][1], 0.0);
    }
    // The state numbers run on from the burn-in into the main chain.
    EXPECT_EQ(main.front()[0], burn.back()[0] + 1.0);
    // Coefficients move in the chain.
    bool moved = false;
    for (const auto& r : main) moved = moved || r[1] != main.front()[1] || r[5] != main.front()[5];
    EXPECT_TRUE(moved);

    const auto stop = rows_of(a.stopping);
    ASSERT_EQ(static_cast<int>(stop.size()), a.innstop);
    for (std::size_t k = 0; k < stop.size(); ++k) {
        SCOPED_TRACE(k + 1);
        ASSERT_EQ(stop[k].size(), 5u);  // E, best curve, mean, mean - sd, mean + sd
        EXPECT_NEAR(stop[k][0], static_cast<double>(k + 1) * a.xnnstop, 1e-6 * stop[k][0]);
        EXPECT_GT(stop[k][1], 0.0);
        EXPECT_LE(stop[k][3], stop[k][2]);
        EXPECT_GE(stop[k][4], stop[k][2]);
        // A symmetric band (single precision); where the data say nothing about
        // the stopping, far below the beam energy, the chain's curves spread widely.
        const double band = stop[k][4] - stop[k][2];
        EXPECT_NEAR(stop[k][2] - stop[k][3], band, 1e-6 * (std::fabs(stop[k][2]) + band) + 1e-12);
    }
}

// The conditional move of a stopping coefficient whose value, and so whose step, is negative:
// the stopping of silicon fitted, its first ZBL1990 coefficient (2.18) entered as -2.18 (the
// low-energy term stays positive above the 25 keV/u that the helium form reads), a step of
// -0.5. Noiseless data made with the coefficient 0.3 of the step's size above its value pull
// the shift up, and by about that much; the band of half the step either way is ordered by the
// step's sign (reversed, every shift came out as half the step, downwards).
TEST(McmcChainRun, StoppingShiftOfANegativeCoefficientFollowsTheData) {
    ChainCase setup;
    setup.geometry_text =
        "4 1024\n\\ regions of interest\n100 940\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n"
        "elfit 4He Si coef.dat\n";
    setup.stopping_points = 2000;
    {
        data_paths.exe_folder = std::string(VYK_BIN) + "/";
        PscoefElement si = read_pscoef_element(14);
        reset_data_paths();
        si.coef[0] = -si.coef[0];
        std::ostringstream c;
        c.precision(9);
        for (float a : si.coef) c << a << " ";
        setup.coefficients = c.str() + "\n";
    }
    testing::ScratchFolder dir(true, "vyk_mcmc_chain");
    const QuietProgram quiet;
    try {
        set_up_sample(dir, 1.0, setup);
        const StoppingOptions& so = stopping_options;
        SecondaryArrays& sa = secondary_arrays;
        float& c = sa.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, 1);
        const float c0 = c;
        ASSERT_LT(c0, 0.0f);
        const float d = -0.5f;
        c = c0 + 0.3f * std::fabs(d);
        stopping_table_same_ion(so.fit_stop_slot);
        bench::BenchSample::flag_all();
        simulate_all_spectra();
        for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) sa.data(ch, 1) = sa.totspc(ch, 1);
        set_fit_data();
        c = c0;
        stopping_table_same_ion(so.fit_stop_slot);
        McmcState& ms = mcmc_state;
        for (int k = 1; k <= 8; ++k)
            ms.dmcoeff[std::size_t(k)] = 0.05f * sa.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k);
        ms.dmcoeff[1] = d;
        ms.shift_flag = false;
        structure_settings.mcmc_running = true;
        perturbl_prepare();
        perturbl_stop();
        structure_settings.mcmc_running = false;
        const float shift = sa.dl_mcoeff(so.fit_stop_slot, 1);
        EXPECT_GT(shift, 0.0f);
        EXPECT_NEAR(shift, 0.3f * std::fabs(d), 0.1f * std::fabs(d));
        EXPECT_EQ(c, c0);  // the switch off: the coefficient stays
    } catch (const RunStop& s) {
        ADD_FAILURE() << s.what();
    }
}

// Gold's stopping fitted with its real coefficients but for a3, raised close to where the
// product of the helium form's low- and high-energy parts leaves single precision: there the
// stopping is infinite at the lowest energies of the grid. `edge` is the largest a3 (within
// 1e-6) whose tables are finite; the sample is set up with a3 = 0.9 edge.
struct EdgeOfFiniteStopping {
    testing::ScratchFolder dir{true, "vyk_mcmc_chain"};
    QuietProgram quiet;
    float edge = 0.0f, x0 = 0.0f;
    EdgeOfFiniteStopping() {
        set_up_sample(dir, 1.0, fitted_gold_stopping());
        float& a3 = fitted_stop_coefficient(3);
        float lo = a3, hi = a3;
        while (fitted_same_ion_tables()) {
            lo = hi;
            hi = a3 = 10.0f * hi;
        }
        while (hi - lo > 1e-6f * hi) {
            a3 = 0.5f * (lo + hi);
            (fitted_same_ion_tables() ? lo : hi) = a3;
        }
        edge = lo;
        x0 = a3 = 0.9f * edge;
        fitted_same_ion_tables();
        model.stop.xmcoeffx(3) = x0;
        McmcState& ms = mcmc_state;
        for (int k = 1; k <= 8; ++k) {
            ms.dmcoeff[std::size_t(k)] = 0.05f * fitted_stop_coefficient(k);
            model.stop.xmcoeffx(k) = fitted_stop_coefficient(k);
        }
        ms.shift_flag = false;
    }
    // Every value of the fitted geometry's tables is finite.
    static bool finite_tables() {
        const StoppingOptions& so = stopping_options;
        for (int p = 0; p <= dimension_counts.innstop; ++p)
            for (int k = 1; k <= 2; ++k)
                if (!std::isfinite(secondary_arrays.nnstop(so.fit_stop_slot, p, so.fit_stop_geo, k))) return false;
        return true;
    }
};

// The conditional move of a coefficient whose trial value gives no finite stopping (a step of
// 20 times a3, the upper trial 1.08 times the edge) leaves it unmoved: no shift, the width of a
// coefficient that no spectrum sees (0.001 of its value), the tables finite; and one that its
// band would raise to where the stopping is not finite (a set-up value of 60 times the edge:
// the band's floor is 1.2 times the edge) is put back to its value.
TEST(McmcChainRun, StoppingMoveNeverTakesACoefficientWhereTheStoppingIsNotFinite) {
    for (const bool trial : {true, false}) {
        SCOPED_TRACE(trial ? "trial value beyond the edge" : "band beyond the edge");
        EdgeOfFiniteStopping s;
        const StoppingOptions& so = stopping_options;
        try {
            if (trial)
                mcmc_state.dmcoeff[3] = 20.0f * s.x0;
            else
                model.stop.xmcoeffx(3) = 60.0f * s.edge;
            structure_settings.mcmc_running = true;
            perturbl_prepare();
            perturbl_stop();
            structure_settings.mcmc_running = false;
            EXPECT_EQ(fitted_stop_coefficient(3), s.x0);
            EXPECT_TRUE(EdgeOfFiniteStopping::finite_tables());
            if (trial) {
                EXPECT_EQ(secondary_arrays.dl_mcoeff(so.fit_stop_slot, 3), 0.0f);
                EXPECT_EQ(secondary_arrays.sl_mcoeff(so.fit_stop_slot, 3), 0.001f * s.x0);
            }
        } catch (const RunStop& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// A random move of the chain that takes a coefficient where the stopping is not finite is
// rejected: a3 at 0.9 of the edge and a set-up value of 1200 times it, so that every move of
// a3 lands at 1.2 times the edge or above; the other coefficients move by 0 (their widths 0)
// and nothing else is fitted. After the sweep a3 has its value and the tables are finite.
TEST(McmcChainRun, ChainRejectsACoefficientMoveWithoutFiniteStopping) {
    EdgeOfFiniteStopping s;
    try {
        model.stop.xmcoeffx(3) = 1000.0f * 1.2f * s.edge;
        const StoppingOptions& so = stopping_options;
        for (int k = 1; k <= 8; ++k) secondary_arrays.sl_mcoeff(so.fit_stop_slot, k) = 0.0f;
        secondary_arrays.sl_mcoeff(so.fit_stop_slot, 3) = s.x0;
        fit_settings.fit_thickness = 0;
        mcmc_state.width_divisor = 1.0f;
        structure_settings.mcmc_running = true;
        bench::BenchSample::flag_all();
        float x2 = 0.0f;
        fit_merit(x2);
        save_state();
        for (int sweep = 0; sweep < 5; ++sweep) mcmc_sweep(x2);
        structure_settings.mcmc_running = false;
        EXPECT_EQ(fitted_stop_coefficient(3), s.x0);
        EXPECT_TRUE(EdgeOfFiniteStopping::finite_tables());
        EXPECT_TRUE(std::isfinite(x2));
    } catch (const RunStop& e) {
        ADD_FAILURE() << e.what();
    }
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

// The width tuning of gold's fitted stopping coefficients with a2, the exponent of the
// low-energy part, just below the edge where that part leaves single precision at the top of the
// grid (0.999 of it): a2's width, whatever the tuning finds, is at least 0.005 a2, which takes a2
// beyond the edge. The following coefficients are tuned with a2 at its value, where the tables
// are finite: a3 to a8 come into their windows or keep their widths as they do with a2 away from
// the edge (0.9 of it). With a2 left at a2 + width, every trial of a3 to a8 would meet tables
// without finite values, count as too wide and end at its try limit.
TEST(McmcChainRun, WidthTuningTunesTheNextCoefficientsWhereTheStoppingIsFinite) {
    std::array<std::array<bool, 9>, 2> tuned{};
    for (const int near : {0, 1}) {
        SCOPED_TRACE(near ? "a2 at 0.999 of the edge" : "a2 at 0.9 of the edge");
        testing::ScratchFolder dir{true, "vyk_mcmc_chain"};
        QuietProgram quiet;
        try {
            set_up_sample(dir, 1.0, fitted_gold_stopping());
            float& a2 = fitted_stop_coefficient(2);
            float lo = a2, hi = a2;
            while (fitted_same_ion_tables()) {
                lo = hi;
                hi = a2 = 2.0f * hi;
            }
            while (hi - lo > 1e-6f * hi) {
                a2 = 0.5f * (lo + hi);
                (fitted_same_ion_tables() ? lo : hi) = a2;
            }
            a2 = (near ? 0.999f : 0.9f) * lo;
            ASSERT_TRUE(fitted_same_ion_tables());
            for (int k = 1; k <= 8; ++k) {
                mcmc_state.dmcoeff[std::size_t(k)] = 0.05f * fitted_stop_coefficient(k);
                model.stop.xmcoeffx(k) = fitted_stop_coefficient(k);
            }
            const std::array<float, 8> before = fitted_stop_coefficients();
            adapt_proposal();
            for (int k = 3; k <= 8; ++k) tuned[std::size_t(near)][std::size_t(k)] = mcmc_state.dmcoeff_tuned[std::size_t(k)];
            EXPECT_EQ(fitted_stop_coefficients(), before);
            EXPECT_TRUE(EdgeOfFiniteStopping::finite_tables());
            if (near) {
                float& a = fitted_stop_coefficient(2);
                a = before[1] + mcmc_state.dmcoeff[2];
                EXPECT_FALSE(fitted_same_ion_tables());  // the width of a2 reaches beyond the edge
                a = before[1];
                fitted_same_ion_tables();
            }
        } catch (const RunStop& e) {
            ADD_FAILURE() << e.what();
        }
    }
    int tuned_far = 0;
    for (int k = 3; k <= 8; ++k) tuned_far += tuned[0][std::size_t(k)];
    EXPECT_GE(tuned_far, 2);
    for (int k = 3; k <= 8; ++k) EXPECT_EQ(tuned[1][std::size_t(k)], tuned[0][std::size_t(k)]) << k;
}

}  // namespace
}  // namespace vyk
