// Settings of the depth-resolution tables (spread/depth_resolution.hpp) that the keyword
// reader and the NRP curve set.
#pragma once

namespace vyk {

struct DepthResolutionSettings {
    // Energy variances are carried through a path step with the squared ratio of the stopping
    // powers after and before it (no input switches this off).
    bool flag_stop_ratio = true;
    // The point of the NRP yield curve whose beam energy the tables are being built for.
    int nrp_point = 0;
};

extern DepthResolutionSettings depth_resolution_settings;

void reset_depth_resolution_settings();

}  // namespace vyk
