// A folder of the run's own for an outside program's exchange files: made new under a name of
// this machine and process, never shared with another run or a second folder of this one, and
// removed with what the program left in it (links removed, not followed); one that a killed
// process left behind is removed by the next run that makes one beside it, and only then.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/output_file.hpp"
#include "platform/platform.hpp"
#include "platform/work_folder.hpp"
#include "support/scratch_folder.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using platform::WorkFolder;

std::string last_part(const std::string& folder) {
    std::string f = folder;
    while (!f.empty() && f.back() == '/') f.pop_back();
    return fs::path(f).filename().string();
}

TEST(WorkFolder, IsNewOwnedByThisProcessAndGoesWithWhatIsInIt) {
    testing::ScratchFolder dir{false, "vyk_workfolder"};
    const std::string parent = dir.path().string();
    dir.write("keep.txt", "the parent's own file\n");
    dir.write("outside/target.txt", "a file a link in the folder points to\n");
    std::string first;
    {
        WorkFolder a, b;
        ASSERT_TRUE(a.create(parent, "srim"));
        ASSERT_TRUE(b.create(parent, "srim"));
        first = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(a.path().back(), '/');
        EXPECT_EQ(fs::path(a.path()).parent_path().parent_path(), dir.path());
        EXPECT_EQ(platform::temporary_process(last_part(a.path())), ::getpid()) << a.path();
        struct stat st {};
        ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // What the program leaves: files, a link, a folder of its own.
        std::ofstream(a.path() + "sr.in") << "in\n";
        std::ofstream(a.path() + "sr.out") << "out\n";
        fs::create_symlink(dir.file("outside/target.txt"), a.path() + "link");
        fs::create_directories(a.path() + "sub/deeper");
        std::ofstream(a.path() + "sub/deeper/x") << "x\n";
        EXPECT_TRUE(a.remove());
        EXPECT_FALSE(fs::exists(first));
        EXPECT_TRUE(a.path().empty());
        EXPECT_TRUE(fs::exists(b.path()));
    }  // b goes with its scope
    int left = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) left += e.path().filename() != "keep.txt" &&
                                                                     e.path().filename() != "outside";
    EXPECT_EQ(left, 0);
    EXPECT_EQ(dir.read("keep.txt"), "the parent's own file\n");
    EXPECT_EQ(dir.read("outside/target.txt"), "a file a link in the folder points to\n");
}

TEST(WorkFolder, AParentThatTakesNoFolderIsSaid) {
    testing::ScratchFolder dir{false, "vyk_workfolder"};
    WorkFolder w;
    errno = 0;
    EXPECT_FALSE(w.create(dir.file("no_such_folder"), "srim"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(w.exists());
}

// A folder of a process that has ended (a child that made one and was killed) is removed when
// this process makes one beside it; one of a process that still runs (this one's parent) and a
// folder of another form are left.
TEST(WorkFolder, AFolderLeftByAKilledProcessIsRemovedByTheNextRun) {
    testing::ScratchFolder dir{false, "vyk_workfolder"};
    const std::string parent = dir.path().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WorkFolder w;
        if (!w.create(parent, "srim")) ::_exit(1);
        std::ofstream(w.path() + "sr.out") << "left\n";
        ::_exit(0);  // no destructor: as if killed
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::string stale;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (platform::temporary_process(e.path().filename().string()) == child) stale = e.path().filename().string();
    ASSERT_TRUE(fs::exists(dir.path() / stale / "sr.out")) << stale;
    const std::string living = platform::temporary_name("srim", ::getppid(), 1);
    fs::create_directories(dir.path() / living);
    fs::create_directories(dir.path() / "srim.other");
    WorkFolder mine;
    ASSERT_TRUE(mine.create(parent, "srim"));
    EXPECT_FALSE(fs::exists(dir.path() / stale));
    EXPECT_TRUE(fs::exists(dir.path() / living));
    EXPECT_TRUE(fs::exists(dir.path() / "srim.other"));
}

}  // namespace
}  // namespace vyk
