// A small sample model for the geometry-file tests: a private working folder, captured screen
// and log, one sample of G geometries with the given structure elements (decoded from the real
// data folder), one compressed channel per data-file channel and 1024 channels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch_folder.hpp"
#include "../support/run_state_reset.hpp"
#include "input/geometry_head.hpp"
#include "input/geometry_record.hpp"
#include "input/isotope_names.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/pixe_release.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk::testing {

inline float deg(float d) { return d * 3.1415927f / 180.0f; }

// The message of the run's stop in f (status 1 checked); "<no stop>" when f returns.
template <class F>
std::string stop_message_of(F f) {
    try {
        f();
    } catch (const RunStop& s) {
        EXPECT_EQ(s.status(), 1);
        return s.what();
    }
    return "<no stop>";
}

class GeometryTest : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_geo"};
    std::ostringstream screen_text;
    std::ostringstream log_text;

    void SetUp() override {
        fresh();
        set_screen_stream(&screen_text);
        set_log_stream(&log_text);
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        fresh();
    }
    void fresh() {
        screen_text.str("");
        log_text.str("");
        reset_run_wide_state();
        pixe_interface = PixeInterfaceState{};
        bayes_switches.do_bi_mcmc = false;
    }

    // One sample of `ngeom` geometries whose structure holds the given elements.
    void make_sample(int ngeom, const std::vector<std::string>& elements = {"Au", "Si"}) {
        data_paths.exe_folder = std::string(VYK_BIN) + "/";
        DimensionCounts& dc = dimension_counts;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = ngeom;
        run_state.current_sample = 1;
        dc.nels = static_cast<int>(elements.size());
        dc.nmols = dc.nels;
        dc.nelstot_final = dc.nels;
        dc.nmols_stop_count = 1;
        BatchTables& b = batch_tables;
        b.carga.allocate("carga", 1, ngeom);
        b.spectrum_format.allocate("spectrum_format", ngeom);
        b.geo_files.allocate("geo_files", 1, ngeom);
        b.batch_link1.allocate("batch_link1", 1, ngeom);
        b.batch_sample_count.allocate("batch_sample_count", 1);
        for (int g = 1; g <= ngeom; ++g) {
            b.geo_files(1, g) = fixed("g" + std::to_string(g) + ".geo", 132);
            b.carga(1, g) = 10.0f;
        }
        allocate_sample_model();
        for (int e = 1; e <= dc.nels; ++e)
            element_list.element_names[e] = fixed(elements[e - 1], 5);
        for (int g = 1; g <= ngeom; ++g) {
            model.cmpr.xcmprfct(g) = 1.0f;
            model.kind.nchannels(g) = 1024;
            model.kind.data_format(g) = 1024;
        }
        if (dc.nels > 0) read_isotopes();
    }

    // Writes the geometry file of geometry g and reads its head; returns the open file's next
    // line (the first line after the head), or "<end>".
    std::string read_head(int g, const std::string& text) {
        dir.write(geo_file_name(g), text);
        run_state.iong = g;
        TextReader in(dir.file(geo_file_name(g)));
        read_geo_head(in);
        std::string rest;
        return in.read_record(rest) == io_ok ? rest : "<end>";
    }

    // The run's stop from reading the head: its message (status 1 checked).
    std::string head_stop(int g, const std::string& text) {
        try {
            read_head(g, text);
        } catch (const RunStop& s) {
            EXPECT_EQ(s.status(), 1);
            return s.what();
        }
        ADD_FAILURE() << "the head was read without a stop";
        return {};
    }

    float par(int k, int g = 1) const { return model.geo.exp_par(k, g); }
    float step(int k, int g = 1) const { return model.fitv.chpar(k, g); }
    bool fitted(int k, int g = 1) const { return model.rough.fit_par(k, g); }
};

// A standard RBS head with one line replaced (lines 1..9 as in the head's order).
inline std::string head_with(int line, const std::string& text) {
    std::vector<std::string> lines = {"4 1024",  "1 1024", "4He 4He", "2000", "15",
                                      "I",       "0 160",  "1.0",     "2.0 50.0"};
    lines[static_cast<std::size_t>(line - 1)] = text;
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace vyk::testing
