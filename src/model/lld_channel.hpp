// The lower-level-discriminator channel of a measured spectrum, found from the rise of its
// counts below a given channel position: the channel below which the pile-up calculation
// replaces the spectrum by its value at that channel.
#pragma once

namespace vyk {

// For geometry run_state.iong: from the position c0 (a channel position, at most a tenth of
// the spectrum) upward to a tenth of the spectrum, counts the channels that hold at most 5
// counts or rise by at least 5 % to the next one, and sets ch_lld = c0 + that count and
// flag_lld. Does nothing when flag_lld or flag_lld_off is set, or when c0 lies above a tenth
// of the channels; so it runs once per spectrum.
void find_lld_channel(float c0);

}  // namespace vyk
