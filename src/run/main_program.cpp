#include "run/main_program.hpp"

#include "util/messages.hpp"

namespace vyk {

void main_program() { stop_run(" Run control is not built yet"); }

}  // namespace vyk
