// A fresh working folder and fresh run state for the tests of the sample input readers: the
// batch list "run.spc" names the structure and geometry files written into the folder, the
// sample is pre-scanned and its model created as the run does, and the readers are called on
// it. Screen and log lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "../support/scratch_folder.hpp"
#include "input/molecules.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "support/run_state_reset.hpp"
#include "util/formula.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk::test {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testing::ScratchFolder>(true, "vyk_input");
        fresh();
        set_screen_stream(&screen_);
        set_log_stream(&log_);
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        fresh();
        folder_.reset();
    }
    static void fresh() {
        testing::reset_run_wide_state();
        data_paths.exe_folder = std::string(VYK_BIN) + "/";  // the assembled data folder
        free_formula();
        formula_values_state = FormulaValues{};
        options.batch_file = "run.spc";
        options.spx_file = "run.spx";
        options.run_mode = 1;
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void copy_fixture(const std::string& name) {
        std::filesystem::copy_file(std::filesystem::path(VYK_FIXTURES) / "input" / name, name);
    }
    // A geometry file: the head's nine lines with the given particles line, then keywords.
    static std::string geometry(const std::string& particles, const std::string& keywords = "") {
        return "2\n1 512\n" + particles + "\n2000\n15\nI\n0 170\n1\n2 50\n" + keywords;
    }
    // Writes the structure file s.str and n geometry files g1..gn (4He RBS unless given),
    // reads the batch and creates the sample's model as the allocation does.
    void sample(const std::string& structure, int ngeom = 1, const std::string& keywords = "") {
        write("s.str", structure);
        std::string spc;
        for (int g = 1; g <= ngeom; ++g) {
            write("g" + std::to_string(g) + ".geo", geometry("4He 4He", keywords));
            spc += "a" + std::to_string(g) + ".dat 1 g" + std::to_string(g) +
                   (g == 1 ? " s" : "") + "\n";
        }
        write("run.spc", spc);
        prescan_batch();
        read_batch();
        run_state.current_sample = 1;
        prepare();
        screen_.str("");
        log_.str("");
    }
    // The sample's pre-scans and its model and secondary arrays, as the allocation makes them
    // (with the data folder of the build instead of the one beside the test program).
    static void prepare() {
        prescan_str();
        dimension_counts.nelstot_final = dimension_counts.nels;
        prescan_geo_keys();
        allocate_sample_model();
        allocate_sample_arrays();
    }
    // The message that stops the run in f, "(no stop)" when it does not stop.
    template <class F>
    static std::string stop_message(F&& f) {
        try {
            f();
        } catch (const RunStop& e) {
            return e.what();
        }
        return "(no stop)";
    }
    bool screen_has(const std::string& line) const {
        return screen_.str().find(line + "\n") != std::string::npos;
    }
    int screen_count(const std::string& line) const {
        int n = 0;
        const std::string s = screen_.str();
        for (std::size_t p = s.find(line); p != std::string::npos; p = s.find(line, p + 1)) ++n;
        return n;
    }

    std::unique_ptr<testing::ScratchFolder> folder_;
    std::ostringstream screen_;
    std::ostringstream log_;
};

}  // namespace vyk::test
