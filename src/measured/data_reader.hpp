// The spectrum reader: every measured spectrum of the current sample read from its data file
// into the channel arrays that the simulation and the fit use. Per geometry: the background
// spectrum of a background file, the data file in its format, the live/real-time check, the
// compression of the data channels into the used channels (`data`), the logarithm of a
// logarithmic SIMS profile, the copy of the background for the double-scattering refresh and
// the automatic region of interest.
#pragma once

#include <string>
#include <vector>

namespace vyk {

// Run-wide result of the compression: the ratio (data channels per used channel) of the
// spectrum that was compressed last; the pile-up calculation reads it. Spectra read without
// compression leave it as it was.
struct SpectrumCompression {
    int compression_ratio = 0;
};
extern SpectrumCompression spectrum_compression;

// The data files of the current sample that ended before their format's last channel: per
// geometry, the sentence the reader wrote on the screen and in the log (where the file ended,
// how many channels were read; the others are 0), for the results report. Empty for a file
// read whole. Cleared by read_spectra.
struct DataFileNotes {
    std::vector<std::string> ended_early;  // index: geometry
};
extern DataFileNotes data_file_notes;
// The note of geometry g; empty when its data file was read whole.
const std::string& data_file_note(int g);

// Back to the start of a run (tests): the compression ratio and the data-file notes.
void reset_spectrum_compression();

// Reads every spectrum of the current sample (run_state.iong set to each geometry in turn),
// then has the channel-calibration corrections of every geometry clamped.
void read_spectra();

// Reads the spectrum of geometry run_state.iong (everything read_spectra does for one
// geometry).
void read_spectrum();

// The automatic region of interest of geometry run_state.iong: one region from the first to
// the last channel above 2 counts, searched from channel 3 (3 to nchannels when there is
// none); announced on the screen and the log in fit runs.
void auto_roi();

}  // namespace vyk
