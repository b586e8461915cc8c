// The channel walk of sub-layer yields, on depth-loop results written by hand from constant
// stopping powers: a thick target of one element (beam 1000 keV, K = 0.8, 0.1 keV lost per
// unit of depth on the way in and 0.12 on the way out, so [eps] = 0.2 keV per 1e15 at/cm²)
// on a calibration of 1 keV per channel with an offset of 0.3 keV.
#include "rbs_fixture.hpp"
#include "sim/boundary_mapping.hpp"
#include "sim/channel_walk.hpp"
#include "model/energy_calibration.hpp"

namespace vyk::testing {
namespace {

constexpr double E0 = 1000, K = 0.8, eps_in = 0.1, eps_out = 0.12;
constexpr double Es = K * E0;                  // surface energy, 800 keV
constexpr double stopping = K * eps_in + eps_out;  // [eps]

double depth_of(double E) { return (Es - E) / stopping; }     // detected energy -> depth
double beam_at(double E) { return E0 - eps_in * depth_of(E); }  // -> beam energy there
double edge(int ch) { return 0.3 + ch; }                       // upper edge of channel ch

// Yield (F = 1) of the atoms between detected energies a < b, one atom per unit depth.
double expected(double a, double b) {
    const double Em = (beam_at(a) + beam_at(b)) / 2;
    return (depth_of(a) - depth_of(b)) / (Em * Em);
}

class WalkTest : public RbsTest {
protected:
    // 500 sub-layers of 2 (1000 deep, detected energies 800 .. 600), amounts by depth.
    void target(const std::function<float(float)>& amount = [](float) { return 1.0f; },
                const std::function<int(float)>& layer = [](float) { return 1; }) {
        make_sample(1, 1024, 600);
        model.geo.exp_par(ExpPar::calib_offset, 1) = 0.3f;
        model.stop.e_roi_low(1) = 0.3f;
        model.kind.edge_channel(1, 1) = 1024;
        Profile p;
        for (int i = 0; i < 500; ++i) {
            const float mid = 2.0f * static_cast<float>(i) + 1.0f;
            p.dt.push_back(2.0f);
            p.amnt.push_back({amount(mid)});
            p.layer.push_back(layer(mid));
        }
        depth_results(p, static_cast<float>(E0), static_cast<float>(eps_in),
                      static_cast<float>(eps_out), {static_cast<float>(K)});
    }
};

TEST_F(WalkTest, ThickTargetChannelsHoldTheAtomsBetweenTheirEdges) {
    target();
    channel_walk(isotope(1));
    // The deepest energy, 600, lies in channel 600 (599.3 .. 600.3): its part above 600.
    EXPECT_NEAR(counts(600) / expected(600.0, edge(600)), 1.0, 2e-4);
    EXPECT_FLOAT_EQ(counts(599), 0.0f);
    for (int ch = 601; ch <= 799; ++ch)
        ASSERT_NEAR(counts(ch) / expected(edge(ch - 1), edge(ch)), 1.0, 2e-4) << ch;
    // The surface channel holds the atoms from 799.3 up to the surface at beam energy E0, and
    // the walk stops there although the element's edge channel is the last one.
    EXPECT_NEAR(counts(800) / expected(edge(799), Es), 1.0, 2e-4);
    for (int ch = 801; ch <= 1024; ++ch) ASSERT_FLOAT_EQ(counts(ch), 0.0f) << ch;
    // Surface height: gain / [eps] atoms per channel at the surface cross section.
    const double H = 1.0 / stopping / (E0 * E0);
    EXPECT_NEAR(counts(799) / H, 1.0, 2e-3);
    // The edge lies at K E0 on the calibration: the surface channel is int(x) + 1 and holds
    // the fraction x - int(x) of a full channel.
    const float x = energy_to_chan(static_cast<float>(Es));
    EXPECT_EQ(static_cast<int>(x) + 1, 800);
    EXPECT_NEAR(counts(800) / counts(799), x - 799.0f, 2e-3);
}

TEST_F(WalkTest, ChannelsOverAGapInTheElementGetNothing) {
    // The element is missing between depths 20 and 40 (detected 796 .. 792): channels 793 to
    // 795 lie wholly in the gap.
    target([](float x) { return x > 20.0f && x < 40.0f ? 0.0f : 1.0f; });
    channel_walk(isotope(1));
    for (int ch = 793; ch <= 795; ++ch) EXPECT_FLOAT_EQ(counts(ch), 0.0f) << ch;
    EXPECT_GT(counts(792), 0.0f);
    EXPECT_GT(counts(796), 0.0f);
    EXPECT_NEAR(counts(790) / expected(edge(789), edge(790)), 1.0, 2e-4);
}

TEST_F(WalkTest, StartChannel) {
    struct Case {
        const char* name;
        int roi_start;
        bool lowe;
        int edge_channel;
        int first, last;  // channels that receive yield
    };
    const Case cases[] = {
        // Deepest energy 600 above the energy below the region: start in its channel.
        {"deepest energy in the region", 1, false, 1024, 600, 800},
        // Deepest energy below the region starting at 651 (e_roi_low 650.3): start there.
        {"deepest energy below the region", 651, false, 1024, 651, 800},
        // The same in the low-energy mode: start at the channel of the deepest energy.
        {"low-energy mode", 651, true, 1024, 600, 800},
        // The edge channel below the start channel: the walk does not run.
        {"edge below the start", 651, false, 600, 0, 0},
        // The walk stops at the edge channel.
        {"edge inside the spectrum", 1, false, 700, 600, 700},
        // No boundary above the start energy (region from 901): nothing to add.
        {"region above the surface", 901, false, 1024, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        target();
        model.kind.roi_start(1, 1) = c.roi_start;
        model.stop.e_roi_low(1) = static_cast<float>(edge(c.roi_start) - 1.0);
        model.strag.flag_lowe(1) = c.lowe;
        model.kind.edge_channel(1, 1) = c.edge_channel;
        channel_walk(isotope(1));
        for (int ch = 1; ch <= 1024; ++ch) {
            if (ch >= c.first && ch <= c.last)
                ASSERT_GT(counts(ch), 0.0f) << ch;
            else
                ASSERT_FLOAT_EQ(counts(ch), 0.0f) << ch;
        }
        if (c.first == 651) {
            EXPECT_NEAR(counts(651) / expected(edge(650), edge(651)), 1.0, 2e-4);
        }
    }
}

TEST_F(WalkTest, LatentSpectraGoToTheLayerThatHoldsTheAtoms) {
    // Layer 1 (depth 0 .. 100) holds none of the element, layer 2 the rest: pieces bracketed
    // in layer 1 whose atoms lie below go to layer 2.
    target([](float x) { return x < 100.0f ? 0.0f : 1.0f; },
           [](float x) { return x < 100.0f ? 1 : 2; });
    model.lay.nlayers(1) = 2;
    with_latent_spectra();
    SecondaryArrays& s = secondary_arrays;
    for (int l = 1; l <= 2; ++l) {
        s.b_ijk_index(1, 1, l, 1) = nch;
        s.b_ijk_index(1, 1, l, 2) = 0;
    }
    channel_walk(isotope(1));
    double layer2 = 0;
    for (int ch = 1; ch <= nch; ++ch) {
        ASSERT_FLOAT_EQ(s.b_ijk(1, 1, 1, ch), 0.0f) << ch;
        layer2 += s.b_ijk(1, 1, 2, ch);
    }
    EXPECT_NEAR(layer2, counts_sum(), 1e-6 * counts_sum());
    // Depth 100 is detected at 780, in channel 780 (779.3 .. 780.3).
    EXPECT_EQ(s.b_ijk_index(1, 1, 2, 1), 600);
    EXPECT_EQ(s.b_ijk_index(1, 1, 2, 2), 780);
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 1), nch);
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 2), 0);
}

// A thin film seen without spread: the total yield is F Nt / E^2 with E the mean beam energy
// in the film, whichever way the sub-layers are placed, and whatever the incidence angle
// (its 1/cos alpha is part of F).
TEST_F(WalkTest, ThinFilmYieldByBothPlacements) {
    for (const bool mapping : {false, true}) {
        SCOPED_TRACE(mapping ? "boundary mapping" : "channel walk");
        fresh();
        make_sample(1, 2048, 600);
        model.kind.edge_channel(1, 1) = 2048;
        Profile p;
        p.dt.assign(5, 2.0f);  // Nt = 10
        p.amnt.assign(5, {1.0f});
        p.layer.assign(5, 1);
        depth_results(p, 2000.0f, 0.05f, 0.06f, {0.9232f});
        const double cos_alpha = std::cos(30.0 * 3.14159265358979 / 180.0);
        const float F = static_cast<float>(3.0e6 / cos_alpha);
        const RbsIsotope iso = isotope(1, F);
        if (mapping)
            boundary_mapping(iso);
        else
            channel_walk(iso);
        const double Em = 2000.0 - 0.05 * 10 / 2;
        const double Y = 3.0e6 * 10 / cos_alpha / (Em * Em);
        EXPECT_NEAR(counts_sum() / Y, 1.0, 1e-5);
    }
}

}  // namespace
}  // namespace vyk::testing
