// The RBS spectrum of the Au-on-Si sample (2 MeV 4He, 165 degrees, IBM, 2 keV per channel
// from 50 keV) set up from its fixture files by the geometry set-up, with the real ZBL2000
// stopping tables and Andersen screening: the gold film's peak at K E0 = 1846.4 keV with the
// area of the thin-film Rutherford yield times the Andersen factor, and the silicon edge at
// the thick-target surface height of the same stopping tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "fit/merit.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_setup.hpp"
#include "input/keyword_section.hpp"
#include "input/mdepth_input.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "rbs_fixture.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "sim/rbs_erda.hpp"
#include "sim/sublayers.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "support/one_sample_batch.hpp"
#include "support/reference_physics.hpp"
#include "model/energy_calibration.hpp"
#include "util/ftext.hpp"
#include "model/layer_helpers.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double m_he = 4.002603;  // u

// Andersen's screening correction of the Rutherford cross section (Phys. Rev. A 21 (1980)
// 1891): F = (1 + V1/2Ec)^2 / (1 + V1/Ec + (V1 / (2 Ec sin(theta_c/2)))^2)^2 with
// V1 = 48.73 eV Z1 Z2 sqrt(Z1^(2/3) + Z2^(2/3)), Ec the centre-of-mass energy and theta_c the
// centre-of-mass scattering angle.
double andersen(double z1, double m1, double z2, double m2, double E, double theta) {
    const double V1 = 0.04873 * z1 * z2 * std::sqrt(std::pow(z1, 2.0 / 3) + std::pow(z2, 2.0 / 3));
    const double Ec = E * m2 / (m1 + m2);
    const double x = m1 / m2;
    const double tc = theta + std::asin(x * std::sin(theta));
    const double v = V1 / Ec;
    return std::pow(1 + v / 2, 2) / std::pow(1 + v + std::pow(v / (2 * std::sin(tc / 2)), 2), 2);
}

std::string fixture_text(const std::string& path) {
    return file_text(std::string(VYK_FIXTURES) + "/" + path);
}

class AuOnSiTest : public RbsTest {
protected:
    std::ostringstream screen_text, log_text;
    int au = 0, si = 0;
    static constexpr float au_film = 20.0f;  // 1e15 at/cm²

    static void fresh_set_up() {
        reset_geometry_scan();
        reset_geometry_read();
        reset_shared_line();
        reset_geo_keywords();
        reset_stopping_options();
        reset_scoef_tables();
        reset_geometry_setup();
        reset_merit_settings();
        reset_depth_program_input();
        switches = Switches{};
    }
    void SetUp() override {
        RbsTest::SetUp();
        fresh_set_up();
        set_screen_stream(&screen_text);
        set_log_stream(&log_text);
        platform::set_exe_folder_override(std::string(VYK_BIN) + "/");
    }
    void TearDown() override {
        platform::set_exe_folder_override("");
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        RbsTest::TearDown();
        fresh_set_up();
    }

    // The fixture sample in a simulation run without detector convolution: read, dimensioned,
    // set up; then 20e15 at/cm² of gold on 20000e15 at/cm² of silicon. True when a step the
    // set-up needs is not built yet.
    bool set_up() {
        write_one_sample_batch(dir, fixture_text("geometry/au_si_rbs.geo"),
                               fixture_text("input/ausi_rbs.str"));
        options.run_mode = 0;
        options.option_char = '0';
        options.fwhm_convolution_flag = 0;
        if (stops_at_pending_step([] { set_up_first_sample(); })) return true;
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            if (trim(element_list.element_names[e]) == "Au") au = e;
            if (trim(element_list.element_names[e]) == "Si") si = e;
        }
        EXPECT_GT(au, 0);
        EXPECT_GT(si, 0);
        nch = model.kind.nchannels(1);
        LayerArrays& lay = model.lay;
        lay.nlayers(1) = 2;
        lay.thick(1, 1) = au_film;
        lay.thick(2, 1) = 20000.0f;
        for (int e = 1; e <= dimension_counts.nels; ++e)
            for (int l = 1; l <= 2; ++l) lay.amnt(e, l, 1) = 0.0f;
        lay.amnt(au, 1, 1) = 1.0f;
        lay.amnt(si, 2, 1) = 1.0f;
        return false;
    }

    // Stopping (eV per 1e15 at/cm²) of element e on path p at E from the geometry's tables.
    static double table_stopping(int e, int p, double E) {
        const double x = E / model.stop.xnnstop(1);
        const int i = static_cast<int>(x);
        const double f = x - i;
        return (1 - f) * secondary_arrays.nnstop(e, i, 1, p) + f * secondary_arrays.nnstop(e, i + 1, 1, p);
    }
};

TEST_F(AuOnSiTest, GoldPeakAndSiliconEdge) {
    ASSERT_FALSE(set_up()) << "the geometry set-up ended the run";
    // As the simulation drivers prepare a spectrum: the elements' surface-edge channels.
    run_state.iong = 1;
    run_state.iloop_deltfoil = 1;
    edge_channels(1);
    setup_sublayers_in();
    setup_sublayers_out();
    ASSERT_FALSE(stops_at_pending_step([] { simulate_rbs_erda(); })) << "the simulation ended the run";

    const SampleModel& sm = model;
    const double E0 = sm.geo.exp_par(ExpPar::beam_energy, 1), th = sm.geo.exp_par(ExpPar::theta, 1);
    const double QOmega = sm.geo.exp_par(ExpPar::yield_factor, 1),
                 gain = sm.geo.exp_par(ExpPar::calib_gain, 1);
    const double cosa = std::cos(sm.geo.exp_par(ExpPar::alpha, 1)),
                 cosb = std::cos(sm.geo.exp_par(ExpPar::beta, 1));
    ASSERT_EQ(sm.text.screening_option(1).substr(0, 1), "a");
    const double m_au = sm.elem.m(au), m_si = sm.elem.m(si);

    // The gold peak: its top at K E0 = 1846.4 keV, its area the thin-film yield.
    const double K_au = elastic_kinematic_factor(m_he, m_au, th);
    EXPECT_NEAR(K_au * E0, 1846.4, 0.1);
    const int top = static_cast<int>(energy_to_chan(static_cast<float>(K_au * E0))) + 1;
    EXPECT_GT(secondary_arrays.totspc(top, 1), 0.0f);
    EXPECT_FLOAT_EQ(secondary_arrays.totspc(top + 1, 1), 0.0f);
    const double S_au = table_stopping(au, 1, E0);  // beam in gold
    const double dE_in = S_au / 1000 * au_film / cosa;
    const double E_film = E0 - dE_in / 2;
    const double Y = 0.0062415 * QOmega * rutherford_lab_mb(2, m_he, 79, m_au, E_film, th) *
                     andersen(2, m_he, 79, m_au, E_film, th) * au_film / cosa;
    // Gold's channels: from the top down to below the silicon edge's energy (the film is
    // about 5 keV wide).
    double area = 0;
    const int si_top = static_cast<int>(energy_to_chan(static_cast<float>(0.6 * E0))) + 1;
    for (int ch = si_top + 1; ch <= top; ++ch) area += secondary_arrays.totspc(ch, 1);
    EXPECT_NEAR(area / Y, 1.0, 5e-3);

    // The silicon edge: the beam reaches silicon at E1 = E0 - dE_in; its particles leave the
    // silicon surface at K E1 and cross the gold on the way out.
    const double E1 = E0 - dE_in;
    const double K_si = elastic_kinematic_factor(m_he, m_si, th);
    const double E_si = K_si * E1 - table_stopping(au, 2, K_si * E1) / 1000 * au_film / cosb;
    const int edge = static_cast<int>(energy_to_chan(static_cast<float>(E_si))) + 1;
    const double eps = (K_si * table_stopping(si, 1, E1) / cosa + table_stopping(si, 2, K_si * E1) / cosb) / 1000;
    const double H = 0.0062415 * QOmega * rutherford_lab_mb(2, m_he, 14, m_si, E1, th) *
                     andersen(2, m_he, 14, m_si, E1, th) * gain / (eps * cosa);
    const float height = secondary_arrays.totspc(edge - 3, 1);
    EXPECT_NEAR(height / H, 1.0, 0.02);
    // The height rises slowly below the edge (the cross section grows as the beam slows):
    // channels 3 and 10 below it differ by well under 2 %.
    EXPECT_NEAR(secondary_arrays.totspc(edge - 10, 1) / height, 1.0, 0.02);
}

}  // namespace
}  // namespace vyk::testing
