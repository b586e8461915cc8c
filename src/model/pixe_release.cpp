#include "model/pixe_release.hpp"

#include <string>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "util/messages.hpp"

namespace vyk {

PixeInterfaceState pixe_interface;

void tovaxmain_pending(int mode) {
    stop_run("The PIXE calculation library (TOVAXMAIN) is not available in this build; mode " +
             std::to_string(mode) + " was asked.");
}

void release_tovax() {
    const int n = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= n; ++g) {
        if (model.kind.flag_pixe(g)) {
            pixe_interface.pixe_call_mode = -1;
            tovaxmain_pending(pixe_interface.pixe_call_mode);
            return;
        }
    }
}

}  // namespace vyk
