// A fresh working folder and fresh run state for the tests of the batch list, the sample
// pre-scans, the allocation and the spectrum reader: files are written into the folder, the
// batch is read from "run.spc".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

#include "scratch_folder.hpp"
#include "run_state_reset.hpp"

namespace vyk::testing {

namespace fs = std::filesystem;

class SampleFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScratchFolder>(true, "vyk_sample");
        dir_ = folder_->path();
        fresh();
        set_screen_stream(&screen_);
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        fresh();
        folder_.reset();
    }
    void fresh() {
        reset_run_wide_state();
        injected_allocation_failure().clear();
        options.batch_file = "run.spc";
        options.spx_file = "run.spx";
        options.run_mode = 1;
        screen_.str("");
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Reads the batch list and makes sample s the current one.
    static void batch(const std::string& text, int s = 1) {
        write("run.spc", text);
        prescan_batch();
        read_batch();
        run_state.current_sample = s;
    }
    // A geometry file: the data-format line, the head's other eight lines with the given
    // particles line, then the keyword section.
    static std::string geometry(const std::string& format_line, const std::string& particles,
                                const std::string& keywords = "") {
        return format_line + "\n1 512\n" + particles + "\n2000\n15\nI\n0 170\n1\n2 50\n" + keywords;
    }
    // A structure file whose molecules are given as (molecule line, limit line) pairs.
    static std::string structure(std::initializer_list<std::pair<std::string, std::string>> mols,
                                 const std::string& tail = "") {
        std::string s = "title\n" + std::to_string(mols.size()) + "\n";
        for (const auto& [line, limit] : mols) s += line + "\n" + limit + "\n0 0\n";
        return s + tail;
    }
    // The message that stops the run in f, empty when it does not stop.
    template <class F>
    static std::string stop_message(F&& f) {
        try {
            f();
        } catch (const RunStop& e) {
            return e.what();
        }
        return {};
    }
    std::unique_ptr<ScratchFolder> folder_;
    fs::path dir_;
    std::ostringstream screen_;
};

}  // namespace vyk::testing
