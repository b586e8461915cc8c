// The program's side of the PIXE set-up on a small sample model: the choice of the geometry
// that sets the library up, the comparison of the efficiency-file names, the database paths,
// and the text conversion of the input block.
#include <gtest/gtest.h>

#include <cstring>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "pixe/pixe_interface.hpp"
#include "stopping/data_paths.hpp"
#include "support/run_state_reset.hpp"
#include "support/run_stop.hpp"

namespace vyk::testing {
namespace {

using tovax::tovax_block;

// The tests work on run-wide globals, so SetUp rebuilds them for one sample with three geometries
// and TearDown frees them again, and no test sees another's values. A test describes its
// geometries with geometry(), calls setup_pixe() and reads the outcome back from run_state,
// pixe_setup and tovax_block.
class PixeInterface : public ::testing::Test {
protected:
    static constexpr int G = 3;
    void SetUp() override {
        reset_run_wide_state();
        dimension_counts.ngeom.allocate("ngeom", 1);
        dimension_counts.ngeom(1) = G;
        run_state.current_sample = 1;
        dimension_counts.nels = 2;
        dimension_counts.nmols = 2;
        dimension_counts.nelstot_final = 2;
        // It takes no arguments, so the geometry, element and molecule counts have to be set above
        // first.
        allocate_sample_model();
        batch_tables.geo_files.allocate("geo_files", 1, G);
        for (int g = 1; g <= G; ++g) batch_tables.geo_files(1, g) = "g" + std::to_string(g) + ".geo";
        data_paths.data_path = "/F";
    }
    // This also runs after tests in which setup_pixe() allocated nothing or stopped, so the
    // releases must accept arrays that were never made.
    void TearDown() override {
        release_pixe_arrays();
        release_sample_model();
        reset_run_wide_state();
    }
    // Geometry g: PIXE or not, beam energy, efficiency file.
    void geometry(int g, bool pixe, float kev, const std::string& eff = "a.eff") {
        model.kind.flag_pixe(g) = pixe;
        model.geo.exp_par(ExpPar::beam_energy, g) = kev;
        model.text.effcalib_file(g) = eff;
    }
};

// In the first case geometry 3 has the highest energy, 5000 keV, but is not PIXE, so geometry 2
// with 3000 keV must win. The cases follow each other without a release, so each set-up must
// replace the one before.
TEST_F(PixeInterface, TheHighestEnergyFirstGeometrySetsUp) {
    struct Case {
        const char* what;
        float e1, e2, e3;
        bool p1, p2, p3;
        int chosen;
        bool multi;
    };
    const Case cases[] = {
        {"3000 keV over 2000 keV", 2000, 3000, 5000, true, true, false, 2, true},
        {"equal energies: the first", 2000, 2000, 0, true, true, false, 1, true},
        {"a single PIXE geometry", 0, 0, 1500, false, false, true, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        geometry(1, c.p1, c.e1);
        geometry(2, c.p2, c.e2);
        geometry(3, c.p3, c.e3);
        // 0 is no geometry number, so a choice left over from the previous case cannot pass for a
        // new one.
        run_state.iong = 0;
        setup_pixe();
        EXPECT_EQ(run_state.iong, c.chosen);
        EXPECT_EQ(pixe_setup.flag_pixe_multi, c.multi);
        EXPECT_TRUE(pixe_setup.flag_pixe_any);
        EXPECT_EQ(pixe_setup.e0_pixe, model.geo.exp_par(ExpPar::beam_energy, c.chosen));
        EXPECT_EQ(tovax_block.result_count, 2);
        EXPECT_EQ(pixe_setup.PIXERESULTS.extent(1), 2);
        EXPECT_EQ(model.pixe.b_ijk_PIXElay.extent(3), limits.max_layers);
    }
    // The data path "/F" has no closing slash: the set-up must add it, both before the file names
    // and at the end of DBPATH.
    EXPECT_STREQ(tovax_block.FCKCOEFFILE, "/F/FCKCoefDB.fck");
    EXPECT_STREQ(tovax_block.ABSCOEFFILE, "/F/xabsdb.abs");
    EXPECT_STREQ(tovax_block.XRAYENERFILE, "/F/xenerdb.dat");
    EXPECT_STREQ(tovax_block.DBPATH, "/F/");
    EXPECT_STREQ(tovax_block.EFFCALIBFILE, "a.eff");
}

// Equal energies leave only the names to differ, and geometry 3 is not PIXE.
TEST_F(PixeInterface, EfficiencyFileNamesCompareWithoutBlanksAndWithCase) {
    const std::pair<std::string, bool> cases[] = {{"  a.eff  ", false}, {"A.eff", true}, {"b.eff", true}};
    for (const auto& [second, differ] : cases) {
        SCOPED_TRACE(second);
        geometry(1, true, 2000, "a.eff");
        geometry(2, true, 2000, second);
        geometry(3, false, 0);
        setup_pixe();
        EXPECT_EQ(pixe_setup.flag_pixe_effi_differ, differ);
    }
}

TEST_F(PixeInterface, SampleWithoutPixeIsLeftAlone) {
    for (int g = 1; g <= G; ++g) geometry(g, false, 2000);
    // Both values are markers: the charge state must fall from 3 to 1, while iong must stay at 4,
    // which is no geometry of this sample.
    model.kin.charge_state(2) = 3.0f;
    run_state.iong = G + 1;
    setup_pixe();
    EXPECT_FALSE(pixe_setup.flag_pixe_any);
    EXPECT_EQ(pixe_setup.e0_pixe, 0.0f);
    EXPECT_EQ(run_state.iong, G + 1);
    EXPECT_FALSE(pixe_setup.PIXERESULTS.allocated());
    EXPECT_EQ(model.kin.charge_state(2), 1.0f);
    EXPECT_NO_THROW(init_pixe_library());
    EXPECT_NO_THROW(release_tovax());
    // PIXE geometries that all lack a beam energy are refused.
    geometry(2, true, 0);
    EXPECT_EQ(run_stop_of([] { setup_pixe(); }).first,
              " Geometry g2.geo: the beam energy of a PIXE geometry must be above 0 keV");
}

// The text loses its trailing blanks, gets a null and is filled up with blanks. A text that fills
// all six bytes gets no null, so the checks compare bytes, not C strings.
TEST(PixeTexts, ToCString) {
    char out[6];
    to_c_string("abc   ", out, sizeof out);
    EXPECT_EQ(std::memcmp(out, "abc\0  ", 6), 0);
    to_c_string("abcdefgh", out, sizeof out);
    EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);  // cut at the destination's length
    to_c_string("", out, sizeof out);
    EXPECT_EQ(std::memcmp(out, "\0     ", 6), 0);
}

}  // namespace
}  // namespace vyk::testing
