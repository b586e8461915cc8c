// Edge cases of the double-scattering formulas and tables that give numbers, against values
// computed here: kinematic factors and cross-section factors of both collision kinds, the
// screening factors, the effective atomic number, the direction grid (ring counts, the grazing
// concentration and its weights, azimuths, narrowing), the depth grid and its cap, the progress
// estimate, the path-ratio weight, the direction rejection and the integration of the
// equatorial band over |cos| of the intermediate direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "double_scattering/ds_calculation.hpp"
#include "double_scattering/ds_channels.hpp"
#include "double_scattering/ds_collision.hpp"
#include "double_scattering/ds_directions.hpp"
#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_path.hpp"
#include "double_scattering/ds_selection.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "run/run_state_reset.hpp"
#include "sim/sum_weighted_power.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

constexpr double pi = 3.14159265358979323846;

// A model of one geometry and two elements, only the arrays these routines read: 4He beam,
// elements Au and Si (or as a case sets them), IBM geometry at 165 degrees.
class DsModel : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        dimension_counts.nels = 2;
        SampleModel& m = model;
        m.kin.m1.allocate("m1", 1, 2);
        m.kin.z1.allocate("z1", 1, 2);
        m.kin.fsigfact_ds.allocate("fsigfact_ds", 2, 1, 2);
        m.kin.geometry.allocate("geometry", 1);
        m.kin.factg1.allocate("factg1", 1);
        m.kin.factg2.allocate("factg2", 1);
        m.kin.cinc.allocate("cinc", 1);
        m.elem.m.allocate("m", 2);
        m.elem.z2.allocate("z2", 2);
        m.geo.exp_par.allocate("exp_par", 11, 1);
        m.text.screening_option.allocate("screening_option", 1);
        m.ds.np.allocate("np", 1);
        m.ds.ds_cutoff_angle.allocate("ds_cutoff_angle", 1);
        m.ds.a_cutoff.allocate("a_cutoff", 1);
        m.ds.p_cutoff.allocate("p_cutoff", 1);
        m.ds.ds_reject.allocate("ds_reject", 1);
        m.ds.flag_ds_no_small_angles.allocate("flag_ds_no_small_angles", 1);
        m.ds.xdmin_ds.allocate("xdmin_ds", 1);
        m.stop.xdmin.allocate("xdmin", 1);
        m.lay.nlayers.allocate("nlayers", 1);
        m.lay.thick.allocate("thick", Dim(0, 3), 1);
        m.lay.amnt.allocate("amnt", 2, 3, 1);
        m.xs.aux_index.allocate("aux_index", 16928);
        run_state.iong = 1;
        ds_work.path = 1;
        m.kin.m1(1, 1) = m.kin.m1(1, 2) = 4.002602f;
        m.kin.z1(1, 1) = m.kin.z1(1, 2) = 2;
        m.elem.m(1) = 196.96657f;
        m.elem.z2(1) = 79;
        m.elem.m(2) = 28.0855f;
        m.elem.z2(2) = 14;
        m.kin.geometry(1) = GeometryType::ibm;
        const float theta = 165.0f * constants.pi_single / 180.0f;
        m.geo.exp_par(ExpPar::theta, 1) = theta;
        m.geo.exp_par(ExpPar::alpha, 1) = 0.0f;
        m.geo.exp_par(ExpPar::beta, 1) = constants.pi_single - theta;
        m.geo.exp_par(ExpPar::beam_energy, 1) = 2000.0f;
        m.geo.exp_par(ExpPar::calib_gain, 1) = 2.0f;
        m.geo.exp_par(ExpPar::calib_offset, 1) = 50.0f;
        m.kin.cinc(1) = 1.0f;
        m.kin.factg1(1) = 0.001f;
        m.kin.factg2(1) = 0.001f / std::cos(constants.pi_single - theta);
        m.text.screening_option(1) = "n";
        m.ds.np(1) = 500;
        m.ds.a_cutoff(1) = 20.0f * constants.pi_single / 180.0f;
        m.ds.p_cutoff(1) = 2.0f;
        set_pair(DsEvent::rbs, DsEvent::rbs);
    }
    void TearDown() override { reset_run_state(); }

    static void set_pair(DsEvent a, DsEvent b) {
        ds_work.ds_event_kind = {DsEvent::other, a, b};
        ds_work.ds_el_first = {0, 1, 1};
        ds_work.ds_el_last = {0, 2, 2};
    }
};

double elastic(double x, double theta) {
    const double r = (x * std::cos(theta) + std::sqrt(1.0 - x * x * std::sin(theta) * std::sin(theta))) / (1.0 + x);
    return r * r;
}

TEST_F(DsModel, KinematicAndCrossSectionFactors) {
    const float M1 = 4.002602f, M2 = 196.96657f;
    // Backscattering at 180 degrees: ((M2 - M1)/(M2 + M1))^2.
    const double back = std::pow((M2 - M1) / double(M2 + M1), 2.0);
    EXPECT_NEAR(ds_kinematic_factor(M1, M2, 0.0f, -1.0f, 1, 1), back, 1e-6);
    EXPECT_TRUE(model.kin.fsigfact_ds(1, 1, 1));
    const struct Case {
        const char* what;
        DsEvent kind;
        float M1, M2, s, c;
        double expected;
        bool flag;
    } cases[] = {
        {"rbs at 165 deg", DsEvent::rbs, M1, M2, std::sin(2.8797933f), std::cos(2.8797933f),
         elastic(M1 / double(M2), 2.8797933), true},
        {"rbs beyond the kinematic limit", DsEvent::rbs, 8.0f, 4.0f, 0.6f, 0.8f, 0.0, false},
        {"rbs at the limit, g = 0", DsEvent::rbs, 8.0f, 4.0f, 0.5f, std::sqrt(0.75f), 0.0, false},
        {"erd at 90 deg", DsEvent::erd, M1, 1.0078f, 1.0f, 0.0f, 0.0, false},
        {"erd forward", DsEvent::erd, M1, 1.0078f, 0.0f, 1.0f, 4.0 * M1 * 1.0078 / std::pow(M1 + 1.0078, 2.0), true},
    };
    for (const Case& k : cases) {
        set_pair(k.kind, k.kind);
        model.kin.fsigfact_ds(1, 1, 1) = !k.flag;
        EXPECT_NEAR(ds_kinematic_factor(k.M1, k.M2, k.s, k.c, 1, 1), k.expected, 1e-6) << k.what;
        EXPECT_EQ(model.kin.fsigfact_ds(1, 1, 1), k.flag) << k.what;
    }
    // Any other kind: 0, the flag untouched.
    set_pair(DsEvent::other, DsEvent::other);
    model.kin.fsigfact_ds(1, 1, 1) = true;
    EXPECT_EQ(ds_kinematic_factor(M1, M2, 0.5f, 0.5f, 1, 1), 0.0f);
    EXPECT_TRUE(model.kin.fsigfact_ds(1, 1, 1));

    // Cross-section factors: x = 0.25 backwards gives (1 - 1/16)^2 Z; erd at cos = 1e-4 gives 0.
    set_pair(DsEvent::rbs, DsEvent::rbs);
    model.kin.m1(1, 1) = 1.0f;
    model.elem.m(1) = 4.0f;
    EXPECT_FLOAT_EQ(ds_event_cross_section(0.0f, -1.0f, 1, 1), 0.87890625f * 4 * 79 * 79);
    // The Rutherford angular factor against its closed form at 120 degrees.
    const double x = 0.25, th = 2.0 * pi / 3.0;
    const double r = std::sqrt(1.0 - x * x * std::sin(th) * std::sin(th));
    EXPECT_NEAR(ds_event_cross_section(std::sin(float(th)), std::cos(float(th)), 1, 1) / (4.0 * 79 * 79),
                4.0 * std::pow(std::cos(th) + r, 2.0) / (std::pow(std::sin(th), 4.0) * r), 1e-4);
    set_pair(DsEvent::erd, DsEvent::erd);
    EXPECT_EQ(ds_event_cross_section(1.0f, 1e-4f, 1, 1), 0.0f);
    EXPECT_FALSE(model.kin.fsigfact_ds(1, 1, 1));
    // A projectile heavier than the target backwards: impossible.
    set_pair(DsEvent::rbs, DsEvent::rbs);
    model.kin.m1(1, 1) = 40.0f;
    EXPECT_EQ(ds_event_cross_section(0.0f, -1.0f, 1, 1), 0.0f);
    EXPECT_FALSE(model.kin.fsigfact_ds(1, 1, 1));
}

TEST_F(DsModel, ScreeningFactors) {
    ds_work.psi1_p(1) = 2.0f;
    ds_work.psi2_p(1) = 2.0f;
    for (float E : {1.0f, 100.0f, 5000.0f}) EXPECT_EQ(ds_screening1(1, E, 1), 1.0f);
    model.text.screening_option(1) = "e";
    EXPECT_EQ(ds_screening1(1, 0.01f, 1), 0.0f) << "never negative";
    const double ecm = 2000.0 / (1.0 + 4.002602 / 196.96657);
    EXPECT_NEAR(ds_screening1(1, 2000.0f, 1), 1.0 - 0.049 * 2 * std::pow(79.0, 4.0 / 3.0) / ecm, 1e-5);
    model.text.screening_option(1) = "a";
    set_pair(DsEvent::erd, DsEvent::erd);
    EXPECT_EQ(ds_screening(1, 1, 1, 2000.0f, 1.6f), 0.0f);
    set_pair(DsEvent::rbs, DsEvent::rbs);
    // Andersen at 2 MeV on Au, 165 degrees: a little below 1.
    const float a = ds_screening(1, 1, 1, 2000.0f, 2.8797933f);
    EXPECT_GT(a, 0.95f);
    EXPECT_LT(a, 1.0f);
    // The depth loop's factors from the stored angle parts are the same numbers.
    ds_screening_constants();
    for (float psi : {0.3f, 1.2f, 2.8797933f}) {
        ds_work.psi1_p(1) = psi;
        ds_work.psi2_p(1) = 3.0f - psi;
        ds_screening_angles(1);
        for (int k = 1; k <= 2; ++k)
            for (float E : {50.0f, 700.0f, 2000.0f}) {
                EXPECT_EQ(ds_screening1_cached(k, E, 1), ds_screening1(k, E, 1)) << psi << " " << k;
                EXPECT_EQ(ds_screening2_cached(k, E, 1), ds_screening2(k, E, 1)) << psi << " " << k;
            }
    }
}

TEST_F(DsModel, EffectiveAtomicNumber) {
    dimension_counts.nels = 1;
    const float one[1] = {1.0f}, half[1] = {0.5f};
    EXPECT_NEAR(sum_weighted_power(one), 79.0f, 1e-3f);
    EXPECT_NEAR(sum_weighted_power(half), std::pow(0.5, 0.65217394) * 79.0, 1e-3);
    dimension_counts.nels = 0;
    EXPECT_EQ(sum_weighted_power(std::span<const float>()), 0.0f);
    dimension_counts.nels = 1;
    const float neg[1] = {-1.0f};
    EXPECT_EQ(sum_weighted_power(neg), 0.0f);
}

TEST_F(DsModel, DirectionGridRings) {
    DsWork& w = ds_work;
    const struct Case {
        int np, rings, cap;
    } cases[] = {{100, 9, 3}, {500, 21, -1}, {5000, 69, -1}, {6000, 69, -1}};
    for (const Case& c : cases) {
        model.ds.np(1) = c.np;
        model.ds.ds_cutoff_angle(1) = false;
        ds_cumulative_tables();
        const int M = std::min(c.np, 5000);
        EXPECT_EQ(model.ds.np(1), M);
        EXPECT_EQ(w.nc, c.rings) << c.np;
        EXPECT_EQ(w.np_c_cum(w.nc), M);
        if (c.cap > 0) {
            EXPECT_EQ(w.np_c(1), c.cap);
            EXPECT_EQ(w.np_c(w.nc), c.cap);
        }
        for (int j = 1; j <= M; ++j) EXPECT_EQ(w.w_move(j), 1.0f);
        // Equal solid angle per direction.
        for (int r = 1; r <= w.nc; ++r)
            EXPECT_NEAR(w.domega_c(r), w.np_c(r) * 4.0 * pi / M, 1e-5);
        // The equatorial ring's azimuths start at 0, ring 2's at (1/nc) pi/2.
        const int e = (w.nc + 1) / 2;
        EXPECT_EQ(w.phi_p(w.np_c_cum(e - 1) + 1), 0.0f);
        EXPECT_NEAR(w.phi_p(w.np_c_cum(1) + 1), pi / 2.0 / w.nc, 1e-6);
    }

    // Grazing concentration: the count stays, the weights of a ring add up to its old count.
    for (int np : {500, 4000}) {
        model.ds.np(1) = np;
        model.ds.ds_cutoff_angle(1) = false;
        ds_cumulative_tables();
        std::vector<int> before(size_t(w.nc + 1));
        for (int r = 1; r <= w.nc; ++r) before[size_t(r)] = w.np_c(r);
        model.ds.ds_cutoff_angle(1) = true;
        ds_cumulative_tables();
        EXPECT_EQ(w.np_c_cum(w.nc), np);
        for (int r = 1; r <= w.nc; ++r) {
            double sum = 0.0;
            for (int j = w.np_c_cum(r - 1) + 1; j <= w.np_c_cum(r); ++j) sum += w.w_move(j);
            EXPECT_NEAR(sum, before[size_t(r)], 1e-3) << np << " ring " << r;
        }
        if (np == 4000) {
            EXPECT_EQ(before[1], 2);
            EXPECT_EQ(w.np_c(1), 2) << "an outer ring of 2 keeps both";
            EXPECT_EQ(w.np_c(w.nc), 1) << "an inner ring of 2 gives one away";
        }
        // Narrowing to the present width changes (almost) nothing.
        std::vector<float> theta_c(size_t(w.nc + 1));
        for (int r = 0; r <= w.nc; ++r) theta_c[size_t(r)] = w.theta_c(r);
        ds_narrow_equator(w.dtheta_eq);
        for (int j = 1; j <= np; ++j) EXPECT_NEAR(w.w_omega(j), 1.0f, 1e-3f);
        for (int r = 0; r <= w.nc; ++r) EXPECT_NEAR(w.theta_c(r), theta_c[size_t(r)], 1e-3f);
    }

    // An undefined geometry code: angle 0; an exact pi/2 becomes pi/2 + 1e-4.
    constexpr int undefined_geometry = 0;
    model.kin.geometry(1) = undefined_geometry;
    EXPECT_EQ(ds_scattering_angle(1.0f, 1.0f), 0.0f);
    model.kin.geometry(1) = GeometryType::ibm;
    model.geo.exp_par(ExpPar::theta, 1) = constants.pi_single;
    EXPECT_NEAR(ds_scattering_angle(constants.pi_single / 2.0f, 0.0f), pi / 2.0 + 1e-4, 2e-6);
}

TEST_F(DsModel, DepthGridAndProgress) {
    DsWork& w = ds_work;
    model.stop.xdmin(1) = 10.0f;
    model.ds.xdmin_ds(1) = 1.0f;
    model.lay.nlayers(1) = 1;
    model.lay.amnt(1, 1, 1) = 1.0f;
    const struct Case {
        const char* what;
        float thick, xdminx;
        int points;
        float step;
    } cases[] = {
        {"100 steps thick", 1000.0f, 100.0f, 101, 10.0f},
        {"thinner than two steps", 5.0f, 100.0f, 3, 10.0f},
        {"xdminx 50 doubles the step", 1000.0f, 50.0f, 51, 20.0f},
        {"xdminx 200 keeps it", 1000.0f, 200.0f, 101, 10.0f},
        {"capped at 2000 points", 1e6f, 100.0f, 2000, 10.0f},
    };
    for (const Case& c : cases) {
        model.lay.thick(1, 1) = c.thick;
        fit_settings.xdminx = c.xdminx;
        ds_depth_grid();
        EXPECT_EQ(w.ds_npoints, c.points) << c.what;
        EXPECT_FLOAT_EQ(w.ds_step, c.step) << c.what;
        EXPECT_EQ(w.ds_point_layer(2), 1) << c.what;
        EXPECT_FLOAT_EQ(w.ds_point_rest(2), c.thick) << c.what;
    }
    EXPECT_FLOAT_EQ(ds_progress_percent(10, 102), 11.25f);
}

// The progress line of the largest grid (a piece every ten of its 2000 points, the estimate
// passing 125 % at the last) reaches the log as the screen shows it.
TEST_F(DsModel, ProgressLineOfTheLargestGridReachesTheLogWhole) {
    std::ostringstream screen_text, log_text;
    set_screen_stream(&screen_text);
    set_log_stream(&log_text);
    ds_progress_open(" Calculating double scattering. Approximately:");
    for (int t1 = 10; t1 <= ds_max_depth; t1 += 10) {
        char piece[48];
        std::snprintf(piece, sizeof piece, " %6.2f%% done... ",
                      static_cast<double>(ds_progress_percent(t1, ds_max_depth)));
        ds_progress_open(piece);
    }
    ds_progress_end(" ready");
    set_screen_stream(nullptr);
    set_log_stream(nullptr);
    EXPECT_GT(log_text.str().size(), 3000u);
    EXPECT_NE(log_text.str().find("125.06% done...  ready\n"), std::string::npos) << log_text.str();
    EXPECT_EQ(log_text.str(), screen_text.str());
}

TEST(DsWeights, PathRatioWeight) {
    const struct Case {
        float R, w;
    } cases[] = {{1.0f, 0.0f}, {1.0311f, 0.0f}, {1.26555f, 0.5f}, {1.5f, 1.0f}, {3.0f, 1.0f},
                 {0.969838f, 0.0f}, {1.0f / 1.5f, 1.0f}, {0.2f, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(ds_path_ratio_weight(c.R, 1.5f), c.w, 1e-5f) << c.R;
}

TEST_F(DsModel, RejectionZeroKeepsEveryDirection) {
    DsWork& w = ds_work;
    model.ds.np(1) = 500;
    model.ds.ds_cutoff_angle(1) = false;
    model.ds.ds_reject(1) = 0.0f;
    ds_cumulative_tables();
    ds_select_directions();
    int regular = 0;
    for (int j = 1; j <= 500; ++j) {
        EXPECT_TRUE(w.flag_p_keep(j)) << j;
        regular += w.flag_p_regular(j);
        // A regular direction is never a path-ratio direction.
        if (w.flag_p_regular(j)) {
            EXPECT_FALSE(w.flag_p_ratio(j));
        }
    }
    EXPECT_GT(regular, 300);
    // A large share rejects all but the strongest fifth with a positive contribution.
    model.ds.ds_reject(1) = 10.0f;
    ds_select_directions();
    int kept = 0;
    for (int j = 1; j <= 500; ++j) kept += w.flag_p_keep(j);
    EXPECT_LE(kept, 101);
    EXPECT_GT(kept, 0);
    // "ngr": no path-ratio directions.
    model.ds.flag_ds_no_small_angles(1) = true;
    ds_select_directions();
    for (int j = 1; j <= 500; ++j) EXPECT_FALSE(w.flag_p_ratio(j));
}

// The beam's particle loss integrates the first collision's cross-section factor over the
// sphere beyond the cut-off angle: 2 pi times the integral of f(psi) sin(psi) from the cut-off to
// pi, with f the laboratory Rutherford factor 4 (cos psi + r)^2 / (sin^4 psi r) Z1^2 Z2^2,
// r = sqrt(1 - (M1/M2 sin psi)^2), integrated here by Simpson's rule. A quarter of it lies within
// 3 degrees of the cut-off, where a sum over the directions of the grid moved by tens of per
// cent with their number; the loss must not depend on the grid, the beam's tilt or the grazing
// concentration.
TEST_F(DsModel, ParticleLossIntegratesTheCrossSectionBeyondTheCutOff) {
    const double cut = 20.0 * pi / 180.0;
    auto integral = [&](double M1, double M2, double Z2) {
        const int n = 20000;
        const double h = (pi - cut) / n;
        auto g = [&](double psi) {
            const double s = std::sin(psi), c = std::cos(psi);
            if (s < 1e-6) return 0.0;
            const double r = std::sqrt(1.0 - std::pow(M1 / M2 * s, 2.0));
            return 4.0 * (c + r) * (c + r) / (std::pow(s, 4.0) * r) * 4.0 * Z2 * Z2 * s;
        };
        double sum = g(cut) + g(pi);
        for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * g(cut + i * h);
        return 2.0 * pi * sum * h / 3.0;
    };
    const double expected[3] = {0.0, integral(4.002602, 196.96657, 79.0), integral(4.002602, 28.0855, 14.0)};
    for (const double alpha : {0.0, 40.0})
        for (const int np : {500, 2000}) {
            model.geo.exp_par(ExpPar::alpha, 1) = float(alpha * pi / 180.0);
            model.ds.np(1) = np;
            float sum[ds_max_el + 1] = {};
            ds_loss_cross_sections(sum);
            for (int k = 1; k <= 2; ++k)
                EXPECT_NEAR(sum[k] * 4.0 * pi / np / expected[k], 1.0, 1e-4)
                    << "element " << k << ", alpha " << alpha << ", " << np << " directions";
        }
    // A recoil as the first collision: the factor 4 (M1 + M2)^2 / (M2^2 cos^3 psi) Z1^2 Z2^2 up to
    // 90 degrees less the cut-off integrates to 2 pi 4 (M1 + M2)^2 / M2^2 Z1^2 Z2^2 (1 / sin^2 cut - 1) / 2.
    set_pair(DsEvent::erd, DsEvent::rbs);
    model.ds.np(1) = 1000;
    float sum[ds_max_el + 1] = {};
    ds_loss_cross_sections(sum);
    const double M1 = 4.002602, M2 = 196.96657;
    const double recoil = 2.0 * pi * 4.0 * std::pow((M1 + M2) / M2, 2.0) * 4.0 * 79.0 * 79.0 *
                          (1.0 / std::pow(std::sin(cut), 2.0) - 1.0) / 2.0;
    EXPECT_NEAR(sum[1] * 4.0 * pi / 1000 / recoil, 1.0, 1e-4);
}

// A direction of the equatorial ring (|cos| at the edge 0.05) with a path of 100 steps of 100
// (1e15 at/cm2) that the energy loss ends at 10000, from a depth point 20 below the top of its
// layer. The band of |cos| 0..0.05 it stands for: a path at |cos| u stays in a layer of depth D
// on its side up to the length D / u, so a step at length l counts with the share min(1, l0 / l)
// of the band, l0 = D / 0.05, and the whole path with l0 (1 + ln(10000 / l0)) when l0 < 10000.
// Where a deeper layer follows, the crossing paths cover |cos| from the kink D / 10000 to the
// edge by a rule in ln |cos| that integrates 1 / |cos| exactly, with a sub-band boundary where a
// path of the band ends its energy at the sample's bottom, |cos| = (D + layer 2) / 10000.
TEST_F(DsModel, EquatorialBandOfThePathLength) {
    DsWork& w = ds_work;
    w.nc = 3;
    w.theta_c(0) = 0.0f;
    w.theta_c(1) = std::acos(0.05f);
    w.theta_c(2) = std::acos(-0.05f);
    w.theta_c(3) = constants.pi_single;
    const int t1 = 2, j = 1;
    const struct Case {
        const char* what;
        bool inward;
        float rest;     // depth from the top of the first-collision sub-slab to its layer's bottom
        float layer1;   // thickness of layer 1
        float layer2;   // thickness of layer 2 (0: none)
        bool banded;
        int crossing;
    } cases[] = {
        {"inwards through a film of 20", true, 20.0f, 20.0f, 0.0f, true, 0},
        {"inwards into a thick layer", true, 20000.0f, 20000.0f, 0.0f, false, 0},
        {"outwards from 20 below the surface", false, 19980.0f, 20000.0f, 0.0f, true, 0},
        // 3 sub-bands widening from the kink 0.002 to the edge.
        {"inwards through a film of 20 on a substrate", true, 20.0f, 20.0f, 1000.0f, true, 6},
        // The bottom at |cos| 0.012: 4 sub-bands up to it (narrowing towards both ends), 2 from it.
        {"inwards through a film of 20 on a layer of 100", true, 20.0f, 20.0f, 100.0f, true, 12},
    };
    for (const Case& c : cases) {
        model.lay.thick(1, 1) = c.layer1;
        model.lay.thick(2, 1) = c.layer2;
        w.ds_npoints = c.layer2 > 0.0f ? 3 : 2;
        w.ds_point_layer(2) = 1;
        w.ds_point_layer(3) = c.layer2 > 0.0f ? 2 : 1;
        w.ds_point_rest(2) = c.rest;
        w.inv_cos_p(j) = 1000.0f;
        w.ds_npath = 101;
        w.ds_path_length(1) = 0.0f;
        for (int i = 1; i <= 101; ++i) {
            w.ds_path_layer(i) = 1;
            if (i >= 2) w.ds_path_length(i) = 100.0f * static_cast<float>(i - 1);
        }
        const DsEquatorBands b = ds_equator_bands(t1, j, c.inward, 200);
        EXPECT_EQ(w.ds_path_banded, c.banded) << c.what;
        EXPECT_EQ(b.n_crossing, c.crossing) << c.what;
        EXPECT_FLOAT_EQ(w.inv_cos_p(j), 1000.0f) << c.what;
        const double D = c.inward ? c.rest : c.layer1 - c.rest;
        const double l0 = D / 0.05;
        if (c.banded) {
            double counted = 0.0;
            for (int i = 2; i <= 101; ++i)
                counted += w.ds_band_factor(i) * (w.ds_path_length(i) - w.ds_path_length(i - 1));
            EXPECT_NEAR(counted / (l0 * (1.0 + std::log(10000.0 / l0))), 1.0, 1e-4) << c.what;
            EXPECT_FLOAT_EQ(w.ds_band_factor(2), 1.0f) << c.what;
        }
        if (c.crossing > 0) {
            const double kink = D / 10000.0;
            double shares = 0.0, log_span = 0.0;
            for (int s = 0; s < b.n_crossing; ++s) {
                shares += b.share[s];
                log_span += b.share[s] * 0.05 / b.cos_abs[s];
                EXPECT_GT(b.cos_abs[s], s == 0 ? kink : b.cos_abs[s - 1]) << c.what;
            }
            EXPECT_NEAR(shares / (1.0 - kink / 0.05), 1.0, 2e-3) << c.what;
            EXPECT_NEAR(log_span, std::log(0.05 / kink), 1e-4) << c.what;
            const double bottom = (D + c.layer2) / 10000.0;
            if (bottom < 0.05) {
                double below = 0.0;
                for (int s = 0; s < b.n_crossing; ++s)
                    if (b.cos_abs[s] < bottom) below += b.share[s] * 0.05 / b.cos_abs[s];
                EXPECT_NEAR(below, std::log(bottom / kink), 1e-4) << c.what;
            }
            EXPECT_LT(b.cos_abs[b.n_crossing - 1], 0.05f) << c.what;
        }
    }
}

}  // namespace
}  // namespace vyk
