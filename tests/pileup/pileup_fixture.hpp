// A one-spectrum model for the pile-up tests: just the arrays the pile-up driver and its
// algorithms read, filled by hand, in a private working folder (the cache file goes there).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pileup/pileup.hpp"
#include "pileup_model.hpp"
#include "pileup/pileup_algorithms.hpp"
#include "model/batch_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "run/run_state_reset.hpp"
#include "support/scratch_folder.hpp"
#include "util/messages.hpp"

namespace vyk::testing {

// Geometry 1 of sample 1, nch channels, linear calibration gain (keV per channel) and offset;
// live and real time 100 s, "pile" settings of the fast method with the 1976 defaults.
class PileupModel : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_pileup"};
    std::ostringstream screen_text;
    int nch = 64;

    void SetUp() override { reset_run_state(); }
    void TearDown() override {
        set_screen_stream(nullptr);
        reset_run_state();
    }

    void make(int channels, float gain = 2.0f, float offset = 0.0f, float quadratic = 0.0f) {
        nch = channels;
        make_pileup_model(channels, gain, offset, quadratic);
        set_screen_stream(&screen_text);
    }

    // Pulse width Tw for which tau1 R = x at the count rate R (fast and 1976 methods).
    static float tw_for(double tau1_rate, double rate) {
        return float(tau1_rate / rate / (std::sqrt(2.0) * 1.9));
    }

    static float& data(int c) { return secondary_arrays.data(c, 1); }
    static float& back(int c) { return secondary_arrays.back(c, 1); }
    static float pup(int c) { return secondary_arrays.pup(c); }
    std::vector<float> pup_all() const {
        std::vector<float> v;
        for (int c = 1; c <= nch; ++c) v.push_back(secondary_arrays.pup(c));
        return v;
    }
    std::vector<float> back_all() const {
        std::vector<float> v;
        for (int c = 1; c <= nch; ++c) v.push_back(back(c));
        return v;
    }
    static std::string cache() { return pileup_cache_name(1); }
    bool cache_exists() const { return std::filesystem::exists(dir.path() / cache()); }
public:
    // Screen text since the last call.
    std::string said() {
        std::string s = screen_text.str();
        screen_text.str("");
        return s;
    }
};

}  // namespace vyk::testing
