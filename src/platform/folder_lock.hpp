// A lock that runs hold on a folder while they exchange files of fixed names in it with an
// outside program (the depth-resolution programs read and write "vyk.inp", "vyk.par",
// "vyk_1.dat" and the like in their own folders): two runs that share the folder then take
// turns, and no run reads the answer the program gave another.
//
// The lock is an exclusive flock of the folder itself; where the file system takes none on a
// folder (a network file system that keeps only record locks), of the file ".vyk.lock" in it,
// made when missing. The system drops it when the process ends however it ends. The descriptor
// is passed on to the programs the run starts while it holds the lock, so that a program that
// outlives its run (the run killed) keeps the folder locked until it ends too.
#pragma once

#include <functional>
#include <string>

namespace vyk::platform {

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { unlock(); }

    // Takes the lock of folder; when another process holds it, before_wait is called (to say
    // that the run waits) and the lock is waited for. False when it cannot be taken, with why()
    // the reason.
    bool lock(const std::string& folder, const std::function<void()>& before_wait = {});
    bool held() const { return fd_ >= 0; }
    const std::string& why() const { return why_; }
    void unlock() noexcept;

private:
    int fd_ = -1;
    std::string why_;
};

}  // namespace vyk::platform
