#include "input/depth_table_file.hpp"

#include <algorithm>
#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/checked_int.hpp"

namespace vyk {

constexpr float fwhm_per_sigma = 2.35482f;

namespace {

// Separates equal neighbours of the table x(1..n) (energies falling with the row): in each
// pass, for r = 1 .. n - 2, while x(r + 1) = x(r), x(r) is lowered by 1e-4 of itself when
// x(r + 2) equals it too, else x(r + 1) moves half-way to x(r + 2); passes repeat until one
// changes nothing. The passes and the repairs of one row are bounded, so that a run of zeros
// (which scaling cannot separate) ends instead of looping for ever.
template <class X>
void separate_equal_neighbours(X&& x, int first, int n) {
    const int max_passes = n + 2;
    for (int pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        for (int r = first; r <= n - 2; ++r) {
            for (int tries = 0; tries < 64 && x(r + 1) == x(r); ++tries) {
                if (x(r) == x(r + 2))
                    x(r) = 0.9999f * x(r);
                else
                    x(r + 1) = (x(r) + x(r + 2)) / 2.0f;
                changed = true;
            }
        }
        if (!changed) return;
    }
}

}  // namespace

void extend_depth_tables(int e) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 4>& depth = sa.depth;
    int n = sm.strag.depthres_nrows(g, e);
    if (n <= 0) return;
    const int lmax = static_cast<int>(depth.ubound(4));
    const bool outside = sm.strag.convolution_mode_el(g, e) == ElementConvolution::outside_program;
    if (outside) {
        // One more row just above the last in energy, a copy of it.
        if (n + 1 <= lmax) {
            depth(g, e, 1, n + 1) = depth(g, e, 1, n) + 0.0001f;
            depth(g, e, 3, n + 1) = depth(g, e, 3, n);
            sa.de_depth(g, e, 2, n + 1) = sa.de_depth(g, e, 2, n);
            sa.d_ascatt(g, e, n + 1) = sa.d_ascatt(g, e, n);
            n = n + 1;
        }
    } else if (n >= 2) {
        // Down to a quarter of the beam energy, in steps of three times the last row spacing,
        // the spreads extrapolated linearly in energy.
        const float xn = depth(g, e, 1, n), xm = depth(g, e, 1, n - 1);
        const float reach = xn - 0.25f * sm.geo.exp_par(ExpPar::beam_energy, g);
        const float step = 3.0f * (xm - xn);
        if (reach > 0.0f && step > 0.0f) {
            const int room = std::min(dimension_counts.inlays, lmax) - n;
            const int k = to_int_within(reach / step + 0.5f, 0, std::max(room, 0), "the number of rows of a depth table");
            const float v3n = depth(g, e, 3, n), v3m = depth(g, e, 3, n - 1);
            const float b2n = sa.de_depth(g, e, 2, n), b2m = sa.de_depth(g, e, 2, n - 1);
            for (int r = n + 1; r <= n + k; ++r) {
                const float x = xn - static_cast<float>(r - n) * step;
                depth(g, e, 1, r) = x;
                depth(g, e, 3, r) = linear_interp(xn, v3n, xm, v3m, x);
                sa.de_depth(g, e, 2, r) = linear_interp(xn, b2n, xm, b2m, x);
            }
            n += std::max(k, 0);
        }
    }
    sm.strag.depthres_nrows(g, e) = n;
    // Column 3 held FWHMs (keV): they become column 2, column 3 their variance.
    for (int r = 1; r <= n; ++r) {
        const float fwhm = depth(g, e, 3, r);
        depth(g, e, 2, r) = fwhm;
        depth(g, e, 3, r) = (fwhm / fwhm_per_sigma) * (fwhm / fwhm_per_sigma);
        sa.de_depth(g, e, 1, r) = std::sqrt(std::max(sa.de_depth(g, e, 2, r), 0.0f));
    }
    separate_equal_neighbours([&](int r) -> float& { return depth(g, e, 1, r); }, 1, n);
    if (outside) {
        // Depths: each row compared with the one before it, r = 2 .. n - 1.
        separate_equal_neighbours([&](int r) -> float& { return sa.depth_nm(g, e, r); }, 1, n);
    }
}

}  // namespace vyk
