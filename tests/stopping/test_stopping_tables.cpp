// Stopping tables of a geometry from the five models on the real coefficient files, compared
// with independent published values; charge-state rescaling, molecule rows, point 0, the SRIM
// cache files; and the lookups of a layer's stopping at and between grid points.
//
// Every test runs on a small sample model of its own in a private folder that stands for the
// executable's folder: VYK/tarsel/ there holds links to the installed coefficient files and
// the stand-in SRIM module and a copy of its "version" file, so parallel runs never share a
// cache or an exchange file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch_folder.hpp"
#include "../support/reference_tables.hpp"
#include "../support/stopping_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "../support/run_stop.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "stopping/mstar_stopping.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/srim_cache.hpp"
#include "stopping/srim_exchange.hpp"
#include "stopping/stopping_lookup.hpp"
#include "stopping/stopping_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/ftext.hpp"
#include "util/fortran_io.hpp"
#include "model/interpolation.hpp"
#include "util/messages.hpp"

using namespace vyk;
using namespace vyk::testing;
namespace fs = std::filesystem;

namespace {

const std::string bin_tarsel = std::string(VYK_BIN) + "/VYK/tarsel/";
const std::string srim2013 = std::string(VYK_REFERENCE_DATA) + "/stopping/srim2013/";

// 4He: atomic mass (u).
constexpr float m_he4 = 4.0026f;

using vyk::testing::expected_stop_message;

class StoppingTables : public ::testing::Test {
protected:
    std::unique_ptr<vyk::testing::ScratchFolder> dir;
    std::string tarsel;  // the private data folder, ending with "/"
    std::ostringstream screen_text;

    static void reset_all() {
        release_secondary_arrays();
        reset_sample_model();
        reset_dimension_counts();
        reset_structure_prescan();
        reset_stopping_options();
        reset_scoef_tables();
        reset_srim_state();
        reset_mstar();
        reset_data_paths();
        reset_bayes_switches();
        run_state.iong = 0;
        run_state.current_sample = 0;
    }

    void SetUp() override {
        reset_all();
        set_screen_stream(&screen_text);
        dir = std::make_unique<vyk::testing::ScratchFolder>(true, "vyk_stoptab");
        data_paths.exe_folder = dir->path().string() + "/";
        tarsel = data_paths.exe_folder + "VYK/tarsel/";
        fs::create_directories(tarsel);
        for (const char* f : {"SRModule.exe", "scoef.95a", "scoef.95b", "pscoef.dat"})
            fs::create_symlink(bin_tarsel + f, tarsel + f);
        fs::copy_file(bin_tarsel + "version", tarsel + "version");
    }
    void TearDown() override {
        reset_all();
        set_screen_stream(nullptr);
        dir.reset();
    }

    // A sample of G geometries, nels structure elements (rows 1..nels, all in use), nmols
    // molecules and innstop grid intervals; every array created as the allocation does.
    void build(int G, int nels, int nmols, int innstop) {
        allocate_stopping_sample(G, nels, nmols, innstop);
    }

    // Element row e as the readers fill it (set_stopping_element), with the element's name.
    void element(int e, const std::string& symbol, const std::string& long_name) {
        const int z = set_stopping_element(e, symbol);
        stopping_options.element_full_names[static_cast<std::size_t>(z)] = fixed(long_name, 13);
    }

    // Ion kind k of geometry g.
    void ion(int g, int k, const std::string& name, int z1, float m1) {
        set_stopping_ion(g, k, name, z1, m1);
    }

    // The module becomes a script that keeps a copy of each sr.in as tarsel + "seen.sr.in" and
    // notes each start in tarsel + "starts", then runs the stand-in (or, with fail, exits 3).
    void watch_module(bool fail = false) {
        fs::remove(tarsel + "SRModule.exe");
        std::ofstream m(tarsel + "SRModule.exe");
        m << "#!/bin/sh\ncp sr.in " << tarsel << "seen.sr.in\necho x >> " << tarsel << "starts\n"
          << (fail ? std::string("exit 3\n") : "exec " + bin_tarsel + "SRModule.exe \"$@\"\n");
        m.close();
        fs::permissions(tarsel + "SRModule.exe", fs::perms::owner_all);
        fs::remove(tarsel + "starts");
    }
    int module_starts() const {
        std::ifstream in(tarsel + "starts");
        int n = 0;
        for (std::string l; std::getline(in, l);) ++n;
        return n;
    }

    void models(int g, int k, int code) {
        for (int e = 1; e <= dimension_counts.nelstot_final; ++e)
            secondary_arrays.stop_model(g, k, e) = code;
    }

    void load_scoef() {
        ScoefNeed need;
        need.zbl00_model = true;
        read_scoef_files(tarsel + "scoef.95a", tarsel + "scoef.95b", need);
    }

    float nn(int r, int i, int g = 1, int k = 1) const {
        return secondary_arrays.nnstop(r, i, g, k);
    }

    IonTarget target(int e, int g = 1, int k = 1) {
        static float mc[8];
        return sample_ion_target(g, e, k, mc);
    }

    // 4He in Si (1), Au (2), O (3) on a grid of 0.125 keV steps (2 MeV at point 16000).
    void helium_sample(int innstop = 20000) {
        build(1, 3, 3, innstop);
        element(1, "Si", "Silicon");
        element(2, "Au", "Gold");
        element(3, "O", "Oxygen");
        ion(1, 1, "He", 2, m_he4);
        ion(1, 2, "He", 2, m_he4);
        model.stop.xnnstop(1) = 0.125f;
        load_scoef();
    }
};

// ---- Tables of the ZBL models ------------------------------------------------------------------

// Electronic stopping of 2 MeV 4He from the 2013-generation SRIM tables (srim2013/ of the
// reference data: Si 46.88, Au 111.19, O 34.1 eV/(1e15 at/cm2)); the table holds the ZBL2000
// stopping of the 1995 coefficients, an older generation: agreement within 5 %. The nuclear
// part is the ZBL universal nuclear stopping, which for 2 MeV 4He is 0.047 in Si and 0.153 in
// Au (evaluated by hand from the universal formula): agreement within 1 %.
TEST_F(StoppingTables, Zbl2000AgainstPublishedHeliumStopping) {
    helium_sample();
    make_stopping_tables(1);
    const int i = 16000;  // 2000 keV
    struct Case {
        int e;
        float published;
        const char* file;
        float nuclear;
    } cases[] = {{1, 46.88f, "He_in_Si.txt", 0.047f},
                 {2, 111.19f, "He_in_Au.txt", 0.153f},
                 {3, 34.1f, "He_in_O.txt", -1.0f}};
    for (const Case& c : cases) {
        const float electronic = electronic_stopping_zbl00(target(c.e), 2000.0f);
        EXPECT_NEAR(electronic, c.published, 0.05f * c.published) << c.file;
        EXPECT_NEAR(table_value_at(srim2013 + c.file, 2000.0f), c.published, 0.01f) << c.file;
        const float nuclear = nn(c.e, i) - electronic;
        if (c.nuclear > 0) {
            EXPECT_NEAR(nuclear, c.nuclear, 0.01f * c.nuclear) << c.file;
        }
        EXPECT_GT(nuclear, 0.0f);
        // From 1 to 2.5 MeV the older coefficients stay within 5 % of the 2013 tables (near the
        // stopping maximum, around 0.5 MeV, the two generations differ by a little more).
        for (float E : {1000.0f, 1500.0f, 2500.0f}) {
            const int j = static_cast<int>(E / 0.125f);
            const float ref = table_value_at(srim2013 + c.file, E);
            EXPECT_NEAR(nn(c.e, j), ref, 0.05f * ref) << c.file << " " << E;
        }
    }
}

TEST_F(StoppingTables, PointZeroHoldsPointOneInEveryRow) {
    helium_sample(200);
    make_stopping_tables(1);
    for (int r = 1; r <= 6; ++r) EXPECT_EQ(nn(r, 0), nn(r, 1)) << r;
    EXPECT_GT(nn(1, 1), 0.0f);
}

TEST_F(StoppingTables, Zbl1990RowsAndTheStoppingFactor) {
    helium_sample(2000);
    models(1, 1, 1);
    secondary_arrays.scalese(1, 1, 1) = 0.95f;
    make_stopping_tables(1);
    for (int i : {1, 800, 2000}) {
        const float E = 0.125f * static_cast<float>(i);
        const float s = electronic_stopping_zbl90(target(1), E) + nuclear_stopping_zbl(target(1), E);
        EXPECT_FLOAT_EQ(nn(1, i), 0.95f * s) << i;
        const float s2 = electronic_stopping_zbl90(target(2), E) + nuclear_stopping_zbl(target(2), E);
        EXPECT_FLOAT_EQ(nn(2, i), s2) << i;
    }
}

TEST_F(StoppingTables, NeutralParticleHasZeroTablesUnderEveryModel) {
    helium_sample(100);
    ion(1, 1, "nn", 0, 1.008665f);
    for (int code = 1; code <= 5; ++code) {
        models(1, 1, code);
        make_stopping_tables(1);
        for (int e = 1; e <= 3; ++e)
            for (int i : {0, 1, 50, 100}) EXPECT_EQ(nn(e, i), 0.0f) << code << " " << e << " " << i;
    }
    EXPECT_FALSE(fs::exists(tarsel + "sr.in"));  // the SRIM module was not asked
}

// The detected particle of an NRA geometry gets its table on the shifted grid.
TEST_F(StoppingTables, ShiftedGridOfTheDetectedParticle) {
    helium_sample(100);
    ion(1, 2, "H", 1, 1.00728f);
    model.kind.flag_nra(1) = true;
    model.stop.onnstop(1) = 1000.0f;
    model.stop.cnnstop(1) = 20.0f;
    make_stopping_tables(2);
    const auto it = target(1, 1, 2);
    const float E = 1000.0f + 37.0f * 20.0f;
    EXPECT_FLOAT_EQ(nn(1, 37, 1, 2), electronic_stopping_zbl00(it, E) + nuclear_stopping_zbl(it, E));
    EXPECT_EQ(nn(1, 0, 1, 2), nn(1, 1, 1, 2));
}

// ---- User tables ------------------------------------------------------------------------------

// The 2013 tables as a user stopping file: the table reproduces them, with their first value
// below the file's first energy and without nuclear stopping.
TEST_F(StoppingTables, UserTableIsInterpolatedAndHeldAtItsEnds) {
    helium_sample(20000);
    models(1, 1, 5);
    secondary_arrays.elem_stop_files(1, 1, 1) = fixed(srim2013 + "He_in_Si.txt", 132);
    secondary_arrays.elem_stop_files(1, 1, 2) = fixed(srim2013 + "He_in_Au.txt", 132);
    secondary_arrays.elem_stop_files(1, 1, 3) = fixed(srim2013 + "He_in_O.txt", 132);
    secondary_arrays.scalese(1, 2, 1) = 2.0f;
    make_stopping_tables(1);
    // The published 2 MeV values, and the file read independently.
    EXPECT_NEAR(nn(1, 16000), 46.88f, 0.01f);
    EXPECT_NEAR(nn(2, 16000), 2.0f * 111.19f, 0.02f);
    EXPECT_NEAR(nn(3, 16000), 34.1f, 0.05f);
    for (int i : {100, 5000, 16000, 19999}) {
        const float E = 0.125f * static_cast<float>(i);
        EXPECT_NEAR(nn(1, i), table_value_at(srim2013 + "He_in_Si.txt", E), 1e-3f) << i;
        EXPECT_NEAR(nn(2, i), 2.0f * table_value_at(srim2013 + "He_in_Au.txt", E), 2e-3f) << i;
    }
    EXPECT_FLOAT_EQ(nn(1, 8), 10.8f);  // 1 keV: below the file's first energy, 10.05 keV
    EXPECT_FLOAT_EQ(nn(1, 0), 10.8f);
}

TEST_F(StoppingTables, UserTableFaults) {
    helium_sample(100);
    models(1, 1, 5);
    const std::string empty = dir->write("empty.txt", "energy stopping\n");
    const std::string down = dir->write("down.txt", "100 5\n50 6\n");
    secondary_arrays.elem_stop_files(1, 1, 2) = fixed(srim2013 + "He_in_Au.txt", 132);
    secondary_arrays.elem_stop_files(1, 1, 3) = fixed(srim2013 + "He_in_O.txt", 132);
    secondary_arrays.elem_stop_files(1, 1, 1) = fixed(empty, 132);
    EXPECT_NE(expected_stop_message([] { make_stopping_tables(1); })
                  .find("holds no energy-stopping pair"),
              std::string::npos);
    secondary_arrays.elem_stop_files(1, 1, 1) = fixed(down, 132);
    EXPECT_NE(expected_stop_message([] { make_stopping_tables(1); }).find(" File " + down + ", line 2 (50 6): energy 50 cannot be used (it is below 100, the energy of the point before it: the points of the stopping file ascend in energy)"),
              std::string::npos);
    secondary_arrays.elem_stop_files(1, 1, 1) = fixed(dir->file("absent.txt"), 132);
    EXPECT_NE(expected_stop_message([] { make_stopping_tables(1); }).find("cannot be opened"),
              std::string::npos);
}

// Words after a pair's numbers (and after a third column) are a note; a number after the third
// column is a second point joined to the line, which would be lost: it ends the run naming it.
TEST_F(StoppingTables, PairTablesTakeNotesAndRefuseAJoinedPoint) {
    helium_sample(100);
    const std::string notes = dir->write("notes.txt", "100 5 from the 2025 calibration\n200 6 0.1 uncertainty\n");
    ASSERT_EQ(read_pair_table(notes, "charge-state file"), 2);
    EXPECT_EQ(secondary_arrays.aux1_nnstop(2), 200.0f);
    EXPECT_EQ(secondary_arrays.aux2_nnstop(2), 6.0f);
    const std::string joined = dir->write("joined.txt", "100 5\n200 6 300 7\n");
    const std::string stop = expected_stop_message([&] { read_pair_table(joined, "charge-state file"); });
    EXPECT_NE(stop.find(" File " + joined + ", line 2 (200 6 300 7): 7 is one number too many: a point of the "
                        "charge-state file holds 2 to 3 numbers (energy, effective charge, third column)"),
              std::string::npos)
        << stop;
}

TEST_F(StoppingTables, LongTableIsCutWithAMessage) {
    helium_sample(100);
    const long cap = secondary_arrays.aux1_nnstop.extent(1);
    std::string text;
    for (long j = 1; j <= cap + 5; ++j) text += std::to_string(j) + " 1\n";
    const std::string f = dir->write("long.txt", text);
    EXPECT_EQ(read_pair_table(f, "stopping file"), cap);
    EXPECT_NE(screen_text.str().find("the rest is not read"), std::string::npos);
}

// ---- Charge-state files -----------------------------------------------------------------------

// Where the ion's energy loss from the beam energy lies inside the file, the electronic
// stopping is rescaled from the model's squared effective charge 4F to the file's charge
// squared; elsewhere the model's own stays. Nuclear stopping is added afterwards.
TEST_F(StoppingTables, ChargeStateFileRescalesInsideItsRange) {
    helium_sample(2000);  // 0.125 keV steps up to 250 keV
    model.geo.exp_par(ExpPar::beam_energy, 1) = 200.0f;
    model.text.cha_eff_file(1, 1) = fixed(dir->write("charge.txt", "0 1.5\n50 1.5\n100 1.0\n"), 132);
    stopping_options.charge_state_flag[1][1] = true;
    secondary_arrays.stop_model(1, 1, 3) = StopModel::table;  // a user table is not rescaled
    secondary_arrays.elem_stop_files(1, 1, 3) = fixed(srim2013 + "He_in_O.txt", 132);
    make_stopping_tables(1);
    const auto it = target(1);
    for (int i : {1, 400, 799, 801, 1200, 1600, 1601, 2000}) {
        const float E = 0.125f * static_cast<float>(i);
        const float d = 200.0f - E;
        const float se = electronic_stopping_zbl00(it, E);
        const float sn = nuclear_stopping_zbl(it, E);
        float expected = se + sn;
        if (d >= 0.0f && d <= 100.0f) {
            const float y = d <= 50.0f ? 1.5f : 1.5f - 0.5f * (d - 50.0f) / 50.0f;
            const float F = effective_charge(it, 2, E, 1.0f);
            expected = y * y * se / (4.0f * F) + sn;
        }
        EXPECT_NEAR(nn(1, i), expected, 2e-5f * expected) << i;
    }
    EXPECT_NEAR(nn(3, 800), table_value_at(srim2013 + "He_in_O.txt", 100.0f), 1e-3f);
}

// ---- Molecule rows ----------------------------------------------------------------------------

class MoleculeRows : public StoppingTables {
protected:
    // Si (1), O (2); molecule 1 SiO2 (one group: Si 1/3, O 2/3), molecule 2 Si; layer 1 of 60 %
    // SiO2 and 40 % Si on both paths.
    void silica_sample() {
        build(1, 2, 2, 400);
        element(1, "Si", "Silicon");
        element(2, "O", "Oxygen");
        ion(1, 1, "He", 2, m_he4);
        ion(1, 2, "He", 2, m_he4);
        model.stop.xnnstop(1) = 5.0f;
        load_scoef();
        auto& mol = model.mol;
        mol.ngroups(1) = 1;
        mol.nels_group(1, 1) = 2;
        mol.iel_group(1, 1, 1) = 1;
        mol.iel_group(1, 1, 2) = 2;
        mol.mol_stoich(1, 1, 1) = 1.0f / 3.0f;
        mol.mol_stoich(1, 1, 2) = 2.0f / 3.0f;
        mol.molsubcomp(1, 1) = 1.0f;
        mol.ngroups(2) = 1;
        mol.nels_group(2, 1) = 1;
        mol.iel_group(2, 1, 1) = 1;
        mol.mol_stoich(2, 1, 1) = 1.0f;
        mol.molsubcomp(2, 1) = 1.0f;
        for (int q = 1; q <= 2; ++q) {
            model.lay.layer_comp(1, 1, q) = 0.6f;
            model.lay.layer_comp(2, 1, q) = 0.4f;
            model.lay.amnt(1, 1, q) = 0.6f / 3.0f + 0.4f;
            model.lay.amnt(2, 1, q) = 0.6f * 2.0f / 3.0f;
        }
        secondary_arrays.sublayer_layer(1, 1) = 1;
        secondary_arrays.sublayer_layer(1, 2) = 1;
    }
};

// Without rows of their own, the molecules' stopping is the Bragg sum of their elements: the
// same as the element sum over the layer's amounts.
TEST_F(MoleculeRows, BraggRuleWithoutOwnRows) {
    silica_sample();
    make_stopping_tables(1);
    const float E = 1002.5f;  // between points 200 and 201
    const float by_elements = stopping_at_energy_a(E, 1, 1);
    const float t = E / 5.0f;
    auto T = [&](int r) { return nn(r, 200) + (nn(r, 201) - nn(r, 200)) * (t - 200.0f); };
    EXPECT_FLOAT_EQ(by_elements, T(1) * (0.6f / 3.0f + 0.4f) + T(2) * 0.4f);
    stopping_options.flag_molstop_geo[1] = true;
    EXPECT_NEAR(stopping_at_energy_a(E, 1, 1), by_elements, 1e-5f * by_elements);
    // Matrix (all but the inclusion molecule 2) and inclusion add up to the layer.
    const float matrix = compound_stopping(200, 1, 1, 2);
    const float incl = compound_stopping_b(200, 1, 1, 2);
    EXPECT_NEAR(matrix, 0.6f * (nn(1, 200) / 3.0f + nn(2, 200) * 2.0f / 3.0f), 1e-4f);
    EXPECT_NEAR(incl, 0.4f * nn(1, 200), 1e-4f);
    EXPECT_NEAR(compound_stopping(200, 1, 1, 0), matrix + incl, 1e-4f);
}

// A molecule with a table of its own gets its row from the file (no factor, no nuclear
// stopping); one with ZBL1990 coefficients gets the formula plus the nuclear stopping of its
// elements weighted by stoichiometry and group fraction, times its factor.
TEST_F(MoleculeRows, OwnRowsFromTableAndCoefficients) {
    silica_sample();
    stopping_options.flag_molstop_geo[1] = true;
    const int r1 = 3, r2 = 4;  // nelstot_final + j
    model.stop.flag_molstop(1, 1, 1) = true;
    secondary_arrays.stop_model(1, 1, r1) = StopModel::table;
    secondary_arrays.elem_stop_files(1, 1, r1) = fixed(dir->write("sio2.txt", "0 50\n1000 70\n"), 132);
    secondary_arrays.scalese(1, r1, 1) = 3.0f;  // not applied to a table row
    model.stop.flag_molstop(1, 1, 2) = true;
    model.elem.z2(r2) = 14;
    model.elem.m(r2) = 28.0855f;
    secondary_arrays.vfermi(r2) = secondary_arrays.vfermi(1);
    for (int c = 1; c <= 8; ++c) secondary_arrays.mcoeff(1, 1, r2, c) = secondary_arrays.mcoeff(1, 1, 1, c);
    secondary_arrays.scalese(1, r2, 1) = 1.1f;
    make_stopping_tables(1);
    EXPECT_FLOAT_EQ(nn(r1, 100), 60.0f);  // 500 keV
    EXPECT_FLOAT_EQ(nn(r1, 400), 70.0f);  // 2000 keV: the last value
    const float E = 1000.0f;
    const float sn = nuclear_stopping_zbl(target(1), E);
    EXPECT_FLOAT_EQ(nn(r2, 200), 1.1f * (electronic_stopping_zbl90(target(r2), E) + sn));
    // The lookup reads the own rows.
    EXPECT_NEAR(stopping_at_energy_a(E, 1, 1), 0.6f * nn(r1, 200) + 0.4f * nn(r2, 200), 1e-4f);
}

// Coefficients of a file that give no finite stopping on the grid end the run naming the file,
// the ion, the molecule and the first energy (the helium rule at a7 = a8 = 0, from silicon's
// real coefficients with those two set to 0); with a7 alone at 0 the stopping is finite and the
// table is built.
TEST_F(MoleculeRows, CoefficientFileWithoutFiniteStoppingEndsTheRun) {
    for (const bool a8_zero : {true, false}) {
        SCOPED_TRACE(a8_zero);
        silica_sample();
        model.text.particle_name(1, 1) = fixed("4He", 5);
        model.text.mol_text(2) = "Si";
        run_state.current_sample = 1;
        batch_tables.geo_files.allocate("geo_files", 1, 1);
        batch_tables.geo_files(1, 1) = fixed("g.geo", 132);
        stopping_options.flag_molstop_geo[1] = true;
        const int r = 4;  // nelstot_final + 2
        model.stop.flag_molstop(1, 1, 2) = true;
        model.elem.z2(r) = 14;
        model.elem.m(r) = 28.0855f;
        secondary_arrays.elem_stop_files(1, 1, r) = fixed("si.coef", 132);
        for (int c = 1; c <= 8; ++c) secondary_arrays.mcoeff(1, 1, r, c) = secondary_arrays.mcoeff(1, 1, 1, c);
        secondary_arrays.mcoeff(1, 1, r, 7) = 0.0f;
        if (a8_zero) secondary_arrays.mcoeff(1, 1, r, 8) = 0.0f;
        const auto [message, status] = vyk::testing::run_stop_of([] { make_stopping_tables(1); });
        reset_batch_tables();
        if (!a8_zero) {
            EXPECT_EQ(status, -1) << message;
            for (int i = 0; i <= 400; ++i) ASSERT_TRUE(std::isfinite(nn(r, i))) << i;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(message, " File si.coef: its stopping coefficients a1 to a8 (4He in molecule Si, geometry "
                           "file g.geo) give no finite stopping at 5 keV (nan), within the energies the run "
                           "needs (0 to 2000 keV)");
    }
}

// ---- SRIM model and its cache -------------------------------------------------------------------

TEST(SrimCacheRange, LettersAndLimits) {
    struct Case {
        float emax;
        bool ok;
        char letter;
        float ecache;
    } cases[] = {{3000.0f, true, 'p', 3276.8f}, {0.05f, true, 'a', 0.1f}, {0.08f, true, 'b', 0.2f},
                 {0.1f, true, 'b', 0.2f},        {0.025f, false, 0, 0},    {0.1f * 33554432.0f, false, 0, 0},
                 {3.0e6f, true, 'z', 3355443.2f}, {0.0f, false, 0, 0},      {-1.0f, false, 0, 0}};
    for (const Case& c : cases) {
        char letter = 0;
        float ecache = 0;
        EXPECT_EQ(srim_cache_range(c.emax, letter, ecache), c.ok) << c.emax;
        if (!c.ok) continue;
        EXPECT_EQ(letter, c.letter) << c.emax;
        EXPECT_FLOAT_EQ(ecache, c.ecache) << c.emax;
        EXPECT_GE(ecache, c.emax);
    }
}

TEST(SrimCacheRange, NameParts) {
    EXPECT_EQ(srim_cache_name_part("He   ", 2), "He");
    EXPECT_EQ(srim_cache_name_part("4He  ", 2), "4He");
    EXPECT_EQ(srim_cache_name_part("D", 1), "2H");
    EXPECT_EQ(srim_cache_name_part("28Si", 14), "28Si");
    EXPECT_EQ(srim_cache_name_part("../x", 14), "Si");  // only the symbol of Z and digits
    EXPECT_EQ(srim_cache_name_part("nn", 0), "");
}

// Model 4 with the stand-in module (ZBL2000 stopping): the cache file HeSip.se of a grid up to
// 3000 keV is written, reused without the module, and rewritten after a new "version".
TEST_F(StoppingTables, SrimCacheWrittenReusedAndRenewed) {
    helium_sample(2000);
    model.stop.xnnstop(1) = 1.5f;  // up to 3000 keV: letter p, cache up to 3276.8 keV
    models(1, 1, 4);
    stopping_options.nels_running = 1;
    make_stopping_tables(1);
    const std::string cache = tarsel + "se/HeSip.se";
    ASSERT_TRUE(fs::exists(cache));
    std::ifstream in(cache);
    std::string version_line, count;
    std::getline(in, version_line);
    std::getline(in, count);
    std::ifstream vin(tarsel + "version");
    std::string version;
    std::getline(vin, version);
    EXPECT_EQ(version_line, fixed(version, 12));
    EXPECT_EQ(std::stoi(count), 20000);
    // The stand-in computes ZBL2000: the table (SRIM electronic + ZBL nuclear) matches within
    // the cache's interpolation and the module's three printed decimals.
    const auto it = target(1);
    for (int i : {1, 333, 1334, 2000}) {
        const float E = 1.5f * static_cast<float>(i);
        const float expected = electronic_stopping_zbl00(it, E) + nuclear_stopping_zbl(it, E);
        EXPECT_NEAR(nn(1, i), expected, 2e-3f * expected) << i;
    }
    const float at2mev = nn(1, 1334);

    // A module that fails: the next build must not need it.
    fs::remove(tarsel + "SRModule.exe");
    {
        std::ofstream m(tarsel + "SRModule.exe");
        m << "#!/bin/sh\nexit 3\n";
    }
    fs::permissions(tarsel + "SRModule.exe", fs::perms::owner_all);
    secondary_arrays.nnstop.fill(0.0f);
    EXPECT_NO_THROW(make_stopping_tables(1));
    EXPECT_EQ(nn(1, 1334), at2mev);

    // A new SRIM version makes the cache invalid: the failing module is asked again...
    {
        std::ofstream v(tarsel + "version");
        v << "SRIM-9999.99\n";
    }
    EXPECT_NE(expected_stop_message([] { make_stopping_tables(1); }).find("wrote no"),
              std::string::npos);
    // ...and the real one rewrites the file with the new version.
    fs::remove(tarsel + "SRModule.exe");
    fs::create_symlink(bin_tarsel + "SRModule.exe", tarsel + "SRModule.exe");
    make_stopping_tables(1);
    std::ifstream again(cache);
    std::getline(again, version_line);
    EXPECT_EQ(version_line, "SRIM-9999.99");
    EXPECT_EQ(nn(1, 1334), at2mev);
}

TEST_F(StoppingTables, SrimCacheOfAnotherLengthIsRecomputed) {
    helium_sample(100);
    model.stop.xnnstop(1) = 30.0f;  // up to 3000 keV
    models(1, 1, 4);
    stopping_options.nels_running = 1;
    std::ifstream vin(tarsel + "version");
    std::string version;
    std::getline(vin, version);
    fs::create_directories(tarsel + "se");
    dir->write("VYK/tarsel/se/HeSip.se", fixed(version, 12) + "\n3\n1\n2\n3\n");
    secondary_arrays.scalese(1, 1, 1) = 0.5f;
    make_stopping_tables(1);
    const float E = 2010.0f;  // point 67
    const auto it = target(1);
    EXPECT_NEAR(nn(1, 67), 0.5f * (electronic_stopping_zbl00(it, E) + nuclear_stopping_zbl(it, E)),
                1e-3f * nn(1, 67));
    std::ifstream in(tarsel + "se/HeSip.se");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    EXPECT_EQ(std::stoi(line), 20000);
    EXPECT_NE(screen_text.str().find(" The SRIM stopping cache file " + tarsel +
                                     "se/HeSip.se holds 3 values, 20000 are needed; it is computed again"),
              std::string::npos)
        << screen_text.str();
}

std::vector<std::string> lines_of_text(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string text_of_lines(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string t;
    for (const std::string& l : lines) t += l + end;
    return t;
}

// An entry is used only when it records this ion, element and range and its values are whole:
// an entry of another pair (one of an earlier program that records nothing, holding 4He in
// carbon, and one that records carbon), of another range or version, and damaged ones are each
// computed again, said with the file and the reason, and written anew; the table is that of the
// sound entry. Sound entries, also with CRLF line ends or without trailing blanks, are used
// without a word and without the module.
TEST_F(StoppingTables, SrimCacheEntriesAreCheckedForTheirPairRangeAndValues) {
    helium_sample(100);
    model.stop.xnnstop(1) = 30.0f;  // up to 3000 keV: HeSip.se, 0 to 3276.8 keV
    models(1, 1, 4);
    stopping_options.nels_running = 1;
    const std::string cache = tarsel + "se/HeSip.se";
    make_stopping_tables(1);
    const std::string sound = dir->read("VYK/tarsel/se/HeSip.se");
    const float sound_at_2010 = nn(1, 67);
    const float sound_at_30 = nn(1, 1);
    const std::vector<std::string> lines = lines_of_text(sound);
    ASSERT_EQ(lines.size(), 20002u);
    const SrimPair he_si = srim_pair(1, 1, 1, "Silicon");
    EXPECT_EQ(std::string(trim(lines[1])).substr(0, 6), "20000 ");
    EXPECT_NE(lines[1].find(" " + srim_cache_record(he_si, 3276.8f) + " check "), std::string::npos) << lines[1];

    // The entry of 4He in carbon, made by the module.
    SrimPair he_c = he_si;
    he_c.z2 = 6;
    he_c.m2 = 12.011f;
    he_c.rho = 2.0f;
    he_c.long_name = "Carbon";
    std::vector<float> values(20000);
    srim_cache_values(he_c, 3276.8f, 20000, tarsel + "se/HeCp.se", values.data());
    std::vector<std::string> carbon = lines_of_text(dir->read("VYK/tarsel/se/HeCp.se"));
    ASSERT_EQ(carbon.size(), 20002u);
    ASSERT_NE(carbon[1000], lines[1000]);  // other values
    std::vector<std::string> carbon_old = carbon;
    carbon_old[1] = "       20000";

    const auto changed = [&](int line, const std::string& text) {
        std::vector<std::string> l = lines;
        l[static_cast<std::size_t>(line - 1)] = text;
        return text_of_lines(l);
    };
    std::vector<std::string> deleted = lines, doubled = lines;
    deleted.erase(deleted.begin() + 499);
    doubled.insert(doubled.begin() + 499, lines[499]);
    std::string digit = lines[999];
    const std::size_t d = digit.find_first_of("123456789");
    digit[d] = digit[d] == '9' ? '8' : static_cast<char>(digit[d] + 1);
    std::string letter = lines[999];
    letter[d] = 'x';
    std::string other_range = lines[1];
    other_range.replace(other_range.find("energies 3276.8"), 15, "energies 1638.4");
    std::string no_check = lines[1];
    no_check.erase(no_check.find(" check "));

    const std::string made_for_si = "this run needs \"" + srim_cache_record(he_si, 3276.8f) + "\"";
    const struct Case {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"an entry of an earlier program holding 4He in carbon", text_of_lines(carbon_old),
         "does not record the ion, target and energies it was made for"},
        {"the entry of 4He in carbon", text_of_lines(carbon),
         "was made for \"" + std::string(trim(carbon[1])).substr(6) + "\", " + made_for_si},
        {"another range", changed(2, other_range),
         "was made for \"" + std::string(trim(other_range)).substr(6) + "\", " + made_for_si},
        {"no check", changed(2, no_check),
         "was made for \"" + std::string(trim(no_check)).substr(6) + "\", " + made_for_si},
        {"another version", changed(1, "SRIM-1998.01"),
         "was made with the SRIM version \"SRIM-1998.01\", the module's is \"ZBL2000-v1.0\""},
        {"a value line deleted", text_of_lines(deleted),
         "is damaged: it ends after 20001 lines, 20002 were written"},
        {"a value line doubled", text_of_lines(doubled), "is damaged: line 20003 follows its 20000 values"},
        {"a digit changed", changed(1000, digit), "is damaged: its values do not match their check"},
        {"a letter for a digit", changed(1000, letter),
         "is damaged: line 1000 (\"" + std::string(trim(letter)) + "\") is not a stopping value"},
        {"a negative value", changed(1000, "-" + std::string(trim(lines[999]))),
         "is damaged: line 1000 (\"-" + std::string(trim(lines[999])) + "\") is not a stopping value"},
        // Values that are not finite: the read takes them, and the entry's own check refuses.
        {"a value nan", changed(1000, "nan"), "is damaged: line 1000 (\"nan\") is not a stopping value"},
        {"a value beyond a float", changed(1000, "1e39"),
         "is damaged: line 1000 (\"1e39\") is not a stopping value"},
        {"a value of infinity", changed(1000, "-Infinity"),
         "is damaged: line 1000 (\"-Infinity\") is not a stopping value"},
        {"a value beyond every range", changed(1000, "1e9223372036854775807"),
         "is damaged: line 1000 (\"1e9223372036854775807\") is not a stopping value"},
        {"the count nan", changed(2, "nan"), "does not hold the number of its values on line 2 (\"nan\")"},
        {"the count unreadable", changed(2, "many"),
         "does not hold the number of its values on line 2 (\"many\")"},
        {"cut after the version", lines[0] + "\n", "ends after its version line"},
        {"empty", "", "is empty"},
    };
    for (const Case& c : cases) {
        dir->write("VYK/tarsel/se/HeSip.se", c.text);
        screen_text.str("");
        secondary_arrays.nnstop.fill(0.0f);
        make_stopping_tables(1);
        EXPECT_EQ(screen_text.str(), " The SRIM stopping cache file " + cache + " " + c.reason +
                                         "; it is computed again\n")
            << c.what;
        EXPECT_EQ(nn(1, 67), sound_at_2010) << c.what;
        EXPECT_EQ(nn(1, 1), sound_at_30) << c.what;
        EXPECT_TRUE(dir->read("VYK/tarsel/se/HeSip.se") == sound) << c.what << ": the entry is not written anew";
    }

    // Sound entries: used as they are, no word, no module.
    std::vector<std::string> stripped;
    for (const std::string& l : lines) stripped.emplace_back(trim_right(l));
    const struct Sound {
        const char* what;
        std::string text;
    } sounds[] = {{"as written", sound},
                  {"CRLF line ends", text_of_lines(lines, "\r\n")},
                  {"no trailing blanks", text_of_lines(stripped)},
                  // A value line longer than line 2 makes the reader's line buffer grow after
                  // line 2 was split into its words.
                  {"200 blanks after the first value", changed(3, lines[2] + std::string(200, ' '))}};
    watch_module(true);
    for (const Sound& c : sounds) {
        dir->write("VYK/tarsel/se/HeSip.se", c.text);
        screen_text.str("");
        secondary_arrays.nnstop.fill(0.0f);
        EXPECT_NO_THROW(make_stopping_tables(1)) << c.what;
        EXPECT_EQ(screen_text.str(), "") << c.what;
        EXPECT_EQ(nn(1, 67), sound_at_2010) << c.what;
        EXPECT_EQ(module_starts(), 0) << c.what;
    }
}

// ---- MSTAR -------------------------------------------------------------------------------------

// Without an MSTAR database every point falls back to ZBL2000 with the message, and the row
// is switched to model 2.
TEST_F(StoppingTables, MstarWithoutDatabaseFallsBackToZbl2000) {
    helium_sample(4);
    model.stop.xnnstop(1) = 500.0f;
    ion(1, 1, "Li", 3, 7.016f);
    models(1, 1, 3);
    stopping_options.nels_running = 1;
    make_stopping_tables(1);
    EXPECT_EQ(secondary_arrays.stop_model(1, 1, 1), 2);
    EXPECT_NE(screen_text.str().find("MSTAR stopping failed for some energy value. Used ZBL00."),
              std::string::npos);
    const auto it = target(1);
    EXPECT_FLOAT_EQ(nn(1, 2), electronic_stopping_zbl00(it, 1000.0f) + nuclear_stopping_zbl(it, 1000.0f));
}

// A full table of 20,000 points for three elements, none of them in a database: the fallback
// line is printed once per element, not once per point, and every point holds ZBL2000.
TEST_F(StoppingTables, MstarFallbackIsPrintedOncePerElement) {
    helium_sample();
    ion(1, 1, "Li", 3, 7.016f);
    models(1, 1, 3);
    stopping_options.nels_running = 3;
    make_stopping_tables(1);
    const std::string text = screen_text.str();
    const std::string line = "MSTAR stopping failed for some energy value. Used ZBL00.\n";
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(text.size(), 3 * line.size()) << text.substr(0, 400);
    for (int e = 1; e <= 3; ++e) {
        EXPECT_EQ(secondary_arrays.stop_model(1, 1, e), 2) << e;
        const auto it = target(e);
        for (int i : {1, 8000, 20000}) {
            const float E = 0.125f * static_cast<float>(i);
            EXPECT_FLOAT_EQ(nn(e, i), electronic_stopping_zbl00(it, E) + nuclear_stopping_zbl(it, E))
                << e << " " << i;
        }
    }
}

// With the test database (silicon holds the ZBL2000 helium stopping at 1 to 4 MeV), MSTAR for
// helium reproduces that stopping at a grid energy of the database.
TEST_F(StoppingTables, MstarFromTheDatabase) {
    helium_sample(4);
    fs::create_symlink(std::string(VYK_FIXTURES) + "/stopping/mstar/msdbs1.d", tarsel + "msdbs1.d");
    model.stop.xnnstop(1) = 1000.0f;  // 1 to 4 MeV: the database's helium energies
    models(1, 1, 3);
    stopping_options.nels_running = 1;
    make_stopping_tables(1);
    EXPECT_EQ(secondary_arrays.stop_model(1, 1, 1), 3);
    EXPECT_EQ(screen_text.str().find("MSTAR stopping failed"), std::string::npos);
    const auto it = target(1);
    for (int i : {1, 2, 4}) {
        const float E = 1000.0f * static_cast<float>(i);
        const float zbl = electronic_stopping_zbl00(it, E) + nuclear_stopping_zbl(it, E);
        EXPECT_NEAR(nn(1, i), zbl, 0.01f * zbl) << i;
    }
}

// ---- read_scoef for the sample ------------------------------------------------------------------

TEST_F(StoppingTables, SampleNeedOfTheCoefficientTables) {
    build(2, 2, 2, 10);
    models(1, 1, 1);
    models(1, 2, 1);
    models(2, 1, 5);
    models(2, 2, 4);
    model.text.screening_option(1) = "a";
    model.text.screening_option(2) = "n";
    EXPECT_FALSE(sample_scoef_need().any());
    stopping_options.charge_state_flag[2][2] = true;
    EXPECT_TRUE(sample_scoef_need().effective_charge);
    EXPECT_FALSE(sample_scoef_need().zbl00_model);
    stopping_options.charge_state_flag[2][2] = false;
    model.text.screening_option(2) = "m";
    EXPECT_TRUE(sample_scoef_need().effective_charge);
    secondary_arrays.stop_model(2, 1, 2) = StopModel::mstar;
    EXPECT_TRUE(sample_scoef_need().zbl00_model);
    read_scoef();
    EXPECT_TRUE(scoef_tables.loaded);
    EXPECT_FLOAT_EQ(model.stop.stopc(14, 7), 0.974f);
}

// ---- Entry points on the sample's arrays ------------------------------------------------------

TEST_F(StoppingTables, FormulaEntryPointsReadTheCurrentGeometry) {
    helium_sample(10);
    ion(1, 2, "Li", 3, 7.016f);
    const float E = 2000.0f;
    float S = -1.0f;
    stop_helium_zbl00(S, 1, E, 1);
    EXPECT_EQ(S, stop_helium_zbl00(target(1), E));
    stop_helium_zbl90(S, 2, E, 1);
    EXPECT_EQ(S, stop_helium_zbl90(target(2), E));
    stop_heavy_zbl00(S, 1, E, 2);
    EXPECT_EQ(S, stop_heavy_zbl00(target(1, 1, 2), E));
    stop_heavy_zbl90(S, 1, E, 2);
    EXPECT_EQ(S, stop_heavy_zbl90(target(1, 1, 2), E));
    nuclear_stopping_zbl(S, 2, E, 1);
    EXPECT_NEAR(S, 0.153f, 0.0015f);  // 2 MeV 4He in Au, universal nuclear stopping
    ion(1, 2, "H", 1, 1.00728f);
    stop_proton_zbl00(S, 1, E, 2);
    EXPECT_EQ(S, stop_proton_zbl00(target(1, 1, 2), E));
    stop_proton_zbl90(S, 1, E, 2);
    EXPECT_EQ(S, stop_proton_zbl90(target(1, 1, 2), E));
    // Effective charge: 1 for protons; a heavy ion under model 5 keeps F.
    float F = 0.3f;
    effective_charge(E, 1, 2, F);
    EXPECT_EQ(F, 1.0f);
    ion(1, 2, "Li", 3, 7.016f);
    secondary_arrays.stop_model(1, 2, 1) = StopModel::table;
    F = 0.3f;
    effective_charge(E, 1, 2, F);
    EXPECT_EQ(F, 0.3f);
    secondary_arrays.stop_model(1, 2, 1) = StopModel::zbl2000;
    effective_charge(E, 1, 2, F);
    EXPECT_EQ(F, effective_charge(target(1, 1, 2), 2, E, 0.3f));
}

TEST_F(StoppingTables, RunSrmoduleFillsTheRowOfTheCurrentGeometry) {
    helium_sample(5);
    model.stop.xnnstop(1) = 400.0f;
    watch_module();
    run_srmodule(1, 1);
    EXPECT_EQ(nn(1, 0), 0.0f);
    const auto it = target(1);
    for (int i = 1; i <= 5; ++i) {
        const float E = 400.0f * static_cast<float>(i);
        EXPECT_NEAR(nn(1, i), electronic_stopping_zbl00(it, E), 1e-3f * nn(1, i)) << i;
    }
    const std::string sr_in = dir->read("VYK/tarsel/seen.sr.in");
    EXPECT_NE(sr_in.find("\"Silicon\""), std::string::npos);
    EXPECT_FALSE(fs::exists(tarsel + "sr.in"));
    EXPECT_FALSE(fs::exists(tarsel + "sr.out"));
}

// A range below the cache's first letter goes to the module on the geometry's own grid, with
// the stopping factor; no cache file is written.
TEST_F(StoppingTables, SrimWithoutCacheOnTheOwnGrid) {
    helium_sample(4);
    model.stop.xnnstop(1) = 0.005f;  // up to 0.02 keV
    models(1, 1, 4);
    stopping_options.nels_running = 1;
    secondary_arrays.scalese(1, 1, 1) = 2.0f;
    make_stopping_tables(1);
    const auto it = target(1);
    const float E = 0.015f;
    EXPECT_NEAR(nn(1, 3), 2.0f * (electronic_stopping_zbl00(it, E) + nuclear_stopping_zbl(it, E)),
                2e-3f * nn(1, 3));
    EXPECT_TRUE(fs::is_empty(tarsel + "se"));
}

// Two geometries with the same ion, element and range share one cache file.
TEST_F(StoppingTables, GeometriesShareACacheFile) {
    build(2, 1, 1, 100);
    element(1, "Si", "Silicon");
    for (int g = 1; g <= 2; ++g) {
        ion(g, 1, "He", 2, m_he4);
        models(g, 1, 4);
    }
    model.stop.xnnstop(1) = 30.0f;  // 3000 keV
    model.stop.xnnstop(2) = 20.0f;  // 2000 keV: the same letter p
    load_scoef();
    make_stopping_tables(1);
    fs::remove(tarsel + "SRModule.exe");  // the second geometry must not need the module
    run_state.iong = 2;
    EXPECT_NO_THROW(make_stopping_tables(1));
    EXPECT_EQ(std::distance(fs::directory_iterator(tarsel + "se"), fs::directory_iterator{}), 1);
    const auto it = target(1, 2);
    EXPECT_NEAR(nn(1, 50, 2), electronic_stopping_zbl00(it, 1000.0f) + nuclear_stopping_zbl(it, 1000.0f),
                2e-3f * nn(1, 50, 2));
}

// With fitted stopping coefficients the nuclear part of the fitted row is kept, and the
// detected particle's copy equals the beam's.
TEST_F(StoppingTables, NuclearPartOfTheFittedRowIsKept) {
    helium_sample(50);
    model.stop.xnnstop(1) = 50.0f;
    stopping_options.flag_fit_stop = true;
    stopping_options.fit_stop_slot = 2;
    secondary_arrays.scalese(1, 2, 1) = 1.5f;
    make_stopping_tables(1);
    const auto it = target(2);
    for (int i : {0, 10, 50}) {
        const float sn = 1.5f * nuclear_stopping_zbl(it, 50.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(secondary_arrays.nuclearstopping(1, i, 1), sn) << i;
        EXPECT_FLOAT_EQ(secondary_arrays.nuclearstopping(1, i, 2), sn) << i;
    }
}

// ---- Lookups -----------------------------------------------------------------------------------

class Lookups : public StoppingTables {
protected:
    // Two elements, tables T(r, i) = 10 r + 0.25 i on 2 keV steps, 100 intervals; sub-layer 1 in
    // layer 1 (40 % element 1, 60 % element 2), sub-layer 2 in no layer.
    void synthetic() {
        build(1, 2, 1, 100);
        model.stop.xnnstop(1) = 2.0f;
        for (int k = 1; k <= 2; ++k)
            for (int r = 1; r <= 3; ++r)
                for (int i = 0; i <= 100; ++i)
                    secondary_arrays.nnstop(r, i, 1, k) = 10.0f * r + 0.25f * i + (k == 2 ? 100.0f : 0.0f);
        for (int q = 1; q <= 2; ++q) {
            model.lay.amnt(1, 1, q) = 0.4f;
            model.lay.amnt(2, 1, q) = 0.6f;
            secondary_arrays.sublayer_layer(1, q) = 1;
            secondary_arrays.sublayer_layer(2, q) = 0;
        }
    }
    static float sum_at(float t, float extra = 0.0f) {
        return 0.4f * (10.0f + 0.25f * t + extra) + 0.6f * (20.0f + 0.25f * t + extra);
    }
};

TEST_F(Lookups, InterpolatedAtAndBetweenGridPoints) {
    synthetic();
    struct Case {
        float E;
        float t;  // grid position read
    } cases[] = {{10.0f, 5.0f}, {11.0f, 5.5f}, {0.0f, 0.0f},   {-5.0f, 0.0f},
                 {199.0f, 99.5f}, {200.0f, 100.0f}, {1e6f, 100.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(stopping_at_energy_a(c.E, 1, 1), sum_at(c.t), 1e-4f) << c.E;
        EXPECT_NEAR(stopping_at_energy_b(c.E, 1, 1), sum_at(c.t), 1e-4f) << c.E;
        EXPECT_NEAR(stopping_at_energy_a(c.E, 1, 2), sum_at(c.t, 100.0f), 1e-4f) << c.E;
    }
    EXPECT_EQ(stopping_at_energy_a(10.0f, 2, 1), 1e-6f);
}

TEST_F(Lookups, ShiftedGridOfAnNraGeometry) {
    synthetic();
    model.kind.flag_nra(1) = true;
    model.stop.onnstop(1) = 100.0f;
    model.stop.cnnstop(1) = 4.0f;
    EXPECT_NEAR(stopping_at_energy_a(50.0f, 1, 2), sum_at(0.0f, 100.0f), 1e-4f);
    EXPECT_NEAR(stopping_at_energy_a(110.0f, 1, 2), sum_at(2.5f, 100.0f), 1e-4f);
    EXPECT_NEAR(stopping_at_energy_a(110.0f, 1, 1), sum_at(55.0f), 1e-4f);  // beam: plain grid
    EXPECT_NEAR(compound_stopping_c(50.0f, 1, 2), sum_at(0.0f, 100.0f), 1e-4f);
    EXPECT_NEAR(compound_stopping_c(106.0f, 1, 2), sum_at(2.0f, 100.0f), 1e-4f);  // half-way: up
}

TEST_F(Lookups, NearestGridPoint) {
    synthetic();
    EXPECT_NEAR(compound_stopping_c(11.0f, 1, 1), sum_at(6.0f), 1e-4f);   // half-way goes up
    EXPECT_NEAR(compound_stopping_c(10.9f, 1, 1), sum_at(5.0f), 1e-4f);
    EXPECT_NEAR(compound_stopping_c(-3.0f, 1, 1), sum_at(0.0f), 1e-4f);
    EXPECT_NEAR(compound_stopping_c(500.0f, 1, 1), sum_at(100.0f), 1e-4f);
    EXPECT_EQ(compound_stopping_c(10.0f, 0, 1), 1e-6f);
}

TEST_F(Lookups, SubLayerBeamStoppingAndLossFactor) {
    synthetic();
    secondary_arrays.ein(1, 1) = 40.0f;
    secondary_arrays.ein(1, 2) = 40.0f;
    model.kin.factg1(1) = 0.002f;
    model.kin.factg2(1) = 0.003f;
    model.kin.recoi(1, 1) = 0.5f;
    EXPECT_NEAR(element_stopping_at_energy(1), 0.002f * sum_at(20.0f), 1e-7f);
    EXPECT_FLOAT_EQ(element_stopping_at_energy(2), 0.002f * 1e-6f);
    // Out at 0.5 x 40 keV = 20 keV on the detected particle's table.
    EXPECT_NEAR(loss_rate_spread(1, 1), 0.5f * 0.002f * sum_at(20.0f) + 0.003f * sum_at(10.0f, 100.0f),
                1e-6f);
    // NRA: E2 = 1000 (a + sqrt(c x + b + a^2))^2 with x = E1 / 1000 MeV, a = anra sqrt(x).
    model.kind.flag_nra(1) = true;
    model.stop.onnstop(1) = 0.0f;
    model.stop.cnnstop(1) = 2.0f;
    model.reac.anra(1) = 0.0f;
    model.reac.bnra(1) = 0.05f;  // MeV
    model.reac.cnra(1) = 0.5f;
    const float e2 = 1000.0f * (0.5f * 0.04f + 0.05f);  // 70 keV
    EXPECT_NEAR(loss_rate_spread(1, 1), 0.5f * 0.002f * sum_at(20.0f) + 0.003f * sum_at(e2 / 2.0f, 100.0f),
                1e-5f);
}

TEST_F(Lookups, NegativeSumIsZero) {
    synthetic();
    model.lay.amnt(1, 1, 1) = -3.0f;
    EXPECT_EQ(stopping_at_energy_a(10.0f, 1, 1), 0.0f);
}

TEST_F(Lookups, GridPointOutsideTheTableIsReported) {
    synthetic();
    model.lay.layer_comp(1, 1, 1) = 1.0f;
    model.mol.ngroups(1) = 1;
    model.mol.nels_group(1, 1) = 1;
    model.mol.iel_group(1, 1, 1) = 2;
    model.mol.mol_stoich(1, 1, 1) = 1.0f;
    model.mol.molsubcomp(1, 1) = 1.0f;
    EXPECT_FLOAT_EQ(compound_stopping(7, 1, 1, 0), 20.0f + 0.25f * 7.0f);
    EXPECT_EQ(compound_stopping(-1, 1, 1, 0), 1e-6f);
    EXPECT_EQ(dir->read("elt0"), list_line(1, 1, -1, 1, 1) + "\n");
    EXPECT_EQ(compound_stopping_b(101, 1, 2, 1), 1e-6f);
    EXPECT_NE(dir->read("egt1000").find("101"), std::string::npos);
    EXPECT_EQ(compound_stopping(101, 1, 1, 0), 1e-6f);
    // The file holds only the last refusal.
    std::string text = dir->read("egt1000");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(compound_stopping(5, 2, 1, 0), 1e-6f);  // sub-layer in no layer
    EXPECT_EQ(compound_stopping_b(5, 1, 1, 1), 20.0f + 0.25f * 5.0f);
    EXPECT_EQ(sample_inclusion_molecule(), 0);
}

}  // namespace
