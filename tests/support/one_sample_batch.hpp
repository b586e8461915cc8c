// A batch of one sample written to a working folder and read the way a run reads it, for the
// tests and benchmarks that start from a sample's files rather than from a model filled in by
// hand: batch list run.spc naming the spectrum a.dat, the geometry g1.geo and the structure
// st.str; then the batch scanned and read, sample 1 dimensioned and allocated, its structure
// read and its geometries set up.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "input/geometry_setup.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "run/batch_file.hpp"
#include "model/run_settings.hpp"

// Beside this file, so that the benchmarks (which have only src/ on their include path) can
// include them too.
#include "run_state_reset.hpp"
#include "scratch_folder.hpp"

namespace vyk::testing {

// The whole text of a file; one that cannot be read is an error.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty measured spectrum of 1024 channels in data format 4 (eight counts a line).
inline std::string empty_spectrum() {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "0 0 0 0 0 0 0 0\n";
    return s;
}

// The files of the batch in dir (the working folder): the geometry and structure texts given,
// an empty spectrum, and the batch line "a.dat 10.0 g1 st" with batch_extra after it. The
// options name the batch list run.spc and the output run.spx.
inline void write_one_sample_batch(ScratchFolder& dir, const std::string& geometry,
                                   const std::string& structure,
                                   const std::string& batch_extra = "") {
    dir.write("g1.geo", geometry);
    dir.write("st.str", structure);
    dir.write("a.dat", empty_spectrum());
    dir.write("run.spc", "a.dat 10.0 g1 st" + batch_extra + "\n");
    options.batch_file = "run.spc";
    options.spx_file = "run.spx";
}

// The batch read and sample 1 set up as far as its geometries (options as the run has them).
inline void set_up_first_sample() {
    prescan_batch();
    read_batch();
    run_state.current_sample = 1;
    allocate_sample();
    load_structure();
    setup_geometries();
}

}  // namespace vyk::testing
