// A one-sample, one-geometry set-up for the tests of the geometry keyword section: the files
// are written into a private working folder, the sample is dimensioned and allocated as the
// program does it, the structure's element data and the particles of the head are filled in,
// and the keyword section (and, when asked, the second pass) is read from the geometry file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/keyword_section.hpp"
#include "input/stopping_definitions.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/secondary_arrays.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_table.hpp"
#include "support/run_state_reset.hpp"
#include "support/scratch_folder.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk::test {

class KeywordTest : public ::testing::Test {
protected:
    void SetUp() override {
        fresh();
        set_screen_stream(&screen_);
        set_log_stream(&log_);
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        fresh();
    }
    void fresh() {
        testing::reset_run_wide_state();
        options.batch_file = "run.spc";
        options.spx_file = "run.spx";
        options.run_mode = 1;
        const int fit_default[5] = {1, 1, 0, 1, 1};
        for (int k = 1; k <= 5; ++k) fit_settings.geo_fit_default(k) = fit_default[k - 1];
        fit_settings.extra_fit_default = 1;
        screen_.str("");
        log_.str("");
    }
    std::string write(const std::string& name, const std::string& text) {
        return dir_.write(name, text);
    }
    // The head of a geometry file with the given particles line and angles line.
    static std::string head(const std::string& particles, const std::string& angles = "10 170") {
        return "2\n1 512\n" + particles + "\n2000\n15\nI\n" + angles + "\n1\n2 50\n";
    }
    // A structure whose molecules (single elements or formulas) are the given lines.
    static std::string structure(const std::vector<std::string>& mols) {
        std::string s = "title\n" + std::to_string(mols.size()) + "\n";
        for (const auto& m : mols) s += m + "\n0 1\n0 0\n";
        return s;
    }

    // Dimensions and allocates the sample of geometry file g1.geo (head, then keywords) on a
    // structure of the given molecules; fills the element data and the particles. The
    // message of a stop, empty when the preparation went through.
    std::string prepare(const std::string& keywords, const std::string& particles = "4He 4He",
                        const std::vector<std::string>& mols = {"Si"},
                        const std::string& angles = "10 170") {
        fresh();
        write("st.str", structure(mols));
        write("g1.geo", head(particles, angles) + keywords);
        write("run.spc", "a.dat 1 g1 st\n");
        return stop_message([&] {
            prescan_batch();
            read_batch();
            run_state.current_sample = 1;
            prescan_sample();
            data_paths.exe_folder = std::string(VYK_BIN) + "/";
            allocate_sample_model();
            allocate_sample_arrays();
            fill_elements();
            fill_particles(particles, angles);
            stopping_options.nels_running = dimension_counts.nels;
            run_state.iong = 1;
            screen_.str("");
            log_.str("");
        });
    }
    // The whole keyword section of g1.geo (after prepare); the stop message or empty.
    std::string section() {
        return stop_message([] {
            TextReader in(platform::native_path(std::string(trim(batch_tables.geo_files(1, 1)))));
            prescan_geo_head(in);
            read_geo_options(in);
        });
    }
    // prepare and section in one; a failed preparation fails the test.
    std::string keywords(const std::string& text, const std::string& particles = "4He 4He",
                         const std::vector<std::string>& mols = {"Si"},
                         const std::string& angles = "10 170") {
        const std::string p = prepare(text, particles, mols, angles);
        EXPECT_EQ(p, "") << "preparation of\n" << text;
        if (!p.empty()) return "PREPARATION " + p;
        return section();
    }
    // The second pass over g1.geo (after the section).
    std::string second_pass() {
        return stop_message([] {
            TextReader in(platform::native_path(std::string(trim(batch_tables.geo_files(1, 1)))));
            read_geo_stopping(in);
        });
    }

    template <class F>
    static std::string stop_message(F&& f) {
        try {
            f();
        } catch (const RunStop& e) {
            EXPECT_EQ(e.status(), 1);
            return std::string("STOP:") + e.what();
        }
        return {};
    }

    // Atomic data of the structure's elements, as the isotope reader gives them.
    static void fill_elements() {
        for (int i = 1; i <= dimension_counts.nels; ++i) {
            std::string name = element_list.element_names[i], symbol;
            int z = 0, a = 0, alias = 0;
            float mass = 0;
            parse_element_name(name, symbol, i, z, mass, a, alias);
            model.elem.z2(i) = z;
            model.elem.m(i) = mass;
            model.elem.imol_alias(i) = alias;
            model.text.el_symbol(i) = fixed(symbol, 2);
        }
    }
    static void fill_particles(const std::string& particles, const std::string& angles) {
        std::istringstream p(particles), a(angles);
        std::string w[2];
        p >> w[0] >> w[1];
        if (w[1] == "X" || w[1] == "x") w[1] = w[0];
        for (int k = 1; k <= 2; ++k) {
            std::string name = fixed(w[k - 1], 5), symbol;
            int z = 0, mn = 0, alias = 0;
            float mass = 0;
            parse_element_name(name, symbol, -1, z, mass, mn, alias);
            model.kin.z1(1, k) = z;
            model.kin.m1(1, k) = mass;
        }
        float alpha = 0, theta = 0, beta = 0;
        a >> alpha >> theta >> beta;
        model.geo.exp_par(ExpPar::theta, 1) = theta;
        model.geo.exp_par(ExpPar::alpha, 1) = alpha;
        model.geo.exp_par(ExpPar::beta, 1) = beta;
    }
    static int slot_of(const std::string& name) {
        for (int j = 1; j <= stopping_options.nels_running; ++j)
            if (trim(element_list.element_names[j]) == name) return j;
        return 0;
    }
    static std::vector<std::string> element_names() {
        std::vector<std::string> r;
        for (int j = 1; j <= stopping_options.nels_running; ++j)
            r.emplace_back(trim(element_list.element_names[j]));
        return r;
    }
    std::string screen_text() const { return screen_.str(); }
    std::string log_text() const { return log_.str(); }

    testing::ScratchFolder dir_{true, "vyk_keys"};
    std::ostringstream screen_, log_;
};

}  // namespace vyk::test
