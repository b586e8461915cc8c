// Why a file named for reading cannot be read, in the words a message uses after the file's
// name: "does not exist", "is a folder, not a file", "cannot be read".
#pragma once

#include <string>

namespace vyk {

// Empty when the path names a regular file that this process may read.
std::string open_problem(const std::string& path);

// Writes " <kind> <shown> <problem>" ("Geometry file demx.geo does not exist") to the screen
// and the log when the file at path has a problem; the caller's own message follows.
void tell_open_problem(const std::string& kind, const std::string& shown, const std::string& path);

}  // namespace vyk
