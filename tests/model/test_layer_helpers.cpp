/*
 * Fills a small sample in the global model and secondary arrays by hand, calls the molecule, layer
 * and spectrum helpers and compares the results with values worked out on paper. The LayerHelpers
 * fixture allocates the tables; ElementWork builds on it and fills the accumulators with non-zero
 * markers, so that a reset that goes too far or not far enough shows. Helpers without a geometry
 * argument go by run_state.iong, which has to be set before the call. As all of this is global,
 * the state is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "input/structure_file.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "sim/element_work.hpp"
#include "util/formula.hpp"
#include "model/layer_helpers.hpp"
#include "model/lld_channel.hpp"

namespace vyk {
namespace {

// Called through reset_all before a test has allocated these tables as well as after, so releasing
// an unallocated table must do no harm. Only the PIXE accumulator test allocates two of them.
void release_pixe_results() {
    PixeRecords& p = model.pixe;
    p.b_ijk_PIXEtotal.release();
    p.b_ijk_PIXEtotal_tot.release();
    p.b_ijk_PIXEtotal_loop.release();
    p.b_ijk_PIXElay.release();
    p.b_ijk_PIXElay_tot.release();
    p.b_ijk_PIXElay_loop.release();
}

// The structure settings, Bayes switches and formula are reset along with the arrays because
// single tests change them, such as rough_model, bi_flag and formula_max; a value left over would
// change the outcome of a later test.
void reset_all() {
    reset_sample_model();
    release_secondary_arrays();
    release_pixe_results();
    reset_dimension_counts();
    reset_run_settings();
    reset_structure_settings();
    reset_bayes_switches();
    free_formula();
    formula_values_state = FormulaValues{};
}

// A small sample: 3 elements, 3 molecules of up to 2 groups, 4 layers, 2 geometries of up to
// 20 channels.
class LayerHelpers : public ::testing::Test {
protected:
    // NCH is the size of the channel arrays, not the number of channels in use. A test whose
    // helper writes to back, totspc or partial must keep nchannels at 20 or less; the tests here
    // use 10 and 8.
    static constexpr int E = 3, M = 3, S = 2, L = 4, G = 2, NCH = 20, NFOIL = 20;

    // Entries a test does not set are expected to read as zero or false after allocation:
    // layer_density(1, 1), for example, must give 0 although no test line fills that layer.
    void SetUp() override {
        reset_all();
        DimensionCounts& dc = dimension_counts;
        dc.nels = E;
        dc.nmols = M;
        run_state.iong = 1;

        MoleculeArrays& mol = model.mol;
        // The third index here and in molcomp0 is the place within the group, not the element
        // number. iel_group translates it: in build_molecules, place 1 of group 2 of molecule 2 is
        // element 3.
        mol.mol_stoich.allocate("mol_stoich", M, S, E);
        mol.molcomp0.allocate("molcomp0", M, S, E);
        mol.moldens.allocate("moldens", M, S);
        mol.molsubcomp.allocate("molsubcomp", M, S);
        mol.molsubcomp0.allocate("molsubcomp0", M, S);
        mol.moldens0.allocate("moldens0", M, S);
        mol.nels_group.allocate("nels_group", M, S);
        mol.iel_group.allocate("iel_group", M, S, E);
        mol.ngroups.allocate("ngroups", M);
        mol.flag_dens_elements.allocate("flag_dens_elements", M, S);
        model.elem.atrho.allocate("atrho", E);
        // The last index of amnt, layer_comp and thick is not the geometry: ElementWork runs with
        // iong 2 and still expects the thicknesses stored under 1.
        model.lay.amnt.allocate("amnt", E, L, 2);
        model.lay.layer_comp.allocate("layer_comp", M, L, 2);
        model.lay.thick.allocate("thick", Dim(0, L), 2);
        model.lay.thick0.allocate("thick0", Dim(0, L));
        model.lay.thick0_loop.allocate("thick0_loop", Dim(0, L));
        model.lay.nlayers.allocate("nlayers", 2);

        RoughnessArrays& r = model.rough;
        r.roughpar.allocate("roughpar", 4, L);
        r.flag_roughdist.allocate("flag_roughdist", L);
        r.flag_rough_layer.allocate("flag_rough_layer", L);
        r.flag_gamma_layer.allocate("flag_gamma_layer", L);

        SpectrumKinds& k = model.kind;
        for (auto* a : {&k.flag_nra, &k.flag_ndp, &k.flag_pixe, &k.flag_sims, &k.flag_nrp,
                        &k.flag_erda, &k.flag_rbs, &k.flag_foil, &k.flag_lld, &k.flag_lld_off})
            a->allocate("flag", G);
        k.nchannels.allocate("nchannels", G);
        k.n_roi.allocate("n_roi", G);
        k.roi_end.allocate("roi_end", G, 5);
        k.edge_channel.allocate("edge_channel", E, G);
        model.geo.exp_par.allocate("exp_par", 11, G);
        model.geo.omega.allocate("omega", G);
        model.geo.afoil.allocate("afoil", G);
        model.geo.bfoil.allocate("bfoil", G);
        // The last extent, the foil-thickness entry, is 1, so an iloop_deltfoil of 2 points
        // outside the table unless the helper limits it.
        model.geo.deltfoil.allocate("deltfoil", Dim(0, NFOIL), G, 1);
        model.kin.recoi.allocate("recoi", E, G);
        model.kin.maxdk.allocate("maxdk", E, G);
        model.kin.fsigfact.allocate("fsigfact", E, 2, G);
        model.pile.ch_lld.allocate("ch_lld", G);
        model.pile.cpstf.allocate("cpstf", E, G);
        model.pile.ch_flat_cpstf.allocate("ch_flat_cpstf", E, G);
        model.pile.ch_zero_cpstf.allocate("ch_zero_cpstf", E, G);
        model.reac.iel_sims.allocate("iel_sims", G);
        model.reac.iel_reaction.allocate("iel_reaction", G);
        model.elem.iel_recoil.allocate("iel_recoil", G);
        model.pixe.PIXEFIT_loop.allocate("PIXEFIT_loop", G, E);
        model.pixe.PIXEFIT_tot.allocate("PIXEFIT_tot", G, E);

        SecondaryArrays& sa = secondary_arrays;
        // Longer than the other channel arrays, because the discriminator test works on a spectrum
        // of 200 channels.
        sa.data.allocate("data", 200, G);
        sa.back.allocate("back", NCH, G);
        sa.totspc_loop.allocate("totspc_loop", NCH, G);
        sa.totspc_tot.allocate("totspc_tot", NCH, G);
        sa.partial_loop.allocate("partial_loop", E, NCH, G);
        sa.partial_tot.allocate("partial_tot", E, NCH, G);
        sa.b_ijk_loop.allocate("b_ijk_loop", G, E, L, NCH);
        sa.b_ijk_tot.allocate("b_ijk_tot", G, E, L, NCH);
        sa.b_ijk_index_loop.allocate("b_ijk_index_loop", G, E, L, 4);
        sa.b_ijk_index_tot.allocate("b_ijk_index_tot", G, E, L, 4);
        sa.sublayer_thick.allocate("sublayer_thick", G, 5, 2);
    }
    void TearDown() override { reset_all(); }
};

// ---- Molecule model ---------------------------------------------------------------------------

TEST_F(LayerHelpers, GroupCompositionIsRenormalisedAgainstItsReference) {
    MoleculeArrays& mol = model.mol;
    mol.ngroups(1) = 1;
    mol.nels_group(1, 1) = 2;
    mol.iel_group(1, 1, 1) = 1;
    mol.iel_group(1, 1, 2) = 2;
    mol.molcomp0(1, 1, 1) = 0.5f;
    mol.molcomp0(1, 1, 2) = 0.5f;
    mol.flag_dens_elements(1, 1) = true;
    model.elem.atrho(1) = 5.0f;
    model.elem.atrho(2) = 8.5f;

    struct Case {
        float w1, w2, e1, e2;
    };
    // A sum below 1 is filled up in proportion to the reference: 0.2 and 0.3 leave 0.5 to share,
    // giving 0.2 + 0.5 · 0.5 = 0.45 and 0.3 + 0.25 = 0.55. A sum above 1 is divided out, 1.5/2 =
    // 0.75 and 0.5/2 = 0.25. A sum of 1 changes nothing.
    const Case cases[] = {{0.2f, 0.3f, 0.45f, 0.55f}, {1.5f, 0.5f, 0.75f, 0.25f}, {0.4f, 0.6f, 0.4f, 0.6f}};
    for (const Case& c : cases) {
        mol.mol_stoich(1, 1, 1) = c.w1;
        mol.mol_stoich(1, 1, 2) = c.w2;
        normalise_molcomp(1, 1);
        EXPECT_FLOAT_EQ(mol.mol_stoich(1, 1, 1), c.e1) << c.w1;
        EXPECT_FLOAT_EQ(mol.mol_stoich(1, 1, 2), c.e2) << c.w1;
        // The computed group density follows: Σ atrho × weight.
        EXPECT_FLOAT_EQ(mol.moldens(1, 1), 5.0f * c.e1 + 8.5f * c.e2);
    }
    // A group with a density of its own keeps it.
    mol.flag_dens_elements(1, 1) = false;
    mol.moldens(1, 1) = 2.33f;
    mol.mol_stoich(1, 1, 1) = 0.2f;
    normalise_molcomp(1, 1);
    EXPECT_EQ(mol.moldens(1, 1), 2.33f);
}

TEST_F(LayerHelpers, GroupFractionsAreClearedOfNegativesAndRenormalised) {
    MoleculeArrays& mol = model.mol;
    mol.ngroups(2) = 2;
    mol.molsubcomp0(2, 1) = 0.5f;
    mol.molsubcomp0(2, 2) = 0.5f;
    struct Case {
        float f1, f2, e1, e2;
    };
    // Negative and NaN fractions become 0 before the sum is taken. In the first case 0 and 0.6
    // leave 0.4, shared equally by the references: 0.2 and 0.8. In the second the sum 1.5 is
    // divided out, 0.9/1.5 = 0.6. In the third 0 and 0.5 leave 0.5, which gives 0.25 and 0.75.
    const Case cases[] = {{-0.2f, 0.6f, 0.2f, 0.8f}, {0.9f, 0.6f, 0.6f, 0.4f}, {NAN, 0.5f, 0.25f, 0.75f}};
    for (const Case& c : cases) {
        mol.molsubcomp(2, 1) = c.f1;
        mol.molsubcomp(2, 2) = c.f2;
        normalise_molsubcomp(2);
        EXPECT_FLOAT_EQ(mol.molsubcomp(2, 1), c.e1) << c.f1;
        EXPECT_FLOAT_EQ(mol.molsubcomp(2, 2), c.e2) << c.f1;
    }
}

TEST_F(LayerHelpers, DensityIsClampedToHalfAndTwiceItsReference) {
    model.mol.moldens0(1, 2) = 2.0f;
    // With the reference 2 the allowed range is 1 to 4, both ends included: 0.5 rises to 1, 5
    // falls to 4, and 1 and 4 themselves stay.
    const float in[] = {0.5f, 5.0f, 3.0f, 1.0f, 4.0f};
    const float out[] = {1.0f, 4.0f, 3.0f, 1.0f, 4.0f};
    for (int k = 0; k < 5; ++k) {
        model.mol.moldens(1, 2) = in[k];
        clamp_to_ref(1, 2);
        EXPECT_EQ(model.mol.moldens(1, 2), out[k]) << in[k];
    }
}

// Molecule 1: SiO2 in one group (elements 1 and 2, 1/3 and 2/3); molecule 2: two groups, Si
// (fraction 0.25) and element 3 (0.75); molecule 3: no groups.
void build_molecules() {
    MoleculeArrays& mol = model.mol;
    mol.ngroups(1) = 1;
    mol.nels_group(1, 1) = 2;
    mol.iel_group(1, 1, 1) = 1;
    mol.iel_group(1, 1, 2) = 2;
    mol.mol_stoich(1, 1, 1) = 1.0f / 3.0f;
    mol.mol_stoich(1, 1, 2) = 2.0f / 3.0f;
    mol.molsubcomp(1, 1) = 1.0f;
    // Makes the density of this group a computed value, the sum of atrho times weight, so no
    // moldens(1, 1) is given here. The groups of molecule 2 leave the flag false and keep the
    // densities set below.
    mol.flag_dens_elements(1, 1) = true;
    mol.ngroups(2) = 2;
    mol.nels_group(2, 1) = 1;
    mol.iel_group(2, 1, 1) = 1;
    mol.mol_stoich(2, 1, 1) = 1.0f;
    mol.molsubcomp(2, 1) = 0.25f;
    mol.moldens(2, 1) = 5.0f;
    mol.nels_group(2, 2) = 1;
    mol.iel_group(2, 2, 1) = 3;
    mol.mol_stoich(2, 2, 1) = 1.0f;
    mol.molsubcomp(2, 2) = 0.75f;
    mol.moldens(2, 2) = 9.0f;
    mol.ngroups(3) = 0;
    // Filled although the molecule has no groups, because molecule_density still uses this entry:
    // 0.5 · 2 = 1.
    mol.moldens(3, 1) = 2.0f;
    mol.molsubcomp(3, 1) = 0.5f;
    model.elem.atrho(1) = 4.99f;
    model.elem.atrho(2) = 6.0f;
}

TEST_F(LayerHelpers, LayerSumsFollowTheMolecules) {
    build_molecules();
    model.lay.layer_comp(1, 2, 1) = 0.6f;
    model.lay.layer_comp(2, 2, 1) = 0.4f;
    for (int e = 1; e <= E; ++e) model.lay.amnt(e, 2, 1) = 7.0f;  // stale values
    model.lay.amnt(1, 3, 1) = 7.0f;
    // The rebuild has to clear the layer before adding the molecules; otherwise the stale 7 would
    // stay in the sum and Si would come out as 7.3.
    rebuild_layer_sums(2);
    // Si: 0.6/3 + 0.4·0.25; O: 0.6·2/3; element 3: 0.4·0.75.
    EXPECT_FLOAT_EQ(model.lay.amnt(1, 2, 1), 0.3f);
    EXPECT_FLOAT_EQ(model.lay.amnt(2, 2, 1), 0.4f);
    EXPECT_FLOAT_EQ(model.lay.amnt(3, 2, 1), 0.3f);
    EXPECT_EQ(model.lay.amnt(1, 3, 1), 7.0f);  // other layers untouched
}

TEST_F(LayerHelpers, MoleculeSumsTakeTheReferencesAndDensitiesAddUp) {
    build_molecules();
    // Order matters inside this call: the density of group (1, 1) has to be computed before the
    // references are copied, or moldens0 would keep the earlier value and differ from moldens in
    // the loop below.
    molecule_sums();
    MoleculeArrays& mol = model.mol;
    EXPECT_FLOAT_EQ(mol.moldens(1, 1), 4.99f / 3.0f + 6.0f * 2.0f / 3.0f);
    EXPECT_EQ(mol.moldens(2, 1), 5.0f);  // given densities stay
    for (int i = 1; i <= M; ++i)
        for (int m = 1; m <= S; ++m) {
            EXPECT_EQ(mol.moldens0(i, m), mol.moldens(i, m));
            EXPECT_EQ(mol.molsubcomp0(i, m), mol.molsubcomp(i, m));
            for (int k = 1; k <= E; ++k) EXPECT_EQ(mol.molcomp0(i, m, k), mol.mol_stoich(i, m, k));
        }
    // A reference that does not exist yet is made with the shape of its source.
    mol.moldens0.release();
    molecule_sums();
    ASSERT_TRUE(mol.moldens0.allocated());
    EXPECT_EQ(mol.moldens0.extent(1), M);
    EXPECT_EQ(mol.moldens0(2, 2), 9.0f);

    const float d1 = 4.99f / 3.0f + 4.0f;
    EXPECT_FLOAT_EQ(molecule_density(1), d1);
    EXPECT_FLOAT_EQ(molecule_density(2), 0.25f * 5.0f + 0.75f * 9.0f);
    EXPECT_FLOAT_EQ(molecule_density(3), 1.0f);  // no groups: the first entry still counts
    model.lay.layer_comp(1, 1, 2) = 0.5f;
    model.lay.layer_comp(3, 1, 2) = 0.5f;
    // The second argument selects the last index of layer_comp. Molecules 1 and 3 have a share of
    // 0.5 each, and molecule 3 has density 1, hence the final 0.5.
    EXPECT_FLOAT_EQ(layer_density(1, 2), 0.5f * d1 + 0.5f);
    EXPECT_EQ(layer_density(1, 1), 0.0f);
}

// ---- Per-spectrum channels ------------------------------------------------------------------

TEST_F(LayerHelpers, EdgeChannelsFromKinematicsAndCalibration) {
    // The test uses geometry 2 while run_state.iong is still 1, so the helper has to go by its
    // argument.
    const int g = 2;
    model.geo.exp_par(ExpPar::calib_gain, g) = 2.0f;   // gain
    model.geo.exp_par(ExpPar::calib_offset, g) = 0.0f;   // offset
    model.geo.exp_par(ExpPar::beam_energy, g) = 2000.0f;
    model.kind.nchannels(g) = 1024;
    model.kind.n_roi(g) = 1;
    model.kind.roi_end(g, 1) = 1000;
    // Element 1: (0.5 + 0.01) · 2000 = 1020 keV, channel 510 → edge channel 511.
    model.kin.recoi(1, g) = 0.5f;
    model.kin.maxdk(1, g) = 0.01f;
    model.kin.fsigfact(1, 1, g) = true;
    // Element 2: below the offset, clamped to channel 1.
    model.geo.exp_par(ExpPar::calib_offset, g) = 0.0f;
    // The edge energy is (-0.1 + 0) · 2000 = -200 keV, far below channel 1.
    model.kin.recoi(2, g) = -0.1f;
    model.kin.fsigfact(2, 1, g) = true;
    // Element 3 is not handled.
    model.kind.edge_channel(3, g) = -7;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), 511);
    EXPECT_EQ(model.kind.edge_channel(2, g), 1);
    EXPECT_EQ(model.kind.edge_channel(3, g), -7);

    // Never above the last channel of the last region, nor above the channel count.
    model.kind.roi_end(g, 1) = 400;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), 400);
    model.kind.roi_end(g, 1) = 1000;
    model.kind.nchannels(g) = 300;
    edge_channels(g);
    // Of the computed edge 511, the region end 1000 and the channel count 300, the smallest wins.
    EXPECT_EQ(model.kind.edge_channel(1, g), 300);
    // No region of interest at all: only the channel count bounds it.
    model.kind.nchannels(g) = 1024;
    model.kind.n_roi(g) = 0;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), 511);

    // Detector foil: the loss at the nearest grid point is taken off first.
    model.kind.n_roi(g) = 1;
    model.kind.flag_foil(g) = true;
    model.geo.bfoil(g) = 0.0f;
    model.geo.afoil(g) = 100.0f;
    for (int k = 0; k <= NFOIL; ++k) model.geo.deltfoil(k, g, 1) = 50.0f + k;
    edge_channels(g);  // k = [10.2 + 0.5] = 10: 1020 - 60 = 960 keV, channel 480
    EXPECT_EQ(model.kind.edge_channel(1, g), 481);
    // Beyond the foil grid the last grid point is used: 4000 keV → k = 20, loss 70.
    // (4000 - 70)/2 = channel 1965.
    model.kin.maxdk(1, g) = 1.5f;
    // Both limits are raised above the expected channel 1966; left at 1000 and 1024 they would cap
    // the result and hide which foil entry was used.
    model.kind.roi_end(g, 1) = 4000;
    model.kind.nchannels(g) = 4096;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), 1966);
    // The foil-thickness entry stays inside the table too (after the loop it is one beyond).
    run_state.iloop_deltfoil = 2;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), 1966);
}

TEST_F(LayerHelpers, EdgeChannelsSkipReactionAndPixeSpectra) {
    const int g = 1;
    model.kind.nchannels(g) = 100;
    // With this flag set the element would normally be handled, so the marker -3 can survive only
    // because of the kind of spectrum.
    model.kin.fsigfact(1, 1, g) = true;
    model.kind.edge_channel(1, g) = -3;
    model.kind.flag_nra(g) = true;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), -3);
    model.kind.flag_nra(g) = false;
    model.kind.flag_pixe(g) = true;
    edge_channels(g);
    EXPECT_EQ(model.kind.edge_channel(1, g), -3);
}

TEST_F(LayerHelpers, LowerLevelDiscriminatorChannelFromTheData) {
    const int g = 1;
    // The search accepts a start up to a tenth of the channels, here 20, so 25 is refused and both
    // the flag and the channel stay unset.
    model.kind.nchannels(g) = 200;  // u = 20
    for (int ch = 1; ch <= 200; ++ch) secondary_arrays.data(ch, g) = 100.0f;
    for (int ch = 5; ch <= 7; ++ch) secondary_arrays.data(ch, g) = 3.0f;  // low channels
    secondary_arrays.data(11, g) = 110.0f;                               // 10 % rise at 10
    secondary_arrays.data(15, g) = 104.0f;                               // 4 %: not counted

    // Position beyond a tenth of the channels: nothing.
    find_lld_channel(25.0f);
    EXPECT_FALSE(model.kind.flag_lld(g));
    EXPECT_EQ(model.pile.ch_lld(g), 0);

    // From 5: channels 5, 6, 7 (low) and 10 (rise) count, the others not: 5 + 4.
    find_lld_channel(5.7f);
    // Channel 7 is low and is also followed by a rise, from 3 to 100, but it counts only once;
    // counted twice it would give 10.
    EXPECT_TRUE(model.kind.flag_lld(g));
    EXPECT_EQ(model.pile.ch_lld(g), 9);
    // Only once per spectrum.
    find_lld_channel(1.0f);
    // A new search from 1 would count the same four channels and give 1 + 4 = 5. The 9 stays
    // because flag_lld, set by the first successful search, blocks further ones.
    EXPECT_EQ(model.pile.ch_lld(g), 9);

    // Switched off: nothing.
    model.kind.flag_lld(g) = false;
    model.kind.flag_lld_off(g) = true;
    // flag_lld and the channel are both cleared, so that nothing but flag_lld_off can keep the
    // search from giving a result.
    model.pile.ch_lld(g) = 0;
    find_lld_channel(5.0f);
    EXPECT_EQ(model.pile.ch_lld(g), 0);
    EXPECT_FALSE(model.kind.flag_lld(g));
}

TEST_F(LayerHelpers, PluralScatteringBackgroundOfAThinFilm) {
    const int g = 1;
    run_state.iong = g;
    model.kind.nchannels(g) = 10;
    model.pile.ch_flat_cpstf(1, g) = 3;
    model.pile.ch_zero_cpstf(1, g) = 6;
    model.pile.cpstf(1, g) = 2.0f;
    model.geo.exp_par(ExpPar::yield_factor, g) = 5.0f;
    // The scale is cpstf · yield_factor / omega = 2 · 5 / 2 = 5. The curve is quadratic in the
    // distance to ch_zero_cpstf, 6: channel 4 gets 5 · (6 - 4)² = 20, and below ch_flat_cpstf the
    // value of channel 3 is kept.
    model.geo.omega(g) = 2.0f;
    // Element 2 has a first channel but no last one: no background.
    model.pile.ch_flat_cpstf(2, g) = 2;
    // The large factor would make any contribution of element 2 stand out against the small
    // expected values.
    model.pile.cpstf(2, g) = 100.0f;
    add_plural_background();
    // A/W = 5: flat 5·3² up to channel 3, then 5·2², 5·1², then nothing.
    const float expected[] = {45, 45, 45, 20, 5, 0, 0, 0, 0, 0};
    for (int ch = 1; ch <= 10; ++ch) EXPECT_FLOAT_EQ(secondary_arrays.back(ch, g), expected[ch - 1]) << ch;
    // Every call adds once more.
    add_plural_background();
    // The helper does not clear back, so a caller that wants a fresh background has to zero it
    // beforehand.
    EXPECT_FLOAT_EQ(secondary_arrays.back(1, g), 90.0f);
    // Not for PIXE, SIMS or resonance spectra.
    for (auto* flag : {&model.kind.flag_pixe, &model.kind.flag_sims, &model.kind.flag_nrp}) {
        (*flag)(g) = true;
        add_plural_background();
        (*flag)(g) = false;
    }
    EXPECT_FLOAT_EQ(secondary_arrays.back(1, g), 90.0f);
}

TEST_F(LayerHelpers, GammaRoughnessSwitches) {
    model.lay.nlayers(1) = 3;
    for (int l = 1; l <= 3; ++l) model.lay.thick(l, 1) = 100.0f;
    model.rough.roughpar(1, 1) = 30.0f;  // above a fifth of the thickness
    model.rough.roughpar(1, 2) = 10.0f;  // below
    model.rough.roughpar(1, 3) = 0.0f;
    model.rough.flag_roughdist(3) = true;  // distribution from its file
    StructureSettings& st = structure_settings;

    struct Case {
        int model_no;
        bool gauss, gamma;
        bool rough[3], gam[3];
        int n_gamma;
    };
    // In model 1, a roughness above a fifth of the thickness makes a gamma layer: 30 is above 20,
    // 10 is not. Forced Gauss removes the gamma layers, and forced gamma takes in layer 2 as well,
    // but not layer 3, whose roughness is 0. Layer 3 remains rough throughout model 1 through its
    // distribution file. Model 4 switches everything off, including what the case before it had
    // set.
    const Case cases[] = {
        {1, false, false, {true, false, true}, {true, false, false}, 1},
        {1, true, false, {false, false, true}, {false, false, false}, 0},
        {1, false, true, {true, true, true}, {true, true, false}, 2},
        {4, false, true, {false, false, false}, {false, false, false}, 0},
    };
    for (const Case& c : cases) {
        st.rough_model = c.model_no;
        st.flag_forced_gauss = c.gauss;
        st.flag_forced_gamma = c.gamma;
        // Zeroed for each case, so that a thickness copied by an earlier model 1 case cannot pass
        // for one copied under model 4.
        for (int l = 1; l <= 3; ++l) model.lay.thick0(l) = 0.0f;
        flag_layers();
        for (int l = 1; l <= 3; ++l) {
            EXPECT_EQ(model.rough.flag_rough_layer(l), c.rough[l - 1]) << c.model_no << c.gauss << c.gamma << l;
            EXPECT_EQ(model.rough.flag_gamma_layer(l), c.gam[l - 1]) << c.model_no << c.gauss << c.gamma << l;
        }
        EXPECT_EQ(st.n_gamma_layers, c.n_gamma);
        EXPECT_EQ(model.lay.thick0(1), c.model_no == 1 ? 100.0f : 0.0f);
    }
}

TEST_F(LayerHelpers, FormulaVariationOverASublayerOfTheModel) {
    std::vector<std::string> names = {"t", "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"};
    std::string text = "t/100";
    // The parser gets text padded with blanks to a fixed length, and it returns its status padded
    // too, which is why the check below compares with "ok" and three blanks.
    text.resize(275, ' ');
    std::string status = "     ";
    parse_formula(text, names, status);
    ASSERT_EQ(status, "ok   ");
    formula_values_state.formula_max = 0.5f;
    run_state.iong = 2;
    secondary_arrays.sublayer_thick(2, 3, 1) = 50.0f;
    // Reading this entry instead would make the result a hundred times larger, about 96 instead of
    // 0.96.
    secondary_arrays.sublayer_thick(1, 3, 1) = 5000.0f;  // another geometry
    structure_settings.param_min = 1.0f;
    // 50 points h = 50/51 apart: the formula rises by 49 h/100, divided by formula_max 0.5.
    EXPECT_NEAR(formula_variation(10.0f, 3), 0.98f * 50.0f / 51.0f, 2e-5f);
}

// ---- Accumulators of the averagings --------------------------------------------------------

class ElementWork : public LayerHelpers {
protected:
    // The base SetUp has to come first, since it allocates the arrays filled here. Only 2 of 4
    // layers and 8 of 20 channels are in use and the geometry is 2, so entries beyond each limit,
    // and those of geometry 1, must keep their markers.
    void SetUp() override {
        LayerHelpers::SetUp();
        model.lay.nlayers(1) = 2;
        model.lay.thick(1, 1) = 120.0f;
        model.lay.thick(2, 1) = 3000.0f;
        model.kind.nchannels(1) = 8;
        model.kind.nchannels(2) = 8;
        run_state.iong = 2;
        SecondaryArrays& sa = secondary_arrays;
        // Each kind of accumulator gets its own marker, 1, 2, 3 or -1; none of them is 0, so a
        // cleared entry cannot be confused with an untouched one.
        for (auto* a : {&sa.totspc_loop, &sa.totspc_tot}) a->fill(1.0f);
        for (auto* a : {&sa.partial_loop, &sa.partial_tot}) a->fill(2.0f);
        for (auto* a : {&sa.b_ijk_loop, &sa.b_ijk_tot}) a->fill(3.0f);
        for (auto* a : {&sa.b_ijk_index_loop, &sa.b_ijk_index_tot}) a->fill(-1);
    }
};

TEST_F(ElementWork, RbsSpectrumWithLatentVariables) {
    model.kind.flag_rbs(2) = true;
    bayes_switches.bi_flag = true;
    // init_element_work clears the _loop arrays and copies the thicknesses to thick0_loop;
    // init_element_work2 does the same for the _tot arrays and thick0. The last checks of this
    // test guard that separation.
    init_element_work();
    const SecondaryArrays& sa = secondary_arrays;
    EXPECT_EQ(model.lay.thick0_loop(1), 120.0f);
    EXPECT_EQ(model.lay.thick0_loop(2), 3000.0f);
    EXPECT_EQ(model.lay.thick0_loop(3), 0.0f);
    for (int c = 1; c <= NCH; ++c) {
        EXPECT_EQ(sa.totspc_loop(c, 2), c <= 8 ? 0.0f : 1.0f) << c;
        EXPECT_EQ(sa.totspc_loop(c, 1), 1.0f);
        for (int e = 1; e <= E; ++e) EXPECT_EQ(sa.partial_loop(e, c, 2), c <= 8 ? 0.0f : 2.0f);
    }
    for (int e = 1; e <= E; ++e)
        for (int l = 1; l <= L; ++l) {
            const bool in = l <= 2;
            // Entries 1 and 2 start as 8 and 1, the channel count and the first channel, so
            // together they form a reversed range. Entry 3 is not written.
            EXPECT_EQ(sa.b_ijk_index_loop(2, e, l, 1), in ? 8 : -1);
            EXPECT_EQ(sa.b_ijk_index_loop(2, e, l, 2), in ? 1 : -1);
            EXPECT_EQ(sa.b_ijk_index_loop(2, e, l, 3), -1);
            EXPECT_EQ(sa.b_ijk_loop(2, e, l, 5), in ? 0.0f : 3.0f);
            EXPECT_EQ(sa.b_ijk_loop(1, e, l, 5), 3.0f);
        }
    // The other set is untouched.
    EXPECT_EQ(sa.totspc_tot(1, 2), 1.0f);
    EXPECT_EQ(sa.b_ijk_tot(2, 1, 1, 1), 3.0f);
    EXPECT_EQ(model.lay.thick0(1), 0.0f);
}

TEST_F(ElementWork, ErdaSpectrumResetsOnlyTheRecoil) {
    model.kind.flag_erda(2) = true;
    model.elem.iel_recoil(2) = 3;
    bayes_switches.bi_flag = true;
    init_element_work2();
    const SecondaryArrays& sa = secondary_arrays;
    EXPECT_EQ(model.lay.thick0(2), 3000.0f);
    EXPECT_EQ(sa.totspc_tot(8, 2), 0.0f);
    // Unlike for an RBS spectrum, where both are cleared, only the total is reset here, along with
    // the latent-variable arrays of the recoil element 3.
    EXPECT_EQ(sa.partial_tot(1, 1, 2), 2.0f);  // partial spectra not cleared
    for (int e = 1; e <= E; ++e) {
        EXPECT_EQ(sa.b_ijk_index_tot(2, e, 1, 1), e == 3 ? 8 : -1);
        EXPECT_EQ(sa.b_ijk_tot(2, e, 2, 8), e == 3 ? 0.0f : 3.0f);
    }
    EXPECT_EQ(sa.b_ijk_loop(2, 3, 1, 1), 3.0f);
}

// The RBS element spectra are summed by every averaging, so their accumulator is cleared with
// the total even without the latent-variable arrays, which stay untouched.
TEST_F(ElementWork, WithoutLatentVariablesTheCopyTheTotalAndTheElementSpectra) {
    model.kind.flag_rbs(2) = true;
    // bi_flag is not set here, unlike in the other accumulator tests, and this alone keeps the
    // b_ijk arrays out of the reset.
    init_element_work();
    const SecondaryArrays& sa = secondary_arrays;
    EXPECT_EQ(model.lay.thick0_loop(1), 120.0f);
    EXPECT_EQ(sa.totspc_loop(3, 2), 0.0f);
    EXPECT_EQ(sa.partial_loop(1, 3, 2), 0.0f);
    EXPECT_EQ(sa.b_ijk_loop(2, 1, 1, 3), 3.0f);
    EXPECT_EQ(sa.b_ijk_index_loop(2, 1, 1, 1), -1);
}

TEST_F(ElementWork, KindOrderSimsResonanceErdaReaction) {
    bayes_switches.bi_flag = true;
    model.reac.iel_sims(2) = 1;
    model.reac.iel_reaction(2) = 2;
    model.elem.iel_recoil(2) = 3;
    struct Case {
        bool sims, nrp, erda, nra;
        int element;
    };
    // Several flags are set at once to show which kind wins: SIMS before resonance, resonance
    // before ERDA, ERDA before reaction. Resonance and reaction share iel_reaction, so rows 2 and
    // 4 both clear element 2.
    const Case cases[] = {{true, true, true, true, 1}, {false, true, true, false, 2},
                          {false, false, true, true, 3}, {false, false, false, true, 2}};
    for (const Case& c : cases) {
        // Refilled for each case; otherwise an element cleared by an earlier case would still read
        // 1.
        secondary_arrays.b_ijk_index_loop.fill(-1);
        model.kind.flag_sims(2) = c.sims;
        model.kind.flag_nrp(2) = c.nrp;
        model.kind.flag_erda(2) = c.erda;
        model.kind.flag_nra(2) = c.nra;
        init_element_work();
        for (int e = 1; e <= E; ++e)
            EXPECT_EQ(secondary_arrays.b_ijk_index_loop(2, e, 1, 2), e == c.element ? 1 : -1)
                << c.sims << c.nrp << c.erda << c.nra << " e " << e;
    }
    // An element index that was never set clears nothing.
    secondary_arrays.b_ijk_index_loop.fill(-1);
    model.kind.flag_sims(2) = true;
    // The reaction flag is still set from the last case and points to element 2. That element
    // keeps its -1 too, so a SIMS spectrum without an element does not fall through to the next
    // kind.
    model.reac.iel_sims(2) = 0;
    init_element_work();
    for (int e = 1; e <= E; ++e) EXPECT_EQ(secondary_arrays.b_ijk_index_loop(2, e, 1, 2), -1);
}

TEST_F(ElementWork, PixeSpectrumClearsOnlyTheSummedLineValues) {
    model.kind.flag_pixe(2) = true;
    bayes_switches.bi_flag = true;
    PixeRecords& p = model.pixe;
    p.b_ijk_PIXEtotal_loop.allocate("b_ijk_PIXEtotal_loop", G, E);
    // The table has room for 100 layers, far more than the two in use, and the checks on layer 3
    // show that the reset stops at nlayers.
    p.b_ijk_PIXElay_loop.allocate("b_ijk_PIXElay_loop", G, E, 100);
    for (int g = 1; g <= G; ++g)
        for (int e = 1; e <= E; ++e) {
            p.PIXEFIT_loop(g, e).yield.fill(4.0);
            p.b_ijk_PIXEtotal_loop(g, e).yield.fill(5.0);
            for (int l = 1; l <= 100; ++l) p.b_ijk_PIXElay_loop(g, e, l).yield.fill(6.0);
        }
    init_element_work();
    // These are zero-based places in yield. The other places, 0, 4 to 8, 12, 16 and 20, must keep
    // their 4.
    const std::vector<int> summed = {1, 2, 3, 9, 10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23};
    for (int e = 1; e <= E; ++e) {
        for (int v = 0; v < 24; ++v) {
            const bool cleared = std::find(summed.begin(), summed.end(), v) != summed.end();
            EXPECT_EQ(p.PIXEFIT_loop(2, e).yield[v], cleared ? 0.0 : 4.0) << v;
            EXPECT_EQ(p.PIXEFIT_loop(1, e).yield[v], 4.0);
        }
        // Record words 2, 10 and 22 (the yields after the element number at 1, 9, 21).
        for (int w = 1; w <= 48; ++w) {
            // Words count from 1, so words 2, 10 and 22 are the places 1, 9 and 21 of yield. Fewer
            // values are cleared in these records than in PIXEFIT_loop, where the neighbouring
            // places 2 and 3, for example, are zeroed as well.
            const bool cleared = w == 2 || w == 10 || w == 22;
            EXPECT_EQ(p.b_ijk_PIXEtotal_loop(2, e).yield[w - 1], cleared ? 0.0 : 5.0) << w;
            EXPECT_EQ(p.b_ijk_PIXElay_loop(2, e, 2).yield[w - 1], cleared ? 0.0 : 6.0) << w;
            EXPECT_EQ(p.b_ijk_PIXElay_loop(2, e, 3).yield[w - 1], 6.0);  // beyond nlayers
        }
    }
    // Neither the total spectrum nor the latent-variable yields of channel spectra change.
    EXPECT_EQ(secondary_arrays.totspc_loop(1, 2), 1.0f);
    EXPECT_EQ(secondary_arrays.b_ijk_loop(2, 1, 1, 1), 3.0f);
    EXPECT_EQ(model.lay.thick0_loop(1), 120.0f);
}

}  // namespace
}  // namespace vyk
