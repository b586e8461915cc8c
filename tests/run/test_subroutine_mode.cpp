// Subroutine mode on the example sample (100e15 at/cm² gold on silicon, 2 MeV 4He at 165
// degrees): the first simulation gives the spectrum of the command-line run, and each announced
// change (charge, geometry, profile) shows in the next simulation as the physics says; the
// refusals end in RunStop with their messages and leave the input files as they were.
#include "run/subroutine_mode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "e2e/closed_form.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "run/main_program.hpp"
#include "run/run_state_reset.hpp"
#include "run_fixture.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using namespace closed_form;

const fs::path examples = fs::path(VYK_FIXTURES) / ".." / ".." / "examples";
const char* const inputs[] = {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"};

constexpr double e0_kev = 2000.0, gain = 2.0, offset = 50.0;

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double radians(double deg) { return deg * pi / 180.0; }

class SubroutineMode : public testing::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        reset_run_state();
        reset_subroutine_mode();
        platform::set_exe_folder_override(std::string(VYK_BIN) + "/");
        for (const char* f : inputs) fs::copy_file(examples / f, f);
        write_file("vyk.ord", "1\n");
        set_command_line({"demo.spc", "p", "0", "1", "0", "0", "0", "o", "1", "0"});
    }
    void TearDown() override {
        reset_subroutine_mode();
        reset_run_state();
        platform::set_exe_folder_override("");
        RunFixture::TearDown();
    }
    // The simulated column of the fitted-spectrum file, channel by channel.
    static std::map<int, double> simulated(const std::string& path) {
        std::map<int, double> s;
        for (const auto& [ch, v] : read_spectrum(path).rows) s[ch] = v.second;
        return s;
    }
    static double total(int first, int last) {
        double s = 0.0;
        for (int ch = first; ch <= last; ++ch) s += secondary_arrays.totspc(ch, 1);
        return s;
    }
    static double gold_area() {
        double s = 0.0;
        for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) s += secondary_arrays.partial(1, ch, 1);
        return s;
    }
    // Energy where the gold signal falls through half its height below the surface.
    static double gold_edge() {
        const int n = model.kind.nchannels(1);
        double top = 0.0;
        for (int ch = 1; ch <= n; ++ch) top = std::max(top, double(secondary_arrays.partial(1, ch, 1)));
        for (int ch = n; ch > 1; --ch) {
            const double hi = secondary_arrays.partial(1, ch, 1), lo = secondary_arrays.partial(1, ch - 1, 1);
            if (hi < 0.5 * top && lo >= 0.5 * top) {
                // Channel c stands for the energies offset + gain (c - 1) .. offset + gain c.
                const double w = (lo - 0.5 * top) / (lo - hi);
                return offset + gain * (ch - 1.5 + w);
            }
        }
        return 0.0;
    }
};

TEST_F(SubroutineMode, SimulatesAndFollowsTheAnnouncedChanges) {
    // The command-line run of the same sample in this folder, for reference.
    try {
        main_program();
        ADD_FAILURE() << "the simulate run returned";
    } catch (const RunStop& s) {
        ASSERT_EQ(s.status(), 0) << s.what() << screen_text();
    }
    const std::map<int, double> reference = simulated("demf0101.dat");
    ASSERT_EQ(reference.size(), 1024u);
    fs::remove("demf0101.dat");
    std::map<std::string, std::string> before;
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat"}) before[f] = bytes_of(f);
    reset_run_state();

    init_as_subroutine();
    simulate_as_subroutine();
    EXPECT_EQ(simulated("demf0101.dat"), reference);
    const int n = model.kind.nchannels(1);

    // Twice the charge: twice the spectrum.
    std::vector<double> once(std::size_t(n) + 1);
    for (int ch = 1; ch <= n; ++ch) once[std::size_t(ch)] = secondary_arrays.totspc(ch, 1);
    batch_tables.carga(run_state.current_sample, 1) *= 2.0f;
    subroutine_inputs.input_charge_changed = true;
    simulate_as_subroutine();
    subroutine_inputs.input_charge_changed = false;
    for (int ch = 1; ch <= n; ++ch)
        EXPECT_NEAR(secondary_arrays.totspc(ch, 1), 2.0 * once[std::size_t(ch)], 1e-5 * once[std::size_t(ch)] + 1e-6)
            << "channel " << ch;

    // A new scattering angle (degrees): the gold edge moves to K(theta) E0; simulated again
    // with the switch left on, the geometry stays.
    FArray<float, 2>& p = model.geo.exp_par;
    p(ExpPar::theta, 1) = 150.0f;
    p(ExpPar::alpha, 1) = 0.0f;
    subroutine_inputs.input_geo_changed[1] = true;
    simulate_as_subroutine();
    const double edge = kinematic_factor(m_au, radians(150.0)) * e0_kev;
    EXPECT_NEAR(gold_edge(), edge, gain);
    EXPECT_NEAR(p(ExpPar::theta, 1), radians(150.0), 1e-5);
    simulate_as_subroutine();
    EXPECT_NEAR(gold_edge(), edge, gain);
    EXPECT_NEAR(p(ExpPar::theta, 1), radians(150.0), 1e-5);
    subroutine_inputs.input_geo_changed[1] = false;

    // Twice the gold film: twice the atoms, at a beam energy lower by the film's extra loss.
    const double area = gold_area();
    write_file("vyk.prf", "2\n200 1 0\n100000 0 1\n");
    subroutine_inputs.input_profile_changed = true;
    simulate_as_subroutine();
    subroutine_inputs.input_profile_changed = false;
    const HeliumStopping stopping;
    const double theta = radians(150.0);
    const double ratio = 2.0 * screened_rutherford(79, m_au, stopping.after(79, m_au, e0_kev, 100.0), theta) /
                         screened_rutherford(79, m_au, stopping.after(79, m_au, e0_kev, 50.0), theta);
    EXPECT_NEAR(gold_area() / area, ratio, 0.005 * ratio);
    EXPECT_NEAR(gold_area() / area, 2.0, 0.02);

    // Cornell geometry, theta 170 and alpha 10 degrees: exit angle 14.1 degrees, reflection.
    model.kin.geometry(1) = GeometryType::cornell;
    p(ExpPar::theta, 1) = 170.0f;
    p(ExpPar::alpha, 1) = 10.0f;
    subroutine_inputs.input_geo_changed[1] = true;
    simulate_as_subroutine();
    subroutine_inputs.input_geo_changed[1] = false;
    const double beta = std::acos(std::cos(radians(170.0)) * std::cos(radians(10.0)));
    EXPECT_NEAR(p(ExpPar::beta, 1), pi - beta, 1e-4);
    EXPECT_NEAR(p(ExpPar::beta, 1) * 180.0 / pi, 14.1, 0.1);
    EXPECT_FALSE(model.kin.trans_geo(1));

    release_as_subroutine();
    for (const auto& [f, b] : before) EXPECT_EQ(bytes_of(f), b) << f;
}

// A caller's beam energy is used as given: 0.4 times the first one (below the half that the
// mode once held it to without a word) moves the gold edge to K E0; twice the first one lies
// above what the stopping and cross-section tables were set up for and ends the call with a
// message that names the spectrum, the value and the limit.
TEST_F(SubroutineMode, BeamEnergyIsUsedAsGivenOrRefused) {
    init_as_subroutine();
    simulate_as_subroutine();
    FArray<float, 2>& p = model.geo.exp_par;
    const double e_low = 0.4 * e0_kev;
    p(ExpPar::beam_energy, 1) = static_cast<float>(e_low);
    subroutine_inputs.input_geo_changed[1] = true;
    simulate_as_subroutine();
    EXPECT_EQ(p(ExpPar::beam_energy, 1), static_cast<float>(e_low));
    EXPECT_NEAR(gold_edge(), kinematic_factor(m_au, radians(165.0)) * e_low, gain);

    p(ExpPar::beam_energy, 1) = static_cast<float>(2.0 * e0_kev);
    try {
        simulate_as_subroutine();
        ADD_FAILURE() << "twice the beam energy was simulated";
    } catch (const RunStop& s) {
        EXPECT_EQ(s.status(), 1);
        const std::string text = s.what();
        EXPECT_NE(text.find("Spectrum 1 (geometry file demo.geo): beam energy 4000"), std::string::npos) << text;
        EXPECT_NE(text.find("cannot be used"), std::string::npos) << text;
        EXPECT_NE(text.find("tables reach"), std::string::npos) << text;
    }
    subroutine_inputs.input_geo_changed[1] = false;
}

// Each refusal: its message, status 1, and the input files untouched.
TEST_F(SubroutineMode, Refusals) {
    const struct Case {
        const char* what;
        const char* message;  // in the RunStop text, or on the screen when the stop has none
    } cases[] = {
        {"two samples", "One and only one spectrum can be in .ORD when simulating with VK as subroutine"},
        {"fit option", "only simulates"},
        {"small angle", "Scattering angles smaller than 2deg not allowed in RBS"},
        {"missing profile", " File vyk.prf did not exist"},
        {"after release", "no sample is set up"},
        {"before set-up", "no sample is set up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_run_state();
        reset_subroutine_mode();
        screen_.str("");
        const std::string what = c.what;
        if (what == "two samples") {
            write_file("demo.spc", bytes_of((examples / "demo.spc").string()) +
                                       bytes_of((examples / "demo.spc").string()));
            write_file("vyk.ord", "1\n1\n");
        } else {
            fs::copy_file(examples / "demo.spc", "demo.spc", fs::copy_options::overwrite_existing);
            write_file("vyk.ord", "1\n");
        }
        set_command_line({"demo.spc", what == "fit option" ? "1" : "p", "0", "1", "0", "0", "0", "o",
                          "1", "0"});
        std::map<std::string, std::string> before;
        for (const char* f : inputs) before[f] = bytes_of(f);
        try {
            if (what != "before set-up") init_as_subroutine();
            if (what == "small angle") {
                model.geo.exp_par(ExpPar::theta, 1) = 1.5f;
                subroutine_inputs.input_geo_changed[1] = true;
            }
            if (what == "missing profile") {
                fs::rename("vyk.prf", "kept.prf");
                subroutine_inputs.input_profile_changed = true;
            }
            if (what == "after release") release_as_subroutine();
            simulate_as_subroutine();
            ADD_FAILURE() << "no stop";
        } catch (const RunStop& s) {
            EXPECT_EQ(s.status(), 1);
            const std::string text = std::string(s.what()) + screen_text();
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        if (fs::exists("kept.prf")) fs::rename("kept.prf", "vyk.prf");
        for (const auto& [f, b] : before) EXPECT_EQ(bytes_of(f), b) << f;
    }
}

}  // namespace
}  // namespace vyk
