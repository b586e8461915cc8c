// The put-back after a conversion killed during its renames, against what a user or the system
// does between the kill and the next run. Each row starts from the same cut-off set of renames
// (a.dat and the link l.dat replaced, the new c.dat in place, b.dat not yet: see
// killed_renames.hpp), changes it, and lets a run (a process of its own, as each run cleans a
// folder once) put back what it can and say whether the batch list may be read. Whatever the
// row, no file the user wrote is lost, and the batch is never read while the folder holds a mix
// of old and new files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "platform/platform.hpp"
#include "platform/platform_internal.hpp"
#include "support/killed_renames.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::RenamesCutOff;

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// What a run in the folder said (the screen) and why it refuses batch list set.spc ("" when
// it reads it).
struct RunSaid {
    std::string screen, refusal;
};

// A run of its own (a child process): cleans the folder, puts back what it can and says
// whether set.spc may be read. start_run starts it (closing the test's own lock test_lock in
// it), wait_run gives what it said.
// kill_after: the run kills itself after its Nth change of a name; append_to: a line is appended
// to that file right before the first rename onto it (the probe under the shim).
pid_t start_run(const fs::path& dir, const fs::path& said, int test_lock = -1, long kill_after = 0,
                const std::string& append_to = {}, const std::string& log_to = {}) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (test_lock >= 0) ::close(test_lock);  // the test's lock is not the run's
    const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(90);
    if (kill_after > 0 || !append_to.empty() || !log_to.empty()) {
        ::setenv("LD_PRELOAD", VYK_FILE_SYSTEM_SHIM, 1);
        if (!log_to.empty()) ::setenv("VYK_SHIM_LOG", log_to.c_str(), 1);
        if (kill_after > 0) ::setenv("VYK_SHIM_KILL_AFTER", std::to_string(kill_after).c_str(), 1);
        if (!append_to.empty()) ::setenv("VYK_SHIM_APPEND_TO", append_to.c_str(), 1);
        ::execl(VYK_PUT_BACK_PROBE, VYK_PUT_BACK_PROBE, "run", dir.c_str(), nullptr);
        ::_exit(95);
    }
    const std::string refusal = platform::renames_refusal(dir.string(), "set.spc");
    std::fflush(stdout);
    std::cout.flush();
    const std::string tail = "\nREFUSAL:" + refusal;
    if (::write(STDOUT_FILENO, tail.data(), tail.size()) != ssize_t(tail.size())) ::_exit(91);
    ::_exit(0);
}

RunSaid wait_run(pid_t child, const fs::path& said) {
    int st = 0;
    ::waitpid(child, &st, 0);
    RunSaid r;
    const std::string all = text_of(said);
    fs::remove(said);
    const std::size_t at = all.rfind("\nREFUSAL:");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0 && at != std::string::npos) << all;
    if (at == std::string::npos) return r;
    r.screen = all.substr(0, at);
    r.refusal = all.substr(at + 9);
    return r;
}

RunSaid run_in(const fs::path& dir) {
    const fs::path said = dir.parent_path() / (dir.filename().string() + ".said");
    return wait_run(start_run(dir, said), said);
}

struct Folder {
    fs::path path;
    Folder() {
        std::string templ = (fs::temp_directory_path() / "vyk_put_back_XXXXXX").string();
        if (::mkdtemp(templ.data())) path = templ;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The record's text with its line `line` (from 1) changed by `edit`; line 0: the text whole.
void edit_record(const fs::path& record, int line, const std::function<void(std::string&)>& edit) {
    std::string text = text_of(record);
    if (line == 0) {
        edit(text);
    } else {
        std::size_t from = 0;
        for (int i = 1; i < line; ++i) from = text.find('\n', from) + 1;
        std::string l = text.substr(from, text.find('\n', from) - from);
        const std::size_t length = l.size();
        edit(l);
        text.replace(from, length, l);
    }
    write_text(record, text);
}

enum class Kill { reaped, zombie, alive };

struct Row {
    const char* what;
    int renamed = 3;  // renames done before the kill: a.dat, l.dat, c.dat
    Kill kill = Kill::reaped;
    std::function<void(const fs::path& dir, RenamesCutOff& set)> change = {};
    // Put back whole: the old set, nothing hidden, the record gone.
    bool put_back = false;
    const char* says = "";  // in the refusal (or, put back, on the screen)
    // Files that must hold exactly this afterwards (the user's).
    std::map<std::string, std::string> kept = {};
    // Every old version kept aside is still there (the record is not acted on).
    bool hidden_stay = false;
    // The old version of a.dat kept aside is still there (its line of the record is not undone).
    bool a_kept_stays = false;
    // What the user does as the refusal says, after which a run finds nothing more to refuse,
    // and the files that then differ from the old set.
    std::function<void(const fs::path& dir, RenamesCutOff& set)> follow = {};
    std::map<std::string, std::string> followed = {};
};

std::string kept_name_of(const RenamesCutOff& set, const char* name) {
    return platform::kept_name(name, long(set.pid()));
}

void rename_in(const fs::path& dir, const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(dir / from, dir / to, ec);
    EXPECT_FALSE(ec) << from << ": " << ec.message();
}

void remove_in(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    EXPECT_TRUE(fs::remove_all(dir / name, ec) > 0 && !ec) << name;
}

// The advice for a record that cannot be used: each old version kept renamed to its name, then
// the record removed.
void rename_kept_and_remove(const fs::path& dir, RenamesCutOff& set, const fs::path& record) {
    for (const char* name : {"a.dat", "l.dat", "b.dat"})
        if (fs::exists(fs::symlink_status(dir / kept_name_of(set, name)))) rename_in(dir, kept_name_of(set, name), name);
    fs::remove(record);
}

TEST(PutBack, WhatAUserDidAfterTheKillIsKept) {
    const std::vector<Row> rows = {
        {.what = "nothing changed", .put_back = true, .says = "(2 put back, 1 new removed)"},
        {.what = "killed before the first rename", .renamed = 0, .put_back = true, .says = "(0 put back, 0 new removed)"},
        {.what = "killed after every rename", .renamed = 4, .put_back = true, .says = "(3 put back, 1 new removed)"},
        // Item 1: a renamed file replaced or edited by the user stays, and so does the record.
        {.what = "a.dat replaced by the user",
         .change = [](const fs::path& d, RenamesCutOff&) {
             fs::remove(d / "a.dat");
             write_text(d / "a.dat", "1950 keV by hand\n");
         },
         .says = "a.dat stays: it is neither the file the conversion wrote nor the old one",
         .kept = {{"a.dat", "1950 keV by hand\n"}, {"b.dat", "old b\n"}, {"l.dat", "-> elsewhere.txt"}},
         .a_kept_stays = true,
         .follow = [](const fs::path& d, RenamesCutOff& s) { remove_in(d, kept_name_of(s, "a.dat")); },
         .followed = {{"a.dat", "1950 keV by hand\n"}}},
        {.what = "a.dat edited in place",
         .change = [](const fs::path& d, RenamesCutOff&) { std::ofstream(d / "a.dat", std::ios::app) << "more\n"; },
         .says = "a.dat stays",
         .kept = {{"a.dat", "new a\nmore\n"}},
         .a_kept_stays = true,
         .follow = [](const fs::path& d, RenamesCutOff& s) { rename_in(d, kept_name_of(s, "a.dat"), "a.dat"); }},
        {.what = "the new c.dat edited in place",
         .change = [](const fs::path& d, RenamesCutOff&) { std::ofstream(d / "c.dat", std::ios::app) << "mine\n"; },
         .says = "c.dat stays: it is not the file the conversion wrote",
         .kept = {{"c.dat", "new c\nmine\n"}, {"a.dat", "old a\n"}},
         .follow = [](const fs::path& d, RenamesCutOff&) { remove_in(d, "c.dat"); }},
        {.what = "a not yet replaced b.dat edited in place",
         .change = [](const fs::path& d, RenamesCutOff&) { std::ofstream(d / "b.dat", std::ios::app) << "mine\n"; },
         .put_back = true,
         .says = "(2 put back, 1 new removed)",
         .kept = {{"b.dat", "old b\nmine\n"}}},
        // Items 2 and 4: a kept old version removed or replaced.
        {.what = "the kept old a.dat removed",
         .change = [](const fs::path& d, RenamesCutOff& s) { fs::remove(d / kept_name_of(s, "a.dat")); },
         .says = "a.dat stays the converted file: its old version is gone",
         .kept = {{"a.dat", "new a\n"}},
         .follow = [](const fs::path& d, RenamesCutOff&) {
             remove_in(d, "a.dat");
             write_text(d / "a.dat", "old a\n");
         }},
        {.what = "the kept old a.dat replaced by a folder",
         .change = [](const fs::path& d, RenamesCutOff& s) {
             fs::remove(d / kept_name_of(s, "a.dat"));
             fs::create_directory(d / kept_name_of(s, "a.dat"));
         },
         .says = "was changed after the kill",
         .kept = {{"a.dat", "new a\n"}},
         .follow = [](const fs::path& d, RenamesCutOff& s) {
             remove_in(d, "a.dat");
             write_text(d / "a.dat", "old a from a copy of mine\n");
             remove_in(d, kept_name_of(s, "a.dat"));
         },
         .followed = {{"a.dat", "old a from a copy of mine\n"}}},
        {.what = "the kept old a.dat replaced by a link",
         .change = [](const fs::path& d, RenamesCutOff& s) {
             fs::remove(d / kept_name_of(s, "a.dat"));
             fs::create_symlink("b.dat", d / kept_name_of(s, "a.dat"));
         },
         .says = "was changed after the kill",
         .kept = {{"a.dat", "new a\n"}},
         .follow = [](const fs::path& d, RenamesCutOff& s) {
             remove_in(d, kept_name_of(s, "a.dat"));
             remove_in(d, "a.dat");
             write_text(d / "a.dat", "old a\n");
         }},
        // Item 2: a record that is not whole or not its own is not acted on.
        {.what = "the record empty",
         .change = [](const fs::path&, RenamesCutOff& s) { write_text(s.record(), ""); },
         .says = "it is empty",
         .kept = {{"a.dat", "new a\n"}, {"c.dat", "new c\n"}},
         .hidden_stay = true},
        {.what = "the record cut at a line's end",
         .change = [](const fs::path&, RenamesCutOff& s) {
             edit_record(s.record(), 0, [](std::string& t) { t.resize(t.rfind('\n', t.size() - 2) + 1); });
         },
         .says = "is not whole (it ends before its end line)",
         .kept = {{"a.dat", "new a\n"}},
         .hidden_stay = true},
        {.what = "the record's head line damaged",
         .change = [](const fs::path&, RenamesCutOff& s) { edit_record(s.record(), 1, [](std::string& l) { l[0] = 'R'; }); },
         .says = "is not whole (line 1 is damaged)",
         .hidden_stay = true},
        {.what = "a size in the record damaged",
         .change = [](const fs::path&, RenamesCutOff& s) { edit_record(s.record(), 3, [](std::string& l) { l += "x"; }); },
         .says = "is not whole (line 3 is damaged)",
         .kept = {{"a.dat", "new a\n"}},
         .hidden_stay = true,
         .follow = [](const fs::path& d, RenamesCutOff& s) { rename_kept_and_remove(d, s, s.record()); },
         .followed = {{"c.dat", "new c\n"}}},
        // The end line's count: a record that lost a line (its end line whole) is not acted on.
        {.what = "a line of the record lost",
         .change = [](const fs::path&, RenamesCutOff& s) {
             edit_record(s.record(), 0, [](std::string& t) {
                 const std::size_t a = t.find('\n', t.find('\n') + 1) + 1;
                 t.erase(a, t.find('\n', a) + 1 - a);
             });
         },
         .says = "its end line counts 4 renames, it lists 3",
         .kept = {{"a.dat", "new a\n"}},
         .hidden_stay = true},
        {.what = "a %00 in a name field",
         .change = [](const fs::path&, RenamesCutOff& s) {
             edit_record(s.record(), 5, [](std::string& l) { l.insert(l.find(' '), "%00x"); });
         },
         .says = "is not whole (line 5 is damaged)",
         .kept = {{"c.dat", "new c\n"}},
         .hidden_stay = true},
        {.what = "the record replaced by a folder",
         .change = [](const fs::path&, RenamesCutOff& s) {
             fs::remove(s.record());
             fs::create_directory(s.record());
         },
         .says = "it is a folder, not a record",
         .hidden_stay = true},
        {.what = "the record replaced by a link",
         .change = [](const fs::path& d, RenamesCutOff& s) {
             fs::rename(s.record(), d / "record.txt");
             fs::create_symlink("record.txt", s.record());
         },
         .says = "it is a link, not a record",
         .hidden_stay = true},
        {.what = "the record of another machine",
         .change = [](const fs::path& d, RenamesCutOff& s) {
             fs::rename(s.record(), d / (".set.spc.qex2vyk-elsewhere.example-" + std::to_string(s.pid()) + ".renames"));
         },
         .says = "was written on machine elsewhere.example, where its conversion may still run",
         .hidden_stay = true,
         .follow = [](const fs::path& d, RenamesCutOff& s) {
             rename_kept_and_remove(d, s, d / (".set.spc.qex2vyk-elsewhere.example-" + std::to_string(s.pid()) + ".renames"));
         },
         .followed = {{"c.dat", "new c\n"}}},
        // A not yet replaced file whose kept second name the user changed: the file is the old
        // one, and the file at the second name is the user's.
        {.what = "the second name of the not yet replaced b.dat changed",
         .change = [](const fs::path& d, RenamesCutOff& s) {
             fs::remove(d / kept_name_of(s, "b.dat"));
             write_text(d / kept_name_of(s, "b.dat"), "mine\n");
         },
         .says = "b.dat was not replaced by the conversion; ",
         .kept = {{"b.dat", "old b\n"}, {"a.dat", "old a\n"}},
         .follow = [](const fs::path& d, RenamesCutOff& s) { rename_in(d, kept_name_of(s, "b.dat"), "mine.txt"); },
         .followed = {{"mine.txt", "mine\n"}}},
        // Items 3 and 5: only a process that has ended has its renames undone.
        {.what = "its process still running", .kill = Kill::alive, .says = "still runs; run again once it has ended",
         .kept = {{"a.dat", "new a\n"}},
         .hidden_stay = true},
        {.what = "its number held by another process (another start time)",
         .kill = Kill::alive,
         .change = [](const fs::path&, RenamesCutOff& s) {
             edit_record(s.record(), 2, [](std::string& l) {
                 const std::size_t a = l.find(" started ") + 9;
                 const std::size_t b = l.find(' ', a);
                 l.replace(a, b - a, std::to_string(std::stoull(l.substr(a, b - a)) + 1));
             });
         },
         .put_back = true,
         .says = "(2 put back, 1 new removed)"},
        {.what = "its process a zombie", .kill = Kill::zombie, .put_back = true, .says = "(2 put back, 1 new removed)"},
    };
    // On a folder that takes hard links, and on one that takes none (the old versions kept as
    // copies).
    for (const bool without_links : {false, true})
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + (without_links ? ", without hard links" : ""));
        Folder dir;
        ASSERT_FALSE(dir.path.empty());
        RenamesCutOff set(dir.path, row.renamed, false, without_links);
        ASSERT_TRUE(set.ok());
        if (row.kill == Kill::reaped) set.kill();
        if (row.kill == Kill::zombie) {
            ASSERT_TRUE(set.kill_to_zombie());
        }
        const std::map<std::string, std::string> before = testing::folder_files(dir.path);
        if (row.change) row.change(dir.path, set);
        const RunSaid said = run_in(dir.path);
        const std::map<std::string, std::string> after = testing::folder_files(dir.path);
        if (row.put_back) {
            EXPECT_EQ(said.refusal, "");
            EXPECT_NE(said.screen.find(row.says), std::string::npos) << said.screen;
            std::map<std::string, std::string> expected = RenamesCutOff::old_set();
            for (const auto& [name, text] : row.kept) expected[name] = text;
            EXPECT_EQ(after, expected) << said.screen;
        } else {
            // Refused, naming the record and what to do.
            EXPECT_NE(said.refusal.find(row.says), std::string::npos) << said.refusal;
            EXPECT_NE(said.refusal.find("left the record " + (dir.path / ".set.spc.qex2vyk-").string()),
                      std::string::npos)
                << said.refusal;
            EXPECT_NE(said.refusal.find(row.kill == Kill::alive ? "run again" : "then remove"), std::string::npos)
                << said.refusal;
            for (const auto& [name, text] : row.kept) {
                ASSERT_TRUE(after.contains(name)) << name;
                EXPECT_EQ(after.at(name), text) << name;
            }
            if (row.a_kept_stays) {
                EXPECT_TRUE(after.contains(kept_name_of(set, "a.dat")));
            }
            for (const auto& [name, text] : before) {
                if (row.hidden_stay && name[0] == '.' && name.ends_with(".old")) {
                    EXPECT_TRUE(after.contains(name)) << name << " removed";
                }
            }
            // A second run says the same and changes nothing.
            const RunSaid again = run_in(dir.path);
            EXPECT_EQ(again.refusal, said.refusal);
            EXPECT_EQ(testing::folder_files(dir.path), after);
            // The refusal names only files that are there.
            for (const auto& [name, text] : before)
                if (name[0] == '.' && !after.contains(name)) {
                    EXPECT_EQ(said.refusal.find(name), std::string::npos) << name << " is gone";
                }
            // Done as it says, the refusal ends.
            if (row.follow) {
                row.follow(dir.path, set);
                const RunSaid done = run_in(dir.path);
                EXPECT_EQ(done.refusal, "") << "after doing as said in: " << said.refusal;
                std::map<std::string, std::string> expected = RenamesCutOff::old_set();
                for (const auto& [name, text] : row.followed) expected[name] = text;
                EXPECT_EQ(testing::folder_files(dir.path), expected) << done.screen;
            }
        }
        // What is said to be put back is put back: the counts are those of the screen.
        if (row.kill == Kill::alive) {
            set.kill();
            const RunSaid later = run_in(dir.path);
            if (!row.put_back) {
                EXPECT_EQ(later.refusal, "") << later.refusal;
                EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set()) << later.screen;
            }
        }
    }
}

// The record of a put-back that could not be finished stays until the folder is as it was: the
// user puts the kept old version back by hand, and the next run finds every name as the record
// wants it and removes the record; the batch is read again.
TEST(PutBack, ARecordStaysUntilTheUserHasChosen) {
    Folder dir;
    RenamesCutOff set(dir.path, 3);
    ASSERT_TRUE(set.ok());
    const std::string kept = kept_name_of(set, "a.dat");
    set.kill();
    std::ofstream(dir.path / "a.dat", std::ios::app) << "edited\n";
    const RunSaid first = run_in(dir.path);
    EXPECT_NE(first.refusal.find("rename " + (dir.path / kept).string() + " to a.dat to have the old version back"),
              std::string::npos)
        << first.refusal;
    EXPECT_NE(first.screen.find("not all could be put back (1 put back, 1 new removed)"), std::string::npos)
        << first.screen;
    fs::rename(dir.path / kept, dir.path / "a.dat");
    const RunSaid second = run_in(dir.path);
    EXPECT_EQ(second.refusal, "");
    EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set()) << second.screen;
}

// Two runs started at once after a kill: one puts the old set back, the other waits for it and
// then finds nothing to do; neither refuses the folder, which ends whole.
TEST(PutBack, TwoRunsAtOncePutBackOnce) {
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        Folder dir;
        RenamesCutOff set(dir.path, 3);
        ASSERT_TRUE(set.ok());
        set.kill();
        const fs::path said_a = dir.path.string() + ".a", said_b = dir.path.string() + ".b";
        const pid_t a = start_run(dir.path, said_a), b = start_run(dir.path, said_b);
        const RunSaid ra = wait_run(a, said_a), rb = wait_run(b, said_b);
        EXPECT_EQ(ra.refusal, "");
        EXPECT_EQ(rb.refusal, "");
        const int told = int(ra.screen.find("put back (2 put back") != std::string::npos) +
                         int(rb.screen.find("put back (2 put back") != std::string::npos);
        EXPECT_EQ(told, 1) << ra.screen << "\n" << rb.screen;
        EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set());
    }
}

// While another run puts a record's files back (it holds the record locked), a run waits for it
// and touches nothing; once the lock is let go it does the put-back.
TEST(PutBack, ARunWaitsWhileAnotherPutsTheRecordBack) {
    Folder dir;
    RenamesCutOff set(dir.path, 3);
    ASSERT_TRUE(set.ok());
    set.kill();
    const int fd = ::open(set.record().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::map<std::string, std::string> before = testing::folder_files(dir.path);
    const fs::path said = dir.path.string() + ".said";
    const pid_t run = start_run(dir.path, said, fd);
    ::usleep(300000);
    int st = 0;
    EXPECT_EQ(::waitpid(run, &st, WNOHANG), 0) << "the run did not wait for the lock";
    EXPECT_EQ(testing::folder_files(dir.path), before);
    ::close(fd);
    const RunSaid r = wait_run(run, said);
    EXPECT_EQ(r.refusal, "");
    EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set()) << r.screen;
    // It said for whom it waited.
    EXPECT_NE(r.screen.find(" The run waits for the put-back of process " + std::to_string(::getpid()) +
                            ", which puts back the files of batch list "),
              std::string::npos)
        << r.screen;
}

// A put-back killed after any of its steps (each change of a name), on a folder that takes hard
// links and on one that takes none: the next run finishes it, and the folder holds the old set.
TEST(PutBack, APutBackKilledAfterAnyStepIsFinishedByTheNextRun) {
    for (const bool without_links : {false, true})
        for (const int renamed : {0, 2, 3, 4}) {
            bool finished = false;
            for (long step = 1; step < 40 && !finished; ++step) {
                SCOPED_TRACE(std::to_string(renamed) + " renamed, killed after step " + std::to_string(step) +
                             (without_links ? ", without hard links" : ""));
                Folder dir;
                RenamesCutOff set(dir.path, renamed, false, without_links);
                ASSERT_TRUE(set.ok());
                set.kill();
                const fs::path said = dir.path.string() + ".killed";
                const pid_t run = start_run(dir.path, said, -1, step);
                int st = 0;
                ASSERT_EQ(::waitpid(run, &st, 0), run);
                fs::remove(said);
                finished = !(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
                EXPECT_TRUE(!finished || (WIFEXITED(st) && WEXITSTATUS(st) == 0)) << st;
                const RunSaid next = run_in(dir.path);
                EXPECT_EQ(next.refusal, "");
                EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set()) << next.screen;
            }
            EXPECT_TRUE(finished);
        }
}

// A program that appends to a converted file in place between the put-back's look at it and the
// rename that puts its old version back: the edit is kept (the names exchanged, the file
// exchanged out seen changed and exchanged back), and the file and its old version stay.
TEST(PutBack, AFileEditedWhileItIsPutBackKeepsTheEdit) {
    Folder dir;
    RenamesCutOff set(dir.path, 3);
    ASSERT_TRUE(set.ok());
    set.kill();
    const fs::path said = dir.path.string() + ".said";
    const RunSaid r = wait_run(start_run(dir.path, said, -1, 0, (dir.path / "a.dat").string()), said);
    EXPECT_EQ(text_of(dir.path / "a.dat"), "new a\nappended\n") << r.screen;
    EXPECT_EQ(text_of(dir.path / kept_name_of(set, "a.dat")), "old a\n");
    EXPECT_NE(r.refusal.find("a.dat stays: it is neither the file the conversion wrote nor the old one"),
              std::string::npos)
        << r.refusal;
}

// A put-back's renames are on the disk (its folder synced) before it removes the record that
// could redo them: seen in the renames, syncs and removals a preloaded library logs.
TEST(PutBack, TheOldFilesAreOnTheDiskBeforeTheRecordGoes) {
    for (const bool without_links : {false, true}) {
        SCOPED_TRACE(without_links ? "without hard links" : "with hard links");
        Folder dir;
        RenamesCutOff set(dir.path, 3, false, without_links);
        ASSERT_TRUE(set.ok());
        set.kill();
        const fs::path said = dir.path.string() + ".said", log = dir.path.string() + ".log";
        const RunSaid r = wait_run(start_run(dir.path, said, -1, 0, {}, log.string()), said);
        EXPECT_EQ(r.refusal, "");
        EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set()) << r.screen;
        std::istringstream lines(text_of(log));
        fs::remove(log);
        const std::string folder = fs::canonical(dir.path).string();
        bool renamed = false, synced_after = false, record_gone = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream w(line);
            std::string what, a;
            w >> what >> a;
            if (what.starts_with("rename")) renamed = true, synced_after = false;
            else if (what == "fsync" && (a == folder || a == folder + "/")) synced_after = renamed;
            else if (what == "unlink" && a.ends_with(".renames")) {
                record_gone = true;
                EXPECT_TRUE(synced_after) << "the record removed before the folder was synced after the renames";
            }
        }
        EXPECT_TRUE(renamed);
        EXPECT_TRUE(record_gone);
    }
}

// After the converter returned, a file staged by another live process counts as a conversion
// going on only where it is a file the converter writes for that batch list: a run of another
// list in the folder (run10.spc writing run10.spx while run1.xml is converted) is none.
TEST(PutBack, AConversionUnderWayIsSeenOnlyInTheFilesOfItsList) {
    Folder dir;
    const pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string tail = ".vyk-" + platform::machine_name() + "-" + std::to_string(other) + "-3.tmp";
    const struct {
        std::string file;
        bool under_way;
    } rows[] = {{"run1.spc", true},      {"vyk.ord", true},       {"run1s1.str", true},   {"run1s12g3.dat", true},
                {"run1s1g1.geo", true},  {"run01.prf", true},     {"run10.spx", false},   {"run10.spc", false},
                {"run10s1.str", false},  {"run1.spx", false},     {"run1sa.str", false},  {"run1s1g.geo", false},
                {"run1s1g1.log", false}, {"runf0101.dat", false}};
    for (const auto& row : rows) {
        const fs::path staged = dir.path / ("." + row.file + tail);
        write_text(staged, "x\n");
        EXPECT_EQ(!platform::conversion_under_way(dir.path.string() + "/", "run1.spc").empty(), row.under_way)
            << row.file;
        fs::remove(staged);
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// A folder without hard links copied with cp -a after the kill, where the old version kept (a
// copy) and the staged file got one size and one time (made in one tick of the clock): at the
// staged temporary's own name only the staged file stands, so the name was never replaced, and
// the copies go with the record.
TEST(PutBack, ACopiedFolderWhoseKeptCopyHasTheStagedFilesTimeIsPutBack) {
    Folder dir;
    const std::string host = platform::machine_name();
    const std::string pid = "4194000";
    const std::string temp = ".set.spc.vyk-" + host + "-" + pid + "-1.tmp";
    const std::string kept = ".set.spc.qex2vyk-" + host + "-" + pid + ".old";
    write_text(dir.path / "set.spc", "old\n");
    write_text(dir.path / temp, "new\n");
    write_text(dir.path / kept, "old\n");
    const struct timespec made[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path / temp).c_str(), made, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path / kept).c_str(), made, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.path.c_str(), &st), 0);
    // The identities of the files the conversion made (other inodes than the copies').
    const std::string dev = std::to_string(st.st_dev);
    write_text(dir.path / (".set.spc.qex2vyk-" + host + "-" + pid + ".renames"),
               "renames under way of set.spc\nprocess " + pid + " started 1 boot another-boot on " + host + " by " +
                   std::to_string(::geteuid()) + "\nset.spc " + temp + " " + kept + " " + dev +
                   " 1 4 1700000000 123456789 " + dev + " 2 4 1700000000 123456789\nend of 1 renames\n");
    const RunSaid r = run_in(dir.path);
    EXPECT_EQ(r.refusal, "") << r.screen;
    EXPECT_EQ(text_of(dir.path / "set.spc"), "old\n");
    EXPECT_EQ(testing::folder_files(dir.path).size(), 1u) << r.screen;
}

// A folder copied with cp -a after the kill (every file another, with its size and time) is put
// back as the folder itself would be.
TEST(PutBack, AFolderCopiedAfterTheKillIsPutBackAsItself) {
    Folder dir, copy;
    RenamesCutOff set(dir.path, 3);
    ASSERT_TRUE(set.ok());
    set.kill();
    const fs::path into = copy.path / "copy";
    const pid_t cp = ::fork();
    if (cp == 0) {
        ::execlp("cp", "cp", "-a", dir.path.c_str(), into.c_str(), nullptr);
        ::_exit(95);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(cp, &st, 0), cp);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const RunSaid r = run_in(into);
    EXPECT_EQ(r.refusal, "");
    EXPECT_NE(r.screen.find("(2 put back, 1 new removed)"), std::string::npos) << r.screen;
    EXPECT_EQ(testing::folder_files(into), RenamesCutOff::old_set()) << r.screen;
}

// A record of the older form (each line the name, its temporary, its second name and the staged
// file's device and inode; no process line, no end line) is named as such with each file, its
// state and its old version kept; done as it says, the run reads the batch again.
TEST(PutBack, ARecordOfTheOlderFormIsNamedWithItsFiles) {
    Folder dir;
    RenamesCutOff set(dir.path, 3);
    ASSERT_TRUE(set.ok());
    set.kill();
    std::istringstream lines(text_of(set.record()));
    std::string older, line;
    for (int i = 0; std::getline(lines, line); ++i) {
        std::istringstream w(line);
        std::vector<std::string> words;
        for (std::string x; w >> x;) words.push_back(x);
        if (i == 0) older += line + "\n";
        else if (words.size() == 13) older += words[0] + " " + words[1] + " " + words[2] + " " + words[3] + " " + words[4] + "\n";
    }
    write_text(set.record(), older);
    const std::map<std::string, std::string> before = testing::folder_files(dir.path);
    const RunSaid said = run_in(dir.path);
    const std::string k = (dir.path / kept_name_of(set, "a.dat")).string();
    for (const std::string& part :
         {std::string("it is of the older form of record"),
          "a.dat holds the converted file, and its old version is kept as " + k + ": rename " + k + " to a.dat",
          std::string("c.dat is a file the conversion wrote where none stood before: remove it"),
          "b.dat was not replaced (" + (dir.path / kept_name_of(set, "b.dat")).string() + " is a second name of it)",
          "then remove " + set.record().string()})
        EXPECT_NE(said.refusal.find(part), std::string::npos) << part << "\nin: " << said.refusal;
    EXPECT_EQ(testing::folder_files(dir.path), before);
    for (const char* name : {"a.dat", "l.dat"}) rename_in(dir.path, kept_name_of(set, name), name);
    remove_in(dir.path, "c.dat");
    remove_in(dir.path, kept_name_of(set, "b.dat"));
    fs::remove(set.record());
    const RunSaid done = run_in(dir.path);
    EXPECT_EQ(done.refusal, "");
    EXPECT_EQ(testing::folder_files(dir.path), RenamesCutOff::old_set()) << done.screen;
}

// Another user's record (made so by root) is not acted on.
TEST(PutBack, ARecordOfAnotherUserIsNotActedOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the record to another user";
    Folder dir;
    RenamesCutOff set(dir.path, 3);
    ASSERT_TRUE(set.ok());
    set.kill();
    if (::lchown(set.record().c_str(), 12345, 12345) != 0) GTEST_SKIP() << "no other user can be given the record here";
    const RunSaid said = run_in(dir.path);
    EXPECT_NE(said.refusal.find("belongs to another user (user number 12345)"), std::string::npos) << said.refusal;
    EXPECT_EQ(text_of(dir.path / "a.dat"), "new a\n");
    EXPECT_TRUE(fs::exists(dir.path / kept_name_of(set, "a.dat")));
}

}  // namespace
}  // namespace vyk
