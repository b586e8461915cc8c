/*
 * Turns an inclusion volume fraction into molecule fractions by weighing two atomic densities, the
 * inclusion molecule's over f and the matrix's over 1 - f. Both the mean layer density and the
 * re-weighting rest on the same matrix density, taken from the molecule fractions as they stand.
 * The pass over the layers re-weights first and rebuilds the element sums afterwards, so that the
 * sums follow the new fractions.
 */
#include "sim/inclusion_composition.hpp"

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/layer_helpers.hpp"

namespace vyk {

float element_sum() { return molecule_density(structure_settings.inclusion_molecule); }

namespace {

// Matrix density of layer l in composition set s.
float matrix_density(int l, int s) {
    const int nmols = dimension_counts.nmols;
    const FArray<float, 3>& comp = model.lay.layer_comp;
    if (structure_settings.flag_void_inclusion) {
        float d = 0.0f;
        for (int i = 1; i <= nmols; ++i) d += molecule_density(i) * comp(i, l, s);
        return d;
    }
    const int m = structure_settings.inclusion_molecule;
    const float cm = comp(m, l, s);
    // A layer of inclusion material only has no matrix, and the division by 1 - cm below would be
    // by zero.
    if (cm == 1.0f) return 0.0f;
    float d = 0.0f;
    for (int i = 1; i <= nmols; ++i)
        if (i != m) d += molecule_density(i) * comp(i, l, s);
    return d / (1.0f - cm);
}

}  // namespace

float element_sum_layer(int l) { return matrix_density(l, 1); }

float layer_element_sum(int l, int s) {
    const float f = model.rough.fvol_sphere(l);
    const float matrix = (1.0f - f) * matrix_density(l, s);
    if (structure_settings.flag_void_inclusion) return matrix;
    return f * element_sum() + matrix;
}

void rescale_layer_fractions(int l) {
    const int nmols = dimension_counts.nmols;
    const int m = structure_settings.inclusion_molecule;
    const float f = model.rough.fvol_sphere(l);
    FArray<float, 3>& comp = model.lay.layer_comp;

    // Both shares are taken before a fraction changes, because the matrix density is read from the
    // same array. With f = 0.2, inclusion density 10 and matrix density 5, a = 4 and b = 2, so the
    // matrix gets 2/3 and the inclusion molecule 1/3; a matrix fraction of 0.5 is then multiplied
    // by t = 1.333.
    const float a = (1.0f - f) * element_sum_layer(l);  // matrix share
    const float b = f * element_sum();                  // inclusion share
    float s = 0.0f;                                      // matrix fractions before the change
    for (int i = 1; i <= nmols; ++i)
        if (i != m) s += comp(i, l, 1);
    // With no matrix left (s = 0) the matrix fractions stay zero.
    if (nmols > 1 && s != 0.0f) {
        const float t = (a / (a + b)) / s;
        for (int i = 1; i <= nmols; ++i)
            if (i != m) comp(i, l, 1) *= t;
    }
    comp(m, l, 1) = b / (a + b);
}

void inclusion_composition() {
    const bool inclusions = (structure_switches.flag_sphere || structure_switches.flag_cylinder) &&
                            !structure_settings.flag_void_inclusion;
    const int n = model.lay.nlayers(1);
    for (int l = 1; l <= n; ++l) {
        if (inclusions && model.rough.fvol_sphere(l) > 0.0f) rescale_layer_fractions(l);
        rebuild_layer_sums(l);
    }
}

}  // namespace vyk
