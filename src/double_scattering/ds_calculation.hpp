// The double-scattering spectrum of one path (event pair) of geometry iong: the integration
// over the depth of the first collision, the intermediate direction, the element pairs and the
// position of the second collision along the intermediate path, added into counts.
#pragma once

#include <string_view>

namespace vyk {

// Adds the path's spectrum into counts(1..nchannels(iong)); progress to the screen and the log.
// path is the particle that moves between the two collisions: 1 the beam ion, 2 the detected
// particle (the second path of an ERDA spectrum).
void calc_double_scattering(int path);

// The depth grid along the beam for geometry iong (ds_step, ds_npoints, ds_point_thick,
// ds_point_layer, ds_point_comp, ds_point_rest): every layer in sub-slabs of about ds_step, at
// least 2 per layer, at most 2000 points.
void ds_depth_grid();

// The progress estimate at depth point t1 of a grid of npoints points (per cent; 100 at four
// fifths of the grid).
float ds_progress_percent(int t1, int npoints);

// A progress line of the calculation: pieces go to the screen as they come, the whole line to
// the log when it ends (the log takes whole lines only).
void ds_progress_open(std::string_view text);
void ds_progress_end(std::string_view text);

}  // namespace vyk
