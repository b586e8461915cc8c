// The cross-section file routines over a small sample model: the real R33 files read into the
// element's table, its flags, the converted-table file and the table on the engine's grid.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_stop.hpp"
#include "xsec_model_fixture.hpp"
#include "xsection/nonruth_files.hpp"
#include "xsection/rutherford.hpp"

namespace {

using namespace vyk;

const std::string ref_dir = std::string(VYK_REFERENCE_DATA) + "/xsection/";
const std::string o16_file = ref_dir + "sigmacalc_16O_alpha_alpha_16O_160deg.r33";
const std::string li7_file = ref_dir + "li7pa0n.r33";

class NonruthFiles : public vyk::testing::XsecModel {
protected:
    void name_file(int e, const std::string& path) {
        model.text.nonruth_files(e, run_state.iong, 1) = fixed(path, 132);
        for (int k = 1; k <= 3; ++k) model.kind.flag_nonruth_form(e, run_state.iong, k) = true;
    }
};

TEST_F(NonruthFiles, EvaluatedRatioFileOnTheEngineGrid) {
    make_sample(1, 1, 7000);
    set_element(1, "O", 8, 15.9994f);
    set_beam(1, "He", 2, 4.0026f);
    model.kind.flag_rbs(1) = true;
    model.kind.flag_autolayer(1) = true;
    model.stop.scross(1) = 1.0f;
    model.ds.flag_ds_recalc(1) = true;
    name_file(1, o16_file);
    read_nonruth_files(1);

    ASSERT_EQ(model.xs.nnr(1, 1), 354);
    EXPECT_EQ(model.xs.xnr(0, 1, 1), 0.0f);
    EXPECT_EQ(model.xs.ynr(0, 1, 1), 1.0f);
    EXPECT_TRUE(model.xs.flag_resonance(1, 1));
    EXPECT_TRUE(model.xs.flag_resonance_geo(1));
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    EXPECT_FLOAT_EQ(model.xs.yintnr(1, 1, 1), 0.5f * 1769.0f * (1.0f + 1.006f));

    const auto& cs = secondary_arrays.nonrutcs;
    // Below the table: a straight line from 1 at energy 0.
    EXPECT_FLOAT_EQ(cs(1, 0, 1), 1.0f);
    EXPECT_NEAR(cs(1, 1000, 1), 1.0 + 0.006 * 1000.0 / 1769.0, 1e-6);
    // Table points on the grid keep their values; the 3038 keV resonance is the peak.
    EXPECT_FLOAT_EQ(cs(1, 3030, 1), 7.470f);
    EXPECT_FLOAT_EQ(cs(1, 3038, 1), 19.704f);
    int peak = 2000;
    for (int k = 2000; k <= 4000; ++k)
        if (cs(1, k, 1) > cs(1, peak, 1)) peak = k;
    EXPECT_EQ(peak, 3038);
    // Between points: linear interpolation.
    EXPECT_NEAR(cs(1, 3027, 1), (5.172 + 6.111) / 2, 1e-5);
    // Above the table: its last value.
    EXPECT_FLOAT_EQ(cs(1, 7000, 1), 17.229f);
    // The double-scattering copy.
    EXPECT_FLOAT_EQ(secondary_arrays.nonrutcs_ds(1, 3038, 1), 19.704f);
    // Every grid point inside the table lies in the interval its index names.
    for (int k = 1770; k <= 6890; ++k) {
        const int i = secondary_arrays.indexnr(k, 1, 1);
        ASSERT_GE(i, 1) << k;
        EXPECT_LE(model.xs.xnr(i, 1, 1), float(k)) << k;
        EXPECT_GE(model.xs.xnr(i + 1, 1, 1), float(k)) << k;
    }
    EXPECT_EQ(secondary_arrays.indexnr(100, 1, 1), 0);
    EXPECT_EQ(secondary_arrays.indexnr(1769, 1, 1), 0);  // the first point closes the head
    EXPECT_EQ(secondary_arrays.indexnr(7000, 1, 1), 354);
    // The running integral is the trapezoid sum.
    double sum = 0.5 * 1769.0 * (1.0 + 1.006);
    for (int i = 2; i <= 354; ++i)
        sum += 0.5 * (model.xs.xnr(i, 1, 1) - model.xs.xnr(i - 1, 1, 1)) *
               (model.xs.ynr(i, 1, 1) + model.xs.ynr(i - 1, 1, 1));
    EXPECT_NEAR(model.xs.yintnr(354, 1, 1) / sum, 1.0, 1e-5);
}

TEST_F(NonruthFiles, ReactionFileInMillibarnWithConvertedTableFile) {
    vyk::testing::ScratchFolder work(true);
    make_sample(2, 2, 1000);
    set_element(1, "Li", 3, 6.941f);
    set_element(2, "O", 8, 15.9994f);
    run_state.iong = 2;
    set_beam(2, "H", 1, 1.00783f);
    model.kind.flag_nra(2) = true;
    model.stop.scross(2) = 8.0f;
    batch_tables.batch_sample_count(1) = 3;
    name_file(1, li7_file);
    read_nonruth_files(1);
    ASSERT_EQ(model.xs.nnr(1, 2), 66);
    EXPECT_EQ(model.xs.ynr(0, 1, 2), 0.0f);
    EXPECT_FLOAT_EQ(model.xs.ynr(1, 1, 2), 2.21f);  // still mb/sr
    EXPECT_FALSE(model.kind.flag_nonruth_form(1, 2, 3));
    EXPECT_TRUE(model.xs.flag_resonance(1, 2));
    // Cross section taken as 0 at energy 0 for a reaction.
    EXPECT_FLOAT_EQ(model.xs.yintnr(1, 1, 2), 0.5f * 1498.0f * 2.21f);
    EXPECT_FLOAT_EQ(secondary_arrays.nonrutcs(1, 0, 2), 2.21f);
    EXPECT_FLOAT_EQ(secondary_arrays.nonrutcs(1, 1000, 2), 1.48f);
    std::ifstream in(work.file("x010201.dat"));
    int lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 66);
}

// A folder at the converted table's name is no table skipped in silence: the run ends naming it.
TEST_F(NonruthFiles, AFolderAtTheConvertedTableEndsTheRunNamingIt) {
    vyk::testing::ScratchFolder work(true);
    std::filesystem::create_directory(work.path() / "x010201.dat");
    make_sample(2, 2, 1000);
    set_element(1, "Li", 3, 6.941f);
    set_element(2, "O", 8, 15.9994f);
    run_state.iong = 2;
    set_beam(2, "H", 1, 1.00783f);
    model.kind.flag_nra(2) = true;
    model.stop.scross(2) = 8.0f;
    batch_tables.batch_sample_count(1) = 3;
    name_file(1, li7_file);
    EXPECT_EQ(vyk::testing::run_stop_of([] { read_nonruth_files(1); }),
              std::make_pair(std::string(" Could not write the output file x010201.dat (a folder is at its name)"), 1));
    EXPECT_TRUE(std::filesystem::is_directory(work.path() / "x010201.dat"));
}

TEST_F(NonruthFiles, AbsoluteTableInRbsUsesTheIsotopeFactors) {
    vyk::testing::ScratchFolder work(true);
    make_sample(1, 1, 100);
    set_beam(1, "He", 2, 4.0026f);
    set_element(1, "Cu", 29, 63.546f);
    model.elem.n_isotopes(1) = 2;
    model.elem.MIST(1, 1) = 62.9296f;
    model.elem.MIST(1, 2) = 64.9278f;
    model.elem.ABUN(1, 1) = 0.6915f;
    model.elem.ABUN(1, 2) = 0.3085f;
    const float th = float(165.0 * 3.14159265358979 / 180.0);
    float s = 0.0f;
    for (int j = 1; j <= 2; ++j) {
        model.kin.sigfact(1, j, 1) =
            rutherford_factor_rbs(2, 4.0026f, 29, model.elem.MIST(1, j), th);
        s += model.kin.sigfact(1, j, 1) * model.elem.ABUN(1, j);
    }
    model.kind.flag_rbs(1) = true;
    model.stop.scross(1) = 30.0f;
    // A table of the abundance-weighted Rutherford cross section, in mb/sr.
    std::ofstream(work.file("cu.dat")) << "m\n1000 " << rutherford_from_factor(s, 1000.0f)
                                       << "\n2000 " << rutherford_from_factor(s, 2000.0f) << "\n";
    name_file(1, "cu.dat");
    read_nonruth_files(1);
    ASSERT_EQ(model.xs.nnr(1, 1), 2);
    EXPECT_NEAR(model.xs.ynr(1, 1, 1), 1.0, 1e-5);
    EXPECT_NEAR(model.xs.ynr(2, 1, 1), 1.0, 1e-5);
    // The batch integer is not 3: no converted-table file.
    EXPECT_FALSE(std::filesystem::exists(work.file("x010101.dat")));
}

TEST_F(NonruthFiles, NoResonanceForSimsOrNores) {
    make_sample(2, 1, 100);
    set_element(1, "O", 8, 15.9994f);
    model.kind.flag_sims(1) = true;
    model.stop.scross(1) = 70.0f;
    name_file(1, o16_file);
    read_nonruth_files(1);
    EXPECT_EQ(model.xs.nnr(1, 1), 354);
    EXPECT_FALSE(model.xs.flag_resonance(1, 1));
    EXPECT_FALSE(model.xs.flag_resonance_geo(1));

    run_state.iong = 2;
    model.kind.flag_rbs(2) = true;
    model.xs.flag_nores_el(1, 2) = true;
    model.stop.scross(2) = 70.0f;
    name_file(1, o16_file);
    read_nonruth_files(1);
    EXPECT_FALSE(model.xs.flag_resonance(1, 2));
    EXPECT_EQ(model.xs.nnr(1, 2), 354);
}

TEST_F(NonruthFiles, FunctionFileParameters) {
    vyk::testing::ScratchFolder work(true);
    make_sample(1, 1, 100);
    std::ofstream(work.file("f.dat")) << "function\n0.5 0 1 1\n2 1 3 0\n-0.1 -1 1 1\n";
    name_file(1, "f.dat");
    EXPECT_TRUE(is_sigma_function_file(1));
    check_sigma_function(1);
    EXPECT_FLOAT_EQ(model.xs.vals_sigma_function(1, 1, 1), 0.5f);
    EXPECT_FLOAT_EQ(model.xs.vals_sigma_function(1, 2, 3), 3.0f);
    EXPECT_FLOAT_EQ(model.xs.vals_sigma_function(1, 3, 1), -0.1f);
    EXPECT_EQ(model.xs.change_sigma_function(1, 1), 1);
    EXPECT_EQ(model.xs.change_sigma_function(1, 2), 0);
    // c3 = -0.1 lies above -0.5 c2 = -1: the function rises and nothing is changed or said.
    EXPECT_EQ(screen().find("sensitivity coefficient"), std::string::npos) << screen();
}

TEST_F(NonruthFiles, ThreeColumnTableSwitchesOfTheGeometry) {
    vyk::testing::ScratchFolder work(true);
    make_sample(2, 1, 100);
    run_state.iong = 2;
    std::ofstream(work.file("t.dat")) << "1000 1.0 1\n2000 1.5 0\n3000 2.0 1\n";
    name_file(1, "t.dat");
    EXPECT_FALSE(check_r33_header(1));
    read_nonruth_table(1);
    EXPECT_EQ(model.xs.nnr(1, 2), 3);
    EXPECT_TRUE(model.xs.flag_fit_sigma_data(2));
    EXPECT_FALSE(model.xs.flag_fit_sigma_data(1));
    EXPECT_EQ(model.xs.change_sigma_function(2, 1), 1);
    EXPECT_EQ(model.xs.change_sigma_function(2, 2), 0);
    EXPECT_EQ(model.xs.change_sigma_function(2, 3), 1);
    EXPECT_EQ(model.xs.change_sigma_function(1, 1), 0);
}

TEST_F(NonruthFiles, EnergyIntegralTableEdges) {
    make_sample(1, 1, 10);
    model.kind.flag_rbs(1) = true;
    model.stop.scross(1) = 100.0f;
    auto set = [](std::vector<float> x, std::vector<float> y) {
        model.xs.xnr(0, 1, 1) = 0.0f;
        model.xs.ynr(0, 1, 1) = 1.0f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            model.xs.xnr(int(i) + 1, 1, 1) = x[i];
            model.xs.ynr(int(i) + 1, 1, 1) = y[i];
        }
        model.xs.nnr(1, 1) = int(x.size());
    };
    const auto& cs = secondary_arrays.nonrutcs;
    const auto& ix = secondary_arrays.indexnr;
    // A table above the top of the grid: index 0 everywhere, the ramp from 1.
    set({2000, 3000}, {3, 5});
    build_energy_integral_table(1, 1);
    for (int k = 0; k <= 10; ++k) {
        EXPECT_EQ(ix(k, 1, 1), 0);
        EXPECT_FLOAT_EQ(cs(1, k, 1), 1.0f + 2.0f / 2000.0f * 100.0f * k);
    }
    EXPECT_FLOAT_EQ(model.xs.yintnr(1, 1, 1), 0.5f * 2000.0f * 4.0f);
    // One point: index 0 up to it, 1 above; the ramp and then its value.
    set({450}, {2});
    build_energy_integral_table(1, 1);
    EXPECT_EQ(ix(4, 1, 1), 0);
    EXPECT_EQ(ix(5, 1, 1), 1);
    EXPECT_EQ(ix(10, 1, 1), 1);
    EXPECT_FLOAT_EQ(cs(1, 4, 1), 1.0f + 400.0f / 450.0f);
    EXPECT_FLOAT_EQ(cs(1, 5, 1), 2.0f);
    // Two points of the same energy: their mean where the search meets that interval; a
    // grid point reached from the interval below takes that interval's end value.
    set({500, 500, 900}, {2, 4, 1});
    build_energy_integral_table(1, 1);
    EXPECT_FLOAT_EQ(cs(1, 5, 1), 3.0f);
    EXPECT_FLOAT_EQ(cs(1, 10, 1), 1.0f);
    EXPECT_EQ(ix(10, 1, 1), 3);
    set({100, 500, 500, 900}, {1, 2, 4, 1});
    build_energy_integral_table(1, 1);
    EXPECT_FLOAT_EQ(cs(1, 5, 1), 2.0f);
    EXPECT_FLOAT_EQ(cs(1, 3, 1), 1.5f);
    EXPECT_FLOAT_EQ(cs(1, 6, 1), 4.0f - 3.0f / 4.0f);
    // Without double-scattering recalculation the copy keeps its contents.
    EXPECT_EQ(secondary_arrays.nonrutcs_ds(1, 5, 1), 0.0f);
}

}  // namespace
