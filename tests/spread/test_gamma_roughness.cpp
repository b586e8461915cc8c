// The thickness points of gamma-rough layers on a real sample (20e15 at/cm² of gold on silicon,
// 2 MeV 4He, set up from its fixture files): the points and weights that the roughness
// recursion takes from the layout, against the gamma distribution's own mean and variance,
// and the layers the routine leaves with one point.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/structure_settings.hpp"
#include "platform/platform.hpp"
#include "spread/gamma_roughness.hpp"
#include "support/one_sample_batch.hpp"
#include "util/incomplete_gamma.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

class GammaRoughnessTest : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_gamma"};
    std::ostringstream screen_text, log_text;

    void SetUp() override {
        reset_run_wide_state();
        set_screen_stream(&screen_text);
        set_log_stream(&log_text);
        platform::set_exe_folder_override(std::string(VYK_BIN) + "/");
        write_one_sample_batch(dir, file_text(std::string(VYK_FIXTURES) + "/geometry/au_si_rbs.geo"),
                               file_text(std::string(VYK_FIXTURES) + "/input/ausi_rbs.str"));
        options.run_mode = 0;
        options.option_char = '0';
        set_up_first_sample();
        LayerArrays& lay = model.lay;
        lay.nlayers(1) = 2;
        lay.thick(2, 1) = 20000.0f;
        structure_settings.rough_model = 1;
        run_state.iong = 1;
        // A fine minimum step (the spectrum computes no resolution tables here, so the step
        // alone sets the spacing): the points then follow the distribution closely.
        model.stop.xdmin(1) = 2.0f;
    }
    void TearDown() override {
        platform::set_exe_folder_override("");
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        reset_run_wide_state();
    }

    // Layer 1 with the given mean thickness and roughness, laid out.
    void lay_out(float thick, float rough) {
        model.lay.thick(1, 1) = thick;
        model.rough.roughpar(1, 1) = rough;
        flag_layers();
        gamma_roughness_points();
    }

    // The thicknesses and weights of layer l as the roughness recursion forms them: the gamma
    // distribution's range from its tail quantiles, the centres as thicknesses, the weights as
    // differences of the cumulative probability at the limits (the tails added to the end
    // points).
    struct Moments {
        int n = 0;
        double sum = 0, mean = 0, variance = 0;
    };
    static Moments moments(int l) {
        const RoughnessArrays& r = model.rough;
        const float t0 = model.lay.thick0(l), sd = r.roughpar(1, l), tol = constants.gamma_tolerance;
        const float a = (t0 / sd) * (t0 / sd), b = a / t0;
        float lo = 0, hi = 0;
        int ierr = 0;
        gaminv(a, lo, -1.0f, tol, 1.0f - tol, ierr);
        gaminv(a, hi, -1.0f, 1.0f - tol, tol, ierr);
        lo /= b;
        hi /= b;
        Moments m;
        m.n = r.rough_npoints(l);
        double prev = 0, s1 = 0, s2 = 0;
        for (int j = 1; j <= m.n; ++j) {
            float p = 0, q = 0;
            incomplete_gamma_ratio(a, b * (lo + r.x_gamma_limits(l, j) * (hi - lo)), p, q, 0);
            double c = p;
            if (j == 1 || j == m.n) c += tol;
            const double w = c - prev;
            prev = c;
            const double x = lo + r.x_gamma_center(l, j) * (hi - lo);
            m.sum += w;
            s1 += w * x;
            s2 += w * x * x;
        }
        m.mean = s1 / m.sum;
        m.variance = s2 / m.sum - m.mean * m.mean;
        return m;
    }
};

TEST_F(GammaRoughnessTest, PointsReproduceTheDistribution) {
    const struct Case {
        float thick, rough;
    } cases[] = {{100.0f, 30.0f}, {1000.0f, 250.0f}, {400.0f, 300.0f}, {60.0f, 59.0f}, {2000.0f, 500.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.thick) + " +- " + std::to_string(c.rough));
        lay_out(c.thick, c.rough);
        ASSERT_TRUE(model.rough.flag_gamma_layer(1));
        const Moments m = moments(1);
        EXPECT_GT(m.n, 10);
        EXPECT_LE(m.n, 2 * limits.n_gamma_points + 10);
        EXPECT_NEAR(m.sum, 1.0, 1e-5);
        EXPECT_NEAR(m.mean / c.thick, 1.0, 5e-3);
        EXPECT_NEAR(m.variance / (double(c.rough) * c.rough), 1.0, 2e-2);
        // The layout is normalised: limits rise to 1, every centre inside its interval.
        const RoughnessArrays& r = model.rough;
        EXPECT_FLOAT_EQ(r.x_gamma_limits(1, m.n), 1.0f);
        for (int j = 1; j <= m.n; ++j) {
            const float below = j == 1 ? 0.0f : r.x_gamma_limits(1, j - 1);
            EXPECT_LT(below, r.x_gamma_limits(1, j)) << "limit " << j;
            EXPECT_GE(r.x_gamma_center(1, j), below) << "centre " << j;
            EXPECT_LE(r.x_gamma_center(1, j), r.x_gamma_limits(1, j)) << "centre " << j;
        }
        EXPECT_NE(screen_text.str().find("Number of points in gamma distribution of layer           1 =" +
                                         list_item(m.n)),
                  std::string::npos)
            << screen_text.str();
        screen_text.str("");
        // The geometry index is left as it was.
        EXPECT_EQ(run_state.iong, 1);
    }
}

TEST_F(GammaRoughnessTest, LayersLeftWithOnePoint) {
    // Gaussian roughness imposed: no gamma layer, one point, nothing printed.
    structure_settings.flag_forced_gauss = true;
    lay_out(100.0f, 50.0f);
    EXPECT_FALSE(model.rough.flag_gamma_layer(1));
    EXPECT_FALSE(model.rough.flag_rough_layer(1));
    EXPECT_EQ(model.rough.rough_npoints(1), 1);
    EXPECT_EQ(screen_text.str().find("Number of points"), std::string::npos);

    // Gamma roughness imposed on a layer of no thickness: one point of weight 1, no division
    // by the empty range.
    structure_settings.flag_forced_gauss = false;
    structure_settings.flag_forced_gamma = true;
    lay_out(0.0f, 5.0f);
    EXPECT_EQ(model.rough.rough_npoints(1), 1);
    // A smooth layer keeps one point and loses its flags.
    structure_settings.flag_forced_gamma = false;
    lay_out(100.0f, 0.0f);
    EXPECT_FALSE(model.rough.flag_gamma_layer(1));
    EXPECT_EQ(model.rough.rough_npoints(1), 1);
    EXPECT_EQ(screen_text.str().find("Number of points"), std::string::npos);
}

}  // namespace
}  // namespace vyk::testing
