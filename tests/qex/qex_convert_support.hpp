// Helpers of the tests that convert exchange-format files: the file's text, one piece of it
// replaced, the line of a piece, and a run of the converter in a folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/vyk_process.hpp"

namespace vyk::testing {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A text with one piece replaced (the piece must be there).
inline std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const std::size_t p = text.find(what);
    EXPECT_NE(p, std::string::npos) << what;
    if (p != std::string::npos) text.replace(p, what.size(), with);
    return text;
}

// The line (from 1) on which the last occurrence of needle begins.
inline long line_of(const std::string& text, const std::string& needle) {
    const std::size_t p = text.rfind(needle);
    EXPECT_NE(p, std::string::npos) << needle;
    return p == std::string::npos ? 0 : 1 + static_cast<long>(std::count(text.begin(), text.begin() + p, '\n'));
}

inline Outcome run_converter(const std::filesystem::path& dir, const std::string& xml) {
    return run_vyk(dir, {xml}, "", std::string(VYK_BIN) + "/QEX2VYK.exe");
}

}  // namespace vyk::testing
