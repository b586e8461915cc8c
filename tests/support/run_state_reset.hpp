// Fresh run-wide state for a test or a benchmark: every global struct that reading, setting
// up and simulating a sample touch back to what a new run starts with.
#pragma once

#include "fit/merit.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_setup.hpp"
#include "input/isotope_names.hpp"
#include "input/keyword_section.hpp"
#include "input/mdepth_input.hpp"
#include "input/molecules.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/rough_averaging.hpp"
#include "sim/sublayers.hpp"
#include "measured/data_reader.hpp"
#include "spread/depth_resolution.hpp"
#include "spread/piece_convolution.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/line_reader.hpp"
#include "run/run_state_reset.hpp"
#include "util/random.hpp"

namespace vyk::testing {

// Every run-wide state that reading, setting up and simulating a sample touch, fresh.
inline void reset_run_wide_state() { reset_run_state(); }

}  // namespace vyk::testing
