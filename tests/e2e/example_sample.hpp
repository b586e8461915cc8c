// The example sample of examples/ (Au on Si, 2 MeV 4He RBS) as the end-to-end tests use it:
// its input files copied into a test's folder, and the bytes of those files read back, so a test
// can show that a run left every input file as it was.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "vyk_process.hpp"

namespace vyk::testing {

inline const std::filesystem::path examples_folder =
    std::filesystem::path(VYK_FIXTURES) / ".." / ".." / "examples";
inline const char* const example_files[] = {"demo.spc", "demo.geo", "demo.str", "demo.dat",
                                            "vyk.prf"};

inline void copy_example(const std::filesystem::path& dir) {
    for (const char* f : example_files) std::filesystem::copy_file(examples_folder / f, dir / f);
}

// The example's input files found in a folder, by name (a file the test removed is left out).
inline std::map<std::string, std::string> example_inputs(const std::filesystem::path& dir) {
    std::map<std::string, std::string> m;
    for (const char* f : example_files)
        if (std::filesystem::exists(dir / f)) m[f] = bytes(dir / f);
    return m;
}

// The example's 1024 counts one a line (a single-column data format).
inline std::string example_counts_one_a_line() {
    std::istringstream in(bytes(examples_folder / "demo.dat"));
    std::string text;
    for (long v = 0; in >> v;) text += std::to_string(v) + "\n";
    return text;
}

// The example's 1024 counts in the KLEF layout of data formats 1 and 27 after the header lines
// given: lines of ten counts (the last of four), each after a label of 7 characters.
inline std::string example_counts_as_klef(const std::string& header) {
    std::istringstream in(example_counts_one_a_line());
    std::string text = header, line;
    int k = 0;
    for (long v = 0; in >> v; ++k) {
        if (k % 10 == 0) {
            if (k > 0) text += line + "\n";
            line = std::to_string(k);
            line.resize(6, ' ');
            line += ":";
        }
        line += " " + std::to_string(v);
    }
    return text + line + "\n";
}

}  // namespace vyk::testing
