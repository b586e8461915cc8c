/*
 * Holds the shared depth-resolution settings; a reset assigns a freshly built object.
 */
#include "model/depth_resolution_settings.hpp"

namespace vyk {

DepthResolutionSettings depth_resolution_settings;

void reset_depth_resolution_settings() { depth_resolution_settings = DepthResolutionSettings{}; }

}  // namespace vyk
