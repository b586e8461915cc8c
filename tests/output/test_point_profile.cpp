// The point-by-point depth profile on hand-filled sub-layer tables: linear energy-depth
// relations whose inverse the tests write down, measured counts built from a known
// concentration, and the profile rows, areas and correction files read back.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "model/file_names.hpp"
#include "output/point_profile.hpp"
#include "output_fixture.hpp"

namespace vyk {
namespace {

using testing::file_lines;
using testing::OutputTest;

// One row of a profile file.
struct Row {
    double X, c, c_clipped, nm;
};

std::vector<Row> profile_rows(const std::string& path) {
    std::vector<Row> rows;
    const std::vector<std::string> lines = file_lines(path);
    for (std::size_t i = 7; i < lines.size(); ++i) {
        std::istringstream is(lines[i]);
        Row r{};
        if (is >> r.X >> r.c >> r.c_clipped >> r.nm) rows.push_back(r);
    }
    return rows;
}

// A sample of one geometry and one layer, whose sub-layer table is linear: boundary j
// (2..nsub) lies at depth t (j - 2) (1e15 at/cm²), the beam enters it with E0 - b_in (j - 2) keV,
// and element e's particles reach the detector with T2 + slope (j - 2) keV.
class PointProfile : public OutputTest {
protected:
    static constexpr int nch = 100;
    static constexpr float t = 10.0f;        // sub-layer thickness
    static constexpr float density = 5.0f;   // 1e22 at/cm³
    static constexpr float E0 = 1000.0f;     // beam energy
    static constexpr float b_in = 10.0f;     // beam loss per sub-layer
    static constexpr float fwhm = 3.0f;      // keV, gain 1 keV per channel: 9 channels ahead
    static constexpr float scross = 10.0f;

    void build(int nels, int nsub) {
        make_sample(1, 1, nels, 1, nch);
        for (int e = 1; e <= nels; ++e) set_element(e, e == 1 ? "Au" : "Si");
        DimensionCounts& dc = dimension_counts;
        dc.icross = 200;
        SampleModel& sm = model;
        SecondaryArrays& sa = secondary_arrays;
        const int L = dc.inlays + 1;
        sa.sublayer_elem_table.allocate("sublayer_elem_table", 1, L, nels);
        sa.nsublayers_elem.allocate("nsublayers_elem", 1, nels);
        sa.ein.allocate("ein", 1, L);
        sa.sublayer_layer.allocate("sublayer_layer", L, 2);
        sa.nonrutcs.allocate("nonrutcs", nels, Dim(0, dc.icross), 1);
        sa.screenin.allocate("screenin", nels, Dim(0, dc.icross), 1);
        sa.area_data.allocate("area_data", nels, 1);
        sa.area_data_raw.allocate("area_data_raw", nels, 1);
        sm.kind.nchannels(1) = nch;
        sm.kind.n_roi(1) = 1;
        sm.kind.roi_start(1, 1) = 1;
        sm.kind.roi_end(1, 1) = nch;
        FArray<float, 2>& p = sm.geo.exp_par;
        p(ExpPar::calib_gain, 1) = 1.0f;
        p(ExpPar::calib_offset, 1) = 0.0f;
        p(ExpPar::beam_energy, 1) = E0;
        p(ExpPar::fwhm, 1) = fwhm;
        p(ExpPar::yield_factor, 1) = 2.0f;
        sm.kin.cinc(1) = 1.0f;
        sm.stop.scross(1) = scross;
        sm.text.screening_option(1) = "n";
        for (int e = 1; e <= nels; ++e) {
            sm.elem.n_isotopes(e) = 1;
            sm.elem.ABUN(e, 1) = 1.0f;
            sm.kin.fsigfact(e, 1, 1) = true;
            sm.kin.sigfact(e, 1, 1) = 3.0e6f;  // counts of order 1 at 1000 keV
            for (int i = 0; i <= dc.icross; ++i) {
                sa.nonrutcs(e, i, 1) = 1.0f;
                sa.screenin(e, i, 1) = 1.0f;
            }
            sa.nsublayers_elem(1, e) = nsub;
        }
        for (int j = 2; j <= nsub + 1; ++j) {
            sa.sublayer_thick(1, j, 1) = t;
            sa.sublayer_layer(j, 1) = 1;
            sa.ein(1, j) = E0 - b_in * float(j - 2);
        }
        sm.lay.nlayers(1) = 1;
        sm.lay.thick(1, 1) = 1e5f;
        sm.mol.ngroups(1) = 1;
        sm.mol.moldens(1, 1) = density;
        sm.mol.molsubcomp(1, 1) = 1.0f;
        sm.lay.layer_comp(1, 1, 1) = 1.0f;
        std::string log_name;
        make_log_names(log_name, sm.text.depthprofile_file);
        run_state.iong = 1;
    }

    // Detected energies of element e: T2 + slope (j - 2) at boundary j.
    void detected(int e, float T2, float slope) {
        for (int j = 2; j <= secondary_arrays.nsublayers_elem(1, e); ++j)
            secondary_arrays.sublayer_elem_table(1, j, e) = T2 + slope * float(j - 2);
    }
    float W(int e) const {
        return model.geo.exp_par(ExpPar::yield_factor, 1) * model.kin.sigfact(e, 1, 1);
    }
};

// locate_depth_segment on falling and rising tables: the segment found, the interpolated beam
// energy and depth, the nudge off a boundary, and the flag outside the table.
TEST_F(PointProfile, LocateDepthSegment) {
    build(2, 6);
    detected(1, 900.0f, -20.0f);  // falling with depth: 900 .. 820
    detected(2, 100.0f, 20.0f);   // rising: 100 .. 180
    FArray<float, 1>& bd = point_profile_state.boundary_depth;
    bd.allocate("boundary_depth", 30);
    for (int j = 1; j <= 30; ++j) bd(j) = t * float(std::max(j - 2, 0));

    const struct Case {
        int e;
        float E;
        bool found;
        float E_after, depth, E_beam;
    } cases[] = {
        {1, 890.0f, true, 890.0f, 5.0f, 995.0f},
        {1, 900.0f, true, 899.99f, 0.005f, 999.995f},  // the surface: moved 0.01 keV inside
        {1, 821.0f, true, 821.0f, 39.5f, 960.5f},
        {1, 820.0f, true, 820.01f, 39.995f, 960.005f},  // the last boundary: moved back inside
        {1, 901.0f, false, 901.0f, 0, 0},
        {1, 819.0f, false, 819.0f, 0, 0},
        {2, 140.0f, true, 139.99f, 19.995f, 980.005f},  // a boundary of a rising table
        {2, 179.0f, true, 179.0f, 39.5f, 960.5f},
        {2, 99.0f, false, 99.0f, 0, 0},
    };
    for (const Case& c : cases) {
        float E = c.E, E_beam = -1.0f, depth = -1.0f;
        int flag = 0;
        locate_depth_segment(c.e, E, E_beam, depth, flag);
        SCOPED_TRACE(std::to_string(c.e) + " at " + std::to_string(c.E));
        EXPECT_EQ(flag, c.found ? 0 : -1);
        EXPECT_NEAR(E, c.E_after, 1e-3);
        if (!c.found) {
            EXPECT_EQ(E_beam, -1.0f);
            EXPECT_EQ(depth, -1.0f);
            continue;
        }
        EXPECT_NEAR(depth, c.depth, 2e-3);
        EXPECT_NEAR(E_beam, c.E_beam, 2e-3);
    }
    // Fewer than three boundaries: nothing to place.
    secondary_arrays.nsublayers_elem(1, 1) = 2;
    float E = 890.0f, E_beam = 0.0f, depth = 0.0f;
    int flag = 0;
    locate_depth_segment(1, E, E_beam, depth, flag);
    EXPECT_EQ(flag, -1);
}

// NRA with the detected energy rising with depth (d = +1): rows from nine channels before the
// surface channel upwards, the surface rows at negative depths, the table rows and the two
// resolution widths past the table's end; a uniform concentration of 50 % comes back on every
// row, and the nm depth is the at/cm² depth over the layer density.
TEST_F(PointProfile, NraRisingTableReturnsTheConcentration) {
    build(1, 12);
    // 20.5 .. 70.5 keV over 100e15 at/cm²: 2e15 at/cm² per channel; no boundary on a channel
    // edge.
    detected(1, 20.5f, 5.0f);
    SampleModel& sm = model;
    sm.kind.flag_nra(1) = true;
    sm.reac.iel_reaction(1) = 1;
    const float sigma = 4.0f;
    for (int i = 0; i <= dimension_counts.icross; ++i) secondary_arrays.nonrutcs(1, i, 1) = sigma;
    const float Wn = 2.0f * 1e-21f / constants.e_charge;
    const double conc = 0.5, step = 2.0;
    for (int ch = 1; ch <= nch; ++ch) secondary_arrays.data(ch, 1) = float(Wn * sigma * conc * step);

    write_depth_profile();
    const std::vector<Row> rows = profile_rows("ru010101.dat");
    // Surface channel 21 (20.5 keV lies in channel 21); first row 21 - 9, last 71 + 6.
    ASSERT_EQ(rows.size(), 66u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int ch = 12 + int(k);
        const double X = 2.0 * (ch - 20.5);  // depth of the channel's upper edge
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_NEAR(rows[k].X, X, 2e-3 * std::max(1.0, std::fabs(X)));
        EXPECT_NEAR(rows[k].c, 100.0 * conc, 0.05);
        EXPECT_EQ(rows[k].c_clipped, rows[k].c);
        EXPECT_NEAR(rows[k].nm, X / density, 2e-3 * std::max(1.0, std::fabs(X)));
    }
    EXPECT_LT(rows.front().X, 0.0);
    const std::vector<std::string> head = file_lines("ru010101.dat");
    ASSERT_GE(head.size(), 7u);
    EXPECT_EQ(head[5], "element Au   ");
    EXPECT_EQ(head[6], " depth(at/cm2) element>0 element depth(nm)");
}

// RBS with two elements (d = -1): rows from high to low channel; the other element's simulated
// spectrum and the background are subtracted; the energy factor is the square of the window's
// lower edge E_beam - G/2; the signal areas count the channels of the element's own spectrum.
TEST_F(PointProfile, RbsFallingTableSubtractsAndCounts) {
    build(2, 20);
    detected(1, 90.3f, -2.5f);  // 90.3 .. 45.3 keV: 4e15 at/cm² per channel
    detected(2, 60.3f, -2.5f);
    model.kind.flag_rbs(1) = true;
    SecondaryArrays& sa = secondary_arrays;
    const double conc = 0.25, step = 4.0;
    // Beam energy at the detected energy E of element 1: E0 - b_in (90.3 - E) / 2.5.
    auto E_beam = [](double E) { return E0 - b_in * (90.3 - E) / 2.5; };
    for (int ch = 1; ch <= nch; ++ch) {
        const double E = ch;
        const double E_lo = E_beam(E) - 0.5;
        const double own = ch <= 90 ? conc * W(1) * step / (E_lo * E_lo) : 0.0;
        sa.partial(1, ch, 1) = ch <= 90 && ch >= 20 ? 1.0f : 0.0f;
        sa.partial(2, ch, 1) = ch <= 60 ? 7.0f : 0.0f;
        sa.back(ch, 1) = 2.0f;
        sa.data(ch, 1) = float(own + sa.partial(2, ch, 1) + sa.back(ch, 1));
    }
    write_depth_profile();
    const std::vector<Row> rows = profile_rows("ru010101.dat");
    // Surface channel 90, first row 90 + 9, then down to where the table ends (45.3 keV: the
    // last table channel is 46) and two resolution widths further: 45 .. 39.
    ASSERT_EQ(rows.size(), std::size_t(99 - 39 + 1));
    EXPECT_LT(rows.front().X, 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int ch = 99 - int(k);
        const double X = step * (90.3 - ch);
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_NEAR(rows[k].X, X, 2e-3 * std::max(1.0, std::fabs(X)));
        EXPECT_NEAR(rows[k].nm, X / density, 2e-3 * std::max(1.0, std::fabs(X)));
        // Outside the table the energy factor is that of the mean beam energy of the channel
        // and the next one, 1.5 keV below E_lo: 0.3 % less.
        EXPECT_NEAR(rows[k].c, ch > 90 ? 0.0 : 100.0 * conc, 0.1);
    }
    // Areas: channels 20..90 of element 1, whose net counts are its own.
    double area = 0.0, raw = 0.0;
    for (int ch = 20; ch <= 90; ++ch) {
        const double E_lo = E_beam(ch) - 0.5;
        area += conc * W(1) * step / (E_lo * E_lo);
        raw += conc * W(1) * step / (E_lo * E_lo) + 2.0;
    }
    EXPECT_NEAR(sa.area_data(1, 1), area, 1e-3 * area);
    EXPECT_NEAR(sa.area_data_raw(1, 1), raw, 1e-3 * raw);
    // Element 2: channels 3..60, element 1's spectrum subtracted.
    double area2 = 0.0;
    for (int ch = 3; ch <= 60; ++ch) area2 += sa.data(ch, 1) - sa.back(ch, 1) - sa.partial(1, ch, 1);
    EXPECT_NEAR(sa.area_data(2, 1), area2, 1e-3 * area2);
    EXPECT_NEAR(sa.area_data_raw(2, 1), area2 + 2.0 * 58, 1e-3 * area2);
}

// Rows whose concentration has no finite value are written as 0: no yield factor.
TEST_F(PointProfile, NoYieldFactorGivesZeroNotInfinity) {
    build(1, 12);
    detected(1, 20.0f, 5.0f);
    model.kind.flag_nra(1) = true;
    model.reac.iel_reaction(1) = 1;
    model.geo.exp_par(ExpPar::yield_factor, 1) = 0.0f;
    for (int ch = 1; ch <= nch; ++ch) secondary_arrays.data(ch, 1) = 10.0f;
    write_depth_profile();
    const std::vector<Row> rows = profile_rows("ru010101.dat");
    ASSERT_FALSE(rows.empty());
    for (const Row& r : rows) {
        EXPECT_EQ(r.c, 0.0);
        EXPECT_TRUE(std::isfinite(r.nm));
    }
}

// An element whose surface energy lies outside its table gets no file; its areas are counted.
TEST_F(PointProfile, SurfaceOutsideTheTableWritesNoFile) {
    build(1, 2);
    detected(1, 50.0f, -2.0f);
    model.kind.flag_rbs(1) = true;
    for (int ch = 1; ch <= nch; ++ch) {
        secondary_arrays.data(ch, 1) = 3.0f;
        secondary_arrays.partial(1, ch, 1) = 1.0f;
    }
    write_depth_profile();
    EXPECT_FALSE(std::filesystem::exists("ru010101.dat"));
    EXPECT_NEAR(secondary_arrays.area_data(1, 1), 3.0 * (nch - 2), 1e-3);
}

// The non-Rutherford correction file: written in falling energy, rewritten in rising energy
// without its first and last pairs as "non_ruth.cor" asks; a file of one line stays as written;
// an element outside the sample is refused with a warning (the reader of "non_ruth.cor"
// refuses a stem with a folder: tests/run/test_options.cpp).
TEST_F(PointProfile, NonRutherfordCorrectionFile) {
    build(1, 20);
    detected(1, 90.3f, -2.5f);
    model.kind.flag_rbs(1) = true;
    SecondaryArrays& sa = secondary_arrays;
    for (int ch = 1; ch <= nch; ++ch) {
        sa.partial(1, ch, 1) = ch <= 90 && ch >= 20 ? 4.0f : 0.0f;
        sa.data(ch, 1) = ch <= 90 && ch >= 20 ? 6.0f : 0.0f;
    }
    options.nonruth_element = 1;
    options.nonruth_file = fixed("corr", 12);
    options.nonruth_n1 = 2;
    options.nonruth_n2 = 3;
    write_depth_profile();
    const std::vector<std::string> lines = file_lines("corr0101.dat");
    // Channels 90 down to 39 (the last row) have counts of both: 52 pairs, less 5.
    ASSERT_EQ(lines.size(), 47u);
    double last = -1.0;
    for (const std::string& l : lines) {
        std::istringstream is(l);
        double E = 0.0, r = 0.0;
        ASSERT_TRUE(is >> E >> r) << l;
        EXPECT_GT(E, last);
        last = E;
        EXPECT_NEAR(r, 1.5, 1e-4);
    }

    // One pair only: left as written.
    for (int ch = 1; ch <= nch; ++ch) sa.data(ch, 1) = ch == 50 ? 6.0f : 0.0f;
    write_depth_profile();
    const std::vector<std::string> one = file_lines("corr0101.dat");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].substr(0, 1), " ");

    options.nonruth_element = 3;
    std::filesystem::remove("corr0101.dat");
    write_depth_profile();
    EXPECT_FALSE(std::filesystem::exists("corr0101.dat"));
    EXPECT_NE(screen_text.str().find("non_ruth.cor"), std::string::npos);

}

}  // namespace
}  // namespace vyk
