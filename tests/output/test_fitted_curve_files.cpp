// Roughness-distribution, cross-section-fit and stopping-fit files, and the report of the
// stopping-curve mode: names, layouts, and values read back with the free-format reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/merit.hpp"
#include "output/fitted_curve_files.hpp"
#include "output/output_names.hpp"
#include "output_fixture.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"

namespace vyk {
namespace {

using testing::file_lines;
using testing::OutputTest;

// The two reals of a list-directed line.
void read_pair(const std::string& line, float& a, float& b) {
    ASSERT_EQ(read_list_str(line, a, b), 0) << line;
}

class FittedCurveFiles : public OutputTest {
protected:
    void one_molecule_layers() {
        // Molecule 1 of density 5 (1e22 at/cm³) fills layers 1..3.
        model.mol.moldens(1, 1) = 5.0f;
        model.mol.molsubcomp(1, 1) = 1.0f;
        model.lay.nlayers(1) = 3;
        for (int l = 1; l <= 3; ++l) {
            model.lay.layer_comp(1, l, 1) = 1.0f;
            model.lay.thick(l, 1) = 100.0f * l;
        }
        make_results_names();
    }
    void set_distribution(int l, const char* mode) {
        RoughnessArrays& ro = model.rough;
        ro.flag_roughdist(l) = true;
        ro.mode_roughdist(l) = mode;
        ro.rough_npoints(l) = 3;
        const float t[] = {150.0f, 200.0f, 260.0f}, p[] = {0.25f, 0.5f, 0.25f};
        for (int i = 1; i <= 3; ++i) {
            ro.thick_lay_roughdist(l, i) = t[i - 1];
            ro.p_thick_lay_roughdist(l, i) = p[i - 1];
        }
    }
};

TEST_F(FittedCurveFiles, RoughdistNameLayoutAndThicknessLeftAlone) {
    make_sample(1, 3, 1, 1);
    one_molecule_layers();
    set_distribution(2, "t");
    EXPECT_EQ(roughdist_file_name(2), "runroughdist010402.dat");  // ngeom + 1 = 4
    for (int i = 0; i < 100; ++i) write_roughdist_file(2);
    EXPECT_EQ(model.lay.thick(2, 1), 200.0f);
    const std::vector<std::string> lines = file_lines(dir.file("runroughdist010402.dat"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "mode t units 1e15at/cm2");
    EXPECT_EQ(lines[1], "distribution");
    const float t[] = {150.0f, 200.0f, 260.0f}, p[] = {0.25f, 0.5f, 0.25f};
    for (int i = 0; i < 3; ++i) {
        float a = 0, b = 0;
        read_pair(lines[static_cast<std::size_t>(i) + 2], a, b);
        EXPECT_EQ(a, t[i]);
        EXPECT_EQ(b, p[i]);
    }
    // Mode "t": the table shows the mean, (150 + 400 + 260) / 4 = 202.5, in nm at density 5.
    EXPECT_FLOAT_EQ(results_state.layer_thickness_nm(2), 202.5f / 5.0f);
    // Another mode: the distribution holds offsets added to the thickness.
    set_distribution(3, "d");
    write_roughdist_file(3);
    write_roughdist_file(3);
    EXPECT_EQ(model.lay.thick(3, 1), 300.0f);
    EXPECT_FLOAT_EQ(results_state.layer_thickness_nm(3), (300.0f + 202.5f) / 5.0f);
}

TEST_F(FittedCurveFiles, RoughdistOfTheLastSampleSpectraCount) {
    make_sample(2, 1, 1, 1);
    EXPECT_EQ(roughdist_file_name(7), "runroughdist020207.dat");
}

TEST_F(FittedCurveFiles, CrossSectionTablesOfTheFit) {
    make_sample(1, 2, 2, 1);
    XsecArrays& xs = model.xs;
    geo_keys.flag_fit_sigma = true;
    geo_keys.sigma_fit_element = 2;
    geo_keys.sigma_fit_geometry = 1;
    xs.nnr(2, 1) = 3;
    xs.nnr(2, 2) = 2;
    for (int i = 1; i <= 3; ++i) {
        xs.xnr(i, 2, 1) = 1000.0f + 100.0f * i;
        xs.ynr(i, 2, 1) = 1.0f + 0.125f * i;
        xs.xnr(i, 2, 2) = 2000.0f + 10.0f * i;
        xs.ynr(i, 2, 2) = 3.0f - 0.5f * i;
    }
    xs.flag_fit_sigma_data(2) = true;
    write_crosg_files();
    const std::vector<std::string> a = file_lines(dir.file("crosg01.dat"));
    ASSERT_EQ(a.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        float e = 0, s = 0;
        read_pair(a[static_cast<std::size_t>(i) - 1], e, s);
        EXPECT_EQ(e, xs.xnr(i, 2, 1));
        EXPECT_EQ(s, xs.ynr(i, 2, 1));
    }
    const std::vector<std::string> b = file_lines(dir.file("crosg0102.dat"));
    ASSERT_EQ(b.size(), 2u);
    float e = 0, s = 0;
    read_pair(b[1], e, s);
    EXPECT_EQ(e, 2020.0f);
    EXPECT_EQ(s, 2.0f);
    EXPECT_FALSE(platform::file_exists(dir.file("crosg0101.dat")));
    EXPECT_NE(screen_text.str().find("WRITE writing crosg0102.dat"), std::string::npos);
}

class StoppingFiles : public FittedCurveFiles {
protected:
    void stopping_tables(int innstop) {
        make_sample(1, 1, 2, 1);
        dimension_counts.innstop = innstop;
        dimension_counts.nelstot_final = 2;
        SecondaryArrays& sa = secondary_arrays;
        sa.nnstop.allocate("nnstop", 3, Dim(0, innstop), 1, 2);
        sa.mcoeff.allocate("mcoeff", 1, 2, 3, 8);
        sa.elem_stop_files.allocate("elem_stop_files", 1, 2, 3);
        for (int t = 1; t <= 3; ++t)
            for (int i = 0; i <= innstop; ++i)
                for (int k = 1; k <= 2; ++k) sa.nnstop(t, i, 1, k) = 10.0f * t + 0.5f * i + k;
        model.stop.xnnstop(1) = 20.0f;
        stopping_options.fit_stop_geo = 1;
    }
};

// The report writes the file at each particle it announces for the target (both, for a
// spectrum that is not RBS); the file holds the curve of the particle that was fitted, the beam
// ion or the outgoing particle, however often it is written.
TEST_F(StoppingFiles, CurveOfTheFittedParticle) {
    for (int fitted : {1, 2}) {
        SCOPED_TRACE(fitted);
        stopping_tables(4);
        stopping_options.fit_stop_kind = fitted;
        write_stopping_fit_file(2);  // the announcement of particle 1
        write_stopping_fit_file(2);  // and of particle 2: the same file
        const std::vector<std::string> lines = file_lines(dir.file("se0102.dat"));
        ASSERT_EQ(lines.size(), 5u);
        for (int i = 0; i <= 4; ++i) {
            float e = 0, s = 0;
            read_pair(lines[static_cast<std::size_t>(i)], e, s);
            EXPECT_EQ(e, 20.0f * i);
            EXPECT_EQ(s, secondary_arrays.nnstop(2, i, 1, fitted));
            EXPECT_NE(s, secondary_arrays.nnstop(2, i, 1, 3 - fitted));
        }
    }
    write_stopping_fit_file(3);  // molecule 1: the "sm" name
    EXPECT_EQ(file_lines(dir.file("sm0101.dat")).size(), 5u);
    stopping_tables(0);
    write_stopping_fit_file(1);
    EXPECT_EQ(file_lines(dir.file("se0101.dat")).size(), 1u);
}

TEST_F(StoppingFiles, StoppingCurveReport) {
    stopping_tables(5);
    SecondaryArrays& sa = secondary_arrays;
    stopping_options.fit_stop_slot = 3;
    sa.elem_stop_files(1, 1, 1) = fixed("a_measured_curve_with_a_long_name.dat", 132);
    sa.elem_stop_files(1, 1, 2) = fixed("guess.stp", 132);
    for (int c = 1; c <= 8; ++c) sa.mcoeff(1, 1, 3, c) = 0.5f * c;
    geo_keys.n_fitsc = 3;
    for (int i = 1; i <= 3; ++i) model.stop.e_fitsc(i) = 100.0f * i;
    write_stopping_curve_report();
    const std::vector<std::string> rep = file_lines(dir.file("run01.res"));
    ASSERT_GE(rep.size(), 7u);
    const std::string expect_files = "Stopping power fit of file a_measured_curve_wit initial guess "
                                     "in file guess.stp           ";
    EXPECT_EQ(rep[rep.size() - 3], expect_files);
    EXPECT_EQ(rep[rep.size() - 2], "[S](E) written to file se0101.dat");
    EXPECT_EQ(rep.back(), "Parameters ZBL90 a1-a8:  0.50000E+00  0.10000E+01  0.15000E+01  "
                          "0.20000E+01  0.25000E+01  0.30000E+01  0.35000E+01  0.40000E+01");
    const std::vector<std::string> curve = file_lines(dir.file("se0101.dat"));
    ASSERT_EQ(curve.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        float e = 0, s = 0;
        read_pair(curve[static_cast<std::size_t>(i) - 1], e, s);
        EXPECT_EQ(e, 100.0f * i);
        EXPECT_EQ(s, sa.nnstop(3, i, 1, 1));
    }
}

// The stopping-fit file read back by the project's reader of (E, [S]) table files gives the
// fitted particle's table point for point; values that have no short decimal form come back
// exactly.
TEST_F(StoppingFiles, StoppingFitFileReadsBackToTheTable) {
    stopping_tables(6);
    SecondaryArrays& sa = secondary_arrays;
    for (int i = 0; i <= 6; ++i) sa.nnstop(2, i, 1, 1) = 37.1f + 3.3f * static_cast<float>(i) / 7.0f;
    model.stop.xnnstop(1) = 12.7f;
    sa.aux1_nnstop.allocate("aux1_nnstop", 50);
    sa.aux2_nnstop.allocate("aux2_nnstop", 50);
    stopping_options.fit_stop_kind = 1;
    write_stopping_fit_file(2);
    ASSERT_EQ(read_pair_table(dir.file("se0102.dat"), "stopping file"), 7);
    for (int i = 0; i <= 6; ++i) {
        EXPECT_EQ(sa.aux1_nnstop(i + 1), static_cast<float>(i) * 12.7f) << i;
        EXPECT_EQ(sa.aux2_nnstop(i + 1), sa.nnstop(2, i, 1, 1)) << i;
    }
}

// A stopping-curve sample: the curve file holds the fitted stopping at the measured energies,
// so the chi-square computed from the file against the measured curve is the fit's own.
TEST_F(StoppingFiles, StoppingCurveFileGivesBackTheChiSquareOfTheFit) {
    stopping_tables(8);
    SecondaryArrays& sa = secondary_arrays;
    StoppingArrays& st = model.stop;
    stopping_options.fit_stop_slot = 3;
    sa.elem_stop_files(1, 1, 1) = fixed("curve.dat", 132);
    sa.elem_stop_files(1, 1, 2) = fixed("guess.dat", 132);
    sa.aux1_nnstop.allocate("aux1_nnstop", 50);
    sa.aux2_nnstop.allocate("aux2_nnstop", 50);
    // Measured points (E, S, error) and the fitted stopping at them, a little off each.
    const int n = 7;
    geo_keys.n_fitsc = n;
    for (int i = 1; i <= n; ++i) {
        st.e_fitsc(i) = 150.0f * static_cast<float>(i) + 0.3f;
        st.s_fitsc(i) = 61.7f - 1.9f * static_cast<float>(i);
        st.error_fitsc(i) = 0.9f + 0.13f * static_cast<float>(i);
        sa.nnstop(3, i, 1, 1) = st.s_fitsc(i) * (1.0f + 0.011f * static_cast<float>(i % 3) - 0.01f);
    }
    float fit_chi2 = 0.0f;
    total_merit(fit_chi2);
    write_stopping_curve_report();
    ASSERT_EQ(read_pair_table(dir.file("se0101.dat"), "stopping file"), n);
    double chi2 = 0.0;
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(sa.aux1_nnstop(i), st.e_fitsc(i)) << i;
        const double r = (static_cast<double>(st.s_fitsc(i)) - sa.aux2_nnstop(i)) / st.error_fitsc(i);
        chi2 += r * r;
    }
    EXPECT_GT(chi2, 0.1);
    EXPECT_NEAR(chi2, fit_chi2, 1e-5 * chi2);
}

}  // namespace
}  // namespace vyk
