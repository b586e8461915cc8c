/*
 * Turns the steps chpar into the bounds xparx, or opens those steps wide. Bounds do not follow
 * later changes of chpar or exp_par, so init_geo_bounds has to run again after either changes.
 */
#include "input/geometry_bounds.hpp"

#include <utility>

#include "input/geometry_record.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"

namespace vyk {

void init_geo_bounds() {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    const FArray<float, 2>& p = model.geo.exp_par;
    const FArray<float, 2>& c = model.fitv.chpar;
    FArray<float, 3>& x = model.fitv.xparx;
    for (int g = 1; g <= ngeom; ++g) {
        for (int j = 1; j <= n_geo_params; ++j) {
            const float v = p(j, g);
            const float step = c(j, g);
            if (j == ExpPar::calib_gain || j == ExpPar::yield_factor ||
                j == ExpPar::calib_quadratic) {
                x(g, j, 1) = (1.0f - step) * v;
                x(g, j, 2) = (1.0f + step) * v;
            } else if (j == ExpPar::calib_offset) {
                // The step counts channels and the gain makes it an energy: step 50 with gain 4
                // gives 200 either side.
                x(g, j, 1) = v - step * p(ExpPar::calib_gain, g);
                x(g, j, 2) = v + step * p(ExpPar::calib_gain, g);
            } else if (j >= ExpPar::beam_energy) {
                x(g, j, 1) = v - step;
                x(g, j, 2) = v + step;
            }
            if (j != ExpPar::spare) x(g, j, 3) = v;
            // A negative value reverses its relative bounds: -0.2 with step 0.5 gives -0.1 and
            // -0.3, which are exchanged here.
            if (x(g, j, 1) > x(g, j, 2)) std::swap(x(g, j, 1), x(g, j, 2));
        }
    }
    run_state.iong = 1;
}

void init_geo_steps() {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    FArray<float, 2>& c = model.fitv.chpar;
    int g = 1;
    for (; g <= ngeom; ++g) {
        run_state.iong = g;
        for (int j = 1; j <= n_geo_params; ++j)
            if (j != ExpPar::beam_energy) c(j, g) = 1e22f;
        // A beam energy of 2000 that is not fitted gets step 1000, hence bounds of 1000 and 3000;
        // a fitted one keeps its own step.
        if (!model.rough.fit_par(ExpPar::beam_energy, g))
            c(ExpPar::beam_energy, g) = 0.5f * model.geo.exp_par(ExpPar::beam_energy, g);
    }
    run_state.iong = g;
}

}  // namespace vyk
