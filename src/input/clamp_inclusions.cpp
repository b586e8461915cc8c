/*
 * Repairs one layer of the model in place. The concentrations are rescaled whenever there are
 * molecules, whereas the inclusion fraction is touched only with the sphere or cylinder switch
 * set.
 */
#include "input/clamp_inclusions.hpp"

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

void clamp_inclusions(int layer) {
    const int nmols = dimension_counts.nmols;
    FArray<float, 3>& comp = model.lay.layer_comp;
    if (nmols > 0) {
        float s = 0.0f;
        for (int m = 1; m <= nmols; ++m) s += comp(m, layer, 1);
        // The sum is complete before any value changes: 2, 1, 1 become 0.5, 0.25, 0.25. A zero sum
        // cannot be divided by, so every molecule gets an equal share.
        for (int m = 1; m <= nmols; ++m)
            comp(m, layer, 1) = s != 0.0f ? comp(m, layer, 1) / s : 1.0f / static_cast<float>(nmols);
    }
    if (!structure_switches.flag_sphere && !structure_switches.flag_cylinder) return;
    float& f = model.rough.fvol_sphere(layer);
    if (f < 0.0f) {
        screen(list_line("Inclusion fraction in layer ", layer, " smaller than 0, corrected to 0"));
        f = 0.0f;
    } else if (f > 1.0f) {
        screen(list_line("Inclusion fraction in layer ", layer, " bigger than 1, corrected to 1"));
        f = 1.0f;
    }
}

}  // namespace vyk
