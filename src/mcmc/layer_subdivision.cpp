#include "mcmc/layer_subdivision.hpp"

#include <algorithm>

namespace vyk {

int subdivision_parts(int nlayers, bool rough_model, int max_layers_b) {
    if (rough_model || nlayers < 1) return 1;
    const int q = static_cast<int>(static_cast<float>(max_layers_b) /
                                   (1.5f * static_cast<float>(nlayers)));
    return q >= 2 ? 2 : 1;
}

void build_depth_grid(const FArray<float, 2>& thick, int nlayers, FArray<float, 1>& xerc) {
    const int n_points = static_cast<int>(xerc.ubound(1));
    if (nlayers < 1 || n_points < 1) return;
    const int nl = nlayers;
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

}  // namespace vyk
