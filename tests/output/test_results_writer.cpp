// The results writer on the Au-on-Si sample: 100e15 at/cm² of gold on silicon, 2 MeV 4He, IBM
// geometry, 165 degrees, one RBS spectrum. The structure and the profile are read by the
// program's own readers (densities from the assembled data folder); the geometry values are set
// as the geometry set-up leaves them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <type_traits>
#include <sstream>
#include <string>
#include <vector>

#include "fit/merit.hpp"
#include "input/keyword_section.hpp"
#include "input/layer_distribution.hpp"
#include "input/isotope_names.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "model/layer_helpers.hpp"
#include "input/test_structure_support.hpp"
#include "mcmc/mcmc_names.hpp"
#include "input/prescan_geometry.hpp"
#include "output/depth_profile_tables.hpp"
#include "output/fitted_geometry.hpp"
#include "output/output_names.hpp"
#include "output/results_writer.hpp"
#include "platform/platform.hpp"
#include "stopping/srim_exchange.hpp"
#include "stopping/stopping_tables.hpp"
#include "support/scratch_folder.hpp"
#include "util/fortran_io.hpp"

namespace vyk::test {
namespace {

float rad(float degrees) { return degrees * constants.pi_single / 180.0f; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The line that starts with `head`, empty when there is none.
std::string line_starting(const std::vector<std::string>& lines, const std::string& head) {
    for (const std::string& l : lines)
        if (l.rfind(head, 0) == 0) return l;
    return {};
}

int count_of(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

// The blank-separated numbers of a line after its first `skip` characters.
std::vector<double> numbers_after(const std::string& line, std::size_t skip) {
    std::istringstream in(line.substr(std::min(skip, line.size())));
    std::vector<double> v;
    double x = 0;
    while (in >> x) v.push_back(x);
    return v;
}

// Every array of the sample's model and of its secondary arrays, by name, as bytes.
struct Snapshot {
    std::map<std::string, std::string> arrays;
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view name, ArrayGuard, ArrayInit, D...) {
        std::string bytes;
        if (a.allocated()) {
            if constexpr (std::is_same_v<T, std::string>) {
                for (std::size_t i = 0; i < a.size(); ++i) bytes += a.data()[i] + '\n';
            } else if constexpr (std::is_trivially_copyable_v<T>) {
                bytes.resize(a.size() * sizeof(T));
                std::memcpy(bytes.data(), a.data(), bytes.size());
            }
        }
        arrays[std::string(name)] = bytes;
    }
};

Snapshot snapshot() {
    Snapshot s;
    ModelExtents me{};
    visit_sample_model(model, s, me);
    SecondaryExtents se{};
    visit_secondary_arrays(secondary_arrays, s, se);
    return s;
}

void fresh_output_state() {
    reset_results_state();
    reset_depth_profile_means();
    reset_file_calibration();
    reset_stopping_options();
    reset_geo_keywords();
    srim_state = SrimState{};
    reset_merit_settings();
    switches = Switches{};
    identity = Identity{};
}

class ResultsWriter : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        fresh_output_state();
        platform::set_clock_hooks(&testing::fixed_time, nullptr);
        copy_fixture("ausi_rbs.str");
        copy_fixture("ausi.prf");
        load(read("ausi_rbs.str"), read("ausi.prf"));
    }
    // Reads the structure and the profile (as vyk.prf) of the sample and sets up its RBS
    // geometry.
    void load(const std::string& structure, const std::string& profile, int ngeom = 1) {
        sample(structure, ngeom);
        ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)") << screen_.str();
        write("vyk.prf", profile);
        options.run_mode = simulate_mode;
        ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)") << screen_.str();
        // The element data the geometry set-up reads: densities from the data folder, and the
        // molecule densities computed from them.
        read_isotopes();
        molecule_sums();
        normalise_structure();
        for (int l = 1; l <= model.lay.nlayers(1); ++l) rebuild_layer_sums(l);
        for (int g = 1; g <= ngeom; ++g) rbs_geometry(g);
    }
    void TearDown() override {
        reset_element_name_table();
        platform::set_clock_hooks(nullptr, nullptr);
        fresh_output_state();
        InputTest::TearDown();
    }

    // One RBS spectrum of 512 channels: 2000 keV 4He, IBM, incidence 0, scattering 165 degrees,
    // exit 15 degrees, 15 keV FWHM, 2 keV per channel from 50 keV, Andersen screening.
    static void rbs_geometry(int g) {
        model.kind.flag_rbs(g) = true;
        model.kind.nchannels(g) = 512;
        model.kind.data_format(g) = 512;
        model.kind.n_roi(g) = 1;
        model.kind.roi_start(g, 1) = 100;
        model.kind.roi_end(g, 1) = 500;
        model.cmpr.xcmprfct(g) = 1.0f;
        model.text.data_files(g) = fixed("a" + std::to_string(g) + ".dat", 132);
        model.text.particle_name(g, 1) = fixed("4He", 5);
        model.text.particle_name(g, 2) = fixed("4He", 5);
        model.text.screening_option(g) = "a";
        model.kin.z1(g, 1) = model.kin.z1(g, 2) = 2;
        model.kin.m1(g, 1) = model.kin.m1(g, 2) = 4.0026f;
        model.kin.geometry(g) = GeometryType::ibm;
        FArray<float, 2>& p = model.geo.exp_par;
        p(ExpPar::calib_gain, g) = 2.0f;
        p(ExpPar::calib_offset, g) = 50.0f;
        p(ExpPar::yield_factor, g) = 10.0f;
        p(ExpPar::beam_energy, g) = 2000.0f;
        p(ExpPar::theta, g) = rad(165.0f);
        p(ExpPar::alpha, g) = 0.0f;
        p(ExpPar::beta, g) = rad(15.0f);
        p(ExpPar::fwhm, g) = 15.0f;
        model.geo.omega(g) = 1.0f;
        model.pile.live_real(g) = 1.0f;
        model.pile.livetime(g) = 100.0f;
        model.strag.convolution_mode(g) = ConvolutionMode::detector;
        model.stop.xdmin(g) = 10.0f;
        model.stop.stop_factor(g) = 2.0f;
        model.ds.ds_co(g) = 1.5f;
        model.ds.ds_corr(g) = 1.0f;
        secondary_arrays.geo_stop_switch(g) = true;
        model.merit.chig0x(g) = 1.2345f;
        for (int ch = 1; ch <= 512; ++ch) {
            secondary_arrays.data(ch, g) = static_cast<float>(ch % 7);
            secondary_arrays.totspc(ch, g) = 0.5f * static_cast<float>(ch % 5);
        }
        if (batch_tables.spectrum_format.allocated()) batch_tables.spectrum_format(g) = 1;
    }

    static std::vector<std::string> report() { return lines_of(read("run01.res")); }
};

// Au and Si atomic densities from their mass densities and atomic masses (19.32 and 2.33 g/cm³;
// 196.967 and 28.0855 u), 1e22 at/cm³: the thickness in nm of 1e15 at/cm² is 1 over it.
constexpr double avogadro = 6.02214e23;
const double au_density = 19.32 / 196.967 * avogadro / 1e22;  // 5.907
const double si_density = 2.33 / 28.0855 * avogadro / 1e22;   // 4.996

TEST_F(ResultsWriter, WritesEveryFileOfTheSampleAndItsReport) {
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    for (const char* name : {"run01.res", "runp01.dat", "runf0101.dat", "rung0101.geo", "run01.prf",
                             "runs01.str"})
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    // Single-element molecules: no element table; no partial spectra outside the final
    // simulation.
    EXPECT_FALSE(std::filesystem::exists("runpe01.dat"));
    EXPECT_FALSE(std::filesystem::exists("runx0101.dat"));
    EXPECT_EQ(run_state.iong, 2);

    const std::vector<std::string> r = report();
    ASSERT_GT(r.size(), 20u);
    EXPECT_EQ(r[0].rfind("VYK v10.0b 16Jan21 rev 16Jan21 run ", 0), 0u) << r[0];
    EXPECT_NE(r[0].find(" Filename: run01.res"), std::string::npos) << r[0];
    EXPECT_EQ(r[1], "Any public outcome using these results must cite");
    EXPECT_EQ(r[2], "  VYK ion beam analysis program");
    EXPECT_EQ(count_of(r, "Used ZBL stopping powers. Should cite"), 1);
    EXPECT_EQ(count_of(r, "Batch run.spc structure s.str. The data switches were:"), 1);
    EXPECT_EQ(count_of(r, "  Average mass was used (no isotopic distribution)."), 1);
    // Simulate mode: no smoothing or figure-of-merit switch lines.
    EXPECT_EQ(line_starting(r, "  Data was"), "");
    EXPECT_EQ(line_starting(r, "  x2 is"), "");

    EXPECT_EQ(count_of(r, "File: a1.dat: raw KLEF. Geometry file g1.geo"), 1);
    EXPECT_EQ(count_of(r, "Compressed to   512 channels, no pileup correction"), 1);
    EXPECT_EQ(count_of(r, "Detector FWHM  0.15000E+02 keV, no straggling"), 1);
    EXPECT_EQ(count_of(r, "RBS:   2000.0 keV 4He   ROI=  100+  0: 500  X2 over the whole spectrum"), 1);
    EXPECT_EQ(count_of(r, "IBM geometry: angle of incidence =    0.00, scattering angle =  165.00, "
                          "exit angle =   15.00"),
              1);
    EXPECT_EQ(count_of(r, "E = 0.20000E+01 ch + 0.50000E+02 keV, Charge = 0.10000E+02 puC,  Omega "
                          "= 0.10000E+01 msr"),
              1);
    EXPECT_EQ(count_of(r, "Andersen screening"), 1);
    EXPECT_EQ(count_of(r, "All stopping powers are ZBL2000"), 1);
    EXPECT_EQ(count_of(r, "xdmin=    10.0 calculated from stop_factor=     2.0"), 1);
    EXPECT_EQ(count_of(r, "Partial chisquared  0.1235E+01"), 1);
    EXPECT_EQ(count_of(r, "No fit. Simulation of a spectrum from vyk.prf with  2 layers:"), 1);

    // The layer table by molecule: thickness in 1e15 at/cm² and in nm, density, percentages.
    // Headings: the first 8 characters of the molecule text, or the 5 of the element name,
    // right-aligned in 9 columns after a blank.
    EXPECT_EQ(count_of(r, "Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)  Au        Si      "), 1);
    EXPECT_EQ(count_of(r, "Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)     Au        Si   "), 1);
    const std::string au = line_starting(r, "   1 ");
    const std::string si = line_starting(r, "   2 ");
    const std::vector<double> au_row = numbers_after(au, 4);
    const std::vector<double> si_row = numbers_after(si, 4);
    ASSERT_EQ(au_row.size(), 5u) << au;
    ASSERT_EQ(si_row.size(), 5u) << si;
    EXPECT_DOUBLE_EQ(au_row[0], 100.0);
    EXPECT_NEAR(au_row[1], 100.0 / au_density, 0.005 * 100.0 / au_density);
    EXPECT_NEAR(au_row[2], au_density, 0.005 * au_density);
    EXPECT_DOUBLE_EQ(au_row[3], 100.0);
    EXPECT_DOUBLE_EQ(au_row[4], 0.0);
    EXPECT_DOUBLE_EQ(si_row[0], 1e6);
    EXPECT_NEAR(si_row[1], 1e6 / si_density, 0.005 * 1e6 / si_density);
    EXPECT_NEAR(si_row[2], si_density, 0.005 * si_density);
    EXPECT_DOUBLE_EQ(si_row[4], 100.0);
    // The row layout itself: two blanks, I2, F12.3 twice, F6.3, three blanks, F9.4 per molecule.
    EXPECT_EQ(au.substr(0, 17), "   1      100.000");
    EXPECT_EQ(au.size(), 2u + 2 + 1 + 12 + 1 + 12 + 1 + 6 + 3 + 2 * 10);
    EXPECT_EQ(count_of(r, " Total (1e15at/cm2):    0.1000E+03  0.1000E+07"), 2);  // both tables
    EXPECT_EQ(count_of(r, " Without last layer:    0.1000E+03  0.0000E+00"), 2);
    // Signal areas only in the final simulation.
    EXPECT_EQ(line_starting(r, "Signal areas"), "");

    // The nm thickness is what the writer keeps for the other tables.
    EXPECT_NEAR(results_state.layer_thickness_nm(1), au_row[1], 1e-3);
}

TEST_F(ResultsWriter, TwoCallsGiveTheSameFilesAndLeaveTheModelUnchanged) {
    // A molecule text with blanks: the table headings show it compacted, the model keeps it.
    model.text.mol_text(1) = fixed(" Au ", 1000);
    const std::vector<std::string> names = {"run01.res",   "runp01.dat", "runf0101.dat",
                                            "rung0101.geo", "run01.prf",  "runs01.str"};
    const Snapshot before = snapshot();
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    std::vector<std::string> first;
    for (const std::string& n : names) first.push_back(read(n));
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read(names[i]), first[i]) << names[i];

    const Snapshot after = snapshot();
    ASSERT_EQ(after.arrays.size(), before.arrays.size());
    for (const auto& [name, bytes] : before.arrays)
        EXPECT_TRUE(after.arrays.at(name) == bytes) << name << " changed";
    const std::vector<std::string> r = report();
    EXPECT_EQ(count_of(r, "  Element  1:  Au"), 1);  // the text without the blanks padding it
    // The compacted text in the heading.
    EXPECT_EQ(count_of(r, "Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)  Au        Si      "), 1);
}

TEST_F(ResultsWriter, FitRunLines) {
    options.run_mode = 3;
    options.smooth_flag = 1;
    fit_settings.sa_temperature = 100.0f;
    fit_settings.sa_cooling = 0.85f;
    fit_settings.sa_chain_length = 250;
    fit_settings.constraint_violation = 1;
    float temperature = 0.5f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    const std::vector<std::string> r = report();
    EXPECT_EQ(count_of(r, "  Data was smoothed."), 1);
    EXPECT_EQ(count_of(r, "  x2 is normalised and not standard"), 1);
    EXPECT_EQ(count_of(r, "The simulated annealing parameters were:"), 1);
    EXPECT_EQ(count_of(r, "  Normal cooling: T0 = 0.1000E+03, Tf = 0.5000E+00, Cooling factor: 0.850"),
              1);
    EXPECT_EQ(count_of(r, "  Maximum number of functions proposed at each T:   250"), 1);
    EXPECT_EQ(count_of(r, "Error from data."), 1);
    // A fit's figure of merit is that of its fitted region, said after the region.
    EXPECT_EQ(count_of(r, "RBS:   2000.0 keV 4He   ROI=  100+  0: 500  X2 over the ROI"), 1);
    EXPECT_EQ(count_of(r, "The fit assigned  2 layers. The composition was:"), 1);
    EXPECT_EQ(count_of(r, "WARNING: Fit did not respect the depth and concentration range constraints"),
              1);

    // The logarithmic form with a cut-off of its own.
    options.x2_log_tail_off = false;
    options.log_cutoff0 = 4.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)");
    const std::vector<std::string> r2 = report();
    EXPECT_EQ(count_of(r2, "  x2 is normalised and standard"), 1);
    EXPECT_EQ(count_of(r2, " with log_cutoff0= 0.400E+01"), 1);
}

TEST_F(ResultsWriter, FinalSimulationWritesPartialSpectraAndSignalAreas) {
    run_state.final_sim_flag = true;
    batch_tables.batch_sample_count(1) = 1;
    secondary_arrays.area_data(1, 1) = 1234.6f;
    secondary_arrays.area_data(2, 1) = 2.0e5f;
    secondary_arrays.area_data_raw(1, 1) = 1300.0f;
    secondary_arrays.area_data_raw(2, 1) = 2.1e5f;
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    EXPECT_TRUE(std::filesystem::exists("runx0101.dat"));
    const std::vector<std::string> r = report();
    EXPECT_EQ(count_of(r, "Geometry     Au        Si   "), 2);
    EXPECT_EQ(count_of(r, "       1       0.1235E+04  0.2000E+06"), 1);
    EXPECT_EQ(count_of(r, "       1       0.1300E+04  0.2100E+06"), 1);
    // A transmission spectrum has no row.
    model.kin.trans_geo(1) = true;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)");
    const std::vector<std::string> r2 = report();
    EXPECT_EQ(line_starting(r2, "       1 "), "");
    EXPECT_EQ(count_of(r2, "Transmission RBS:   2000.0 keV 4He   ROI=  100+  0: 500  X2 over the whole spectrum"), 1);
}

TEST_F(ResultsWriter, BatchWithAFolderWritesIntoTheWorkingFolder) {
    options.batch_file = "sub/run.spc";
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    EXPECT_TRUE(std::filesystem::exists("run01.res"));
    EXPECT_TRUE(std::filesystem::exists("runf0101.dat"));
    EXPECT_FALSE(std::filesystem::exists("sub"));
}

TEST_F(ResultsWriter, CompoundMoleculeAndChainLines) {
    TearDown();
    SetUp();
    // Silica of fixed stoichiometry over silicon.
    load("0 0\n2\nSi 1 O 2 6.6\n0 0\n0 0\nSi\n0 0\n0 0\n", "2\n300 100 0\n10000 0 100\n");
    bayes_switches.do_bi_mcmc = true;
    FArray<int, 1>& bi = bayes_switches.mcmc_bi_values;
    bi(1) = 5000;
    bi(2) = 3;
    bi(3) = 0;
    bi(4) = 0;
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    EXPECT_TRUE(std::filesystem::exists("runpe01.dat"));  // a compound: the element table too
    const std::vector<std::string> r = report();
    EXPECT_EQ(count_of(r, "Any public outcome using the MCMC calculation results must cite"), 1);
    // Without a profile search the chain line ends after the number of states, and the molecule
    // list starts a line of its own.
    const std::string chain = "Markov Chain raw data, error from misfit, read from MCMC.BI:    5000";
    ASSERT_EQ(count_of(r, chain), 1);
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
        if (r[i] == chain) {
            EXPECT_EQ(r[i + 1], "Logical elements present in calculation:");
        }
    }
    EXPECT_EQ(count_of(r, "  has fixed stoichiometry:"), 1);
    // Si 1 O 2: one third and two thirds of the atoms.
    const std::string si = line_starting(r, "    Si   : ");
    const std::string o = line_starting(r, "    O    : ");
    ASSERT_FALSE(si.empty());
    ASSERT_FALSE(o.empty());
    EXPECT_NEAR(numbers_after(si, 11).at(0), 100.0 / 3.0, 1e-4) << si;
    EXPECT_NEAR(numbers_after(o, 11).at(0), 200.0 / 3.0, 1e-4) << o;
    EXPECT_EQ(si.substr(si.size() - 5), " at.%");
    EXPECT_EQ(count_of(r, "  Density (1e22at/cm3): 6.60000"), 1);
    // The element table of the compound layer: one third silicon, two thirds oxygen.
    const std::string head = "Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)     Si        O    ";
    ASSERT_EQ(count_of(r, head), 1);
    std::size_t at = 0;
    while (at < r.size() && r[at] != head) ++at;
    ASSERT_LT(at + 1, r.size());
    const std::vector<double> row = numbers_after(r[at + 1], 4);
    ASSERT_EQ(row.size(), 5u) << r[at + 1];
    EXPECT_DOUBLE_EQ(row[0], 300.0);
    EXPECT_NEAR(row[1], 300.0 / 6.6, 1e-3);  // nm from the molecule's density
    EXPECT_NEAR(row[3], 100.0 / 3.0, 1e-3);
    EXPECT_NEAR(row[4], 200.0 / 3.0, 1e-3);
    EXPECT_EQ(count_of(r, " Total (1e15at/cm2):    0.1010E+05  0.2000E+03"), 1) << read("run01.res");
}

TEST_F(ResultsWriter, EquationRoughnessAndGroups) {
    TearDown();
    SetUp();
    // Gold, silica and a molecule of two groups with a fitted weight that follows an equation;
    // Gaussian layer roughness, one value per layer.
    copy_fixture("ausi.str");
    copy_fixture("eq.txt");
    load(read("ausi.str"), "2\n100 50 50 0 5 1\n1000 0 100 0 10 0\n");
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    const std::vector<std::string> r = report();
    EXPECT_EQ(count_of(r, "  Roughness model 1.  Forced fast Gaussian model"), 1);
    // Two groups: their densities and weights, then each group's elements.
    EXPECT_EQ(count_of(r, "  has variable stoichiometry, final is:"), 1);
    EXPECT_EQ(count_of(r, "  Sub-molecule  1 density:  4.97700 e22at/cm3 mol%: 75.000000"), 1);
    EXPECT_EQ(count_of(r, "    Si   : 100.000000 at.%"), 1);
    EXPECT_EQ(count_of(r, "  Sub-molecule  2 density:  5.10300 e22at/cm3 mol%: 25.000000"), 1);
    // Weighted density: 0.75 x 4.977 + 0.25 x 5.103.
    EXPECT_EQ(count_of(r, "  Density (1e22at/cm3): 5.00850"), 1);
    // The equation with its parameters a0 and a1 from the equation file.
    EXPECT_EQ(count_of(r, "  a0*exp(-t/a1)"), 1);
    EXPECT_EQ(count_of(r, "  a 0= 0.50000E+00"), 1);
    EXPECT_EQ(count_of(r, "  a 1= 0.10000E+03"), 1);
    EXPECT_EQ(count_of(r, "Matrix composition:"), 1);
    // The molecule table carries the roughness column, headed by the compacted texts.
    EXPECT_EQ(count_of(r, "Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)  Au        Si1o22.2  "
                          "(Si)?=3(  roughnes"),
              1);
    const std::string row = line_starting(r, "   1      100.000 ");
    ASSERT_GE(row.size(), 14u);
    EXPECT_EQ(row.substr(row.size() - 14), "  0.500000E+01") << row;
}

TEST_F(ResultsWriter, EveryGeometryHasItsBlockAndFiles) {
    TearDown();
    SetUp();
    load(read("ausi_rbs.str"), read("ausi.prf"), 2);
    // The second spectrum is measured at 170 degrees and linked to the first.
    model.geo.exp_par(ExpPar::theta, 2) = rad(170.0f);
    batch_tables.batch_link1(1, 2) = 1;
    float temperature = 0.0f;
    ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    EXPECT_EQ(run_state.iong, 3);
    for (const char* name : {"runf0101.dat", "runf0102.dat", "rung0101.geo", "rung0102.geo"})
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    const std::vector<std::string> r = report();
    EXPECT_EQ(count_of(r, " samples=  1 geometries=  2 molecules= 2 elements= 2 total elements= 2 "
                          "internal layers= 2000"),
              1);
    EXPECT_EQ(count_of(r, "File: a1.dat: raw KLEF. Geometry file g1.geo"), 1);
    EXPECT_EQ(count_of(r, "File: a2.dat: raw KLEF. Geometry file g2.geo"), 1);
    EXPECT_EQ(count_of(r, "IBM geometry: angle of incidence =    0.00, scattering angle =  170.00, "
                          "exit angle =   15.00"),
              1);
    EXPECT_EQ(count_of(r, "Partial chisquared  0.1235E+01"), 1);
    EXPECT_EQ(count_of(r, "Simulation attached to spectrum  1"), 1);
    EXPECT_EQ(count_of(r, "All stopping powers are ZBL2000"), 2);
}

// A layer whose thickness follows a distribution table: every writing of the results writes the
// table to its own file and shows the layer at the table's mean, and a hundred writings leave
// the model's thickness as it was. The project's reader of distribution files reads the written
// file back to the same mode, table and weights.
TEST_F(ResultsWriter, RoughnessDistributionFileReadsBackAndLeavesTheThickness) {
    RoughnessArrays& ro = model.rough;
    ro.flag_rough_layer(1) = true;
    ro.flag_roughdist(1) = true;
    ro.mode_roughdist(1) = "t";
    ro.file_roughdist(1) = fixed("au_thickness.txt", 132);
    const float t[] = {80.3f, 100.7f, 121.1f, 140.9f}, p[] = {0.125f, 0.5f, 0.25f, 0.125f};
    ro.rough_npoints(1) = 4;
    for (int i = 1; i <= 4; ++i) {
        ro.thick_lay_roughdist(1, i) = t[i - 1];
        ro.p_thick_lay_roughdist(1, i) = p[i - 1];
    }
    const float thick = model.lay.thick(1, 1);
    float temperature = 0.0f;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
    EXPECT_EQ(model.lay.thick(1, 1), thick);
    const std::string name = "runroughdist010201.dat";  // sample 1, spectra + 1 = 2, layer 1
    EXPECT_EQ(count_of(report(), "Layer   1 has thickness distribution from file au_thickness.txt "
                                 "with mode t actual distribution given in " + name),
              1);

    for (int i = 1; i <= 4; ++i) ro.thick_lay_roughdist(1, i) = ro.p_thick_lay_roughdist(1, i) = 0.0f;
    ro.mode_roughdist(1) = " ";
    ro.file_roughdist(1) = fixed(name, 132);
    ASSERT_EQ(stop_message([] { read_roughdist(1); }), "(no stop)") << screen_.str();
    EXPECT_EQ(ro.mode_roughdist(1), "t");
    ASSERT_EQ(ro.rough_npoints(1), 4);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(ro.thick_lay_roughdist(1, i), t[i - 1]) << i;
        EXPECT_EQ(ro.p_thick_lay_roughdist(1, i), p[i - 1]) << i;
    }
}

// The writers of later fits are reached only when their switches are on.
TEST_F(ResultsWriter, OptionalFitWritersOnlyWhenSwitchedOn) {
    float temperature = 0.0f;
    geo_keys.flag_fit_sigma = true;  // fitted cross-section points: written in the final call
    geo_keys.sigma_fit_element = 1;
    geo_keys.sigma_fit_geometry = 1;
    EXPECT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)");
    EXPECT_FALSE(std::filesystem::exists("crosg01.dat"));
    run_state.final_sim_flag = true;
    EXPECT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)");
    EXPECT_TRUE(std::filesystem::exists("crosg01.dat"));
    geo_keys.flag_fit_sigma = false;
    std::filesystem::remove("run01.res");
    geometry_scan.flag_fitsc = true;  // stopping-curve mode: its own short report only
    std::filesystem::remove("runf0101.dat");
    EXPECT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)");
    std::vector<std::string> rep;
    std::ifstream in("run01.res");
    for (std::string line; std::getline(in, line);) rep.push_back(line);
    ASSERT_EQ(rep.size(), 7u);
    EXPECT_EQ(rep[4].rfind("Stopping power fit of file ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists("runf0101.dat"));
    geometry_scan.flag_fitsc = false;
}

// A SIMS profile in place of the RBS spectrum, with the depth scale its table reads.
void sims_spectrum() {
    model.kind.flag_rbs(1) = false;
    model.kind.flag_sims(1) = true;
    secondary_arrays.e0_nrp.allocate("e0_nrp", 1, 512);
}

// One option of the run or of the spectrum's set-up per case, and a line the report must (or
// must not) hold that many times.
struct SpectrumCase {
    const char* what;
    void (*set)();
    const char* line;
    int count;
};

const SpectrumCase spectrum_cases[] = {
    {"pile-up without rejection or cache",
     [] {
         model.pile.pilupfct(1) = 1e-6f;
         model.pile.pileup_method(1) = 1;
     },
     "Compressed to   512 channels, pileup DN Tw= 0.10000E+01us, no PUR  ", 1},
    {"pile-up of the Amsel method with rejection",
     [] {
         model.pile.pilupfct(1) = 2e-6f;
         model.pile.pileup_method(1) = 2;
         model.pile.gamma_amsel(1) = 0.5f;
         model.pile.flag_pur(1) = true;
         model.pile.pur(1) = 5e-7f;
         model.text.pileup_cache_file(1) = fixed("pile01.dat", 12);
     },
     "Compressed to   512 channels, pileup GA Tw= 0.20000E+01us, gamma= 0.500, Tpur= "
     "0.50000E+00us from file pile01.dat  ",
     1},
    // A pile line gives no correction to a spectrum without a live time: the report says it
    // has none.
    {"pile-up line without a live time",
     [] {
         model.pile.pilupfct(1) = 1e-6f;
         model.pile.pileup_method(1) = 1;
         model.pile.livetime(1) = 0.0f;
     },
     "Compressed to   512 channels, no pileup correction", 1},
    {"pile-up switched off",
     [] {
         model.pile.pilupfct(1) = 1e-6f;
         switches.pileoff_flag = true;
     },
     "Compressed to   512 channels, Pileup turned off in file pileoff", 1},
    {"no live or real time", [] { model.pile.livetime(1) = 0.0f; },
     "Livetime = 0.00000E+00 realtime = 0.00000E+00", 1},
    {"live time correction",
     [] {
         model.pile.realtime(1) = 125.0f;
         model.pile.live_real(1) = 0.8f;
     },
     "Livetime = 0.10000E+03 realtime = 0.12500E+03 correction factor to charge = 0.80000E+00", 1},
    {"live fraction 1 gives no line", [] {}, "Livetime = 0.10000E+03 realtime = 0.00000E+00", 0},
    {"unknown data format", [] { batch_tables.spectrum_format(1) = 37; },
     "File: a1.dat Geometry file g1.geo", 1},
    {"universal data format", [] { batch_tables.spectrum_format(1) = 35; },
     "File: a1.dat: Single column universal format,   512 channels. Geometry file g1.geo", 1},
    {"Chu straggling with a gamma shape",
     [] {
         model.strag.convolution_mode(1) = ConvolutionMode::straggling;
         model.strag.strag_shape(1) = StragShape::gamma;
         model.strag.f_strag(1) = 1.0f;
         model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.01f;
     },
     "Detector FWHM  0.15000E+02+ 0.10000E-01 E_det keV, Chu straggling gamma. ", 1},
    {"Moliere screening cites CasP", [] { model.text.screening_option(1) = "m"; },
     "Used a CasP routine. Any public outcome using these results should cite", 1},
    {"Moliere screening line", [] { model.text.screening_option(1) = "m"; },
     "Moliere potential screening", 1},
    {"stopping models that differ",
     [] { secondary_arrays.stop_model(1, 1, 1) = StopModel::mstar; },
     "Stopping power of 4He   in Au    is MSTAR version 3.12", 1},
    {"stopping models that differ, the other element",
     [] { secondary_arrays.stop_model(1, 1, 1) = StopModel::mstar; },
     "Stopping power of 4He   in Si    is ZBL2000", 1},
    {"MSTAR is cited", [] { secondary_arrays.stop_model(1, 1, 1) = StopModel::mstar; },
     "Used MSTAR version 3.12 stopping powers. Any public outcome using these results should "
     "cite",
     1},
    {"no model line for the outgoing particle when it is the beam ion",
     [] { secondary_arrays.stop_model(1, 2, 2) = StopModel::zbl1990; },
     "Stopping power of 4He   in Si    is ZBL1990", 0},
    {"scaled stopping",
     [] { secondary_arrays.scalese(1, 2, 1) = 1.05f; },
     "Stopping power of 4He   in Si    is scaled by a factor of  1.0500", 1},
    {"Tschalar effect off", [] { secondary_arrays.geo_stop_switch(1) = false; },
     "Tschalar effect turned off by user", 1},
    {"beam foil",
     [] {
         model.kind.flag_beamfoil(1) = true;
         model.kin.e0_beamfoil(1) = 2050.0f;
         model.geo.nlaybeamfoil(1) = 1;
         model.geo.thbeamfoil(1, 1) = 50.0f;
         model.geo.nelsbeamfoil(1, 1) = 1;
         model.text.beamfoil_el_name(1, 1, 1) = fixed("C", 5);
         model.geo.cpbeamfoil(1, 1, 1) = 1.0f;
     },
     "  thick: 0.500E+02 1e15at/cm2, comp: C  100.0", 1},
    {"beam foil: energy in front of it on the technique line",
     [] {
         model.kind.flag_beamfoil(1) = true;
         model.kin.e0_beamfoil(1) = 2050.0f;
     },
     "RBS:   2050.0 keV 4He   ROI=  100+  0: 500  X2 over the whole spectrum", 1},
    {"beam foil: energy behind it",
     [] {
         model.kind.flag_beamfoil(1) = true;
         model.kin.e0_beamfoil(1) = 2050.0f;
     },
     "Beam energy after beam foil (before sample):   2000.0 keV ", 1},
    {"double scattering at a level",
     [] {
         model.ds.flag_ds_recalc(1) = true;
         model.ds.flag_ds_auto(1) = true;
         model.ds.ds_reject(1) = 0.01f;
         model.ds.flag_ds_nolow(1) = true;
     },
     "Double scattering calculated: precise nolow", 1},
    {"double scattering with its directions",
     [] {
         model.ds.flag_ds_recalc(1) = true;
         model.ds.np(1) = 200;
         model.ds.a_cutoff(1) = rad(10.0f);
         model.ds.p_cutoff(1) = 1.5f;
         model.ds.xdmin_ds(1) = 2.0f;
     },
     "Double scattering calculated:  200 directions,  10.0 scattering angle cutoff,  1.50 path "
     "cutoff,   2.00 coarseness factor",
     1},
    {"double scattering switched off", [] { switches.dsoff_flag = true; },
     "Double scattering turned off in file pileoff", 1},
    {"polynomial and thin film",
     [] {
         model.pile.ch_cutoff(1, 1) = 200;
         for (int k = 1; k <= 4; ++k) model.pile.mspoly(1, k, 1) = static_cast<float>(k);
         model.pile.ch_flat_cpstf(2, 1) = 10;
         model.pile.ch_zero_cpstf(2, 1) = 40;
         model.pile.cpstf(2, 1) = 0.25f;
     },
     "Au MS correction polynomial:  200  0.10000E+01  0.20000E+01  0.30000E+01  0.40000E+01", 1},
    {"thin film",
     [] {
         model.pile.ch_flat_cpstf(2, 1) = 10;
         model.pile.ch_zero_cpstf(2, 1) = 40;
         model.pile.cpstf(2, 1) = 0.25f;
     },
     "Thin film in channels    10 to    40 PS correction factor:  0.2500E+00", 1},
    {"non-Rutherford file", [] { model.text.nonruth_files(2, 1, 1) = fixed("si.r33", 132); },
     "Non-Rutherford cross section for Si    from file si.r33", 1},
    {"resonance convolution on one element", [] { model.xs.flag_resonance(1, 1) = true; },
     "\"Resonance\" resolution convolution done on Au   ", 1},
    {"a linked spectrum", [] { batch_tables.batch_link1(1, 1) = 2; },
     "Simulation attached to spectrum  2", 1},
    {"a normalised merit per independent spectrum",
     [] {
         model.merit.chig0x(1) = 0.5f;
         merit_settings.n_independent_spectra = 3.0f;
     },
     "Partial chisquared  0.1500E+01", 1},
    {"an unnormalised merit",
     [] {
         model.merit.chig0x(1) = 0.5f;
         merit_settings.n_independent_spectra = 3.0f;
         options.x2_normalised = false;
     },
     "Partial chisquared  0.5000E+00", 1},
    {"xdmin from its file", [] { std::ofstream("xdmin.txt") << "10\n"; },
     "xdmin= 0.1000E+02 was read from file xdmin.txt", 1},
    {"pure simulation", [] { options.pure_simulation = true; },
     "No fit. Pure simulation of a spectrum from vyk.prf with  2 layers:", 1},
    {"profile per sample",
     [] {
         // The report names the profile file the run read.
         options.sample_prf_flag = true;
         profile_settings.prf_file = fixed("run01.prf", 12);
     },
     "No fit. Simulation of a spectrum from run01.prf with  2 layers:", 1},
    {"batch read from its companion",
     [] {
         // The earlier fitted files are then the inputs of the fitted files.
         options.frontend_flag = true;
         options.spx_file = "run.spx";
         std::filesystem::copy_file("g1.geo", "rung0101.geo");
         std::filesystem::copy_file("s.str", "runs01.str");
     },
     "Batch SPX actually used was run.spx. The data switches were:", 1},
    {"isotopic distributions", [] { options.isotopic_flag = 1; },
     "  Isotopic distribution was used.", 1},
    {"a depth program is cited", [] { geo_keys.depth_prog_used = true; },
     "DEPTH was used in this fit. Any public outcome using these results should cite", 1},
    {"SigmaCalc table",
     [] {
         model.xs.sigmacalc(1, 1, 1) = true;
         model.xs.sigmacalc_text(1, 1, 1) = fixed("Au_165.txt", 25);
         model.text.nonruth_files(1, 1, 1) = fixed("au165.sc", 132);
     },
     "Non-Rutherford cross section for Au    interpolated from file Au_165.txt is in file "
     "au165.sc",
     1},
    {"SigmaCalc is cited", [] { model.xs.sigmacalc(2, 1, 2) = true; },
     "  SigmaCalc 1.6 evaluated cross sections", 1},
    {"one layer has no totals without the last layer", [] { model.lay.nlayers(1) = 1; },
     " Without last layer:    0.1000E+03  0.0000E+00", 0},
    {"one layer: its totals", [] { model.lay.nlayers(1) = 1; },
     " Total (1e15at/cm2):    0.1000E+03  0.0000E+00", 2},
    {"a SIMS profile has no stopping line", [] {
         sims_spectrum();
     },
     "All stopping powers are ZBL2000", 0},
    {"a SIMS profile has no angle line", [] {
         sims_spectrum();
     },
     "IBM geometry: angle of incidence =    0.00, scattering angle =  165.00, exit angle =   15.00",
     0},
    {"a SIMS profile's resolution",
     [] {
         sims_spectrum();
     },
     "Detector FWHM  0.15000E+02 nm, no straggling", 1},
};

TEST_F(ResultsWriter, RunAndSpectrumOptions) {
    for (const SpectrumCase& c : spectrum_cases) {
        SCOPED_TRACE(c.what);
        // A fresh sample per case: the options of one case must not leak into the next.
        TearDown();
        SetUp();
        c.set();
        float temperature = 0.0f;
        ASSERT_EQ(stop_message([&] { write_results(temperature); }), "(no stop)") << screen_.str();
        EXPECT_EQ(count_of(report(), c.line), c.count) << read("run01.res");
    }
}

}  // namespace
}  // namespace vyk::test
