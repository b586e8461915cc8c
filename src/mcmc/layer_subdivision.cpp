/*
 * Readies copy 1 of the layer arrays for a depth-profile search. prepare_profile_layers thickens
 * the last layer, lets build_depth_grid fill secondary_arrays.xerc from the still unsplit layers,
 * and then asks subdivision_parts whether to halve them. The order matters: the split overwrites
 * thick in place, and the interface depths are summed only once it is done.
 */
#include "mcmc/layer_subdivision.hpp"

#include <algorithm>

#include "input/normalise_structure.hpp"
#include "model/defaults.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

int subdivision_parts(int nlayers, bool rough_model, int max_layers_b) {
    if (rough_model || nlayers < 1) return 1;
    const int q = static_cast<int>(static_cast<float>(max_layers_b) /
                                   (1.5f * static_cast<float>(nlayers)));
    // Larger quotients are capped: 10 layers with a limit of 100 give 6, yet still 2 parts.
    return q >= 2 ? 2 : 1;
}

void build_depth_grid(const FArray<float, 2>& thick, int nlayers, FArray<float, 1>& xerc) {
    const int n_points = static_cast<int>(xerc.ubound(1));
    if (nlayers < 1 || n_points < 1) return;
    const int nl = nlayers;
    // Integer division leaves a remainder: 500 points over 3 layers give 166 each, and the last
    // loop places the 2 left over.
    const int n = n_points / nl;
    float d = 0.0f;
    int i = 0;  // last point written
    const auto put = [&](float depth) {
        if (i < n_points) xerc(++i) = depth;
    };
    if (nl == 1) {
        const float t = thick(1, 1);
        for (int k = 0; k < n_points; ++k)
            put(static_cast<float>(k) * t / static_cast<float>(n_points));
        return;
    }
    for (int l = 1; l <= nl - 1; ++l) {
        const float t = thick(l, 1);
        for (int k = 0; k < n; ++k) put(d + static_cast<float>(k) * t / static_cast<float>(n));
        d += t;
    }
    const float t_last = thick(nl, 1);
    // The refined stretch is as deep as the layer above, or d / nl if that is more, so a very thin
    // neighbour does not shrink it to almost nothing.
    const float f = std::max(thick(nl - 1, 1), d / static_cast<float>(nl));
    const int m = n / 3;
    for (int k = 0; k < m; ++k)
        put(d + static_cast<float>(k) * 3.0f * f / static_cast<float>(n));
    d += f;
    for (int k = 0; k < n - m; ++k)
        put(d + static_cast<float>(k) * t_last / static_cast<float>(n - m));
    d += t_last;
    for (int k = 0; i < n_points; ++k)
        put(d + static_cast<float>(k) * t_last / static_cast<float>(n));
}

int prepare_profile_layers(bool rough_model) {
    LayerArrays& lay = model.lay;
    FArray<float, 2>& thick = lay.thick;
    const int n = lay.nlayers(1);
    if (n < 1) return 1;
    float total = 0.0f;
    for (int l = 1; l <= n; ++l) total += thick(l, 1);
    // Layers of 100, 200 and 300 total 600, so the last becomes 420.
    thick(n, 1) += 0.2f * total;
    build_depth_grid(thick, n, secondary_arrays.xerc);

    int parts = subdivision_parts(n, rough_model, limits.max_layers_b);
    if (static_cast<long>(n) * parts > thick.ubound(1)) parts = 1;
    float minlayth = structure_settings.param_min;
    // Runs from the deepest layer up because the split is in place: when halved, layer l lands on
    // 2l - 1 and 2l, whose old contents have been copied on by then.
    for (int l = n; l >= 1; --l) {
        const float t = thick(l, 1) / static_cast<float>(parts);
        for (int k = parts; k >= 1; --k) {
            const int to = (l - 1) * parts + k;
            thick(to, 1) = t;
            for (int m = 1; m <= static_cast<int>(lay.layer_comp.ubound(1)); ++m)
                lay.layer_comp(m, to, 1) = lay.layer_comp(m, l, 1);
        }
        // move_thick_range_mcmc uses param_min as its floor; the factor 1.1 keeps that floor just
        // below the thinnest new layer.
        minlayth = std::min(minlayth, t / 1.1f);
    }
    structure_settings.param_min = minlayth;
    // The bottoms are summed over the split layers (all 2N of them), not only the first N.
    if (parts == 2) lay.nlayers(1) = 2 * n;
    for (int c = 1; c <= 2; ++c) {
        lay.thick_int(0, c) = 0.0f;
        for (int l = 1; l <= lay.nlayers(c) && l <= thick.ubound(1); ++l)
            lay.thick_int(l, c) = lay.thick_int(l - 1, c) + thick(l, c);
    }
    const std::string line = list_line("ndivlay ", parts, " minlayth ", minlayth);
    log_line(line);
    screen(line);
    if (parts == 2) normalise_structure();
    return parts;
}

}  // namespace vyk
