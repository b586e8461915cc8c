// One element (oxygen, then silicon for the SigmaCalc files) in one RBS geometry of 2 MeV 4He
// at 165 degrees, as the cross-section tests build it, for the cross-section file harnesses.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/xsection_sample.hpp"
#include "util/messages.hpp"

namespace vyk::fuzz {

inline const std::string& private_folder() {
    static const std::string folder = [] {
        std::string templ =
            (std::filesystem::temp_directory_path() / "vyk_fuzz_xs_XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        std::filesystem::create_directories(templ + "/sigmacalc");
        return templ;
    }();
    return folder;
}

inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                std::streamsize(size));
}

// The sample, with the screen and log captured; `body` runs on it, a run stop is an answer.
template <class F>
void on_xsection_sample(const char* symbol, int z, float mass, int icross, F&& body) {
    std::ostringstream screen;
    set_screen_stream(&screen);
    set_log_stream(&screen);
    testing::reset_xsection_sample();
    testing::allocate_xsection_sample(1, 1, icross);
    testing::set_xsection_element(1, symbol, z, mass);
    testing::set_xsection_beam(1, "He", 2, 4.0026f);
    model.text.particle_name(1, 2) = model.text.particle_name(1, 1);
    model.kin.z1(1, 2) = 2;
    model.kin.m1(1, 2) = 4.0026f;
    model.kind.flag_rbs(1) = true;
    model.kind.flag_autolayer(1) = true;
    model.geo.exp_par(ExpPar::beam_energy, 1) = 2000.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;
    model.geo.exp_par(ExpPar::theta, 1) = 165.0f * 3.14159265f / 180.0f;
    model.stop.scross(1) = 5000.0f / float(icross);
    try {
        body();
    } catch (const RunStop&) {
        // The run ends with its message: an answer, not a finding.
    }
    testing::reset_xsection_sample();
    set_screen_stream(nullptr);
    set_log_stream(nullptr);
}

}  // namespace vyk::fuzz
