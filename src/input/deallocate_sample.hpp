// The release of a sample's arrays at its end, so that the next sample creates its own set
// with its own extents: the compiled structure formula, the surface-correction work, the
// sample model, the secondary arrays and the pre-scans' arrays. Whatever exists is released;
// the batch tables stay for the rest of the run.
#pragma once

namespace vyk {

void deallocate_sample();

}  // namespace vyk
