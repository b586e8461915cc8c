// The sample tree: the count arrays' shapes, the allocation of the tree from the counts,
// the counts derived from a tree built here, the release routines and the refusals of a
// tree beyond the count arrays. Shapes and counts are worked out by hand for each case.
#include <gtest/gtest.h>

#include "qex/count_variables.hpp"
#include "qex/derived_counts.hpp"
#include "qex/release.hpp"
#include "qex/tree_allocation.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex_test_support.hpp"

namespace vyk::testing {
namespace {

// The tests drive one cycle through the global QEXCOM. Scalar counts size the count arrays in
// ALLOCATE_SECONDARY_VARIABLES_QEX, the filled arrays size the lists of SAMPLE in
// ALLOCATE_QEX_TAGS, and GET_AUXILIARY_VARIABLES_QEX goes the other way, from a tree back to the
// counts. That order matters, because making the count arrays zeroes them: a test fills them after
// counts() and before it allocates the tree. Release routines then drop the tree, the count arrays
// or everything. Spectra, layers and the other tree lists are indexed from 1.
class QexTree : public QexTest {
protected:
    // Scalar counts, then the count arrays.
    static void counts(int spectra, int elements, int molecules) {
        // The scalars must be in place before the call, which takes the array extents from them. A
        // failed ASSERT returns from this helper only, and the calling test goes on with the
        // failure recorded.
        QEXCOM.QEXNSPECTRA = spectra;
        QEXCOM.QEXNELEMENTS = elements;
        QEXCOM.QEXNMOLECULES = molecules;
        ALLOCATE_SECONDARY_VARIABLES_QEX();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    }
    // Gives a reference into the tree, so the spectrum list must have been allocated and i must
    // lie between 1 and its extent.
    static qex_spectrum& spectrum(long i) { return QEXCOM.SAMPLE.spectra.spectrum(i); }
};

// Collects the extents of dimensions 1 to rank. The caller states the rank, so a wrong one checks
// too few or too many dimensions.
template <class A>
std::vector<long> shape(const A& a, int rank) {
    std::vector<long> s;
    for (int k = 1; k <= rank; ++k) s.push_back(a.extent(k));
    return s;
}

TEST_F(QexTree, CountArrayShapes) {
    using V = std::vector<long>;
    // Never set: 1000 spectra, 92 elements and molecules.
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    // The indices are spectrum, simulation and cross section. The middle extent is one more than
    // the number of elements, here 92 + 1 = 93.
    EXPECT_EQ(shape(QEXCOM.NCROSSSECTIONPOINTS_QEX, 3), (V{1000, 93, 92}));
    // The limit of 20 foil layers per spectrum is fixed and does not follow any of the three
    // scalars.
    EXPECT_EQ(shape(QEXCOM.NBEAMFOILELS_QEX, 2), (V{1000, 20}));

    // Three different numbers show which scalar each extent follows: the cross section arrays have
    // 3 + 1 = 4 columns, the stopping power and energy spread arrays 5 + 1 = 6, and the resolution
    // parameters 3 with no extra column.
    counts(2, 3, 5);
    EXPECT_EQ(shape(QEXCOM.NCROSSSECTION_QEX, 2), (V{2, 4}));
    EXPECT_EQ(shape(QEXCOM.NCROSSSECTIONPOINTS_QEX, 3), (V{2, 4, 3}));
    EXPECT_EQ(shape(QEXCOM.NSTOPPINGPOWER_QEX, 2), (V{2, 6}));
    EXPECT_EQ(shape(QEXCOM.NENERGYSPREAD_QEX, 2), (V{2, 6}));
    EXPECT_EQ(shape(QEXCOM.NSTOPPINGPOWERPOINTS_QEX, 3), (V{2, 6, 5}));
    EXPECT_EQ(shape(QEXCOM.NENERGYSPREADPOINTS_QEX, 3), (V{2, 6, 5}));
    EXPECT_EQ(shape(QEXCOM.NRESOLUTIONPARAMETER_QEX, 2), (V{2, 3}));
    EXPECT_EQ(shape(QEXCOM.simdatamode_qex, 2), (V{2, 4}));
    EXPECT_EQ(shape(QEXCOM.NDETECTOREFFICIENCYENTRIES_QEX, 2), (V{2, 20}));
    EXPECT_EQ(shape(QEXCOM.datamode_qex, 1), (V{2}));

    counts(4, 0, 0);
    // Without elements the extra column remains, so each spectrum can still have one simulation.
    EXPECT_EQ(shape(QEXCOM.NSIMPOINTS_QEX, 2), (V{4, 1}));
    EXPECT_EQ(shape(QEXCOM.NCROSSSECTIONPOINTS_QEX, 3), (V{4, 1, 0}));
    EXPECT_EQ(shape(QEXCOM.NCALIBRATIONPARAMETER_QEX, 2), (V{4, 0}));
    // An array of extent 0 is still allocated. The two states must stay distinct, because the tree
    // allocation reports an array that is not allocated as an error of its own.
    EXPECT_TRUE(QEXCOM.NCALIBRATIONPARAMETER_QEX.allocated());

    // A spectrum count of 0 set by the caller is taken as it is; the 1000 above applies only when
    // the count was never set.
    counts(0, 3, 5);
    EXPECT_EQ(shape(QEXCOM.NDATAPOINTS_QEX, 1), (V{0}));
    EXPECT_TRUE(QEXCOM.NDATAPOINTS_QEX.allocated());

    // Point-by-point counts have a row per point-by-point element, not per spectrum.
    QEXCOM.NPBP_ELEMENT_QEX = 7;
    counts(1, 3, 0);
    EXPECT_EQ(shape(QEXCOM.NPBP_QEX, 1), (V{7}));
    EXPECT_EQ(shape(QEXCOM.NLAYERSPBP_QEX, 2), (V{7, 3}));
}

TEST_F(QexTree, CountArraysComeBackZeroed) {
    counts(2, 3, 5);
    QEXCOM.NREACTION_QEX(2) = 4;
    QEXCOM.datamode_qex(1) = "line";
    set_qex_error("an earlier failure");
    // The flag and the text are independent: a successful call raises the flag again but leaves
    // the old text, so a text alone does not mean that the last call failed.
    QEXCOM.QEX_OK = false;
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    EXPECT_TRUE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "an earlier failure");
    EXPECT_EQ(QEXCOM.NREACTION_QEX(2), 0);
    EXPECT_TRUE(QEXCOM.datamode_qex(1).blank());
}

TEST_F(QexTree, CountArrayAllocationFailureIsReported) {
    // The pair names the allocation to fail and how many matching ones to let through first; 0
    // fails the first.
    qex_injected_allocation_failure() = {"NSTOPPINGPOWER_QEX", 0};
    QEXCOM.QEXNSPECTRA = 2;
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "problem allocating NSTOPPINGPOWER_QEX");
    EXPECT_FALSE(QEXCOM.NSTOPPINGPOWER_QEX.allocated());
    // One failed array does not take the others with it, so after a failure some count arrays
    // exist and some do not.
    EXPECT_TRUE(QEXCOM.NCROSSSECTIONPOINTS_QEX.allocated());
    // Counts beyond any memory are refused the same way.
    qex_injected_allocation_failure() = {};
    // The number fits a 32-bit int, so the scalar itself is sound and it is the array size that is
    // refused. The injection was cleared first, which leaves the size as the only cause.
    QEXCOM.QEXNSPECTRA = 2000000000;
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "problem allocating NBEAMFOILLAYERS_QEX");
}

TEST_F(QexTree, AllocationFollowsTheCounts) {
    QEXCOM.NLAYERS_QEX = 2;
    // The number of users is taken from the count stored in the tree, not from a count array.
    QEXCOM.SAMPLE.usersnotes.users.count = 2;
    counts(3, 5, 1);
    QexCom& q = QEXCOM;
    q.NDEADLAYER_QEX(1) = 1;  // a dead layer without elements
    // Presence and size are separate counts. Spectrum 1 has 1 and 0, spectrum 2 has 1 and 2, and
    // spectrum 3 has neither.
    q.NDEADLAYER_QEX(2) = 1;
    q.NDEADLAYERELS_QEX(2) = 2;
    q.NBEAMFOILLAYERS_QEX(1) = 2;
    // The indices are spectrum and layer. Layer 1 keeps its zero, which the checks below rely on.
    q.NBEAMFOILELS_QEX(1, 2) = 3;
    q.NDETECTOREFFICIENCY_QEX(1) = 2;
    // The mode decides which group the entry count applies to: 4 goes to the efficiency lists, 6
    // to the line efficiency list.
    q.efficiencymode_qex(1, 1) = "energy";
    q.efficiencymode_qex(1, 2) = "line";
    q.NDETECTOREFFICIENCYENTRIES_QEX(1, 1) = 4;
    q.NDETECTOREFFICIENCYENTRIES_QEX(1, 2) = 6;
    q.datamode_qex(1) = "line";
    q.datamode_qex(2) = "datafile";
    q.datamode_qex(3) = "complex";
    q.NDATAPOINTS_QEX(1) = 8;
    // The eight points are there to show that the mode overrules them: a spectrum in "datafile"
    // mode gets no lists.
    q.NDATAPOINTS_QEX(2) = 8;
    // In complex mode this is the number of data entries. Each entry then gets one item per axis,
    // 1 + 2 = 3 in all.
    q.NDATAPOINTS_QEX(3) = 2;
    q.DATADIMENSIONX_QEX(3) = 1;
    q.DATADIMENSIONY_QEX(3) = 2;
    // A negative count is copied into the tree as it stands but allocates nothing.
    q.nbeamchargestate_qex(3) = -1;
    q.NSIMULATION_QEX(2) = 1;
    q.NCROSSSECTION_QEX(2, 1) = 2;
    // This reads as spectrum 2, simulation 1, cross section 2; cross section 1 is left with no
    // points.
    q.NCROSSSECTIONPOINTS_QEX(2, 1, 2) = 9;
    q.simdatamode_qex(2, 1) = "simple";
    q.NSIMPOINTS_QEX(2, 1) = 5;
    ALLOCATE_QEX_TAGS();
    ASSERT_TRUE(q.QEX_OK) << error();
    EXPECT_EQ(error(), "");

    const qex_sample& s = q.SAMPLE;
    EXPECT_EQ(s.usersnotes.users.user.extent(), 2);
    EXPECT_FALSE(s.usersnotes.notes.note.present());
    EXPECT_EQ(s.elementsandmolecules.nelements, 5);
    EXPECT_EQ(s.elementsandmolecules.elements.element.extent(), 5);
    const qex_layers& layers = s.structure.layeredstructure.layers;
    ASSERT_EQ(layers.layer.extent(), 2);
    EXPECT_EQ(layers.count, 2);
    for (const qex_layer& l : layers.layer.items()) {
        EXPECT_EQ(l.layerelements.layerelement.extent(), 5);
        // The extent is the room made for all 5 elements of the sample, while the count says how
        // many are filled in. Code that walks a layer must not mistake one for the other.
        EXPECT_EQ(l.layerelements.count, 0);
        EXPECT_EQ(l.layermolecules.layermolecule.extent(), 1);
    }
    EXPECT_EQ(s.spectra.count, 3);
    // Dead layers: present without elements, present with two, absent.
    EXPECT_TRUE(spectrum(1).detection.detector.deadlayer.layerelements.layerelement.present());
    // The list exists with no entries, which is how the tree records a dead layer that names no
    // elements.
    EXPECT_EQ(spectrum(1).detection.detector.deadlayer.layerelements.layerelement.extent(), 0);
    EXPECT_EQ(spectrum(2).detection.detector.deadlayer.layerelements.count, 2);
    EXPECT_FALSE(spectrum(3).detection.detector.deadlayer.layerelements.layerelement.present());
    // Beam foil of spectrum 1: two layers, the second with three elements.
    const qex_layers& foil = spectrum(1).beam.beamfoil.foillayers;
    ASSERT_EQ(foil.layer.extent(), 2);
    // Here a zero count leaves the list absent, unlike the dead layer, which has a count of its
    // own for presence.
    EXPECT_FALSE(foil.layer(1).layerelements.layerelement.present());
    EXPECT_EQ(foil.layer(2).layerelements.layerelement.extent(), 3);
    EXPECT_FALSE(foil.layer(2).layermolecules.layermolecule.present());
    // Efficiencies by mode.
    const auto& eff = spectrum(1).calibrations.detectorefficiencies.detectorefficiency;
    EXPECT_EQ(eff(1).efficiency.x.extent(), 4);
    EXPECT_EQ(eff(1).efficiency.yerror.extent(), 4);
    EXPECT_FALSE(eff(1).lineefficiency.line.present());
    EXPECT_EQ(eff(2).lineefficiency.line.extent(), 6);
    EXPECT_FALSE(eff(2).efficiency.x.present());
    // Data by mode.
    EXPECT_EQ(spectrum(1).data.linedata.line.extent(), 8);
    EXPECT_EQ(spectrum(1).data.linedata.count, 8);
    EXPECT_FALSE(spectrum(1).data.simpledata.x.present());
    EXPECT_FALSE(spectrum(2).data.simpledata.x.present());
    EXPECT_FALSE(spectrum(2).data.linedata.y.present());
    const qex_complexdata& cx = spectrum(3).data.complexdata;
    EXPECT_EQ(cx.xaxes.axis.extent(), 1);
    EXPECT_EQ(cx.yaxes.axis.extent(), 2);
    ASSERT_EQ(cx.dataentries.dataentry.extent(), 2);
    EXPECT_EQ(cx.dataentries.dataentry(2).dataitem.extent(), 3);
    EXPECT_EQ(spectrum(3).beam.beamchargestate.count, -1);
    EXPECT_FALSE(spectrum(3).beam.beamchargestate.x.present());
    // A simulation with two cross sections, the second with nine points, and simple data.
    const qex_simulation& sim = spectrum(2).process.simulations.simulation(1);
    EXPECT_EQ(sim.physics.crosssections.crosssection.extent(), 2);
    EXPECT_FALSE(sim.physics.crosssections.crosssection(1).crosssectiondata.x.present());
    EXPECT_EQ(sim.physics.crosssections.crosssection(2).crosssectiondata.y.extent(), 9);
    EXPECT_EQ(sim.simpledata.x.extent(), 5);
    EXPECT_FALSE(spectrum(1).process.simulations.simulation.present());

    // A second call with smaller counts leaves smaller, empty lists.
    q.SAMPLE.spectra.spectrum(1).data.linedata.y(3) = 7.5f;
    // Index 3 is the last one in the shorter list, so the zero found there shows that the list was
    // made anew and not cut down with its old 7.5.
    q.NDATAPOINTS_QEX(1) = 3;
    q.NLAYERS_QEX = 1;
    // The caller need not release the tree first: the call replaces the lists it finds.
    ALLOCATE_QEX_TAGS();
    ASSERT_TRUE(q.QEX_OK);
    EXPECT_EQ(spectrum(1).data.linedata.y.extent(), 3);
    EXPECT_EQ(spectrum(1).data.linedata.y(3), 0.0f);
    EXPECT_EQ(q.SAMPLE.structure.layeredstructure.layers.layer.extent(), 1);
}

TEST_F(QexTree, NoSpectraAndNoElements) {
    counts(0, 0, 0);
    ALLOCATE_QEX_TAGS();
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
    // A list for zero spectra is absent, whereas a count array for zero spectra is allocated with
    // extent 0.
    EXPECT_FALSE(QEXCOM.SAMPLE.spectra.spectrum.present());
    EXPECT_EQ(QEXCOM.SAMPLE.spectra.count, 0);
    EXPECT_FALSE(QEXCOM.SAMPLE.elementsandmolecules.elements.element.present());
}

TEST_F(QexTree, InjectedAllocationFailuresGiveTheirPaths) {
    // The path is both the allocation to fail and the complete error text expected; one of the
    // three has no "problem allocating" in front.
    struct Case {
        std::string path;
        int skip;
    };
    const std::vector<Case> cases = {
        {"problem allocating sample%spectra%spectrum(i)%data%complexdata%yaxes%axis", 2},
        {"sample%spectra%spectrum(i)%process%simulations%simulation(j)%physics%crosssections%crosssection%"
         "crosssectiondata%x",
         0},
        {"problem allocating sample%spectra%spectrum", 0},
    };
    // Each spectrum asks for its y axes once, so a skip of 2 passes spectra 1 and 2 and fails at
    // 3. The message holds a literal (i) and not the number, so it cannot tell which spectrum
    // failed.
    for (const Case& c : cases) {
        reset_qex_state();
        counts(3, 2, 2);
        for (long i = 1; i <= 3; ++i) {
            QEXCOM.datamode_qex(i) = "complex";
            QEXCOM.DATADIMENSIONY_QEX(i) = 1;
            QEXCOM.NSIMULATION_QEX(i) = 1;
            QEXCOM.NCROSSSECTION_QEX(i, 1) = 1;
            QEXCOM.NCROSSSECTIONPOINTS_QEX(i, 1, 1) = 4;
        }
        qex_injected_allocation_failure() = {c.path, c.skip};
        ALLOCATE_QEX_TAGS();
        EXPECT_FALSE(QEXCOM.QEX_OK) << c.path;
        EXPECT_EQ(error(), c.path);
    }
    // The third spectrum's y axes failed; the first two got theirs.
    reset_qex_state();
    counts(3, 2, 2);
    for (long i = 1; i <= 3; ++i) {
        QEXCOM.datamode_qex(i) = "complex";
        QEXCOM.DATADIMENSIONY_QEX(i) = 1;
    }
    qex_injected_allocation_failure() = {"problem allocating sample%spectra%spectrum(i)%data%complexdata%yaxes%axis", 2};
    ALLOCATE_QEX_TAGS();
    // Lists made before the failure stay in the tree, so a failed call leaves it partly built.
    EXPECT_TRUE(spectrum(2).data.complexdata.yaxes.axis.present());
    EXPECT_FALSE(spectrum(3).data.complexdata.yaxes.axis.present());
}

TEST_F(QexTree, CountsBeyondTheCountArraysAreRefused) {
    counts(1, 2, 2);
    // The array for foil elements has 20 columns, so layer 21 has no entry to read. The message
    // gives the missing index as spectrum 1, layer 21.
    QEXCOM.NBEAMFOILLAYERS_QEX(1) = 21;
    ALLOCATE_QEX_TAGS();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(),
              "count array NBEAMFOILELS_QEX has no entry (1,21) for "
              "sample%spectra%spectrum(i)%beam%beamfoil%foillayers%layer%layerelements%layerelement");
    // More spectra than the count arrays were made for.
    counts(1, 2, 2);
    // Raising the scalar alone leaves the arrays at one row. The scalar and the arrays must change
    // together, through counts().
    QEXCOM.QEXNSPECTRA = 2;
    ALLOCATE_QEX_TAGS();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "count array nbeamchargestate_qex has no entry (2) for sample%spectra%spectrum(i)%beam%beamchargestate");
    // No count arrays at all.
    DEALLOCATE_AUXILIARY_VARIABLES_QEX();
    // A missing array is reported in other words than a missing entry, so the two causes can be
    // told apart.
    ALLOCATE_QEX_TAGS();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "count array nbeamchargestate_qex is not allocated, needed for "
                       "sample%spectra%spectrum(i)%beam%beamchargestate");
}

// A tree of six spectra, one per data-mode case, built as a caller builds one.
class QexDerivedCounts : public QexTree {
protected:
    void SetUp() override {
        QexTree::SetUp();
        counts(6, 2, 3);
        // It has to stand between the two calls: counts() would zero it, and the allocation needs
        // it to create the simulation that is filled in below.
        QEXCOM.NSIMULATION_QEX(6) = 1;
        ALLOCATE_QEX_TAGS();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        // Here a count is set with no list behind it, and the derivation accepts it as the number
        // of points.
        spectrum(1).data.simpledata.count = 5;
        spectrum(2).data.simpledata.count = 2;
        // This spectrum has both simple and line counts. Simple comes first, so its points are 2
        // and not 3.
        spectrum(2).data.linedata.count = 3;
        spectrum(3).data.linedata.count = 4;
        qex_complexdata& cx = spectrum(4).data.complexdata;
        cx.dataentries.count = 3;
        cx.dataentries.dataentry.create(3, "");
        // The time stamp is on entry 2 and the line on entry 1, so that only the line is counted.
        cx.dataentries.dataentry(2).timestamp = "12:00";
        cx.dataentries.dataentry(1).line = "Ka";
        cx.xaxes.axis.create(2, "");
        // The two dimensions come by different routes: x is measured from its list of two axes, y
        // is taken from this stored number.
        cx.datadimensions.datadimensiony = 1;
        spectrum(5).data.datafile.filename = "spectrum.dat";
        // The file name wins over the list: the mode becomes "datafile", and the ten values are
        // neither counted nor stored as a count.
        spectrum(5).data.simpledata.x.create(10, "");
        // Only a list is given and its count is still 0, which makes the derivation measure it.
        spectrum(6).data.linedata.y.create(7, "");
        spectrum(6).process.simulations.simulation(1).linedata.y.create(4, "");
    }
};

TEST_F(QexDerivedCounts, DataModeOfEachCase) {
    GET_AUXILIARY_VARIABLES_QEX();
    QexCom& q = QEXCOM;
    ASSERT_TRUE(q.QEX_OK) << error();
    EXPECT_EQ(q.QEXNSPECTRA, 6);
    // The mode is kept in two places, the count array and the tree, and each is checked for
    // itself.
    struct Want {
        const char* mode;      // datamode_qex
        const char* in_tree;   // the data group's datamode
        int points;
    };
    // The last row has 7 points but a blank mode: on the first call the stored counts were still 0
    // when the mode was chosen.
    const Want want[] = {{"simple", "simple", 5}, {"simple", "simple", 2}, {"line", "line", 4},
                         {"complex", "complex", 3}, {"datafile", "datafile", 0}, {"", "", 7}};
    for (long i = 1; i <= 6; ++i) {
        EXPECT_EQ(q.datamode_qex(i).str(), want[i - 1].mode) << i;
        EXPECT_EQ(spectrum(i).data.datamode.str(), want[i - 1].in_tree) << i;
        EXPECT_EQ(q.NDATAPOINTS_QEX(i), want[i - 1].points) << i;
    }
    EXPECT_EQ(q.DATADIMENSIONX_QEX(4), 2);
    // The measured dimension is also written back into the tree, where it was not set before.
    EXPECT_EQ(spectrum(4).data.complexdata.datadimensions.datadimensionx, 2);
    EXPECT_EQ(q.DATADIMENSIONY_QEX(4), 1);
    EXPECT_EQ(q.NDATATIMESTAMP_QEX(4), 0);  // only the first entry counts
    EXPECT_EQ(q.NDATALINE_QEX(4), 1);
    EXPECT_EQ(spectrum(5).data.simpledata.count, 0);
    EXPECT_EQ(spectrum(6).data.linedata.count, 7);
    // Unlike its spectrum, the simulation gets its mode on the first call, though only in the
    // count array; its mode in the tree stays blank.
    EXPECT_EQ(q.simdatamode_qex(6, 1).str(), "line");
    EXPECT_EQ(q.NSIMPOINTS_QEX(6, 1), 4);
    EXPECT_TRUE(spectrum(6).process.simulations.simulation(1).datamode.blank());

    // The second call finds the sizes written back and gives the spectrum its mode too.
    GET_AUXILIARY_VARIABLES_QEX();
    ASSERT_TRUE(q.QEX_OK);
    EXPECT_EQ(q.datamode_qex(6).str(), "line");
    EXPECT_EQ(spectrum(6).data.datamode.str(), "line");
    EXPECT_EQ(q.NDATAPOINTS_QEX(6), 7);
    // The complex spectrum keeps its 3 points, so repeating the call does not disturb results
    // already derived.
    EXPECT_EQ(q.NDATAPOINTS_QEX(4), 3);
}

TEST_F(QexDerivedCounts, MeasuringRuleAndListCounts) {
    QexCom& q = QEXCOM;
    qex_spectrum& s = spectrum(1);
    s.reactions.reactionlist.reaction.create(5, "");
    // A stored count of 0 means not known, so the list is measured and 5 is written back.
    s.reactions.reactionlist.count = 0;
    s.beam.slitsbeforesample.slit.create(5, "");
    // A positive count is believed even if the list is longer, so 3 of the 5 slits count.
    s.beam.slitsbeforesample.count = 3;
    s.detection.slitsaftersample.slit.create(4, "");
    // A negative count is treated like 0 and replaced by the list's 4 entries.
    s.detection.slitsaftersample.count = -2;
    // The list has no entries but is present, which gives a dead layer count of 1 with 0 elements.
    // Spectrum 2 has no such list and gets 0.
    s.detection.detector.deadlayer.layerelements.layerelement.create(0, "", true);
    // The comma expression creates the list first and then binds the reference to its entry, which
    // does not exist before that.
    qex_detectorefficiency& e = (s.calibrations.detectorefficiencies.detectorefficiency.create(1, ""),
                                 s.calibrations.detectorefficiencies.detectorefficiency(1));
    e.efficiency.count = 6;
    // With both groups filled the energy one wins, so the entry count is 6 and not 2.
    e.lineefficiency.count = 2;
    s.beam.beamfoil.foillayers.layer.create(2, "");
    s.beam.beamfoil.foillayers.layer(2).layerelements.layerelement.create(3, "");
    // No elements give 0 + 1 = 1 simulation column, just enough for the one simulation of spectrum
    // 6.
    q.SAMPLE.elementsandmolecules.nelements = 0;  // one simulation column only
    GET_AUXILIARY_VARIABLES_QEX();
    ASSERT_TRUE(q.QEX_OK) << error();
    EXPECT_EQ(q.NREACTION_QEX(1), 5);
    EXPECT_EQ(s.reactions.reactionlist.count, 5);
    EXPECT_EQ(q.NSLITSBEFORESAMPLE_QEX(1), 3);
    EXPECT_EQ(q.NSLITSAFTERSAMPLE_QEX(1), 4);
    EXPECT_EQ(s.detection.slitsaftersample.count, 4);
    EXPECT_EQ(q.NDEADLAYER_QEX(1), 1);
    EXPECT_EQ(q.NDEADLAYERELS_QEX(1), 0);
    EXPECT_EQ(q.NDEADLAYER_QEX(2), 0);
    EXPECT_EQ(q.NDETECTOREFFICIENCY_QEX(1), 1);
    EXPECT_EQ(q.NDETECTOREFFICIENCYENTRIES_QEX(1, 1), 6);
    EXPECT_EQ(q.efficiencymode_qex(1, 1).str(), "energy");
    EXPECT_EQ(q.NBEAMFOILLAYERS_QEX(1), 2);
    EXPECT_EQ(q.NBEAMFOILELS_QEX(1, 2), 3);
    EXPECT_EQ(q.QEXNELEMENTS, 0);
    EXPECT_EQ(shape(q.NSIMPOINTS_QEX, 2), (std::vector<long>{6, 1}));
}

TEST_F(QexDerivedCounts, TreesBeyondTheLimitsAreRefused) {
    qex_layers& foil = spectrum(2).beam.beamfoil.foillayers;
    // Layer 21 is one more than the array for foil elements can hold, so the tree is refused, with
    // spectrum 2 and layer 21 in the message.
    foil.layer.create(21, "");
    GET_AUXILIARY_VARIABLES_QEX();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "count array NBEAMFOILELS_QEX has no entry (2,21) for "
                       "sample%spectra%spectrum(i)%beam%beamfoil%foillayers%layer(k)%layerelements%layerelement");
    foil.layer.create(2, "");
    // A positive count is trusted only as far as the list reaches: 3 against 2 entries is an error
    // and is not cut down to 2.
    foil.count = 3;
    GET_AUXILIARY_VARIABLES_QEX();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "stored count 3 of sample%spectra%spectrum(i)%beam%beamfoil%foillayers%layer is larger than "
                       "its list of 2 entries");
}

TEST_F(QexTree, TreeWithoutSpectra) {
    GET_AUXILIARY_VARIABLES_QEX();
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
    // The number is measured from the tree, so it becomes 0 and the arrays get no rows, not the
    // 1000 used for a count never set.
    EXPECT_EQ(QEXCOM.QEXNSPECTRA, 0);
    EXPECT_EQ(QEXCOM.NDATAPOINTS_QEX.extent(1), 0);
}

TEST_F(QexTree, ReleaseRoutines) {
    // Before anything was allocated, and twice in a row: harmless.
    for (int k = 0; k < 2; ++k) {
        // The planted texts tell the routines apart: releasing the tree or everything clears the
        // error text, releasing the count arrays leaves it.
        set_qex_error("x");
        DEALLOCATE_QEX_TAGS();
        EXPECT_TRUE(QEXCOM.QEX_OK);
        EXPECT_EQ(error(), "");
        set_qex_error("kept");
        DEALLOCATE_AUXILIARY_VARIABLES_QEX();
        EXPECT_TRUE(QEXCOM.QEX_OK);
        EXPECT_EQ(error(), "kept");
        DEALLOCATE_QEX_ALL();
        EXPECT_TRUE(QEXCOM.QEX_OK);
        EXPECT_EQ(error(), "");
    }
    // The tree's lists go; counts, texts and stored counts stay.
    QEXCOM.NLAYERS_QEX = 2;
    QEXCOM.nlayerspbpmax_qex = 4;
    QEXCOM.SAMPLE.usersnotes.notes.count = 1;
    counts(2, 1, 1);
    ALLOCATE_QEX_TAGS();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    QEXCOM.SAMPLE.description = "kept";
    DEALLOCATE_QEX_TAGS();
    EXPECT_FALSE(QEXCOM.SAMPLE.spectra.spectrum.present());
    EXPECT_FALSE(QEXCOM.SAMPLE.structure.layeredstructure.layers.layer.present());
    // These work lists lie outside SAMPLE but are gone after the same call.
    EXPECT_FALSE(QEXCOM.qex_pbp_work.x.present());
    EXPECT_EQ(QEXCOM.SAMPLE.spectra.count, 2);
    EXPECT_EQ(QEXCOM.SAMPLE.structure.layeredstructure.layers.count, 2);
    // The list of notes is an exception and outlives the release of the tree.
    EXPECT_TRUE(QEXCOM.SAMPLE.usersnotes.notes.note.present());
    EXPECT_EQ(QEXCOM.SAMPLE.description.str(), "kept");
    EXPECT_TRUE(QEXCOM.NDATAPOINTS_QEX.allocated());
    DEALLOCATE_AUXILIARY_VARIABLES_QEX();
    EXPECT_FALSE(QEXCOM.NDATAPOINTS_QEX.allocated());
    // Releasing the count arrays leaves the scalars, so the arrays can be made again with the same
    // shape.
    EXPECT_EQ(QEXCOM.QEXNSPECTRA, 2);
}

TEST_F(QexTree, AfterReleasingEverything) {
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    DEALLOCATE_QEX_ALL();
    // Releasing everything takes the tables too, so INITIALISE_QEX must run again before a file
    // can be validated.
    EXPECT_FALSE(QEXCOM.qex_tags_defined);
    EXPECT_FALSE(QEXCOM.qex_units_defined);
    ::testing::internal::CaptureStdout();
    VALIDATE_FILE_QEX(fixture("valid.xml"));
    // The validator stops before it prints anything. Reading the captured text also ends the
    // capture, which must happen before the next one starts, since googletest allows one at a
    // time.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error(), "routine define_tags_qex has not been successfully called beforehand");
    // The allocation and derivation routines need no tables.
    counts(1, 1, 1);
    ALLOCATE_QEX_TAGS();
    EXPECT_TRUE(QEXCOM.QEX_OK);
    GET_AUXILIARY_VARIABLES_QEX();
    EXPECT_TRUE(QEXCOM.QEX_OK);
    // The tables can be built again after a full release, and the same file then passes.
    INITIALISE_QEX();
    ::testing::internal::CaptureStdout();
    VALIDATE_FILE_QEX(fixture("valid.xml"));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
}

TEST_F(QexTree, PulseShapeHoldsItsLongestValue) {
    qex_amplifier a;
    a.pulseshape = "trapezoidal";
    EXPECT_EQ(a.pulseshape.str(), "trapezoidal");
    // The field holds 11 characters, the length of "trapezoidal"; the twelfth is cut off without
    // an error.
    a.pulseshape = "trapezoidalX";
    EXPECT_EQ(a.pulseshape.str(), "trapezoidal");
}

}  // namespace
}  // namespace vyk::testing
