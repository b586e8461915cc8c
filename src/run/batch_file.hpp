// The batch list (.spc) and its companion (.spx): which samples a run processes, and per
// sample its spectra with their charges, geometry files and links, and its structure file.
#pragma once

namespace vyk {

// The front end's files in the working folder: talk.w, which the run reads as the front end's
// request (noted as that among the files the run reads), and talk.n, which it writes.
inline constexpr const char* talk_w_file = "talk.w";
inline constexpr const char* talk_w_role = "the front end's file talk.w";
inline constexpr const char* talk_n_file = "talk.n";

// Reads the batch list into the batch tables (created by prescan_batch). Keeps the .spx
// consistent with the batch list: a missing .spx, or one whose samples or spectra differ in
// number, is replaced by a copy of the list and front-end mode is switched off; in front-end
// mode the samples are read from the .spx. Every error ends the run with its message.
void read_batch();

// Reads the charges of the current sample's spectra again from the batch list (never the .spx) and
// sets each geometry's solid angle times charge, exp_par(ExpPar::yield_factor, g) = omega(g) *
// live_real(g) * charge. A list held open elsewhere is left unread with a message; a list that
// cannot be opened or read ends the run.
void read_batch_repeat();

}  // namespace vyk
