// The library's stand-alone input: the keyword input file with its checks and derived values,
// the sample and filter definition files, and a whole stand-alone run (mode -10) from the
// file "dummy" of the working folder.
#include <gtest/gtest.h>

#include <cmath>

#include "pixe/lib/pixe_databases.hpp"
#include "pixe/lib/pixe_standalone.hpp"
#include "pixe_test_support.hpp"
#include "support/run_stop.hpp"
#include "support/scratch_folder.hpp"

namespace vyk::testing {
namespace {

using namespace vyk::tovax;

// ReadInput fills exp and names from a text that input() composes and read() writes to disk. Both
// records live through a whole test, so a later read() in the same test also shows that values of
// an earlier one do not linger: IONCHARGE goes from 2 back to 1.
class PixeStandAlone : public TovaxTest {
protected:
    // The tests write through dir but open the files by bare name, so this folder must be the
    // working folder while a test runs.
    ScratchFolder dir{true, "vyk_pixe_sa"};
    ExpParams exp;
    InputFileNames names;

    // An input file of the given commands after a complete set.
    std::string input(const std::string& extra, const std::string& before = "") {
        // Commands in extra come after the complete set, so a repeated one such as ION He replaces
        // the earlier ION H.
        return before + "BEGIN_INPUT\n# a comment\nION H\nKEV 2000\nINCANG 0\nEXITANG 45\nBEAMCOL 1\n"
                        "SOLIDANGLEMSR 10\nCHARGE 1\nLIVETIME 1\nEFFCALIBFILE eff.dat\nSAMPLEFILE s.dat\n"
                        "FILTERFILE f.dat\nCFLAGSFILE c.dat\nABSCOEFFILE " + tarsel("xabsdb.abs") +
               "\nFCKCOEFFILE " + tarsel("FCKCoefDB.fck") + "\nXRAYENERFILE " + tarsel("xenerdb.dat") +
               "\nDBPATH " + tarsel("") + "\n" + extra + "END_INPUT\nKEV 5\n";
    }
    // Returns the stop message, or "(no stop)" when ReadInput comes back normally.
    std::string read(const std::string& text) {
        dir.write("in.txt", text);
        return run_stop_of([&] { ReadInput("in.txt", exp, names); }).first;
    }
};

TEST_F(PixeStandAlone, CommandsAndDerivedValues) {
    EXPECT_EQ(read(input("IONCHARGE -2.7\n", "KEV 1\n")), "(no stop)");
    EXPECT_EQ(exp.KEV, 2000.0);  // neither the line before BEGIN_INPUT nor the one after END_INPUT
    // The sign is dropped and the fraction cut off: -2.7 gives 2, where rounding would give 3.
    EXPECT_EQ(exp.IONCHARGE, 2.0);
    EXPECT_EQ(exp.ion_z, 1);
    EXPECT_DOUBLE_EQ(exp.cos_exit, std::cos(45 * 0.017453292519943295));
    EXPECT_DOUBLE_EQ(exp.path_ratio, 1.0 / exp.cos_exit);
    EXPECT_DOUBLE_EQ(exp.final_energy, 100.0);
    // One millisteradian is 0.001/(4 pi) = 7.96e-5 of the full sphere, so 10 msr give 7.96e-4.
    EXPECT_DOUBLE_EQ(exp.solid_angle_fraction, 10 * 7.957747154594768e-5);
    // The constant is the elementary charge in microcoulombs: 1 uC of ions of charge 2 is about
    // 3.12e12 ions.
    EXPECT_DOUBLE_EQ(exp.ion_count, 1.0 / (2.0 * 1.60217646e-13));
    EXPECT_EQ(names.calibration_mode, 1);
    EXPECT_EQ(exp.ALLOWSXFCORR, 0);
    // IONMASS before ION is overwritten by the natural weight; after it, it stays.
    read(input("IONMASS 4.0026\nION He\n"));
    EXPECT_DOUBLE_EQ(exp.IONMASS, 4.003);
    EXPECT_EQ(exp.IONCHARGE, 1.0);  // not given: 1
    read(input("ION He\nIONMASS 4.0026\n"));
    EXPECT_DOUBLE_EQ(exp.IONMASS, 4.0026);
    // A given IONMASS changes the ion's mass only; the stopping mass keeps the natural weight.
    EXPECT_DOUBLE_EQ(exp.ion_stopping_mass, 4.003);
}

TEST_F(PixeStandAlone, Refusals) {
    // The number after # tells which check failed, not how many commands are missing: the empty
    // file lacks them all and still gives 1.
    const std::string missing = "\n ERROR:ReadInput: Missing command in inputfile (#";
    EXPECT_EQ(read(""), missing + "1)\n");
    EXPECT_EQ(read("BEGIN_INPUT\nKEV 1\n"), missing + "1)\n");
    EXPECT_EQ(read("BEGIN_INPUT\nION H\nKEV 1\nEND_INPUT\n"), missing + "4)\n");
    std::string no_sample = input("");
    no_sample.replace(no_sample.find("SAMPLEFILE s.dat\n"), 17, "");
    no_sample.replace(no_sample.find("CFLAGSFILE c.dat\n"), 17, "");
    EXPECT_EQ(read(no_sample), missing + "13)\n");
    // The case of a symbol counts, so HE is unknown and is reported as 100. Np is a known symbol,
    // but its Z of 93 is beyond the data.
    EXPECT_EQ(read(input("ION HE\n")), "\nERROR: Data for Atomic number '100' not available.\n");
    EXPECT_EQ(read(input("ION Np\n")), "\nERROR: Data for Atomic number '93' not available.\n");
    std::string detcol = input("");
    detcol.replace(detcol.find("SOLIDANGLEMSR 10"), 16, "SOLIDANGLEFRAC 1");
    EXPECT_EQ(read(detcol), "(no stop)");
    // The argument must stand on the command's own line; END_INPUT on the next one is not taken
    // for it.
    EXPECT_EQ(read(input("KEV\n")), "\n ERROR:ReadInput: command 'KEV' needs an argument\n");
}

TEST_F(PixeStandAlone, SampleAndFilterFiles) {
    // Words before NUMBER_OF_FOILS are skipped. A two-letter symbol may be joined to its amount,
    // as in Si1, but O2 further down is taken as a symbol and refused.
    dir.write("s.dat", "comment NUMBER_OF_FOILS 2\nFOIL 100 mg 1 Si 1\nFOIL 50 cm2 2 Si1 O 2\n");
    std::int32_t max_z = 0;
    int n = 0;
    std::vector<Foil> sample;
    readSampleFile("s.dat", max_z, n, sample);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(max_z, 14);
    // Thickness is kept in 1e15 atoms/cm2: 100 mg/cm2 of Si become about 2.144e6, while a value
    // given with cm2 is stored unchanged.
    EXPECT_NEAR(sample[0].thickness, 100 * 602214.1 / 28.086, 1e-6);
    EXPECT_EQ(sample[1].thickness, 50.0);
    EXPECT_EQ(sample[1].elements[1].Z, 8);
    // Amounts are normalised: Si 1 and O 2 give 1/3 by atoms, and by mass 28.086 / (28.086 + 2 x
    // 15.999) = 0.467.
    EXPECT_DOUBLE_EQ(sample[1].atomic_fractions[0], 1.0 / 3.0);
    EXPECT_NEAR(sample[1].mass_fractions[0], 28.086 / 60.084, 1e-12);
    dir.write("bad.dat", "NUMBER_OF_FOILS 1 FOIL 1 um 1 Si 1");
    EXPECT_EQ(run_stop_of([&] { readSampleFile("bad.dat", max_z, n, sample); }).first,
              "\n Error: Bad syntax in sample definition file: 'um' is not a known thickness unit\n");
    Filter filter;
    EXPECT_EQ(run_stop_of([&] { readFilterFile("bad.dat", filter); }).first,
              "\n Error: Bad syntax in filter definition file: 'um' is not a known thickness unit\n");
    dir.write("o2.dat", "NUMBER_OF_FOILS 1 FOIL 1 cm2 1 O2 1");
    EXPECT_EQ(run_stop_of([&] { readSampleFile("o2.dat", max_z, n, sample); }).first,
              "\nERROR: Data for Atomic number '100' not available.\n");
    dir.write("none.dat", "NUMBER_OF_FOILS 1 FOIL 1 cm2 0");
    EXPECT_EQ(run_stop_of([&] { readSampleFile("none.dat", max_z, n, sample); }).first,
              "\n ERROR: readCOMPOUND must read at least 1 element\n");
    // Unlike a sample foil without elements, a filter without foils is accepted.
    dir.write("empty_filter.dat", "NUMBER_OF_FOILS 0");
    readFilterFile("empty_filter.dat", filter);
    EXPECT_EQ(filter.foil_count, 0);
    EXPECT_EQ(filter.present.size(), 1u);
}

// The input also names c.dat, which is not written here; the run must finish without it.
TEST_F(PixeStandAlone, WholeRunFromDummy) {
    dir.write("dummy", input(""));
    dir.write("s.dat", "NUMBER_OF_FOILS 1\nFOIL 10 cm2 1 Cu 1\n");
    dir.write("f.dat", "NUMBER_OF_FOILS 0\n");
    flat_efficiency(dir.file("eff.dat"), 1.0);
    TOVAXMAIN(-10);
    // The yields are read after the run has released its data, so standalone_yields must outlive
    // that release.
    const LineSet& cu = tovax_state().standalone_yields[29];
    // The thin-film yield of 10e15 Cu atoms/cm2 at 2 MeV (sigma_K 93.94 b), 1 uC, 10 msr.
    GeneratedDatabases db({29});
    // In numbers: 9.39e-7 ionisations per ion times 6.24e12 ions times 7.96e-4 of the sphere is
    // about 4670, and the fluorescence yield and line fraction bring it to about 1870 counts. The
    // formula leaves out energy loss and absorption in the film, which must stay within the 0.5 %
    // allowed.
    const double expected = 10e15 * 93.94e-24 * db.fck[29].wK * db.fck[29].R[1] * (0.010 / (4 * M_PI)) *
                            (1e-6 / 1.602176634e-19);
    EXPECT_NEAR(cu[1], expected, expected * 0.005);
    EXPECT_FALSE(tovax_state().loaded);  // everything released after the run
}

}  // namespace
}  // namespace vyk::testing
