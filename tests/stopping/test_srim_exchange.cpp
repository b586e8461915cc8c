// The exchange with the SRIM stopping module: the layout of "sr.in", the reading of "sr.out"
// (decimal comma, short and malformed files), the "version" file, the block split of a grid,
// and round trips through the installed stand-in module (ZBL2000 stopping) and through small
// fake modules that fail or misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/run_stop.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/srim_exchange.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/messages.hpp"

using namespace vyk;
namespace fs = std::filesystem;

namespace {

const std::string bin_tarsel = std::string(VYK_BIN) + "/VYK/tarsel/";

SrimPair helium_in(int z2, float m2, float rho, const char* name) {
    SrimPair p;
    p.z1 = 2;
    p.m1 = 4.003f;
    p.z2 = z2;
    p.m2 = m2;
    p.rho = rho;
    p.long_name = name;
    return p;
}
const SrimPair he_si = helium_in(14, 28.086f, 2.33f, "Silicon");
const SrimPair he_au = helium_in(79, 196.967f, 19.32f, "Gold");

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// A fake module: a shell script (started directly, as any program) in the test's folder.
void write_module(const std::string& folder, const std::string& script) {
    const std::string path = folder + "SRModule.exe";
    write_file(path, "#!/bin/sh\n" + script);
    fs::permissions(path, fs::perms::owner_all);
}

using vyk::testing::expected_stop_message;

class SrimExchange : public ::testing::Test {
protected:
    std::string folder;  // a private data folder, ending with "/"
    std::ostringstream screen_text;

    void SetUp() override {
        reset_srim_state();
        reset_data_paths();
        reset_scoef_tables();
        set_screen_stream(&screen_text);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = (fs::temp_directory_path() / ("vyk_srim_" + std::to_string(::getpid()) + "_" +
                                               info->name())).string() + "/";
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        set_screen_stream(nullptr);
        reset_srim_state();
        reset_data_paths();
        reset_scoef_tables();
    }
};

// ---- sr.in -------------------------------------------------------------------------------

TEST_F(SrimExchange, InputFileLayout) {
    const float e[2] = {2000.0f, 1.5f};
    const auto lines = srim_input_lines(he_si, e, 2);
    ASSERT_EQ(lines.size(), 18u);
    const std::string pad69 = "---Stopping/Range Input Data (Number-format: Period = Decimal Point)";
    EXPECT_EQ(lines[0], pad69 + std::string(69 - pad69.size(), ' '));
    for (int h : {0, 1, 3, 5, 7, 9, 11, 13}) EXPECT_EQ(lines[h].size(), 69u) << h;
    EXPECT_EQ(lines[1], std::string("---Output File Name").append(50, ' '));
    EXPECT_EQ(lines[2], "\"sr.out\"");
    EXPECT_EQ(lines[4], "2   4.003");
    EXPECT_EQ(lines[6], "0    2.33    0");
    EXPECT_EQ(lines[8], "1");
    EXPECT_EQ(lines[10], "14   " + std::string(16, ' ') + "\"Silicon\" 100" + std::string(12, ' ') +
                             " 28.086");
    EXPECT_EQ(lines[12], "7");
    EXPECT_EQ(lines[14], "0 0");
    EXPECT_EQ(lines[15], "   2000.00000    ");  // list-directed output
    EXPECT_EQ(lines[16], "   1.50000000    ");
    EXPECT_EQ(lines[17], "0");
}

TEST_F(SrimExchange, IonLineWidthsAndNames) {
    const float e[1] = {100.0f};
    SrimPair u = he_au;
    u.z1 = 92;
    u.m1 = 238.051f;
    EXPECT_EQ(srim_input_lines(u, e, 1)[4], "92 238.051");
    EXPECT_EQ(srim_input_lines(he_si, e, 1)[4], "2   4.003");
    // A name of more than 13 characters is cut; surrounding blanks are dropped; a double quote
    // inside the name becomes a blank so that the quoted text stays one item.
    SrimPair odd = he_si;
    odd.long_name = "  Abcdefghijklmnopq";
    EXPECT_EQ(srim_input_lines(odd, e, 1)[10].text().substr(5, 25), std::string(12, ' ') + "\"Abcdefghijk\"");
    odd.long_name = "Sil\"con";
    EXPECT_EQ(srim_input_lines(odd, e, 1)[10].text().substr(5, 25), std::string(16, ' ') + "\"Sil con\"");
}

TEST_F(SrimExchange, FullBlockHas1016Lines) {
    std::vector<float> e(1000);
    for (int k = 0; k < 1000; ++k) e[k] = 3.2768f * (k + 1);
    const auto lines = srim_input_lines(he_si, e.data(), 1000);
    EXPECT_EQ(lines.size(), 1016u);
    EXPECT_EQ(lines.back(), "0");
}

TEST_F(SrimExchange, BlockCount) {
    const int cases[][2] = {{1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {20000, 20}, {20001, 21}};
    for (const auto& c : cases) EXPECT_EQ(srim_block_count(c[0]), c[1]) << c[0];
}

// ---- sr.out ------------------------------------------------------------------------------

const std::string out_head = "h1\nh2\nh3\nh4\n";

TEST_F(SrimExchange, OutputColumnsAndDecimalComma) {
    write_file(folder + "sr.out", out_head +
                                      " 2.0000E+03 4.691E+01 1.000E+00\n"
                                      " 1.0000E+01 1,234E+02\n"
                                      "xxxxxxxxxxxx7.500E-03 and more text\n"
                                      "ignored line after the values\n");
    float v[3] = {};
    read_srim_output(folder + "sr.out", 3, v);
    EXPECT_FLOAT_EQ(v[0], 46.91f);
    EXPECT_FLOAT_EQ(v[1], 123.4f);
    EXPECT_FLOAT_EQ(v[2], 0.0075f);
}

TEST_F(SrimExchange, MalformedOutputIsRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"h1\nh2\nh3\n", "ends after 3 lines"},
        {"h1\nh2\nh3\nh4\n 2.0000E+03 4.691E+01\n", "ends after 5 lines"},
        {"h1\nh2\nh3\nh4\n 2.0000E+03 4.691E+01\n 2.0000E+03 *********\n", "at line 6"},
        {"h1\nh2\nh3\nh4\n 2.0000E+03 4.691E+01\n 2.0000E+03\n", "at line 6"},
        {"h1\nh2\nh3\nh4\n 2.0000E+03 4.691E+01\n 2.0000E+03 stopping!\n", "not a number"},
    };
    for (const Case& c : cases) {
        write_file(folder + "sr.out", c.text);
        float v[2] = {};
        const std::string m =
            expected_stop_message([&] { read_srim_output(folder + "sr.out", 2, v); });
        EXPECT_NE(m.find("Read error"), std::string::npos) << m;
        EXPECT_NE(m.find(c.message), std::string::npos) << c.text << " -> " << m;
    }
    const std::string m = expected_stop_message([&] {
        float v[1];
        read_srim_output(folder + "nothing.out", 1, v);
    });
    EXPECT_NE(m.find("wrote no output file"), std::string::npos) << m;
}

// ---- version -----------------------------------------------------------------------------

TEST_F(SrimExchange, VersionText) {
    write_file(folder + "version", "SRIM-2013.00 and whatever follows\nsecond line\n");
    EXPECT_EQ(read_srim_version(folder), "SRIM-2013.00");
    EXPECT_EQ(srim_state.srim_version, "SRIM-2013.00");
    write_file(folder + "version", "v2\n");
    EXPECT_EQ(read_srim_version(folder), "v2          ");

    write_file(folder + "version", "");
    EXPECT_NE(expected_stop_message([&] { read_srim_version(folder); }).find("is empty"),
              std::string::npos);
    fs::remove(folder + "version");
    EXPECT_NE(expected_stop_message([&] { read_srim_version(folder); }).find("cannot be opened"),
              std::string::npos);
}

TEST_F(SrimExchange, InstalledVersionFile) {
    data_paths.exe_folder = std::string(VYK_BIN) + "/";
    EXPECT_EQ(read_srim_version(), "ZBL2000-v1.0");
}

// ---- Round trip through the installed stand-in ----------------------------------------------

// The stand-in computes ZBL2000 from the data folder's tables and writes 4 significant digits.
TEST_F(SrimExchange, InstalledModuleGivesZbl2000) {
    data_paths.exe_folder = std::string(VYK_BIN) + "/";
    ASSERT_TRUE(platform::file_exists(srim_module_file(srim_data_folder())));
    ScoefNeed need;
    need.zbl00_model = true;
    read_scoef_files(bin_tarsel + "scoef.95a", bin_tarsel + "scoef.95b", need);

    // Helium on a plain grid of 1001 points of 20 keV: two exchanges, echoed on the screen.
    SrimGrid grid;
    grid.xnnstop = 20.0f;
    const int innstop = 1001;
    std::vector<float> row(innstop + 1, -1.0f);
    run_srmodule(he_si, grid, innstop, row.data());
    EXPECT_EQ(row[0], 0.0f);
    IonTarget it;
    it.z1 = 2;
    it.m1 = 4.003f;
    it.z2 = 14;
    for (int i = 1; i <= innstop; ++i) {
        const float want = electronic_stopping_zbl00(it, grid.energy(i));
        ASSERT_NEAR(row[i], want, 5e-4f * want) << i;
    }
    // Independent reference: SRIM-2013 electronic stopping of 2 MeV 4He in Si, 46.88
    // eV/(1e15 atoms/cm2) (reference data stopping/srim2013/He_in_Si.txt, from the libdedx
    // SRIM-2013 tables); the 1995 coefficients are an older generation: within 5 %.
    EXPECT_NEAR(row[100], 46.88f, 0.05f * 46.88f);
    // No exchange folder of this process (nor its sr.in or sr.out) stays in the data folder.
    for (const auto& entry : fs::directory_iterator(bin_tarsel))
        EXPECT_NE(platform::temporary_process(entry.path().filename().string()), ::getpid()) << entry.path();
    EXPECT_EQ(srim_state.srim_version, "ZBL2000-v1.0");
    std::istringstream echo(screen_text.str());
    std::string first;
    std::getline(echo, first);
    int j = 0, i = 0;
    float e = 0, step = 0;
    std::istringstream(first) >> j >> e >> i >> step;
    EXPECT_EQ(j, 1);
    EXPECT_EQ(i, 1);
    EXPECT_FLOAT_EQ(e, 20.0f);
    EXPECT_FLOAT_EQ(step, 20.0f);
    const std::string echoed = screen_text.str();
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), innstop);

    // A shifted grid (detected particle of an NRA geometry): no echo; protons and a heavy ion.
    screen_text.str("");
    SrimGrid shifted;
    shifted.shifted = true;
    shifted.onnstop = 500.0f;
    shifted.cnnstop = 7.5f;
    struct Ion {
        int z1;
        float m1;
    };
    for (const Ion ion : {Ion{1, 1.008f}, Ion{7, 14.003f}}) {
        SrimPair p = he_au;
        p.z1 = ion.z1;
        p.m1 = ion.m1;
        std::vector<float> r(301);
        run_srmodule(p, shifted, 300, r.data());
        IonTarget t;
        t.z1 = ion.z1;
        t.m1 = ion.m1;
        t.z2 = 79;
        for (int k = 1; k <= 300; ++k) {
            const float want = electronic_stopping_zbl00(t, 500.0f + 7.5f * k);
            ASSERT_NEAR(r[k], want, 5e-4f * want) << ion.z1 << " " << k;
        }
    }
    EXPECT_TRUE(screen_text.str().empty());

    // Independent reference: SRIM-2013, 2 MeV 4He in Au, 111.19 (stopping/srim2013/He_in_Au.txt).
    const float e2[1] = {2000.0f};
    float au[1] = {};
    srim_exchange(he_au, e2, 1, au);
    EXPECT_NEAR(au[0], 111.19f, 0.05f * 111.19f);
}

// The stand-in refuses an input it cannot serve: exit status 1 and no sr.out.
TEST_F(SrimExchange, StandInRefusesMalformedInput) {
    fs::create_symlink(bin_tarsel + "SRModule.exe", folder + "SRModule.exe");
    const float e[1] = {1000.0f};
    auto lines = srim_input_lines(he_si, e, 1);
    struct Case {
        int line;
        const char* text;
    };
    const Case cases[] = {{4, "2"}, {12, "5"}, {14, "10 2000"}, {8, "2"}, {15, "-3"}, {16, "1000"},
                          {10, "99   \"X\" 100 1.0"}};
    for (const Case& c : cases) {
        auto bad = lines;
        if (c.line == 16) bad.pop_back();  // no closing 0
        else bad[c.line] = c.text;
        std::string text;
        for (const auto& l : bad) text += l + "\n";
        write_file(folder + "sr.in", text);
        write_file(folder + "sr.out", "stale\n");
        EXPECT_EQ(platform::run_program(folder + "SRModule.exe", {"SRModule.exe", " "}, folder), 1)
            << c.line;
        EXPECT_FALSE(platform::file_exists(folder + "sr.out")) << c.line;
    }
}

// ---- Missing and failing modules --------------------------------------------------------

TEST_F(SrimExchange, MissingModuleEndsTheRunAndIgnoresAnOldOutput) {
    write_file(folder + "version", "SRIM-2013.00\n");
    // A complete sr.out of an earlier exchange (or of another run) in the data folder must not
    // be taken for this one's answer; it is no file of this run, so it stays as it is.
    const std::string old_out = out_head + " 2.0000E+03 4.691E+01\n";
    write_file(folder + "sr.out", old_out);
    const float e[1] = {2000.0f};
    float v[1] = {};
    const std::string m = expected_stop_message([&] { srim_exchange(he_si, e, 1, v, folder); });
    EXPECT_NE(m.find("Read error"), std::string::npos) << m;
    EXPECT_NE(m.find("could not be started"), std::string::npos) << m;
    EXPECT_NE(m.find(folder + "SRModule.exe"), std::string::npos) << m;
    EXPECT_EQ(read_lines(folder + "sr.out").size(), 5u);
    EXPECT_FALSE(platform::file_exists(folder + "sr.in"));
    // The exchange folder went with the failed exchange.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"sr.out", "version"}));
}

TEST_F(SrimExchange, FailingModuleEndsTheRun) {
    write_file(folder + "version", "SRIM-2013.00\n");
    const float e[1] = {2000.0f};
    float v[1] = {};
    write_module(folder, "exit 3\n");
    std::string m = expected_stop_message([&] { srim_exchange(he_si, e, 1, v, folder); });
    EXPECT_NE(m.find("Read error"), std::string::npos) << m;
    EXPECT_NE(m.find("wrote no"), std::string::npos) << m;
    EXPECT_NE(m.find("exit status 3"), std::string::npos) << m;

    // A module that writes a broken sr.out.
    write_module(folder, "printf 'a\\nb\\nc\\nd\\n 2.0000E+03 garbage!!\\n' > sr.out\n");
    m = expected_stop_message([&] { srim_exchange(he_si, e, 1, v, folder); });
    EXPECT_NE(m.find("not a number"), std::string::npos) << m;
}

// The module is started from the data folder with exactly one argument, a blank, in a folder of
// the exchange's own there, where it finds sr.in; each block has its own folder, and each is
// gone afterwards. The fake module notes its working folder and the lines of each sr.in.
TEST_F(SrimExchange, ModuleStartedInAnExchangeFolderOfItsOwnWithBlankArgument) {
    write_file(folder + "version", "fake-1\n");
    write_module(folder,
                 "[ \"$#\" = 1 ] && [ \"$1\" = \" \" ] || exit 9\n"
                 "[ -f sr.in ] || exit 8\n"
                 "pwd >> " + folder + "seen\n"
                 "n=$(grep -c . sr.in)\n"
                 "echo $n >> " + folder + "lines\n"
                 "{ echo 1; echo 2; echo 3; echo 4; i=16; while [ $i -lt $n ]; do\n"
                 "  echo \"            1,500E+01\"; i=$((i+1)); done; } > sr.out\n");
    SrimGrid grid;
    grid.xnnstop = 1.0f;
    std::vector<float> row(1002, -1.0f);
    run_srmodule(he_si, grid, 1001, row.data(), folder);
    EXPECT_EQ(row[0], 0.0f);
    for (int i = 1; i <= 1001; ++i) ASSERT_FLOAT_EQ(row[i], 15.0f) << i;
    EXPECT_EQ(srim_state.srim_version, "fake-1      ");
    // Two blocks: 1000 energies and then 1 (15 heading lines, the energies, the closing 0).
    EXPECT_EQ(read_lines(folder + "lines"), (std::vector<std::string>{"1016", "17"}));
    const std::vector<std::string> seen = read_lines(folder + "seen");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);
    for (const std::string& w : seen) {
        EXPECT_EQ(fs::path(w).parent_path(), fs::path(folder).parent_path()) << w;
        EXPECT_EQ(platform::temporary_process(fs::path(w).filename().string()), ::getpid()) << w;
        EXPECT_FALSE(fs::exists(w)) << w;
    }
    EXPECT_FALSE(platform::file_exists(folder + "sr.in"));
    EXPECT_FALSE(platform::file_exists(folder + "sr.out"));
}

// Two exchanges at once in one data folder (two runs sharing it) each get their own answer:
// the fake module answers with the target's atomic number from its own sr.in, after a pause
// long enough for the other exchange to write its sr.in meanwhile.
TEST_F(SrimExchange, ExchangesAtOnceInOneDataFolderKeepTheirOwnAnswers) {
    write_file(folder + "version", "fake-1\n");
    write_module(folder,
                 "z=$(sed -n 11p sr.in | cut -c1-2 | tr -d ' ')\n"
                 "sleep 0.2\n"
                 "{ echo 1; echo 2; echo 3; echo 4; echo \"            ${z%?}.${z#?}00E+01\"; } > sr.out\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 3;
        try {
            const float e[1] = {1000.0f};
            float v[1] = {};
            srim_exchange(he_au, e, 1, v, folder);
            code = v[0] == 79.0f ? 0 : 2;
        } catch (...) {
        }
        ::_exit(code);
    }
    const float e[1] = {1000.0f};
    float v[1] = {};
    srim_exchange(he_si, e, 1, v, folder);
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    EXPECT_EQ(v[0], 14.0f);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

TEST_F(SrimExchange, NeutralParticleNeedsNoModule) {
    SrimPair n = he_si;
    n.z1 = 0;
    SrimGrid grid;
    grid.xnnstop = 10.0f;
    std::vector<float> row(11, -1.0f);
    run_srmodule(n, grid, 10, row.data(), folder);  // no module, no version file here
    for (float v : row) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(platform::file_exists(folder + "sr.in"));
}

// The pair and the grid taken from the sample's arrays (only those arrays are created here).
TEST_F(SrimExchange, PairAndGridFromTheSampleArrays) {
    reset_sample_model();
    model.kin.z1.allocate("z1", 2, 2);
    model.kin.m1.allocate("m1", 2, 2);
    model.elem.z2.allocate("z2", 3);
    model.elem.m.allocate("m", 3);
    model.elem.rho.allocate("rho", 3);
    model.stop.xnnstop.allocate("xnnstop", 2);
    model.stop.onnstop.allocate("onnstop", 2);
    model.stop.cnnstop.allocate("cnnstop", 2);
    model.kind.flag_nra.allocate("flag_nra", 2);
    model.kin.z1(2, 2) = 1;
    model.kin.m1(2, 2) = 1.008f;
    model.elem.z2(3) = 79;
    model.elem.m(3) = 196.967f;
    model.elem.rho(3) = 19.32f;
    model.stop.xnnstop(2) = 0.2f;
    model.stop.onnstop(2) = 300.0f;
    model.stop.cnnstop(2) = 0.1f;
    model.kind.flag_nra(2) = true;
    const SrimPair p = srim_pair(2, 3, 2, "Gold");
    EXPECT_EQ(p.z1, 1);
    EXPECT_EQ(p.m1, 1.008f);
    EXPECT_EQ(p.z2, 79);
    EXPECT_EQ(p.m2, 196.967f);
    EXPECT_EQ(p.rho, 19.32f);
    EXPECT_EQ(p.long_name, "Gold");
    EXPECT_FLOAT_EQ(srim_grid(2, 2).energy(10), 301.0f);  // detected particle of an NRA geometry
    EXPECT_FLOAT_EQ(srim_grid(2, 1).energy(10), 2.0f);    // the beam ion: plain grid
    model.kind.flag_nra(2) = false;
    EXPECT_FALSE(srim_grid(2, 2).shifted);
    reset_sample_model();
}

TEST_F(SrimExchange, BlockSizeIsChecked) {
    std::vector<float> e(1001, 1.0f), v(1001);
    EXPECT_NE(expected_stop_message([&] { srim_exchange(he_si, e.data(), 1001, v.data(), folder); })
                  .find("1 to 1000"),
              std::string::npos);
}

}  // namespace
