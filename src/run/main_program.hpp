// The spine of a run: start-up, options, batch, then the simulate driver or the fit run.
#pragma once

namespace vyk {

void main_program();

}  // namespace vyk
