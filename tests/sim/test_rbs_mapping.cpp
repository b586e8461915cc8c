// The boundary mapping of sub-layer yields onto channels, on depth-loop results written by
// hand from constant stopping powers (gain 1 keV per channel, offset 0: channel position =
// energy in keV).
#include "rbs_fixture.hpp"
#include "sim/boundary_mapping.hpp"

namespace vyk::testing {
namespace {

class MappingTest : public RbsTest {
protected:
    // One element in sub-layers of the given thicknesses, all in layer 1.
    void film(const std::vector<float>& dt, float E0, float eps_in, float eps_out, float K = 1.0f,
              int channels = 200) {
        make_sample(1, channels);
        Profile p;
        p.dt = dt;
        p.amnt.assign(dt.size(), {1.0f});
        p.layer.assign(dt.size(), 1);
        depth_results(p, E0, eps_in, eps_out, {K});
    }
};

TEST_F(MappingTest, SubLayerInsideOneChannelIsOnePiece) {
    // Detected energies 100.5 and 100.3: channel positions in channel 101.
    film({1.0f}, 100.5f, 0.1f, 0.1f);
    boundary_mapping(isotope(1));
    const double Em = (100.5 + 100.4) / 2;
    EXPECT_NEAR(counts(101), 1.0 / (Em * Em), 1e-9);
    EXPECT_NEAR(counts_sum(), counts(101), 1e-12);
    EXPECT_EQ(piece_handoff.yield_channel, 101);
    EXPECT_NEAR(piece_handoff.yield_energy, Em, 1e-4);
    EXPECT_FLOAT_EQ(secondary_arrays.values(0), counts(101));
}

TEST_F(MappingTest, EqualPositionsAreWidenedByAThousandthOfAChannel) {
    // No energy loss: both ends at position 100.0 exactly; the upper end becomes 100.001, in
    // the same channel 101.
    film({2.0f}, 100.0f, 0.0f, 0.0f);
    boundary_mapping(isotope(1));
    EXPECT_NEAR(counts(101), 2.0 / (100.0 * 100.0), 1e-9);
    EXPECT_NEAR(counts_sum(), counts(101), 1e-12);
}

TEST_F(MappingTest, SubLayerOverFourChannelsGivesPartialAndWholePieces) {
    // Detected energies 53.75 (surface) and 50.25 (bottom): positions 50.25 .. 53.75, channels
    // 51 .. 54. Beam energy 53.75 at the top, 52.0 at the bottom, linear in the position:
    // E(x) = 52 + (x - 50.25)/2.
    film({3.5f}, 53.75f, 0.5f, 0.5f);
    boundary_mapping(isotope(1));
    auto E = [](double x) { return 52.0 + (x - 50.25) / 2.0; };
    struct Piece {
        int ch;
        double a, b, atoms;
    };
    const Piece pieces[] = {
        {51, 50.25, 51.0, 3.5 * 0.75 / 3.5},  // lower partial piece
        {52, 51.0, 52.0, 1.0},               // whole channels: 3.5 atoms over 3.5 channels
        {53, 52.0, 53.0, 1.0},
        {54, 53.0, 53.75, 3.5 * 0.75 / 3.5},  // upper partial piece
    };
    double atoms = 0;
    for (const Piece& p : pieces) {
        const double Em = (E(p.a) + E(p.b)) / 2;
        EXPECT_NEAR(counts(p.ch), p.atoms / (Em * Em), 2e-8) << p.ch;
        atoms += p.atoms;
    }
    EXPECT_NEAR(atoms, 3.5, 1e-12);
    EXPECT_FLOAT_EQ(counts(50), 0.0f);
    EXPECT_FLOAT_EQ(counts(55), 0.0f);
}

TEST_F(MappingTest, SubLayerWithAnEndOffTheChannelScaleIsLeftOutWhole) {
    struct Case {
        const char* name;
        float E0, offset;
        int empty_ch, counted_ch;
        double Em;  // mean beam energy of the sub-layer that is placed
    };
    // Two sub-layers of 1 with 1 keV lost in and out per unit: detected energies E0, E0 - 2,
    // E0 - 4. Off the top: 200.5 lies above channel 200, so sub-layer 2 (200.5 .. 198.5) is
    // dropped although most of it lies on the scale; sub-layer 3 (198.5 .. 196.5) is placed.
    // Off the bottom: with an offset of 196 the positions are 4.5, 2.5 and 0.5; sub-layer 3
    // (2.5 .. 0.5) is dropped.
    const Case cases[] = {{"above the last channel", 200.5f, 0.0f, 200, 199, 199.0},
                          {"below channel 1", 200.5f, 196.0f, 1, 4, 200.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        film({1.0f, 1.0f}, c.E0, 1.0f, 1.0f);
        model.geo.exp_par(ExpPar::calib_offset, 1) = c.offset;
        boundary_mapping(isotope(1));
        EXPECT_FLOAT_EQ(counts(c.empty_ch), 0.0f);
        EXPECT_GT(counts(c.counted_ch), 0.0f);
        // What is placed is the whole of the other sub-layer: one unit of atoms.
        double atoms = 0;
        for (int ch = 1; ch <= nch; ++ch) atoms += counts(ch) * c.Em * c.Em;
        EXPECT_NEAR(atoms, 1.0, 2e-3);
    }
}

TEST_F(MappingTest, PiecesAreAddedWhateverTheirSign) {
    film({3.5f}, 53.75f, 0.5f, 0.5f);
    boundary_mapping(isotope(1, -1.0f));
    for (int ch = 51; ch <= 54; ++ch) EXPECT_LT(counts(ch), 0.0f) << ch;
}

TEST_F(MappingTest, LatentRangeIsWidenedByTheEndPiecesOnly) {
    film({3.5f, 0.5f}, 53.75f, 0.5f, 0.5f);
    model.lay.nlayers(1) = 2;
    secondary_arrays.sublayer_layer(3, 1) = 2;
    with_latent_spectra();
    SecondaryArrays& s = secondary_arrays;
    for (int l = 1; l <= 2; ++l) {
        s.b_ijk_index(1, 1, l, 1) = nch;
        s.b_ijk_index(1, 1, l, 2) = 0;
    }
    boundary_mapping(isotope(1));
    // Layer 1: channels 51..54 from its lower and upper partial pieces.
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 1), 51);
    EXPECT_EQ(s.b_ijk_index(1, 1, 1, 2), 54);
    for (int ch = 51; ch <= 54; ++ch)
        EXPECT_FLOAT_EQ(s.b_ijk(1, 1, 1, ch) + s.b_ijk(1, 1, 2, ch), counts(ch));
    // Layer 2: one sub-layer of 0.5 from 50.25 down to 49.75 (0.5 in, 0.5 out per unit):
    // lower partial piece in channel 50, upper in 51.
    EXPECT_EQ(s.b_ijk_index(1, 1, 2, 1), 50);
    EXPECT_EQ(s.b_ijk_index(1, 1, 2, 2), 51);
    EXPECT_GT(s.b_ijk(1, 1, 2, 50), 0.0f);
}

TEST_F(MappingTest, BeamEnergyBehindTheLastBoundaryIsExtrapolated) {
    film({1.0f, 2.0f, 4.0f}, 150.0f, 1.0f, 1.0f);
    SecondaryArrays& s = secondary_arrays;
    const int n = s.nsublayers(1);
    s.ein(1, n + 1) = 7.0f;
    boundary_mapping(isotope(1));
    EXPECT_FLOAT_EQ(s.ein(1, n + 1), 2.0f * s.ein(1, n) - s.ein(1, n - 1));
    EXPECT_FLOAT_EQ(s.sublayer_channel(1), s.sublayer_channel(2) - 1.0f);
}

TEST_F(MappingTest, SubLayerEndingOnTheLastChannelEdge) {
    // Positions 198 .. 200 exactly: the upper partial piece of channel 201 is empty and is not
    // written past the spectrum.
    film({1.0f}, 200.0f, 1.0f, 1.0f);
    boundary_mapping(isotope(1));
    EXPECT_GT(counts(199), 0.0f);
    EXPECT_GT(counts(200), 0.0f);
}

}  // namespace
}  // namespace vyk::testing
