// Runs that share the program's data folder share no file in it. Two samples with SRIM stopping
// in different folders (2 MeV 4He on gold, 1.5 MeV protons on copper, both over silicon) are
// started together several times against one private installation of the program, whose
// stopping cache starts empty each time: each run ends well with the spectrum it gives alone,
// and neither its SRIM exchange files nor a half-made cache entry stays in the data folder. A
// cache entry of another pair at the name of the gold entry (one of an earlier program that
// records nothing, holding 4He-in-carbon values, and one that records carbon) is computed again
// and said on the screen and in the log; sound entries are used without the module. The
// interrupt tests of the SRIM module are here too: a signal during the exchange removes its
// folder, a second interrupt stops a module that ignores the first, and the exchange folder of
// a run killed outright is removed by the next run that uses the data folder, even one that
// takes every value from the cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/output_file.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::RunningVyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_rbs";
const fs::path bin_tarsel = fs::path(VYK_BIN) / "VYK" / "tarsel";
const std::vector<std::string> simulate = {"rbs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};

// A copy of the program with a data folder of its own beside it: the program linked (or
// copied), the data files linked, the "version" file copied; no cache folder yet.
struct Installation {
    ScratchFolder root{false, "vyk_e2e_shared_install"};
    fs::path program() const { return root.path() / "vyk"; }
    fs::path tarsel() const { return root.path() / "VYK" / "tarsel"; }
    fs::path cache() const { return tarsel() / "se"; }
    Installation() {
        std::error_code ec;
        fs::create_hard_link(fs::path(VYK_BIN) / "vyk", program(), ec);
        if (ec) fs::copy_file(fs::path(VYK_BIN) / "vyk", program());
        fs::create_directories(tarsel());
        for (const auto& e : fs::directory_iterator(bin_tarsel)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || name == "version" || name == "sr.in" || name == "sr.out") continue;
            fs::create_symlink(e.path(), tarsel() / name);
        }
        fs::copy_file(bin_tarsel / "version", tarsel() / "version");
    }
    // What the data folder holds besides the installed files and the cache folder.
    std::set<std::string> strays() const {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(tarsel())) {
            const std::string name = e.path().filename().string();
            if (name != "se" && name != "version" && !fs::exists(bin_tarsel / name)) s.insert(name);
            if (name == "sr.in" || name == "sr.out") s.insert(name);
        }
        if (fs::exists(cache()))
            for (const auto& e : fs::directory_iterator(cache()))
                if (e.path().extension() != ".se") s.insert("se/" + e.path().filename().string());
        return s;
    }
};

// A sample folder: an RBS geometry with SRIM stopping for every element.
struct Sample {
    const char* what;
    const char* structure;  // fixture of e2e_rbs
    const char* particles;  // the geometry's particles line
    const char* energy;     // beam energy (keV)
};
const Sample gold = {"4He on gold", "au.str", "4He 4He", "2000"};
const Sample copper = {"protons on copper", "cu.str", "1H 1H", "1500"};

std::unique_ptr<ScratchFolder> sample_folder(const Sample& s) {
    auto dir = std::make_unique<ScratchFolder>(false, "vyk_e2e_shared_run");
    for (const char* f : {"rbs.spc", "zero.dat"}) fs::copy_file(fixtures / f, dir->path() / f);
    fs::copy_file(fixtures / s.structure, dir->path() / "film.str");
    dir->write("rbs.geo", std::string("4\n\\ regions of interest\n1 1024\n") + s.particles + "\n" + s.energy +
                              "\n15 0\nI\n0 165\n1.0\n2 50\nsrim\n");
    dir->write("vyk.prf", "2\n100 1 0\n100000 0 1\n");
    return dir;
}

// The simulated total spectrum of the run in the folder: its lines after the first, which holds
// the time of the run.
std::vector<std::string> spectrum(const ScratchFolder& dir) {
    std::vector<std::string> lines = testing::lines_of(dir.path() / "rbsf0101.dat");
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// The first line where two spectra differ ("" when they are equal).
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 2) + ": \"" + x + "\" against \"" + y + "\"";
    }
    return "";
}

Outcome run_alone(const Installation& inst, const ScratchFolder& dir) {
    return testing::run_vyk(dir.path(), simulate, "", inst.program().string());
}

TEST(SharedDataFolder, TwoSrimRunsAtOnceGiveTheirLoneSpectra) {
    const Installation inst;
    const auto a = sample_folder(gold);
    const auto b = sample_folder(copper);
    const Outcome lone_a = run_alone(inst, *a);
    ASSERT_EQ(lone_a.status, 0) << lone_a.output;
    const std::vector<std::string> spectrum_a = spectrum(*a);
    fs::remove_all(inst.cache());
    const Outcome lone_b = run_alone(inst, *b);
    ASSERT_EQ(lone_b.status, 0) << lone_b.output;
    const std::vector<std::string> spectrum_b = spectrum(*b);
    ASSERT_GT(spectrum_a.size(), 1000u);
    ASSERT_NE(first_difference(spectrum_a, spectrum_b), "");
    EXPECT_EQ(inst.strays(), std::set<std::string>{});

    for (int rep = 1; rep <= 4; ++rep) {
        fs::remove_all(inst.cache());
        for (const ScratchFolder* d : {a.get(), b.get()}) fs::remove(d->path() / "rbsf0101.dat");
        RunningVyk run_a(a->path(), simulate, "", inst.program().string());
        RunningVyk run_b(b->path(), simulate, "", inst.program().string());
        const Outcome out_a = run_a.wait();
        const Outcome out_b = run_b.wait();
        ASSERT_EQ(out_a.status, 0) << "repetition " << rep << "\n" << out_a.output;
        ASSERT_EQ(out_b.status, 0) << "repetition " << rep << "\n" << out_b.output;
        EXPECT_EQ(first_difference(spectrum(*a), spectrum_a), "") << gold.what << ", repetition " << rep;
        EXPECT_EQ(first_difference(spectrum(*b), spectrum_b), "") << copper.what << ", repetition " << rep;
        EXPECT_FALSE(out_a.has("SRIM stopping cache file")) << out_a.output;
        EXPECT_FALSE(out_b.has("SRIM stopping cache file")) << out_b.output;
        EXPECT_EQ(inst.strays(), std::set<std::string>{}) << "repetition " << rep;
    }
    // Each pair has its own entries; both runs' entries are there.
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(inst.cache())) entries.insert(e.path().filename().string());
    for (const char* prefix : {"4HeAu", "4HeSi", "1HCu", "1HSi"}) {
        bool found = false;
        for (const std::string& n : entries) found = found || n.rfind(prefix, 0) == 0;
        EXPECT_TRUE(found) << prefix;
    }
}

// The entries of gold made for another pair are computed again and said; the run's spectrum is
// the one of the sound entry. Afterwards the sound entry is used with no module at all.
TEST(SharedDataFolder, ACacheEntryOfAnotherPairIsComputedAgainAndSaid) {
    const Installation inst;
    const auto a = sample_folder(gold);
    const Outcome lone = run_alone(inst, *a);
    ASSERT_EQ(lone.status, 0) << lone.output;
    const std::vector<std::string> spectrum_a = spectrum(*a);
    // The gold entries of this geometry, and 4He-in-carbon entries of the same ranges.
    std::vector<std::string> gold_entries;
    for (const auto& e : fs::directory_iterator(inst.cache()))
        if (e.path().filename().string().rfind("4HeAu", 0) == 0) gold_entries.push_back(e.path().filename().string());
    ASSERT_FALSE(gold_entries.empty());
    const auto carbon_dir = sample_folder({"4He on carbon", "au.str", "4He 4He", "2000"});
    {
        std::string str = carbon_dir->read("film.str");
        str.replace(str.find("Au"), 2, "C");
        carbon_dir->write("film.str", str);
        const Outcome c = run_alone(inst, *carbon_dir);
        ASSERT_EQ(c.status, 0) << c.output;
    }
    const std::string sound_first = bytes(inst.cache() / gold_entries[0]);
    const struct Case {
        const char* what;
        bool old_form;
        const char* reason;
    } cases[] = {
        {"an entry of an earlier program", true, "does not record the ion, target and energies it was made for"},
        {"an entry that records carbon", false, "was made for \"ion 2 "},
    };
    for (const Case& c : cases) {
        for (const std::string& name : gold_entries) {
            const std::string carbon_name = "4HeC" + name.substr(5);
            ASSERT_TRUE(fs::exists(inst.cache() / carbon_name)) << carbon_name;
            std::string text = bytes(inst.cache() / carbon_name);
            if (c.old_form) {
                const std::size_t l2 = text.find('\n') + 1;
                const std::size_t end = text.find('\n', l2);
                text.replace(l2, end - l2, "       20000");
            }
            std::ofstream(inst.cache() / name, std::ios::binary) << text;
        }
        fs::remove(a->path() / "rbsf0101.dat");
        const Outcome out = run_alone(inst, *a);
        ASSERT_EQ(out.status, 0) << c.what << "\n" << out.output;
        EXPECT_EQ(first_difference(spectrum(*a), spectrum_a), "") << c.what;
        const std::string log = a->read("rbs01.log");
        for (const std::string& name : gold_entries) {
            const std::string said = " The SRIM stopping cache file " + (inst.cache() / name).string() + " " + c.reason;
            EXPECT_TRUE(out.has(said)) << c.what << ": " << said << "\n" << out.output;
            EXPECT_NE(log.find(said), std::string::npos) << c.what << ": " << said;
        }
        EXPECT_TRUE(bytes(inst.cache() / gold_entries[0]) == sound_first) << c.what << ": the entry is not written anew";
    }
    // Sound entries: used without a word; the module is not even there.
    fs::remove(inst.tarsel() / "SRModule.exe");
    fs::remove(a->path() / "rbsf0101.dat");
    const Outcome again = run_alone(inst, *a);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(first_difference(spectrum(*a), spectrum_a), "");
    EXPECT_FALSE(again.has("SRIM stopping cache file")) << again.output;
}

// A run ended by a signal while the SRIM module works (a module that waits) leaves nothing of
// the exchange in the data folder: the exchange's folder, with sr.in in it, goes as the run's
// temporaries go, and the run ends as the signal ends it.
TEST(SharedDataFolder, ASignalDuringTheExchangeRemovesItsFolder) {
    const Installation inst;
    fs::remove(inst.tarsel() / "SRModule.exe");
    {
        std::ofstream(inst.tarsel() / "SRModule.exe") << "#!/bin/sh\nexec sleep 20\n";
    }
    fs::permissions(inst.tarsel() / "SRModule.exe", fs::perms::owner_all);
    const auto a = sample_folder(gold);
    // The exchange's folder once sr.in stands in it.
    const auto exchange_folder = [&]() -> std::string {
        for (const auto& e : fs::directory_iterator(inst.tarsel())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".srim.", 0) == 0 && fs::exists(e.path() / "sr.in")) return name;
        }
        return "";
    };
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        RunningVyk run(a->path(), simulate, "", inst.program().string());
        std::string folder;
        for (int wait = 0; wait < 3000 && folder.empty() && !run.ended(); ++wait) {
            folder = exchange_folder();
            if (folder.empty()) ::usleep(20000);
        }
        ASSERT_FALSE(folder.empty()) << run.wait().output;
        ASSERT_TRUE(run.send(sig));
        const Outcome out = run.wait();
        EXPECT_EQ(run.ending_signal(), sig) << out.output;
        EXPECT_TRUE(out.has(" The run waits for " + (inst.tarsel() / "SRModule.exe").string() +
                            " to end; a second interrupt stops it\n"))
            << out.output;
        EXPECT_FALSE(fs::exists(inst.tarsel() / folder)) << folder;
        EXPECT_EQ(inst.strays(), std::set<std::string>{});
    }
}

// A module that ignores the interrupts (and the program it starts, which inherits that) keeps
// the run waiting after the first: the screen says so, a second interrupt of any of the four
// kinds kills the module with its group (the module sleeps past the test's 60 s, so only that
// kill ends it in time), and the run ends by the first, leaving nothing of the
// exchange in the data folder.
TEST(SharedDataFolder, ASecondInterruptStopsAModuleThatIgnoresTheFirst) {
    const Installation inst;
    const auto a = sample_folder(gold);
    const fs::path module = inst.tarsel() / "SRModule.exe";
    const fs::path pid_file = a->path() / "module.pid";
    fs::remove(module);
    {
        std::ofstream(module) << "#!/bin/sh\ntrap \"\" INT TERM HUP QUIT\necho $$ > " << pid_file.string()
                              << ".new\nmv " << pid_file.string() << ".new " << pid_file.string() << "\nsleep 600\n";
    }
    fs::permissions(module, fs::perms::owner_all);
    const std::string waits = " The run waits for " + module.string() + " to end; a second interrupt stops it\n";
    for (const int second : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(std::string("SIGINT, then ") + ::strsignal(second));
        fs::remove(pid_file);
        RunningVyk run(a->path(), simulate, "", inst.program().string());
        for (int wait = 0; wait < 3000 && !fs::exists(pid_file) && !run.ended(); ++wait) ::usleep(20000);
        ASSERT_TRUE(fs::exists(pid_file)) << run.wait().output;
        pid_t group = 0;
        std::ifstream(pid_file) >> group;
        ASSERT_GT(group, 0);
        ASSERT_TRUE(run.send(SIGINT));
        ASSERT_TRUE(testing::output_shows(run, a->path() / ".stdout", waits)) << run.wait_or_stop().output;
        // Apart by more than the time within which one signal sent twice is one interrupt.
        ::usleep(300000);
        ASSERT_TRUE(run.send(second));
        const bool ended = testing::ends_in_time(run);
        if (!ended) ::kill(-group, SIGKILL);
        const Outcome out = run.wait_or_stop();
        ASSERT_TRUE(ended) << "the run did not end at the second interrupt\n" << out.output;
        EXPECT_EQ(run.ending_signal(), SIGINT) << out.output;
        EXPECT_TRUE(testing::group_ends(group)) << "the module's group is left";
        EXPECT_EQ(inst.strays(), std::set<std::string>{});
    }
}

// A run killed outright (SIGKILL, with its module's group) while the module works leaves its
// exchange folder in the data folder. The next run that uses the data folder removes it, here
// one that takes all its stopping from the cache and starts no module.
TEST(SharedDataFolder, TheExchangeFolderOfAKilledRunIsRemovedByTheNextRun) {
    const Installation inst;
    const auto cached = sample_folder(gold);
    const Outcome fill = run_alone(inst, *cached);
    ASSERT_EQ(fill.status, 0) << fill.output;
    const fs::path module = inst.tarsel() / "SRModule.exe";
    const auto killed = sample_folder(copper);
    const fs::path pid_file = killed->path() / "module.pid";
    fs::remove(module);
    {
        std::ofstream(module) << "#!/bin/sh\necho $$ > " << pid_file.string() << ".new\nmv " << pid_file.string()
                              << ".new " << pid_file.string() << "\nexec sleep 600\n";
    }
    fs::permissions(module, fs::perms::owner_all);
    pid_t group = 0;
    {
        RunningVyk run(killed->path(), simulate, "", inst.program().string());
        for (int wait = 0; wait < 3000 && !fs::exists(pid_file) && !run.ended(); ++wait) ::usleep(20000);
        std::ifstream(pid_file) >> group;
        ASSERT_GT(group, 0) << run.wait().output;
        ASSERT_TRUE(run.send(SIGKILL));
        run.wait();
        ::kill(-group, SIGKILL);
    }
    ASSERT_TRUE(testing::group_ends(group));
    ASSERT_NE(inst.strays(), std::set<std::string>{}) << "the killed run left no exchange folder";
    const Outcome next = run_alone(inst, *cached);
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(inst.strays(), std::set<std::string>{});
}

}  // namespace
}  // namespace vyk
