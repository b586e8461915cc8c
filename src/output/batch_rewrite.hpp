// The current sample's lines of the rewritten batch companion list (.spx): per spectrum the
// spectrum file, the charge found by the run (charge factor over solid angle and live fraction)
// and the geometry name, the structure name on the sample's first line, and the words that
// follow them.
//
// Run control keeps the scratch copy of the old list open in run_state.scratch_in ("fortspc.01")
// and the list being written in run_state.spx_out; it copies the lines of the samples it does not
// process and calls one of these once per processed sample.
#pragma once

namespace vyk {

// After a fit: reads the sample's lines from the scratch copy and writes them naming the fitted
// geometry and structure files (<p>g<SS><GG>, <p>s<SS>), with the fitted charges and every
// further word of the old line (the sample line's integer, link markers). A scratch copy that
// ends before the sample's last spectrum ends the run.
void write_batch_entries();

// After a simulation: writes the sample's lines from the batch tables, with the charges of the
// run and the link markers of the sample's spectra. When the scratch copy is open the sample's
// old lines are read from it too (so that the lines of later samples stay in step) and the words
// after the fourth of each are kept (the sample line's integer and anything after it).
void write_batch_entries_simulate();

}  // namespace vyk
