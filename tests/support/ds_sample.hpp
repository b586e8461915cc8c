// A sample set up from its files for a double-scattering calculation (the allocation test and
// the double-scattering benchmarks): batch list, structure, depth profile and one geometry with
// a "ds" keyword line written to a fresh working folder, read by the program's own readers with
// real stopping tables, the layer compositions brought up to date as before a double-scattering
// call. One exists at a time (the model is the program's global state).
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

#include "double_scattering/ds_driver.hpp"
#include "double_scattering/ds_storage.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "measured/data_reader.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "run/fit_settings.hpp"
#include "sim/inclusion_composition.hpp"
#include "util/messages.hpp"

// Beside this file, so that the benchmarks (which have only src/ on their include path) can
// include it too.
#include "one_sample_batch.hpp"

namespace vyk::testing {

// A case: 4He at 165 degrees, IBM, 1024 channels.
struct DsCase {
    const char* name;
    std::string geometry;   // the whole geometry file
    std::string structure;  // the structure file
    std::string profile;    // vyk.prf
};

inline std::string ds_geometry(double e0, double alpha, double gain, const std::string& ds_line) {
    std::ostringstream g;
    g << "4 1024\n\\ regions of interest\n1 1024\n4He 4He\n" << e0 << "\n15 0\nI\n" << alpha
      << " 165\n1.0\n" << gain << " 0\n" << ds_line << "\n";
    return g.str();
}

inline const std::string au_si_structure = "1 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\n";

class DsSample {
public:
    // exe_folder: where VYK/tarsel/ is ("" for the folder of the running program).
    DsSample(const DsCase& c, const std::string& exe_folder = "") : dir_(true, "vyk_ds_sample") {
        reset_run_wide_state();
        set_screen_stream(&quiet_);
        set_log_stream(&quiet_);
        if (!exe_folder.empty()) platform::set_exe_folder_override(exe_folder);
        exe_override_ = !exe_folder.empty();
        write_one_sample_batch(dir_, c.geometry, c.structure);
        dir_.write("vyk.prf", c.profile);
        options.run_mode = 0;
        options.option_char = 'p';
        options.fwhm_convolution_flag = 1;
        set_fit_settings();
        try {
            set_up_first_sample();
            read_spectra();
            read_profile();
            layer_boundaries_and_rules();
            run_state.iong = 1;
            inclusion_composition();
        } catch (const RunStop& s) {
            throw std::runtime_error(std::string("the set-up stopped: ") + s.what());
        }
    }
    ~DsSample() {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        if (exe_override_) platform::set_exe_folder_override("");
        reset_run_wide_state();
    }
    DsSample(const DsSample&) = delete;
    DsSample& operator=(const DsSample&) = delete;

    // Sum of the double-scattering spectrum left in counts.
    static double counts_sum() {
        double t = 0.0;
        for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) t += secondary_arrays.counts(ch);
        return t;
    }

private:
    ScratchFolder dir_;
    std::ostringstream quiet_;
    bool exe_override_ = false;
};

}  // namespace vyk::testing
