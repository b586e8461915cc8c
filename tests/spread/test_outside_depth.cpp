// The exchange with the outside depth-resolution programs on a small sample built by hand:
// three layers of 28Si, natural Si and a mixture of both, behind an absorber foil of si, 2 MeV
// 4He. The files written for the programs against hand-written copies, the reading of their
// result files (one table of cases), and the stand-in wdepth.exe against closed forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/closed_form.hpp"
#include "input/mdepth_input.hpp"
#include "input/prescan_structure.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "spread/outside_depth.hpp"
#include "support/one_sample_batch.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

class OutsideDepthTest : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_depthprog"};
    std::ostringstream screen_text, log_text;

    void SetUp() override {
        reset_run_wide_state();
        set_screen_stream(&screen_text);
        set_log_stream(&log_text);
        make_sample();
        fs::create_directories(dir.path() / "wdepth");
        for (const char* f : {"par", "lev", "spe", "res"}) fs::create_directories(dir.path() / "mdepth" / f);
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        reset_run_wide_state();
    }

    std::string base() const { return dir.path().string(); }

    // Elements 1 = 28Si (an isotope) and 2 = Si; molecules of the same; layers 1000e15 of 28Si
    // (5e22 at/cm³), 2000e15 of Si (4e22), 500e15 of both halves (4.5e22); a 6 µm foil of si.
    void make_sample() {
        DimensionCounts& dc = dimension_counts;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = 1;
        run_state.current_sample = 1;
        run_state.iong = 1;
        dc.nels = 2;
        dc.nmols = 2;
        dc.nelstot_final = 3;
        dc.nmols_stop_count = 1;
        dc.inlays = 620;
        dc.icross = 100;
        dc.innstop = 100;
        dc.nchcompr_max = 256;
        dc.nchdata_max = 256;
        allocate_sample_model();
        allocate_sample_spectra();
        batch_tables.geo_files.allocate("geo_files", 1, 1);
        batch_tables.geo_files(1, 1) = fixed("si3.geo", 132);

        SampleModel& sm = model;
        sm.kind.flag_rbs(1) = true;
        sm.kind.nchannels(1) = 256;
        element_list.element_names[1] = fixed("28Si", 5);
        element_list.element_names[2] = fixed("Si", 5);
        sm.geo.flag_single_isotope(1) = true;
        const float mass[] = {27.9769265f, 28.0855f};
        for (int e = 1; e <= 2; ++e) {
            sm.text.el_symbol(e) = "Si";
            sm.elem.m(e) = mass[e - 1];
            sm.elem.z2(e) = 14;
            sm.kin.flag_calc_el(e, 1) = true;
            sm.strag.convolution_mode_el(1, e) = ElementConvolution::outside_program;
            sm.mol.ngroups(e) = 1;
            sm.mol.molsubcomp(e, 1) = 1.0f;
        }
        sm.mol.moldens(1, 1) = 5.0f;
        sm.mol.moldens(2, 1) = 4.0f;
        LayerArrays& lay = sm.lay;
        lay.nlayers(1) = 3;
        const float thick[] = {1000.0f, 2000.0f, 500.0f};
        const float share[3][2] = {{1, 0}, {0, 1}, {0.5f, 0.5f}};
        for (int l = 1; l <= 3; ++l) {
            lay.thick(l, 1) = thick[l - 1];
            for (int e = 1; e <= 2; ++e) {
                lay.amnt(e, l, 1) = share[l - 1][e - 1];
                lay.layer_comp(e, l, 1) = share[l - 1][e - 1];
            }
        }
        sm.kind.flag_foil(1) = true;
        sm.geo.nelsfoil(1, 1) = 1;
        sm.text.foil_symbol(1, 1) = "si";
        sm.geo.cpfoil(1, 1, 1) = 1.0f;
        sm.geo.exp_par(ExpPar::calib_gain, 1) = 2.0f;
        sm.geo.exp_par(ExpPar::calib_offset, 1) = 50.0f;
        sm.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;
        sm.xs.factor_s_as(1) = 1.0f;
        sm.xs.factor_x_as(1) = 1.0f;

        DepthProgramParams& md = sm.mdp;
        md.md_z1(1) = 2;
        md.md_m1(1) = 4;
        md.md_z2(1) = 2;
        md.md_m2(1) = 4;
        md.md_e0(1) = 2000.0f;
        md.md_alpha(1) = 80.0f;
        md.md_theta(1) = 190.0f;
        md.md_f0(1) = 6.0f;
        md.md_raa(1) = 4.99f;
        md.md_rag(1) = 2.33f;
        md.md_d_s(1) = 150.0f;
        md.md_bwidth(1) = md.md_blen(1) = 2.5f;
        md.md_slwidth(1) = md.md_sllen(1) = 3.0f;
        md.md_bes(1) = 12.0f;
        md.md_as(1) = 0.3f;
        md.md_t(1) = 300.0f;
        md.md_inh(1) = 0.2f;
        md.md_abundance(1) = 1.0f;
        md.md_depthmax(1) = 10000.0f;
        md.md_thr(1) = 20.0f;
        md.dperror(1) = 3.0f;
        sm.text.md_bshape(1) = "C";
        sm.text.md_slshape(1) = "C";
        sm.text.md_pos(1) = "I";
        sm.text.md_strag(1) = "C";
        sm.text.depth_input_file(1) = fixed("depth.inp", 132);
        depth_program_input.md_nlayers = 50;
        depth_program_input.depth_prog_dir = "  " + base() + "  ";
    }

    // A hand-written fixture with the folder of this test in place of @DIR@.
    std::string fixture(const std::string& name) const {
        return replace_all(file_text(std::string(VYK_FIXTURES) + "/depthprog/" + name), "@DIR@", base());
    }
    std::string written(const std::string& name) const { return file_text((dir.path() / name).string()); }

    // Runs f; the stop message ("" when it did not stop).
    static std::string stop_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const RunStop& s) {
            return std::string("STOP:") + s.what();
        }
        return "";
    }
};

TEST_F(OutsideDepthTest, InputFilesAsTheProgramsRead) {
    dir.write("wdepth/old.lay", "stale\n");
    dir.write("wdepth/keep.dat", "kept\n");
    fs::create_directories(dir.path() / "wdepth" / "folder.lay");
    write_wdepth_files(1, 0.05f);
    // Only the layer files this run made go: one of another run or of the user stays.
    EXPECT_EQ(dir.read("wdepth/old.lay"), "stale\n");
    EXPECT_TRUE(fs::exists(dir.path() / "wdepth" / "keep.dat"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "wdepth" / "folder.lay"));  // only files go
    for (const auto& [file, copy] : {std::pair{"wdepth/vyk_layer.lay", "wdepth_layer.lay"},
                                     {"wdepth/vyk_foil.lay", "wdepth_foil.lay"},
                                     {"wdepth/vyk.par", "wdepth_vyk.par"}})
        EXPECT_EQ(written(file), fixture(copy)) << file;
    // The input file's paths fill fields of 93, 99, 98 and 93 characters (padded with blanks,
    // which depend on this test's folder; the copy holds the lines without them).
    std::istringstream inp(written("wdepth/vyk.inp")), want(fixture("wdepth_vyk.inp"));
    const std::size_t widths[] = {93, 99, 98, 0, 93};
    for (std::size_t width : widths) {
        std::string got, line;
        std::getline(inp, got);
        std::getline(want, line);
        if (width) {
            EXPECT_EQ(got.size(), width) << got;
        }
        EXPECT_EQ(std::string(trim_right(got)), line);
    }

    write_mdepth_files(1, 0.05f);
    for (const auto& [file, copy] :
         {std::pair{"mdepth/par/vyk.par", "mdepth_vyk.par"}, {"mdepth/vyk.inp", "mdepth_vyk.inp"}})
        EXPECT_EQ(written(file), fixture(copy)) << file;
    // Every comment line of the MDEPTH parameters is 107 characters; 50 layer blocks of 31.
    std::istringstream par(written("mdepth/par/vyk.par"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(par, l);) lines.push_back(l);
    ASSERT_GT(lines.size(), 40u);
    EXPECT_EQ(lines[0].size(), 107u);
    EXPECT_EQ(lines[31], "50");
    EXPECT_EQ(lines[32 + 50 * 31].size(), 107u);  // comment 8 right after the blocks

    // Without a foil the foil file holds one blank line.
    model.kind.flag_foil(1) = false;
    write_wdepth_files(1, 0.05f);
    EXPECT_EQ(written("wdepth/vyk_foil.lay"), " \n");
}

TEST_F(OutsideDepthTest, PathsLongerThanTheirFieldsEndTheRun) {
    // The WDEPTH parameter path is written into 93 characters: a folder that makes it longer
    // ends the run naming the depth-program input file, before anything is written.
    std::string deep = base() + "/" + std::string(93, 'x');
    fs::create_directories(fs::path(deep) / "wdepth");
    depth_program_input.depth_prog_dir = deep;
    EXPECT_EQ(stop_of([] { write_wdepth_files(1, 0.05f); }), "STOP:Please correct this");
    EXPECT_NE(screen_text.str().find("depth-program input file depth.inp"), std::string::npos)
        << screen_text.str();
    EXPECT_FALSE(fs::exists(fs::path(deep) / "wdepth" / "vyk.inp"));
}

// One result file of the program and what the table holds after it is read and repaired.
struct ReadCase {
    const char* what;
    bool wdepth;
    std::function<std::string()> table;   // the first result file
    int rows;                             // rows kept
    std::vector<float> energies;          // depth(1, r) for r = 1.. (when given)
    std::function<void()> prepare = [] {};
    std::function<void()> check = [] {};
};

std::string header(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "header line " + std::to_string(i + 1) + "\n";
    return s;
}

// Row of 14 values: depth nm, 0, FWHM, energy, beam FWHM, eight zeros and the error.
std::string row(double depth, double fwhm, double energy, double beam, double error = 0.0,
                const char* sep = " ") {
    std::ostringstream s;
    s << depth << sep << 0 << sep << fwhm << sep << energy << sep << beam;
    for (int i = 0; i < 8; ++i) s << sep << 0;
    s << sep << error;
    return s.str();
}

std::string rows(int n, double e0 = 2000.0, int bad_at = 0) {
    std::string s;
    for (int r = 1; r <= n; ++r)
        s += row(10.0 * r, 15.0 + 0.01 * r, e0 - r, 5.0 + 0.01 * r, r == bad_at ? 3.5 : 0.0) + "\n";
    return s;
}

TEST_F(OutsideDepthTest, ResultFilesRead) {
    SecondaryArrays& sa = secondary_arrays;
    const std::vector<ReadCase> cases = {
        {"600 rows", true, [] { return header(7) + rows(600); }, 500, {}},
        {"dperror reached at row 12", true, [] { return header(7) + rows(20, 2000.0, 12); }, 11, {}},
        {"decimal commas", true,
         [] { return header(7) + "10 0 1,5 2000 2,5 0 0 0 0 0 0 0 0 0\n" + rows(3, 1990.0); }, 4,
         {2000.0f, 1989.0f, 1988.0f, 1987.0f},
         [] {},
         [&sa] {
             EXPECT_FLOAT_EQ(sa.depth(1, 1, 3, 1), 1.5f);
             EXPECT_FLOAT_EQ(sa.de_depth(1, 1, 2, 1), std::pow(2.5f / 2.35482f, 2.0f));
         }},
        {"MDEPTH rows over two lines", false,
         [] {
             std::string s = header(6);
             for (int r = 1; r <= 5; ++r) {
                 std::string t = row(10.0 * r, 15.0, 2000.0 - 10 * r, 5.0);
                 const auto cut = t.find(' ', t.find(' ', t.find(' ') + 1) + 1);
                 s += t.substr(0, cut) + "\n" + t.substr(cut + 1) + "\n";
             }
             return s;
         },
         5, {1990.0f, 1980.0f, 1970.0f, 1960.0f, 1950.0f}},
        {"equal and rising energies (WDEPTH)", true,
         [] { return header(7) + row(1, 15, 800, 5) + "\n" + row(2, 16, 800, 5) + "\n" + row(3, 17, 790, 5) + "\n"; },
         3, {800.0f, 799.95f, 790.0f}},
        {"a rising energy (WDEPTH)", true,
         [] { return header(7) + row(1, 15, 800, 5) + "\n" + row(2, 16, 805, 5) + "\n"; }, 2, {800.0f, 799.98f}},
        {"equal energies (MDEPTH)", false,
         [] { return header(6) + row(1, 15, 800, 5) + "\n" + row(2, 16, 800, 5) + "\n" + row(3, 17, 790, 5) + "\n"; },
         3, {800.0f, 799.9f, 790.0f}},
        {"spreads scaled away from the surface value", true,
         [] { return header(7) + row(1, 10, 800, 2) + "\n" + row(2, 11, 790, 3) + "\n" + row(3, 13, 780, 4) + "\n"; },
         3, {800.0f, 790.0f, 780.0f}, [] { model.strag.f_depth(1, 1) = 2.0f; },
         [&sa] {
             EXPECT_FLOAT_EQ(sa.depth(1, 1, 3, 1), 10.0f);
             EXPECT_FLOAT_EQ(sa.depth(1, 1, 3, 2), 12.0f);
             EXPECT_FLOAT_EQ(sa.depth(1, 1, 3, 3), 16.0f);
             const float v1 = std::pow(2.0f / 2.35482f, 2.0f), v3 = std::pow(4.0f / 2.35482f, 2.0f);
             EXPECT_NEAR(sa.de_depth(1, 1, 2, 1), v1, 1e-6f);
             EXPECT_NEAR(sa.de_depth(1, 1, 2, 3), 2.0f * v3 - v1, 1e-5f);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        model.strag.f_depth(1, 1) = 0.0f;
        c.prepare();
        const char* folder = c.wdepth ? "wdepth/" : "mdepth/res/";
        dir.write(std::string(folder) + (c.wdepth ? "vyk_1.dat" : "vyk1.dat"), c.table());
        std::string angles = header(7);
        for (int r = 1; r <= 600; ++r) angles += "0 0 0 0 0.4 0 0 0 0.2\n";
        dir.write(std::string(folder) + (c.wdepth ? "vyk_2.dat" : "vyk2.dat"), angles);
        ASSERT_EQ(stop_of([&] { EXPECT_EQ(read_depth_program_results(1, c.wdepth), c.rows); }), "");
        EXPECT_EQ(model.strag.depthres_nrows(1, 1), c.rows);
        for (std::size_t r = 0; r < c.energies.size(); ++r)
            EXPECT_FLOAT_EQ(sa.depth(1, 1, 1, int(r) + 1), c.energies[r]) << "row " << r + 1;
        c.check();
    }
    // The angular spreads of the last case: the beam's FWHM of 0.4 degrees with the beam's
    // 0.3; the detected particle's 0.2 with the diaphragm's half-aperture atan(1.5 / 150).
    const double a = std::atan(1.5 / 150.0) * 180.0 / closed_form::pi;
    EXPECT_NEAR(sa.fi1(1, 1), std::sqrt(0.16 + 0.09) / 2.35482, 1e-6);
    EXPECT_NEAR(sa.fi2(1, 1), std::sqrt(0.04 + a * a) / 2.35482, 1e-6);
    EXPECT_NEAR(sa.d_ascatt(1, 1, 1), std::sqrt(0.16 + a * a + 0.04 + 0.09) / 2.35482, 1e-6);
}

// A damaged row of a result file ends the run naming the file, the line and the word; text
// after the last row ends the table.
TEST_F(OutsideDepthTest, DamagedResultRowsEndTheRun) {
    struct Case {
        const char* what;
        bool wdepth;
        std::string rows;  // after the header
        int line;          // the line named (0: the table is read, 3 rows)
        const char* word;
    };
    const std::string r1 = row(10, 15, 2000, 5) + "\n", r2 = row(20, 16, 1990, 5) + "\n",
                      r3 = row(30, 17, 1980, 5) + "\n";
    const Case cases[] = {
        {"a trailer after the last row (WDEPTH)", true, r1 + r2 + r3 + "end of table\n", 0, ""},
        {"a trailer after the last row (MDEPTH)", false, r1 + r2 + r3 + "end of table\n", 0, ""},
        {"a digit turned into a letter (WDEPTH)", true, r1 + "20 0 16 199O 5 0 0 0 0 0 0 0 0 0\n" + r3, 9, "199O"},
        {"a digit turned into a letter (MDEPTH)", false, r1 + "20 0 16 199O 5 0 0 0 0 0 0 0 0 0\n" + r3, 8, "199O"},
        {"two lines joined (WDEPTH)", true, r1 + row(20, 16, 1990, 5) + " " + r3, 9, "30"},
        {"a line split (WDEPTH)", true, r1 + "20 0 16 1990 5 0 0\n0 0 0 0 0 0 0\n" + r3, 9, "7 numbers"},
        {"a word inserted (WDEPTH)", true, r1 + "20 0 16 keV 1990 5 0 0 0 0 0 0 0 0 0\n" + r3, 9, "keV"},
        {"a word inserted (MDEPTH)", false, r1 + "20 0 16 keV 1990 5 0 0 0 0 0 0 0 0 0\n" + r3, 8, "keV"},
        {"a text line between rows (WDEPTH)", true, r1 + "end\n" + r2 + r3, 9, "end"},
        {"a text line between rows (MDEPTH)", false, r1 + "end\n" + r2 + r3, 8, "end"},
        {"a width of nan (WDEPTH)", true, r1 + "20 0 16 1990 nan 0 0 0 0 0 0 0 0 0\n" + r3, 9, "nan"},
        {"a negative beam width (WDEPTH)", true, r1 + "20 0 16 1990 -5 0 0 0 0 0 0 0 0 0\n" + r3, 9, "-5"},
        {"a negative beam width (MDEPTH)", false, r1 + "20 0 16 1990 -5 0 0 0 0 0 0 0 0 0\n" + r3, 8, "-5"},
    };
    std::string angles = header(7);
    for (int r = 1; r <= 5; ++r) angles += "0 0 0 0 0.4 0 0 0 0.2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.strag.f_depth(1, 1) = 0.0f;
        const std::string folder = c.wdepth ? "wdepth/" : "mdepth/res/";
        const std::string name = folder + (c.wdepth ? "vyk_1.dat" : "vyk1.dat");
        dir.write(name, header(c.wdepth ? 7 : 6) + c.rows);
        dir.write(folder + (c.wdepth ? "vyk_2.dat" : "vyk2.dat"), angles);
        int n = 0;
        const std::string stop = stop_of([&] { n = read_depth_program_results(1, c.wdepth); });
        if (c.line == 0) {
            EXPECT_EQ(stop, "");
            EXPECT_EQ(n, 3);
            continue;
        }
        const std::string place = (dir.path() / name).string() + ", line " + std::to_string(c.line) + " (";
        EXPECT_NE(stop.find(place), std::string::npos) << stop;
        EXPECT_NE(stop.find(c.word), std::string::npos) << stop;
    }
}

TEST_F(OutsideDepthTest, MissingResultFilesAreTheProgramsProblem) {
    const std::string line = " Problem with WDEPTH option given in input file " + fixed("si3.geo", 40);
    dir.write("wdepth/vyk_1.dat", "only\ntwo lines\n");
    EXPECT_EQ(stop_of([] { read_depth_program_results(1, true); }), "STOP:Please correct this");
    EXPECT_NE(screen_text.str().find(line), std::string::npos) << screen_text.str();
    EXPECT_NE(log_text.str().find(line), std::string::npos);
    fs::remove(dir.path() / "wdepth" / "vyk_1.dat");
    EXPECT_EQ(stop_of([] { read_depth_program_results(1, true); }), "STOP:Please correct this");
}

// ---- The stand-in wdepth.exe against closed forms ---------------------------------------

// Rows of the stand-in's first and second result files.
struct StandInRows {
    std::vector<std::vector<double>> table, angles;
};

std::vector<std::vector<double>> numbers_of(const std::string& path, int header_lines, std::size_t n) {
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < header_lines; ++i) std::getline(in, line);
    std::vector<std::vector<double>> v;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        std::vector<double> r;
        for (double x; is >> x;) r.push_back(x);
        if (r.size() == n) v.push_back(r);
    }
    return v;
}

TEST_F(OutsideDepthTest, StandInAgainstClosedForms) {
    // One thick layer of natural silicon (4.99e22 at/cm³), beam along the normal, Bohr
    // straggling, no foil.
    SampleModel& sm = model;
    LayerArrays& lay = sm.lay;
    lay.nlayers(1) = 1;
    lay.thick(1, 1) = 50000.0f;
    lay.amnt(1, 1, 1) = 0.0f;
    lay.amnt(2, 1, 1) = 1.0f;
    lay.layer_comp(1, 1, 1) = 0.0f;
    lay.layer_comp(2, 1, 1) = 1.0f;
    sm.mol.moldens(2, 1) = 4.99f;
    sm.kind.flag_foil(1) = false;
    sm.mdp.md_alpha(1) = 90.0f;
    sm.mdp.md_theta(1) = 170.0f;
    sm.text.md_strag(1) = "B";
    const fs::path exe = fs::path(VYK_BIN) / "depthprog" / "wdepth" / "wdepth.exe";
    ASSERT_TRUE(fs::exists(exe));
    fs::copy_file(exe, dir.path() / "wdepth" / "wdepth.exe");
    const std::string program = (dir.path() / "wdepth" / "wdepth.exe").string();

    const closed_form::HeliumStopping stopping;
    const double rho = 4.99e22, m_si = closed_form::m_si;
    auto run = [&](float step_um, float depthmax_um) {
        sm.mdp.md_depthmax(1) = depthmax_um;
        write_wdepth_files(2, step_um);
        EXPECT_EQ(platform::run_program(program, {program, "vyk.inp"}, {}, 60.0), 0);
        StandInRows r;
        r.table = numbers_of((dir.path() / "wdepth" / "vyk_1.dat").string(), 7, 14);
        r.angles = numbers_of((dir.path() / "wdepth" / "vyk_2.dat").string(), 7, 9);
        EXPECT_EQ(r.table.size(), r.angles.size());
        return r;
    };

    // Energy and energy spread of the beam at three depths.
    const StandInRows deep = run(0.01f, 1.1f);
    for (double nm : {100.0, 400.0, 1000.0}) {
        SCOPED_TRACE(nm);
        const std::size_t k = static_cast<std::size_t>(std::lround(nm / 10.0));
        ASSERT_LT(k, deep.table.size());
        const std::vector<double>& t = deep.table[k];
        EXPECT_NEAR(t[0], nm, 1e-3 * nm);
        const double areal = rho * nm * 1e-7;  // at/cm²
        EXPECT_NEAR(t[3] / stopping.after(14, m_si, 2000.0, areal / 1e15), 1.0, 0.01);
        const double bohr = 0.26 * 4.0 * 14.0 * areal / 1e18;
        EXPECT_NEAR(t[4] / std::sqrt(12.0 * 12.0 + 5.5451775 * bohr), 1.0, 0.01);
    }
    // 1e18 at/cm² of silicon: 8.99 keV of Bohr straggling for 4He.
    EXPECT_NEAR(2.35482 * std::sqrt(0.26 * 4.0 * 14.0), 8.99, 0.01);

    // The beam's angular spread near the surface, where the energy hardly changes: Rutherford
    // small-angle scattering with the universal screening length as cut-off, its FWHM twice as
    // large at four times the depth.
    const StandInRows thin = run(0.0005f, 0.1f);
    auto angle = [&](double nm) {
        const double areal = rho * nm * 1e-7;
        const double b = 2.0 * 14.0 * 1.439964e-10 / 2000.0;
        const double a = 0.8853 * 0.52917721e-8 / (std::pow(2.0, 0.23) + std::pow(14.0, 0.23));
        return 2.35482 * std::sqrt(closed_form::pi * areal * b * b * std::log(a / b)) * 180.0 / closed_form::pi;
    };
    ASSERT_GT(thin.angles.size(), 41u);
    for (std::size_t k : {10u, 40u}) {
        const double nm = thin.angles[k][0];
        EXPECT_NEAR(thin.angles[k][4] / angle(nm), 1.0, 0.01) << nm << " nm";
    }
    EXPECT_NEAR(thin.angles[40][4] / thin.angles[10][4], 2.0, 0.02);
}

// A program that is missing, ends with status 1 or hangs past the time limit ends the run with
// the program's problem line and its cause, even beside the result files of an earlier run,
// which stay as they were.
TEST_F(OutsideDepthTest, ProgramsThatFail) {
    secondary_arrays.nsublayers(1) = 10;
    model.mdp.depth_reached(1) = 3500.0f;
    depth_program_input.time_limit_seconds = 2.0;
    const std::string exe = (dir.path() / "wdepth" / "wdepth.exe").string();
    model.kind.flag_wdepth(1) = true;
    const struct Case {
        const char* what;
        const char* script;  // "" : no program
        const char* cause;
    } cases[] = {
        {"missing", "", "could not be started"},
        {"exit status 1", "#!/bin/sh\nexit 1\n", "ended with exit status 1"},
        {"no result files", "#!/bin/sh\nexit 0\n", "wrote no file"},
        {"hanging", "#!/bin/sh\nsleep 30\n", "did not end within 2.0 s and was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(exe);
        if (*c.script) {
            dir.write("wdepth/wdepth.exe", c.script);
            fs::permissions(exe, fs::perms::owner_all);
        }
        dir.write("wdepth/vyk_1.dat", header(7) + rows(5));
        dir.write("wdepth/vyk_2.dat", header(7) + "0 0 0 0 0.4 0 0 0 0.2\n");
        screen_text.str("");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(stop_of([] { outside_depth_resolution(); }), "STOP:Please correct this");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), 20.0);
        const std::string out = screen_text.str();
        EXPECT_NE(out.find(" Problem with WDEPTH option given in input file " + fixed("si3.geo", 40)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(" " + exe), std::string::npos) << out;
        EXPECT_NE(out.find(c.cause), std::string::npos) << out;
        // The results of an earlier run are not this run's: kept as they were, never read.
        EXPECT_EQ(dir.read("wdepth/vyk_1.dat"), header(7) + rows(5));
        EXPECT_EQ(model.strag.depthres_nrows(1, 1), 0);
    }
}

}  // namespace
}  // namespace vyk::testing
