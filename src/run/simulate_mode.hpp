// Simulate mode (run options "0" and "p"): every selected sample of the batch is simulated once
// and its output written; the batch companion list is rewritten on the way. When the front end
// has written "r" into "talk.w" and exactly one sample is selected, the program stays in the
// watch loop: every 50 ms it compares the modification times of "talk.w", of the profile file,
// of each geometry file of the sample and of the batch list, re-reads what changed and
// simulates again, until "talk.w" holds "t" or can no longer be opened, or the loop has
// waited for a day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyk {

// The whole simulate run; ends it with the message that names the spectrum files.
[[noreturn]] void run_simulation();

// The front end's request at entry: run_state.talk_mode from the first character of
// "talk.w" ('0' when the file is missing or empty). "r" with other than one selected sample
// gives the message, deletes "talk.w" and falls back to a plain run.
void read_talk_mode_at_entry();

// The set-up of the selected current sample up to its first simulation: allocation, structure,
// log, geometries, spectra (and, in the watch loop, the open steps and bounds of the geometry
// parameters), the analysis and backgrounds of each spectrum, the profile.
void setup_simulated_sample(bool repeat);

// Per spectrum of the current sample: the peak analysis (with its messages and the spectrum's
// header line in the peak file when announce), the pile-up of the measured spectrum and the
// thin-film background; the background without double scattering kept for the final
// simulation.
void prepare_spectra_backgrounds(bool announce);
// One simulation of the current sample (the layer-count penalty of the figure of merit
// referring to the current number of layers, as in a fit), the figures of merit kept in chig0x,
// and its output files.
void simulate_and_write();

// The spectrum files of the run's samples, named on its last line: forgotten at the start of a
// run, the current sample's noted once they are written; the line names them ("Simulated
// spectra in", or in a fit run "Fitted spectra in"), or says that no sample was selected.
void forget_spectrum_files();
void note_spectrum_files();
std::string spectrum_files_line(bool fitted);

// The modification times the watch loop compares (nullopt: could not be read).
struct WatchStamps {
    std::optional<std::int64_t> talk_w;
    std::optional<std::int64_t> profile;
    std::vector<std::optional<std::int64_t>> geometries;  // [g - 1]
    std::optional<std::int64_t> batch;
    float poll_counter = 0.0f;
};
extern WatchStamps watch_stamps;

// The times of "talk.w", the profile file, every geometry file of the current sample and the
// batch list as they are now.
void record_watch_stamps();

// What ended one wait of the watch loop.
enum class WatchEvent { profile_changed, geometry_changed, batch_changed, end_of_loop };

// Polls every 50 ms until a watched file changes or the loop ends ("t" in "talk.w", "talk.w"
// gone, or the poll counter at 86400). Writes the end messages; for geometry_changed, changed
// lists the geometries whose files changed, in order. Takes the new times as it sees them.
WatchEvent wait_for_change(std::vector<int>& changed);

// Announces a change and reads the changed files again.
void reread_changed_files(WatchEvent event, const std::vector<int>& changed);

}  // namespace vyk
