// Helpers of the tests that convert exchange-format files: the file's text, one piece of it
// replaced, the line of a piece, a file of many samples, a run of the converter in a folder, and
// which set of files a folder holds after an interrupted conversion.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// film.xml cut to a 16-channel spectrum around the gold edge (a quick simulation), its sample
// given n times; the thickness of sample i is base + i so that each profile is its sample's own.
inline std::string many_samples(int n, int base = 50) {
    std::string one = slurp(std::filesystem::path(VYK_FIXTURES) / "qex" / "film" / "film.xml");
    const std::size_t a = one.find("\t<sample>\n");
    const std::size_t b = one.find("\t</sample>\n") + std::strlen("\t</sample>\n");
    std::string sample = one.substr(a, b - a);
    for (const char* list : {"x", "y"}) {
        const std::size_t from = sample.find(std::string("<") + list + ">");
        const std::size_t to = sample.find(std::string("</") + list + ">") + std::strlen(list) + 3;
        sample.replace(from, to - from, std::string(list) == "y" ? "<y>3 5 42 7 1 1 1 1 1 1 1 1 1 1 1 1</y>" : "");
    }
    sample = replaced(sample, "<calibrationparameter units=\"keV\">0<", "<calibrationparameter units=\"keV\">1500<");
    sample = replaced(sample, "\"keV/channel\">8<", "\"keV/channel\">30<");
    std::string all;
    for (int i = 1; i <= n; ++i)
        all += replaced(sample, "\"1e15at/cm2\">50<", "\"1e15at/cm2\">" + std::to_string(base + i) + "<");
    return one.substr(0, a) + all + one.substr(b);
}

inline Outcome run_converter(const std::filesystem::path& dir, const std::string& xml) {
    return run_vyk(dir, {xml}, "", std::string(VYK_BIN) + "/QEX2VYK.exe");
}

// The files of a folder and their texts, but for the names skipped (a test's own streams).
inline std::map<std::string, std::string> files_of(const std::filesystem::path& dir,
                                                   const std::set<std::string>& skipped = {}) {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!skipped.contains(name)) m[name] = slurp(e.path());
    }
    return m;
}

// "the old files" / "the new files" / "a mix: ...": what a folder holds after an interrupted
// conversion, against the folder before it and the folder an uninterrupted one gives; a mix
// counts its files of each kind and names its hidden ones.
inline std::string which_files(const std::filesystem::path& dir, const std::map<std::string, std::string>& old_files,
                               const std::map<std::string, std::string>& new_files,
                               const std::set<std::string>& skipped = {}) {
    const std::map<std::string, std::string> now = files_of(dir, skipped);
    if (now == old_files) return "the old files";
    if (now == new_files) return "the new files";
    long old_ones = 0, new_ones = 0, other = 0;
    std::string hidden;
    for (const auto& [name, text] : now) {
        if (name[0] == '.') hidden += " " + name;
        const auto o = old_files.find(name);
        const auto n = new_files.find(name);
        if (o != old_files.end() && o->second == text) ++old_ones;
        else if (n != new_files.end() && n->second == text) ++new_ones;
        else ++other;
    }
    return "a mix: " + std::to_string(old_ones) + " old, " + std::to_string(new_ones) + " new, " +
           std::to_string(other) + " other, of " + std::to_string(now.size()) + (hidden.empty() ? "" : "; hidden:" + hidden);
}

}  // namespace vyk::testing
