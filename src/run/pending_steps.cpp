#include "model/pending_steps.hpp"

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

[[noreturn]] void not_built(const char* routine, const char* what) {
    stop_run(std::string(" ") + routine + " (" + what + ") is not built yet");
}

}  // namespace


}  // namespace vyk
