// What the files part of the platform layer (platform.cpp) and its outputs (output_file.cpp)
// share: the names and identities of the registry of files read.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "platform/platform.hpp"

namespace vyk::platform {

// A name absolute, "." and ".." removed, its folder's links resolved and its own last part kept.
std::string own_name(const std::string& name);
// The device and inode of the file at name, links followed (no path).
FileIdentity identity_at(const std::string& name);
// The run has removed or replaced the name of the file of this status (found by lstat at the
// name): a file read or to be read with its identity is forgotten when that was its last name
// (its inode may then be given to another file). A link, or a file with other names: nothing.
void forget_replaced(const struct stat& st);
// A file of this identity is gone whatever the registry says: the run has just created a new
// file that the system gave its numbers (the file read was removed by someone else).
void forget_identity(const FileIdentity& id);
// The birth time of a file (statx of dirfd/path with flags) where the file system keeps one.
struct Birth {
    std::uint64_t device = 0, inode = 0;
    long long seconds = 0;
    unsigned nanoseconds = 0;
};
bool birth_of(int dirfd, const char* path, int flags, Birth& b);
// The files the run has made (output_file.cpp): whether the file at name, of this status
// (regular, from lstat), is one (its device, inode and, where the file system keeps it, its birth
// time), and noting one the run's outside program wrote.
bool made_by_run(const std::string& name, const struct stat& st);
void note_made(const std::string& name, const struct stat& st);
// A file at an output's name that the output primitive does not replace: its mode bits give no
// write permission to the class of users the caller is in (owner, group, others); for root, which
// may write any file, a file that no one may write.
bool write_protected(const struct stat& st);
// A name of the run's own that a cleanup signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) removes as it
// removes the temporaries: a file (unlink), or a folder (rmdir, once every file registered has
// been removed; a folder registered later goes first). Returns the entry, -1 when no memory is
// left for it; keep_at_signal drops the entry (the name is then no longer removed) and sets it
// to -1.
int remove_at_signal(const std::string& name, bool folder);
// Whether the name (a file, or a folder) was left by a process of this machine other than this
// one that no longer exists (pid, read from the name), and is owned by this run's user; a link
// only where link_too (a second name kept aside).
bool left_by_ended_process(const std::string& path, std::optional<long> pid, bool folder, bool link_too = false);
void keep_at_signal(int& slot);
// The machine in the temporaries' names: the host name, with any character other than a
// letter, a digit, "." or "-" made "_" so that the name stays one word of a file name.
const std::string& machine_name();
// Undoes the renames of the records in folder whose process has ended (renames_record.cpp),
// each with the record locked against another run's put-back, said on the screen. The
// processes whose records stay are added to kept_back.
std::vector<UndoneRenames> put_back_killed_renames(const std::string& folder, std::vector<long>& kept_back);

}  // namespace vyk::platform
