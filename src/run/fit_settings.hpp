// Fit settings of a fit run: the common defaults, the five cooling presets and the custom
// settings of the fit-control file vyk.tcn.
#pragma once

namespace vyk {

// Last step of read_options for every fit option: common settings, then the option's preset
// ("1".."5"), the local-search settings ("x") or the fit-control file ("6", "9").
void set_fit_settings();

// The cooling schedule of preset 1 (ultra fast) .. 5 (ultra slow), with xdminx at its default.
void apply_cooling_preset(int preset);

// Reads vyk.tcn of the working folder, correcting out-of-range values with a message.
void read_fit_control_file();

}  // namespace vyk
