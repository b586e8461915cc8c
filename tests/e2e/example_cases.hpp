// The cases of the end-to-end tests that run every example and the small samples of
// tests/fixtures/damage/: each case's command line and input files, the copying of a case into
// a run's folder with one input replaced, and the outputs a run wrote, so that two runs can be
// compared. The damage test and the test of sound variants share them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vyk_process.hpp"

namespace vyk::testing {

namespace fs = std::filesystem;

inline const fs::path cases_root = fs::path(VYK_FIXTURES) / ".." / "..";
inline const fs::path cases_examples = cases_root / "examples";
inline const fs::path cases_fixtures = fs::path(VYK_FIXTURES) / "damage";

// The lines of the first block of docs/guide.md's section on the structure file, as the guide
// prints them (with its notes: annotated) or each cut at its first two blanks (its notes left
// out).
inline std::string guide_structure_block(bool annotated) {
    std::istringstream in(bytes(cases_root / "docs" / "guide.md"));
    std::string block;
    bool section = false, inside = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("## ", 0) == 0) section = l.rfind("## 3 Structure file", 0) == 0;
        if (!section) continue;
        if (l.rfind("```", 0) == 0) {
            if (inside) break;
            inside = true;
            continue;
        }
        if (inside) block += (annotated ? l : l.substr(0, l.find("  "))) + "\n";
    }
    return block;
}

// ---- The cases ---------------------------------------------------------------------------

struct ExampleInput {
    fs::path from;      // the file copied
    std::string name;   // its name in the run's folder
    bool damaged;       // the family of damages is applied to it
};

struct ExampleCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<ExampleInput> inputs;
};

inline std::vector<ExampleInput> folder_inputs(const fs::path& dir, const std::set<std::string>& skip = {}) {
    std::vector<ExampleInput> v;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (!e.is_regular_file() || n == "README.md" || skip.count(n)) continue;
        v.push_back({e.path(), n, true});
    }
    std::sort(v.begin(), v.end(), [](const ExampleInput& a, const ExampleInput& b) { return a.name < b.name; });
    return v;
}

// The demo's files (examples/ top level), those named in `replaced` taken from `dir` instead,
// which also holds the case's further files; the files of `dir` are the ones damaged.
inline std::vector<ExampleInput> demo_with(const fs::path& dir) {
    std::vector<ExampleInput> v;
    std::set<std::string> own;
    for (const auto& e : fs::directory_iterator(dir)) own.insert(e.path().filename().string());
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"})
        if (!own.count(f)) v.push_back({cases_examples / f, f, false});
    for (const ExampleInput& i : folder_inputs(dir)) v.push_back(i);
    return v;
}

inline const std::vector<std::string> simulate_demo = {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};

inline std::vector<ExampleCase> example_cases() {
    std::vector<ExampleCase> c;
    c.push_back({"demo", simulate_demo,
                 [] {
                     std::vector<ExampleInput> v;
                     for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"})
                         v.push_back({cases_examples / f, f, true});
                     return v;
                 }()});
    c.push_back({"erda", {"erda.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"}, folder_inputs(cases_examples / "erda")});
    c.push_back({"ebs", {"ebs.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"}, folder_inputs(cases_examples / "ebs")});
    // The Bayesian example in simulate mode: its fit-control file and mcmc.bi are read by fit
    // runs only, and are damaged in the case "fitcontrol".
    {
        std::vector<ExampleInput> v = folder_inputs(cases_examples / "bayes");
        for (ExampleInput& i : v)
            if (i.name == "vyk.tcn" || i.name == "mcmc.bi") i.damaged = false;
        c.push_back({"bayes", {"bay.spc", "0", "0", "1", "0", "0", "0", "o", "0", "0"}, v});
    }
    // The Bayesian example's custom fit (a local search of the thickness from vyk.prf), its
    // Markov chain shortened to 200 states so that a run takes about a second.
    {
        std::vector<ExampleInput> v = folder_inputs(cases_examples / "bayes", {"mcmc.bi"});
        for (ExampleInput& i : v) i.damaged = i.name == "vyk.tcn";
        v.push_back({cases_fixtures / "fitcontrol" / "mcmc.bi", "mcmc.bi", true});
        c.push_back({"fitcontrol", {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"}, v});
    }
    // The PIXE example in simulate mode, for the sound variants of its files; none of its files
    // is damaged, so the damage test leaves it out (its result and efficiency files have rows of
    // their own in tests/e2e/test_pixe_run.cpp).
    {
        std::vector<ExampleInput> v = folder_inputs(cases_examples / "pixe");
        for (ExampleInput& i : v) i.damaged = false;
        c.push_back({"pixe", {"pix.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"}, v});
    }
    c.push_back({"efficiency", simulate_demo, demo_with(cases_fixtures / "efficiency")});
    c.push_back({"roughness", simulate_demo, demo_with(cases_fixtures / "roughness")});
    c.push_back({"equation", simulate_demo, demo_with(cases_fixtures / "equation")});
    {
        // The stopping of 4He in gold from SRIM 2013 (keV, eV/(1e15 at/cm2)).
        std::vector<ExampleInput> v = demo_with(cases_fixtures / "stopping");
        for (ExampleInput& i : v) i.damaged = false;
        v.push_back({fs::path(VYK_REFERENCE_DATA) / "stopping" / "srim2013" / "He_in_Au.txt", "st.txt", true});
        c.push_back({"stopping", simulate_demo, v});
    }
    {
        std::vector<ExampleInput> v = demo_with(cases_fixtures / "override");
        for (ExampleInput& i : v) i.damaged = i.name == "demo.ovr";
        c.push_back({"override", simulate_demo, v});
    }
    // The files that the demo's geometry or profile names, each damaged alone: the gold's depth
    // resolution from a DEPTH result file, the starting coefficients of a measured stopping
    // curve, gold inclusions in the structure, the user's own fit switches.
    for (const auto& [name, damaged] : std::vector<std::pair<std::string, std::string>>{
             {"depth", "d.res"}, {"fitsc", "c.dat"}, {"inclusions", "demo.str"}, {"options", "vykprf.ord"}}) {
        std::vector<ExampleInput> v = demo_with(cases_fixtures / name);
        for (ExampleInput& i : v) i.damaged = i.name == damaged;
        c.push_back({name, simulate_demo, v});
    }
    return c;
}

// The outputs of a run: every file the run wrote but its log and the copies of its inputs that
// it writes back (the geometry and structure files with the fitted values, the batch companion
// and its scratch copy, which keep the input's notes as written), each without the lines that
// hold a time of day (the run's date and time).
inline std::map<std::string, std::string> run_outputs(const fs::path& dir, const std::set<std::string>& inputs) {
    static const std::regex clock(R"(\d{1,2}: ?\d{1,2}: ?\d{1,2})");
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || inputs.count(n) || n[0] == '.' || ext == ".log" || ext == ".geo" ||
            ext == ".str" || ext == ".spx" || n == "fortspc.01")
            continue;
        std::istringstream in(bytes(e.path()));
        std::string kept;
        for (std::string l; std::getline(in, l);)
            if (!std::regex_search(l, clock)) kept += l + "\n";
        m[n] = kept;
    }
    return m;
}

inline void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }

// Copies the case's inputs into dir, the file named `file` with the text `text` instead.
inline void prepare_case(const ExampleCase& c, const fs::path& dir, const std::string& file, const std::string& text) {
    for (const ExampleInput& i : c.inputs) {
        if (i.name == file) {
            std::ofstream(dir / i.name, std::ios::binary) << text;
        } else {
            fs::copy_file(i.from, dir / i.name);
        }
    }
}

}  // namespace vyk::testing
