#include "platform/work_folder.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/output_file.hpp"
#include "platform/platform_internal.hpp"

namespace vyk::platform {
namespace {

// Deletes what is in a folder of the run's own, then the folder; links are removed, never
// followed. Each file removed is forgotten by the registry of files read, so that a later file
// that gets its inode number is not taken for it.
bool remove_folder_of_own(const std::string& folder) {
    for (const std::string& entry : folder_entries(folder)) {
        const std::string path = join_path(folder, entry);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlink(path.c_str()) == 0) forget_replaced(st);
            continue;
        }
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    return ::rmdir(folder.c_str()) == 0;
}

long g_work_folder_count = 0;

}  // namespace

void remove_stale_work_folders(const std::string& parent) {
    static std::vector<std::string> done;
    for (const std::string& d : done)
        if (d == parent) return;
    done.push_back(parent);
    for (const std::string& entry : folder_entries(parent)) {
        const std::string path = join_path(parent, entry);
        if (left_by_ended_process(path, temporary_process(entry), true)) remove_folder_of_own(path);
    }
}

bool WorkFolder::create(const std::string& parent, const std::string& stem) {
    remove();
    remove_stale_work_folders(parent);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = join_path(parent, temporary_name(stem, ::getpid(), ++g_work_folder_count));
        if (::mkdir(path.c_str(), 0700) == 0) {
            path_ = path + "/";
            signal_slots_.push_back(remove_at_signal(path, true));
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

std::string WorkFolder::file(const std::string& name) {
    const std::string path = join_path(path_, name);
    if (!path_.empty()) signal_slots_.push_back(remove_at_signal(path, false));
    return path;
}

bool WorkFolder::remove() noexcept {
    if (path_.empty()) return true;
    std::string folder = path_;
    folder.pop_back();
    path_.clear();
    bool removed = false;
    try {
        removed = remove_folder_of_own(folder);
    } catch (...) {
    }
    // Only once the folder is gone a signal no longer needs to remove it.
    for (int& slot : signal_slots_) keep_at_signal(slot);
    signal_slots_.clear();
    return removed;
}

}  // namespace vyk::platform
