// A small sample model for the cross-section routines (support/xsection_sample.hpp) for each
// test: everything is released and reset when the test ends; the screen and log are captured.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/scratch_folder.hpp"
#include "../support/xsection_sample.hpp"
#include "util/messages.hpp"

namespace vyk::testing {

class XsecModel : public ::testing::Test {
protected:
    // G geometries, N elements, grid of icross intervals.
    void make_sample(int G, int N, int icross) {
        reset_all();
        allocate_xsection_sample(G, N, icross);
        set_screen_stream(&screen_);
        set_log_stream(&log_);
    }
    void reset_all() { reset_xsection_sample(); }
    void TearDown() override {
        reset_all();
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
    }
    // Element e: symbol, Z, mass, one isotope of that mass.
    void set_element(int e, const std::string& sym, int z, float mass) {
        set_xsection_element(e, sym, z, mass);
    }
    void set_beam(int g, const std::string& sym, int z, float mass) {
        set_xsection_beam(g, sym, z, mass);
    }
    std::string screen() const { return screen_.str(); }

    std::ostringstream screen_, log_;
};

}  // namespace vyk::testing
