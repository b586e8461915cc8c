#include "util/open_problem.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "util/messages.hpp"

namespace vyk {

std::string open_problem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return "does not exist";
    if (fs::is_directory(st)) return "is a folder, not a file";
    if (!fs::is_regular_file(st)) return "is not a plain file";
    if (::access(path.c_str(), R_OK) != 0) return "cannot be read";
    return {};
}

void tell_open_problem(const std::string& kind, const std::string& shown, const std::string& path) {
    const std::string why = open_problem(path);
    if (!why.empty()) screen_and_log(" " + kind + " " + shown + " " + why);
}

}  // namespace vyk
