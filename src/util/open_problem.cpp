#include "util/open_problem.hpp"

#include "platform/platform.hpp"
#include "util/messages.hpp"

namespace vyk {

std::string open_problem(const std::string& path) {
    switch (platform::file_kind(path)) {
        case platform::FileKind::none: return "does not exist";
        case platform::FileKind::folder: return "is a folder, not a file";
        case platform::FileKind::other: return "is not a plain file";
        case platform::FileKind::regular: break;
    }
    if (!platform::file_readable(path)) return "cannot be read";
    return {};
}

void tell_open_problem(const std::string& kind, const std::string& shown, const std::string& path) {
    const std::string why = open_problem(path);
    if (!why.empty()) screen_and_log(" " + kind + " " + shown + " " + why);
}

}  // namespace vyk
