// The interrupt tests of a conversion during its renames: the converter, paused for the test
// after it has put 110 of its 121 files in place over those of an older conversion (25 samples
// converted before, 30 now), gets two interrupts as a user's two Ctrl-C reach the program that
// runs it, or is killed outright (SIGKILL cannot be held). Either way the folder afterwards holds
// the whole old set of files or the whole new one and no hidden name: the program holds the
// second interrupt until the renames are done, and the next run puts back the old set that a
// killed conversion left half replaced, saying so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "qex/qex_convert_support.hpp"
#include "support/killed_renames.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::RunningVyk;
using testing::ScratchFolder;

const std::string converter = std::string(VYK_BIN) + "/QEX2VYK.exe";
const std::string pause_at = "PAUSE renamed 110";

// The test's own standard streams in the folder of a run.
const std::set<std::string> streams = {".stdin", ".stdout"};

std::map<std::string, std::string> files_of(const fs::path& dir) { return testing::files_of(dir, streams); }

std::string which_files(const fs::path& dir, const std::map<std::string, std::string>& old_files,
                        const std::map<std::string, std::string>& new_files) {
    return testing::which_files(dir, old_files, new_files, streams);
}

// The process the paused converter names on the screen, once it has paused (0 when it did not).
pid_t paused_converter(RunningVyk& run, const fs::path& dir) {
    const std::string mark = " QEX2VYK: paused for a test in process ";
    if (!testing::output_shows(run, dir / ".stdout", mark)) return 0;
    const std::string out = testing::slurp(dir / ".stdout");
    return pid_t(std::atol(out.c_str() + out.find(mark) + mark.size()));
}

// A folder with the files of the old conversion, and the new one's files beside, in a folder of
// their own, for comparison; the exchange-format file of the new conversion in xml.
struct Conversions {
    ScratchFolder xml{false, "vyk_conv_int_xml"};
    ScratchFolder reference{false, "vyk_conv_int_ref"};
    std::map<std::string, std::string> old_files, new_files;
    fs::path file() const { return xml.path() / "many.xml"; }
    Conversions() {
        std::ofstream(file(), std::ios::binary) << testing::many_samples(25, 50);
        EXPECT_EQ(testing::run_converter(reference.path(), file().string()).status, 0);
        old_files = files_of(reference.path());
        std::ofstream(file(), std::ios::binary) << testing::many_samples(30, 500);
    }
    // A folder holding the old files; the first call also makes the new ones.
    void old_folder(const ScratchFolder& dir) {
        for (const auto& [name, text] : old_files) dir.write(name, text);
        if (!new_files.empty()) return;
        ScratchFolder fresh{false, "vyk_conv_int_new"};
        for (const auto& [name, text] : old_files) fresh.write(name, text);
        const Outcome whole = testing::run_converter(fresh.path(), file().string());
        EXPECT_EQ(whole.status, 0) << whole.output;
        new_files = files_of(fresh.path());
    }
};

// The environment variable of the converter's test hook, set while the run starts.
struct PausedConversion {
    PausedConversion() { ::setenv("QEX2VYK_TEST_SIGNAL", pause_at.c_str(), 1); }
    ~PausedConversion() { ::unsetenv("QEX2VYK_TEST_SIGNAL"); }
};

// Two Ctrl-C while the program's converter renames: the first is passed on to the converter,
// which holds it until its renames are done; the second waits for them too, the screen says
// so, and the run then ends by the first with all files new.
TEST(ConversionInterrupts, TwoInterruptsDuringTheRenamesLeaveTheWholeNewSet) {
    Conversions c;
    ScratchFolder dir{false, "vyk_conv_int_twice"};
    c.old_folder(dir);
    ASSERT_NE(c.old_files, c.new_files);
    std::unique_ptr<RunningVyk> run;
    {
        const PausedConversion hook;
        run = std::make_unique<RunningVyk>(
            dir.path(), std::vector<std::string>{c.file().string(), "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    }
    const pid_t paused = paused_converter(*run, dir.path());
    ASSERT_GT(paused, 0) << run->wait().output;
    ASSERT_TRUE(run->send(SIGINT));
    ASSERT_TRUE(testing::output_shows(*run, dir.path() / ".stdout",
                                      " The run waits for " + converter + " to end; a second interrupt stops it\n"))
        << run->wait_or_stop().output;
    // Apart by more than the time within which one signal sent twice is one interrupt.
    ::usleep(300000);
    ASSERT_TRUE(run->send(SIGINT));
    const bool held = testing::output_shows(*run, dir.path() / ".stdout",
                                            " The run waits for " + converter +
                                                " to put its files in place, so that none is left half replaced; "
                                                "then it stops it\n");
    ::kill(paused, SIGUSR1);
    const bool ended = testing::ends_in_time(*run);
    if (!ended) ::kill(paused, SIGKILL);
    const Outcome out = run->wait_or_stop();
    EXPECT_TRUE(held) << out.output;
    ASSERT_TRUE(ended) << out.output;
    EXPECT_EQ(run->ending_signal(), SIGINT) << out.output;
    EXPECT_EQ(which_files(dir.path(), c.old_files, c.new_files), "the new files");
    EXPECT_TRUE(out.has("QEX2VYK: " + c.file().string() + ": interrupted: all files are new")) << out.output;
}

// The converter killed during its renames (its group SIGKILLed): the next run puts the old set
// back before it reads a batch list, says so, and leaves no hidden name; the run after it finds
// nothing more to put back.
TEST(ConversionInterrupts, TheNextRunPutsBackTheOldSetOfAKilledConversion) {
    Conversions c;
    ScratchFolder dir{false, "vyk_conv_int_killed"};
    c.old_folder(dir);
    pid_t paused = 0;
    {
        std::unique_ptr<RunningVyk> run;
        {
            const PausedConversion hook;
            run = std::make_unique<RunningVyk>(dir.path(), std::vector<std::string>{c.file().string()}, "", converter);
        }
        paused = paused_converter(*run, dir.path());
        ASSERT_GT(paused, 0) << run->wait().output;
        ASSERT_TRUE(run->send(SIGKILL));
        run->wait();
    }
    ASSERT_NE(which_files(dir.path(), c.old_files, c.new_files).find("a mix"), std::string::npos)
        << "the kill left no half-replaced folder";
    const std::vector<std::string> args = {"absent.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
    const Outcome next = testing::run_vyk(dir.path(), args);
    EXPECT_TRUE(next.has(" The files of batch list many.spc were being replaced by process " + std::to_string(paused) +
                         ", which ended before it was done: the old files are put back ("))
        << next.output;
    EXPECT_EQ(which_files(dir.path(), c.old_files, c.new_files), "the old files");
    const Outcome again = testing::run_vyk(dir.path(), args);
    EXPECT_FALSE(again.has("were being replaced")) << again.output;
}

// A batch whose killed conversion could not be wholly undone (the user edited a converted file
// before the next run) is refused on every path that reads it, naming the record and what to do,
// and the user's file stays: named by argument 1, typed at the prompt, converted from an .xml
// file, and by the converter run alone, which would otherwise write a newer conversion over the
// folder that the record could later be applied to.
TEST(ConversionInterrupts, AHalfReplacedBatchIsRefusedOnEveryPath) {
    const std::string run_args[] = {"0", "0", "1", "0", "0", "0", "n", "1", "0"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string program;
        std::string says;
    } rows[] = {
        {"argument 1", {"set.spc"}, "", "", " The batch list set.spc is not run: a conversion killed while it replaced"},
        {"typed at the prompt", {}, "set\n", "", " The batch list set.spc is not run: a conversion killed while it"},
        {"an .xml run", {"set.xml"}, "", "", " The batch list set.spc is not run: a conversion killed while it"},
        {"the converter alone", {"set.xml"}, "", converter, "QEX2VYK: set.xml: no file is written: a conversion killed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder dir{false, "vyk_conv_int_refused"};
        dir.write("set.spc", "old list\n");
        testing::RenamesCutOff set(dir.path(), 3);
        ASSERT_TRUE(set.ok());
        set.kill();
        std::ofstream(dir.path() / "a.dat", std::ios::app) << "1950 keV\n";
        std::vector<std::string> args = row.args;
        if (row.program.empty() && !args.empty()) args.insert(args.end(), std::begin(run_args), std::end(run_args));
        const Outcome out = row.program.empty() ? testing::run_vyk(dir.path(), args, row.input)
                                                : testing::run_vyk(dir.path(), args, row.input, row.program);
        EXPECT_EQ(out.status, 1) << out.output;
        EXPECT_TRUE(out.has(row.says)) << out.output;
        EXPECT_TRUE(out.has("left the record " + set.record().filename().string())) << out.output;
        EXPECT_TRUE(out.has("to a.dat to have the old version back")) << out.output;
        EXPECT_EQ(testing::slurp(dir.path() / "a.dat"), "new a\n1950 keV\n");
        EXPECT_EQ(testing::slurp(dir.path() / "set.spc"), "old list\n");
    }
}

// A conversion of 6 samples killed after 12 of its 25 renames, over the files of an older one,
// in dir; the process it ran in.
pid_t killed_conversion(const ScratchFolder& dir, const fs::path& xml) {
    std::ofstream(xml, std::ios::binary) << testing::many_samples(6, 50);
    EXPECT_EQ(testing::run_converter(dir.path(), xml.string()).status, 0);
    std::ofstream(xml, std::ios::binary) << testing::many_samples(6, 500);
    ::setenv("QEX2VYK_TEST_SIGNAL", "PAUSE renamed 12", 1);
    RunningVyk run(dir.path(), std::vector<std::string>{xml.string()}, "", converter);
    ::unsetenv("QEX2VYK_TEST_SIGNAL");
    const pid_t paused = paused_converter(run, dir.path());
    EXPECT_GT(paused, 0);
    run.send(SIGKILL);
    run.wait();
    return paused;
}

// A batch whose put-back could not be finished (an old version kept removed by hand) is refused
// whatever name its list is read under: a copy of the list, a link to it, a second name of it,
// and a link to the list of a record written on another machine. The files stay as they are.
TEST(ConversionInterrupts, ARefusedBatchIsRefusedUnderAnyName) {
    ScratchFolder xml{false, "vyk_conv_int_any_xml"};
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;  // mine.spc from many.spc
        bool elsewhere = false;                      // the record renamed to another machine's
    } rows[] = {
        {"a copy", [](const fs::path& d) { fs::copy_file(d / "many.spc", d / "mine.spc"); }},
        {"a link", [](const fs::path& d) { fs::create_symlink("many.spc", d / "mine.spc"); }},
        {"a second name", [](const fs::path& d) { fs::create_hard_link(d / "many.spc", d / "mine.spc"); }},
        {"a link, the record of another machine", [](const fs::path& d) { fs::create_symlink("many.spc", d / "mine.spc"); },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder dir{false, "vyk_conv_int_any"};
        const pid_t killed = killed_conversion(dir, xml.path() / "many.xml");
        const std::string record = platform::renames_record_name("many.spc", killed);
        ASSERT_TRUE(fs::exists(dir.path() / record));
        // An old version of a replaced file removed by hand: the put-back cannot finish.
        const std::string kept = platform::kept_name("manys1g1.geo", killed);
        ASSERT_TRUE(fs::remove(dir.path() / kept));
        if (row.elsewhere)
            fs::rename(dir.path() / record,
                       dir.path() / (".many.spc.qex2vyk-elsewhere.example-" + std::to_string(killed) + ".renames"));
        const std::vector<std::string> args = {"many.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
        const Outcome own = testing::run_vyk(dir.path(), args);
        EXPECT_EQ(own.status, 1) << own.output;
        row.make(dir.path());
        const std::map<std::string, std::string> before = files_of(dir.path());
        std::vector<std::string> mine = args;
        mine[0] = "mine.spc";
        const Outcome out = testing::run_vyk(dir.path(), mine);
        EXPECT_EQ(out.status, 1) << out.output;
        EXPECT_TRUE(out.has(" is not read: a conversion killed while it replaced the files of batch list ")) << out.output;
        EXPECT_TRUE(out.has(row.elsewhere ? "was written on machine elsewhere.example" : "manys1g1.geo stays the converted file"))
            << out.output;
        EXPECT_EQ(files_of(dir.path()), before);
    }
}

// A converter that returns while its conversion goes on in another process (a wrapper that
// starts it in a session of its own and leaves): the run does not read the batch list, old or
// half written, while the conversion's staged files stand in the folder.
TEST(ConversionInterrupts, AConversionThatGoesOnAfterItsConverterReturnedIsNotRead) {
    ScratchFolder dir{false, "vyk_conv_int_left"};
    ScratchFolder exe{false, "vyk_conv_int_left_exe"};
    fs::copy_file(std::string(VYK_BIN) + "/vyk", exe.path() / "vyk");
    fs::create_directory_symlink(std::string(VYK_BIN) + "/VYK", exe.path() / "VYK");
    fs::permissions(exe.path() / "vyk", fs::perms::owner_all);
    dir.write("one.xml", testing::many_samples(1, 50));
    ASSERT_EQ(testing::run_converter(dir.path(), "one.xml").status, 0);
    const std::string old_list = testing::slurp(dir.path() / "one.spc");
    dir.write("one.xml", testing::many_samples(2, 500));
    // The wrapper leaves once the converter, in a session of its own, has staged a file.
    const fs::path said = dir.path() / "converter.out";
    exe.write("QEX2VYK.exe", "#!/bin/sh\nsetsid \"" + converter + "\" \"$@\" > \"" + said.string() +
                                 "\" 2>&1 &\nwhile ! grep -q paused \"" + said.string() +
                                 "\" 2>/dev/null; do sleep 0.01; done\nexit 0\n");
    fs::permissions(exe.path() / "QEX2VYK.exe", fs::perms::owner_all);
    ::setenv("QEX2VYK_TEST_SIGNAL", "PAUSE staged 1", 1);
    const Outcome out = testing::run_vyk(dir.path(), {"one.xml", "0", "0", "1", "0", "0", "0", "n", "1", "0"}, "",
                                         (exe.path() / "vyk").string());
    ::unsetenv("QEX2VYK_TEST_SIGNAL");
    const std::string text = testing::slurp(said);
    const std::string mark = " QEX2VYK: paused for a test in process ";
    const pid_t paused = text.find(mark) == std::string::npos ? 0 : pid_t(std::atol(text.c_str() + text.find(mark) + mark.size()));
    if (paused > 0) ::kill(paused, SIGKILL);
    ASSERT_GT(paused, 0) << text;
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_TRUE(out.has(" The batch list one.spc is not read: the converter ")) << out.output;
    EXPECT_TRUE(out.has("that process " + std::to_string(paused) + " stages still stands in the folder")) << out.output;
    EXPECT_EQ(testing::slurp(dir.path() / "one.spc"), old_list);
}

// Each new file is on the disk before the record that could undo its rename is removed, and so
// are the renames (the folder synced): seen in the calls a preloaded library logs.
TEST(ConversionInterrupts, NewFilesAreOnTheDiskBeforeTheRecordGoes) {
    ScratchFolder dir{false, "vyk_conv_int_sync"};
    dir.write("two.xml", testing::many_samples(2, 50));
    const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
    ::setenv("LD_PRELOAD", VYK_FILE_SYSTEM_SHIM, 1);
    ::setenv("VYK_SHIM_LOG", log.c_str(), 1);
    const Outcome out = testing::run_converter(dir.path(), "two.xml");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("VYK_SHIM_LOG");
    ASSERT_EQ(out.status, 0) << out.output;
    std::istringstream lines(testing::slurp(log));
    fs::remove(log);
    std::set<std::string> synced;
    bool folder_synced = false, record_gone = false;
    int renamed = 0;
    const std::string folder = fs::canonical(dir.path()).string();
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        std::string what, a, b;
        w >> what >> a >> b;
        if (what == "fsync") {
            if (a == folder) folder_synced = renamed > 0;
            else synced.insert(fs::path(a).filename().string());
        } else if (what == "rename" && a.ends_with(".tmp") && !b.ends_with(".renames")) {
            ++renamed;
            EXPECT_TRUE(synced.contains(fs::path(a).filename().string())) << a << " renamed before it was synced";
        } else if (what == "unlink" && a.ends_with(".renames")) {
            record_gone = true;
            EXPECT_TRUE(folder_synced) << "the record removed before the folder was synced";
        }
    }
    EXPECT_EQ(renamed, 9);
    EXPECT_TRUE(record_gone);
}

// A run of a batch lists its folder a few times, not again after each of its own files (it
// looks for records before each file it reads), whether the folder holds no record or one of
// another list that the run reads nothing of: seen in the listings a preloaded library logs.
TEST(ConversionInterrupts, ARunDoesNotListItsFolderForEachFileItReads) {
    for (const bool other_record : {false, true}) {
        ScratchFolder dir{false, "vyk_conv_int_lists"};
        dir.write("many.xml", testing::many_samples(30, 50));
        ASSERT_EQ(testing::run_converter(dir.path(), "many.xml").status, 0);
        if (other_record)
            dir.write(".other.spc.qex2vyk-elsewhere-4242.renames",
                      "renames under way of other.spc\nprocess 4242 started 1 boot - on elsewhere by 0\nend of 0 renames\n");
        const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
        ::setenv("LD_PRELOAD", VYK_FILE_SYSTEM_SHIM, 1);
        ::setenv("VYK_SHIM_LOG", log.c_str(), 1);
        const Outcome out = testing::run_vyk(dir.path(), {"many.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("VYK_SHIM_LOG");
        ASSERT_EQ(out.status, 0) << out.output;
        std::istringstream lines(testing::slurp(log));
        fs::remove(log);
        const std::string listed = "list " + fs::canonical(dir.path()).string();
        int lists = 0;
        for (std::string line; std::getline(lines, line);) lists += line == listed;
        // Each of the 30 samples writes its files and reads the next one's: listing the folder
        // before each file read would list it more than 100 times.
        EXPECT_LT(lists, 30) << (other_record ? "with a record of another list" : "without a record");
    }
}

// A converter started through a wrapper that the first interrupt ends: the converter, which
// holds the interrupt during its renames, is not killed with the wrapper's group before its
// renames are done, and the folder holds the whole new set.
TEST(ConversionInterrupts, AWrappedConverterFinishesItsRenames) {
    Conversions c;
    ScratchFolder dir{false, "vyk_conv_int_wrapped"};
    c.old_folder(dir);
    // The program in a folder of its own, beside the data and a wrapper of the converter.
    ScratchFolder exe{false, "vyk_conv_int_exe"};
    fs::copy_file(std::string(VYK_BIN) + "/vyk", exe.path() / "vyk");
    fs::create_directory_symlink(std::string(VYK_BIN) + "/VYK", exe.path() / "VYK");
    exe.write("QEX2VYK.exe", "#!/bin/sh\ntrap 'exit 130' INT TERM\n\"" + converter + "\" \"$@\" &\nwait $!\n");
    fs::permissions(exe.path() / "QEX2VYK.exe", fs::perms::owner_all);
    fs::permissions(exe.path() / "vyk", fs::perms::owner_all);
    std::unique_ptr<RunningVyk> run;
    {
        const PausedConversion hook;
        run = std::make_unique<RunningVyk>(
            dir.path(), std::vector<std::string>{c.file().string(), "0", "0", "1", "0", "0", "0", "n", "1", "0"}, "",
            (exe.path() / "vyk").string());
    }
    const pid_t paused = paused_converter(*run, dir.path());
    ASSERT_GT(paused, 0) << run->wait().output;
    ASSERT_TRUE(run->send(SIGINT));
    // The wrapper has ended by it meanwhile, the converter still renames.
    ::usleep(300000);
    ::kill(paused, SIGUSR1);
    const bool ended = testing::ends_in_time(*run);
    if (!ended) ::kill(paused, SIGKILL);
    const Outcome out = run->wait_or_stop();
    ASSERT_TRUE(ended) << out.output;
    EXPECT_EQ(run->ending_signal(), SIGINT) << out.output;
    EXPECT_EQ(which_files(dir.path(), c.old_files, c.new_files), "the new files") << out.output;
}

// A run started with SIGCHLD ignored (inherited from the program that started it) still waits
// for its converter and reads its exit status: the conversion is not said to have failed to
// start.
TEST(ConversionInterrupts, ARunStartedWithSigchldIgnoredWaitsForItsConverter) {
    ScratchFolder dir{false, "vyk_conv_int_sigchld"};
    dir.write("one.xml", testing::many_samples(1));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGCHLD, SIG_IGN);
        const std::string out = (dir.path() / "said").string();
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(90);
        const std::string vyk = std::string(VYK_BIN) + "/vyk";
        ::execl(vyk.c_str(), vyk.c_str(), "one.xml", "0", "0", "1", "0", "0", "0", "n", "1", "0", nullptr);
        ::_exit(91);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    const std::string said = testing::slurp(dir.path() / "said");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << said;
    EXPECT_EQ(said.find("could not be started"), std::string::npos) << said;
    EXPECT_NE(said.find("converted to one.spc"), std::string::npos) << said;
}

}  // namespace
}  // namespace vyk
