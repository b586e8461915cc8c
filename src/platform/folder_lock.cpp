#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

namespace vyk::platform {
namespace {

// An exclusive flock of fd, waiting (before_wait first) when another holds it; 0 or the error.
int take(int fd, const std::function<void()>& before_wait) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    if (before_wait) before_wait();
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

bool FolderLock::lock(const std::string& folder, const std::function<void()>& before_wait) {
    unlock();
    why_.clear();
    // Not closed on exec: the programs the run starts hold the lock with it (see the header).
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        why_ = "the folder " + folder + " cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    int error = take(fd, before_wait);
    if (error == 0) {
        fd_ = fd;
        return true;
    }
    ::close(fd);
    // A file system that locks no folder: the lock file in it, never through a link.
    const std::string file = join_path(folder, ".vyk.lock");
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why_ = "the folder " + folder + " cannot be locked (" + std::strerror(error) + ") and its lock file " +
               file + " cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    error = take(fd, before_wait);
    if (error == 0) {
        fd_ = fd;
        return true;
    }
    ::close(fd);
    why_ = "the lock file " + file + " cannot be locked (" + std::string(std::strerror(error)) + ")";
    return false;
}

void FolderLock::unlock() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vyk::platform
