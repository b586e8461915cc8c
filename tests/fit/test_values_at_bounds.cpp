// The lines that name the fitted values standing at a bound of their range at the end of a fit:
// geometry parameters (in the units of the files), equation parameters and the coefficients of a
// SIMS sensitivity function; held values and ranges without width are never at a bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/fit_model_fixture.hpp"
#include "fit/values_at_bounds.hpp"
#include "input/structure_file.hpp"
#include "model/model_codes.hpp"
#include "util/formula.hpp"
#include "util/messages.hpp"
#include "fit/fit_state.hpp"

namespace vyk::test {
namespace {

class AtBounds : public FitModel {
protected:
    void SetUp() override {
        FitModel::SetUp();
        forget_bounded_steps();
        batch_tables.geo_files.allocate("geo_files", 1, G);
        batch_tables.geo_files(1, 1) = "a.geo";
        batch_tables.geo_files(1, 2) = "b.geo";
        for (int g = 1; g <= G; ++g) {
            model.cmpr.xcmprfct(g) = 1.0f;
            model.pile.live_real(g) = 1.0f;
            model.geo.omega(g) = 1.0f;
        }
    }
    // Parameter k of geometry g at value v within lo..hi, fitted or held.
    static void param(int k, int g, float v, float lo, float hi, bool fitted) {
        model.geo.exp_par(k, g) = v;
        model.fitv.xparx(g, k, 1) = lo;
        model.fitv.xparx(g, k, 2) = hi;
        model.rough.fit_par(k, g) = fitted;
    }
};

TEST_F(AtBounds, GeometryParametersInTheUnitsOfTheFiles) {
    struct Case {
        const char* what;
        int k;
        float v, lo, hi;
        bool fitted;
        std::string want;  // empty: no line
    };
    const float rad = 3.1415927f / 180.0f;
    const Case cases[] = {
        {"an offset at its lower bound", ExpPar::calib_offset, 25, 25, 75, true,
         " The calibration offset of spectrum 1 (a.geo) ends at 25 keV, at the lower bound of its range 25 to 75 keV"},
        // Near its bound, which the search never held it at: no share of the width makes it one.
        {"an offset next to its upper bound", ExpPar::calib_offset, 74.96f, 25, 75, true, ""},
        {"an offset inside its range", ExpPar::calib_offset, 74.9f, 25, 75, true, ""},
        {"a held offset at a bound", ExpPar::calib_offset, 25, 25, 75, false, ""},
        {"a range without width", ExpPar::beam_energy, 2000, 2000, 2000, true, ""},
        {"an angle, in degrees", ExpPar::theta, 170 * rad, 160 * rad, 170 * rad, true,
         " The scattering angle of spectrum 1 (a.geo) ends at 170 degrees, at the upper bound of its range 160 to 170 "
         "degrees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        param(c.k, 1, c.v, c.lo, c.hi, c.fitted);
        const std::vector<std::string> lines = values_at_bounds();
        if (c.want.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.want);
        }
        model.rough.fit_par(c.k, 1) = false;
    }
}

TEST_F(AtBounds, ChargeAndGainOfTheFilesAndEveryValueAtABound) {
    // The model's yield factor is charge x solid angle x live-time fraction; the gain is per
    // compressed channel (2 spectrum channels each).
    model.geo.omega(2) = 2.0f;
    model.pile.live_real(2) = 0.5f;
    model.cmpr.xcmprfct(2) = 2.0f;
    param(ExpPar::yield_factor, 2, 12.5f, 7.5f, 12.5f, true);
    param(ExpPar::calib_gain, 2, 3.8f, 3.8f, 4.2f, true);
    structure_switches.structure_has_equation = true;
    structure_settings.equation_file = "eq.txt";
    structure_settings.n_formula_vars = 3;
    formula_values_state.formula_values[1] = 0.31f;
    structure_settings.formula_vars(2, 2) = 0.29f;
    structure_settings.formula_vars(2, 3) = 0.31f;
    structure_settings.formula_fit_flag(1) = 1;
    formula_values_state.formula_values[2] = 90.0f;  // at its bound, but held
    structure_settings.formula_vars(3, 2) = 90.0f;
    structure_settings.formula_vars(3, 3) = 110.0f;
    structure_settings.formula_fit_flag(2) = 0;
    model.kind.flag_sims(1) = true;
    model.xs.flag_function_data(1) = true;
    FArray<float, 3>& s = model.xs.vals_sigma_function;
    const float sims[3][3] = {{1, 0, 2}, {0, 0, 1}, {0.3f, 0, 0}};  // c2 at 0 fitted, c3 held
    for (int j = 1; j <= 3; ++j)
        for (int b = 1; b <= 3; ++b) s(1, j, b) = sims[j - 1][b - 1];
    model.xs.change_sigma_function(1, 1) = 1;
    model.xs.change_sigma_function(1, 2) = 1;
    const std::vector<std::string> want = {
        " The calibration gain of spectrum 2 (b.geo) ends at 1.9 keV per channel, at the lower bound of its range 1.9 "
        "to 2.1 keV per channel",
        " The charge of spectrum 2 (b.geo) ends at 12.5 µC, at the upper bound of its range 7.5 to 12.5 µC",
        " The equation parameter a0 (eq.txt) ends at 0.31, at the upper bound of its range 0.29 to 0.31",
        " The sensitivity coefficient c2 of spectrum 1 (a.geo) ends at 0, at the lower bound of its range 0 to 1",
    };
    EXPECT_EQ(values_at_bounds(), want);
}

// What the search noted decides: a value is at a bound when its clamp held it there in the last
// sweep that moved it (the line search's last step then takes it back inside by a part of its
// step), or when it ends within its last step of the bound. The charge of 15 µC, its range
// 11.25 to 18.75 µC, sweeps 1 to 3.
TEST_F(AtBounds, ValuesTheSearchHeldAtABound) {
    struct Step {
        long long sweep;
        float from, want, got;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        float end;
        bool named;
    };
    const Case cases[] = {
        {"held in the last sweep, then a step back inside",
         {{2, 11.4f, 11.2f, 11.25f}, {3, 11.26f, 11.24f, 11.25f}, {3, 11.25f, 11.2575f, 11.2575f}}, 11.2575f, true},
        {"held in the last sweep that moved it; later sweeps' steps too small to move it",
         {{2, 11.26f, 11.24f, 11.25f}, {2, 11.25f, 11.2575f, 11.2575f}, {3, 11.2575f, 11.2575f, 11.2575f}}, 11.2575f,
         true},
        {"held in an earlier sweep, moved inside since",
         {{1, 11.3f, 11.2f, 11.25f}, {2, 11.25f, 11.5f, 11.5f}, {3, 11.5f, 11.55f, 11.55f}}, 11.55f, false},
        {"never held, ends within its last step of the bound",
         {{3, 11.4f, 11.3f, 11.3f}, {3, 11.3f, 11.26f, 11.26f}}, 11.26f, true},
        {"never held, ends further from it than its last step", {{3, 11.32f, 11.3f, 11.3f}}, 11.3f, false},
        {"no search, exactly at the bound", {}, 11.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget_bounded_steps();
        for (const Step& s : c.steps) {
            fit_state.search_sweeps = s.sweep;
            note_bounded_step(BoundedGroup::geometry, ExpPar::yield_factor, 1, s.from, s.want, s.got, 11.25f, 18.75f);
        }
        param(ExpPar::yield_factor, 1, c.end, 11.25f, 18.75f, true);
        const std::vector<std::string> lines = values_at_bounds();
        if (!c.named) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], " The charge of spectrum 1 (a.geo) ends at " + value_text(c.end) +
                                " µC, at the lower bound of its range 11.25 to 18.75 µC");
    }
}

}  // namespace
}  // namespace vyk::test
