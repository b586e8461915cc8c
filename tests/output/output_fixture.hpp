// A small sample for the output tests: a batch of two samples, the current one with the given
// numbers of geometries, elements and molecules, its model and the few secondary arrays the
// writers read, a private working folder and a fixed clock. Everything is fresh per test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/keyword_section.hpp"
#include "mcmc/mcmc_names.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/depth_profile_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "output/fitted_geometry.hpp"
#include "output/output_names.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "support/scratch_folder.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk::testing {

inline platform::DateTime output_test_time() { return fixed_time(); }

inline void reset_output_test_state() {
    run_state.scratch_in.close();
    run_state.spx_out.close();
    reset_sample_model();
    release_secondary_arrays();
    reset_dimension_counts();
    reset_run_settings();
    reset_batch_tables();
    reset_bayes_switches();
    reset_structure_prescan();
    reset_shared_line();
    reset_results_state();
    reset_depth_profile_means();
    reset_file_calibration();
    reset_stopping_options();
    reset_geo_keywords();
    identity = Identity{};
    constants = Constants{};
    limits = Limits{};
}

// Lines of a text file (without their line ends).
inline std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class OutputTest : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_output"};
    std::ostringstream screen_text;

    void SetUp() override {
        reset_output_test_state();
        platform::set_clock_hooks(&output_test_time, nullptr);
        set_screen_stream(&screen_text);
    }
    void TearDown() override {
        reset_output_test_state();
        platform::set_clock_hooks(nullptr, nullptr);
        set_screen_stream(nullptr);
    }

    // Sample `sample` (1 or 2) of a two-sample batch "run.spc" is current; it has ngeom
    // geometries with nch channel slots, nels elements and nmols molecules. Creates the model
    // and the secondary arrays that the writers read, and the batch tables with names
    // "spec<g>", "geo<g>.geo", "str<s>.str".
    void make_sample(int sample, int ngeom, int nels, int nmols, int nch = 8) {
        options.batch_file = "run.spc";
        run_state.nspec = 2;
        run_state.current_sample = sample;
        DimensionCounts& dc = dimension_counts;
        dc.ngeom.allocate("ngeom", 2);
        dc.ngeom(1) = dc.ngeom(2) = ngeom;
        dc.ngeom_max = ngeom;
        dc.nels = nels;
        dc.nmols = nmols;
        dc.nelstot_final = nels;
        dc.nmols_stop_count = 1;
        dc.nchcompr_max = nch;
        dc.inlays = 20;
        allocate_sample_model();

        BatchTables& b = batch_tables;
        b.carga.allocate("carga", 2, ngeom);
        b.batch_link1.allocate("batch_link1", 2, ngeom);
        b.batch_link2.allocate("batch_link2", 2, ngeom);
        b.batch_link3.allocate("batch_link3", 2, ngeom);
        b.spectrum_files.allocate("spectrum_files", 2, ngeom);
        b.geo_files.allocate("geo_files", 2, ngeom);
        b.structure_files.allocate("structure_files", 2);
        b.sample_linked.allocate("sample_linked", 2);
        b.batch_sample_count.allocate("batch_sample_count", 2);
        for (int s = 1; s <= 2; ++s) {
            b.structure_files(s) = fixed("str" + std::to_string(s) + ".str", 132);
            for (int g = 1; g <= ngeom; ++g) {
                b.spectrum_files(s, g) = fixed("spec" + std::to_string(g), 132);
                b.geo_files(s, g) = fixed("geo" + std::to_string(g) + ".geo", 132);
            }
        }
        for (int g = 1; g <= ngeom; ++g)
            model.text.data_files(g) = fixed("data" + std::to_string(g) + ".dat", 132);

        SecondaryArrays& sa = secondary_arrays;
        const int L = dc.inlays + 1;
        sa.data.allocate("data", nch, ngeom);
        sa.totspc.allocate("totspc", nch, ngeom);
        sa.back.allocate("back", nch, ngeom);
        sa.partial.allocate("partial", std::max(nels, 3), nch, ngeom);
        sa.e0_nrp.allocate("e0_nrp", ngeom, nch);
        sa.sims_log_underflow_flag.allocate("sims_log_underflow_flag", nch, ngeom);
        sa.sims_log_no_signal.allocate("sims_log_no_signal", nch, ngeom);
        sa.sublayer_comp.allocate("sublayer_comp", L, 92, 2);
        sa.sublayer_thick.allocate("sublayer_thick", ngeom, L, 2);
        sa.roi_reallayer_formula.allocate("roi_reallayer_formula", ngeom, limits.max_layers, 2);
    }

    void set_element(int e, const std::string& name) {
        element_list.element_names[static_cast<std::size_t>(e)] = fixed(name, 5);
        model.text.el_symbol(e) = fixed(name, 2);
    }
};

}  // namespace vyk::testing
