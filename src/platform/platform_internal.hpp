// What the files part of the platform layer (platform.cpp) and its outputs (output_file.cpp)
// share: the names and identities of the registry of files read.
#pragma once

#include <sys/stat.h>

#include <string>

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

}  // namespace vyk::platform
