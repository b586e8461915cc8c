#include "model/pending_steps.hpp"

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/messages.hpp"

namespace vyk {


}  // namespace vyk
