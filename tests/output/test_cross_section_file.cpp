// The cross-section table of an element and isotope on hand-filled sub-layer tables: its head,
// one row per sub-layer inside the layers with the depth of its middle, the yield of the RBS
// formula with its corrections, the energy spread read from the depth-resolution table (end
// rows outside it), and the widths that have no finite value written as 0.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/dimension_counts.hpp"
#include "output/cross_section_file.hpp"
#include "output_fixture.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk {
namespace {

using testing::file_lines;
using testing::OutputTest;

const char* const file_name = "runc01010101.dat";

class CrossSectionFile : public OutputTest {
protected:
    static constexpr float S = 100.0f;  // stopping, eV/(1e15 at/cm²), everywhere
    static constexpr float f = 5.0e6f;

    // One RBS geometry, gold in one layer; sub-layer j (2..nsub) 10e15 at/cm² thick, in layer 1
    // up to nsub - 1 and outside the layers at nsub; beam 2000 - 20 (j - 2) keV, detected
    // 1800 - 30 (j - 2) keV, 10e15 at/cm² of the isotope each.
    void build(int nsub) {
        make_sample(1, 1, 1, 1, 8);
        set_element(1, "Au");
        DimensionCounts& dc = dimension_counts;
        dc.icross = 200;
        dc.innstop = 400;
        SampleModel& sm = model;
        SecondaryArrays& sa = secondary_arrays;
        const int L = dc.inlays + 1;
        sa.ein.allocate("ein", 1, L);
        sa.nsublayers_elem.allocate("nsublayers_elem", 1, 1);
        sa.sublayer_layer.allocate("sublayer_layer", L, 2);
        sa.sublayer_weight.allocate("sublayer_weight", L);
        sa.sublayer_channel.allocate("sublayer_channel", L);
        sa.depth.allocate("depth", 1, 1, 4, L);
        sa.de_depth.allocate("de_depth", 1, 1, 2, L);
        sa.res_nonrutcs.allocate("res_nonrutcs", 1, L, 1);
        sa.x_as.allocate("x_as", 1, limits.max_isotopes, Dim(0, dc.icross), 1);
        sa.screenin.allocate("screenin", 1, Dim(0, dc.icross), 1);
        sa.nonrutcs.allocate("nonrutcs", 1, Dim(0, dc.icross), 1);
        sa.nnstop.allocate("nnstop", 2, Dim(0, dc.innstop), 1, 2);
        for (int i = 0; i <= dc.innstop; ++i) sa.nnstop(1, i, 1, 1) = S;
        for (int i = 0; i <= dc.icross; ++i) {
            sa.screenin(1, i, 1) = 0.99f;
            sa.x_as(1, 1, i, 1) = 0.5f;
        }
        run_state.iong = 1;
        sm.kind.flag_rbs(1) = true;
        sm.kin.recoi(1, 1) = 0.92f;
        sm.kin.deltak(1, 1, 1) = 0.001f;
        sm.kin.factg1(1) = 0.001f;
        sm.elem.n_isotopes(1) = 1;
        sm.elem.MIST(1, 1) = 196.97f;
        sm.elem.ABUN(1, 1) = 1.0f;
        sm.stop.scross(1) = 10.0f;
        sm.stop.xnnstop(1) = 10.0f;
        sm.text.screening_option(1) = "a";
        sm.lay.nlayers(1) = 1;
        sm.lay.thick(1, 1) = 40.0f;
        sm.lay.amnt(1, 1, 1) = 1.0f;
        sm.mol.ngroups(1) = 1;
        sm.mol.moldens(1, 1) = 5.9f;
        sm.mol.molsubcomp(1, 1) = 1.0f;
        sm.lay.layer_comp(1, 1, 1) = 1.0f;
        sa.nsublayers_elem(1, 1) = nsub;
        for (int j = 2; j <= L; ++j) {
            sa.sublayer_thick(1, j, 1) = 10.0f;
            sa.sublayer_layer(j, 1) = j < nsub ? 1 : 0;
            sa.ein(1, j) = 2000.0f - 20.0f * float(j - 2);
            sa.sublayer_channel(j) = 1800.0f - 30.0f * float(j - 2);
            sa.sublayer_weight(j) = 10.0f;
            sa.res_nonrutcs(1, j, 1) = 0.8f;
        }
        // Depth-resolution table: row r at the beam energy of boundary r + 1.
        sm.strag.depthres_nrows(1, 1) = 4;
        for (int r = 1; r <= 4; ++r) {
            sa.depth(1, 1, 1, r) = 2000.0f - 20.0f * float(r - 1);
            sa.depth(1, 1, 2, r) = 10.0f + float(r);
            sa.de_depth(1, 1, 1, r) = 1.0f + 0.1f * float(r);
        }
    }

    std::vector<std::vector<double>> rows() const {
        std::vector<std::vector<double>> out;
        const std::vector<std::string> lines = file_lines(file_name);
        for (std::size_t k = 4; k < lines.size(); ++k) {
            std::istringstream is(lines[k]);
            std::vector<double> v;
            for (double y; is >> y;) v.push_back(y);
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(CrossSectionFile, HeadAndRows) {
    build(6);
    write_cross_section_file(f, 1, 1);
    const std::vector<std::string> lines = file_lines(file_name);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "VYK v10.0b 16Jan21 rev 16Jan21 run 16/01/2021 10:20:30 Filename: runc01010101.dat");
    EXPECT_EQ(lines[1], "Element: Au    isotope mass:  0.19697E+03 isotope abundance:  0.10000E+01"
                        " K:  0.92100");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3],
              "layer  thickness concentra.  int_lay  thickness     depth       amount_isot     stop_in "
              "    stop_in_av    e_scatter     e_detected   e_scatter_av  e_detected_av   sigma       y"
              "ield          FWHM         d_FWHM        resol(nm)     yield/Nt       screen     res_cor"
              "r     ms_corr");
    EXPECT_EQ(lines[4].back(), ' ');

    // Sub-layers 2..5 lie in layer 1, sub-layer 6 outside: four rows.
    const std::vector<std::vector<double>> r = rows();
    ASSERT_EQ(r.size(), 4u);
    const double fwhm[] = {11.5, 12.5, 13.5, 14.0};  // the last mean energy lies below the table
    for (int k = 0; k < 4; ++k) {
        const int j = k + 2;
        const std::vector<double>& v = r[static_cast<std::size_t>(k)];
        SCOPED_TRACE("sub-layer " + std::to_string(j));
        ASSERT_EQ(v.size(), 22u);
        EXPECT_EQ(v[0], 1);
        EXPECT_EQ(v[1], 40.0);
        EXPECT_EQ(v[2], 1.0);
        EXPECT_EQ(v[3], j);
        EXPECT_EQ(v[4], 10.0);
        EXPECT_NEAR(v[5], 5.0 + 10.0 * k, 1e-4);
        EXPECT_EQ(v[6], 10.0);
        EXPECT_NEAR(v[7], S, 1e-3);
        EXPECT_NEAR(v[8], S, 1e-3);
        const double E1 = 2000.0 - 20.0 * k, Eav = E1 - 10.0, Ed = 1800.0 - 30.0 * k;
        EXPECT_NEAR(v[9], E1, 1e-2);
        EXPECT_NEAR(v[10], Ed, 1e-2);
        EXPECT_NEAR(v[11], Eav, 1e-2);
        EXPECT_NEAR(v[12], Ed - 15.0, 1e-2);
        EXPECT_NEAR(v[13], 1.0, 1e-6);  // Rutherford: ratio 1
        const double Y = 0.99 * f / (Eav * Eav) * 10.0;
        EXPECT_NEAR(v[14], Y, 1e-5 * Y);
        EXPECT_NEAR(v[15], fwhm[k], 1e-4);
        EXPECT_NEAR(v[16], 0.1 * fwhm[k] - 0.0, 1e-4);
        EXPECT_NEAR(v[17], fwhm[k] * 10.0 / 30.0 / 5.9, 1e-5);
        EXPECT_NEAR(v[18], Y / 10.0, 1e-5 * Y);
        EXPECT_NEAR(v[19], 0.99, 1e-6);
        EXPECT_EQ(v[20], 1.0);
        EXPECT_EQ(v[21], 1.0);
    }
}

// The beam-spread factor and the angular-spread factor where they are switched on; equal
// detected energies give resol 0; a sub-layer without the isotope gives yield/Nt 0.
TEST_F(CrossSectionFile, CorrectionsAndZeroWidths) {
    build(4);
    model.xs.flag_resonance(1, 1) = true;
    model.strag.f_d_ascatt(1, 1, 1) = true;
    secondary_arrays.sublayer_channel(3) = secondary_arrays.sublayer_channel(2);
    secondary_arrays.sublayer_weight(3) = 0.0f;
    write_cross_section_file(f, 1, 1);
    const std::vector<std::vector<double>> r = rows();
    ASSERT_EQ(r.size(), 2u);
    const double Y = 0.99 * f / (1990.0 * 1990.0) * 10.0 * 0.8 * 0.5;
    EXPECT_NEAR(r[0][14], Y, 1e-5 * Y);
    EXPECT_EQ(r[0][17], 0.0);
    EXPECT_NEAR(r[0][20], 0.8, 1e-6);
    EXPECT_NEAR(r[0][21], 0.5, 1e-6);
    EXPECT_EQ(r[1][14], 0.0);
    EXPECT_EQ(r[1][18], 0.0);
}

// Fewer than two sub-layers: the head only.
TEST_F(CrossSectionFile, FewerThanTwoSubLayersGiveTheHeadOnly) {
    build(1);
    write_cross_section_file(f, 1, 1);
    EXPECT_EQ(file_lines(file_name).size(), 4u);
}

}  // namespace
}  // namespace vyk
