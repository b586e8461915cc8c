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
#include <vector>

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
    // Energy where the gold signal falls through half its height below the surface, on the
    // calibration of the given gain.
    static double gold_edge(double gain = vyk::gain) {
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

    // The tables of the mode reach twice the beam energy, on grids of the same number of points
    // as the command-line run's: the spectrum agrees with its to a small part of a count.
    init_as_subroutine();
    simulate_as_subroutine();
    const std::map<int, double> first = simulated("demf0101.dat");
    ASSERT_EQ(first.size(), reference.size());
    for (const auto& [ch, v] : reference)
        EXPECT_NEAR(first.at(ch), v, 1e-3 * v + 1e-3) << "channel " << ch;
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
// mode once held it to without a word) moves the gold edge to K E0, and so does twice the
// first one, which the tables set up by the mode reach with the gain and twice the detector
// width. A sum beyond them ends the call with a message that names the spectrum, the value that
// changed and the limit.
TEST_F(SubroutineMode, BeamEnergyIsUsedAsGivenOrRefused) {
    init_as_subroutine();
    simulate_as_subroutine();
    FArray<float, 2>& p = model.geo.exp_par;
    // Twice the first beam energy on a calibration of 4 keV per channel, which holds its gold
    // edge, and a detector FWHM of 10 keV: 4000 + 4 + 2 x 10 keV lies within the tables.
    const struct Energy {
        double factor, gain;
        float fwhm;
    } energies[] = {{0.4, gain, 15.0f}, {1.0005, gain, 15.0f}, {2.0, 4.0, 10.0f}};
    for (const Energy& k : energies) {
        SCOPED_TRACE(k.factor);
        const double e = k.factor * e0_kev;
        p(ExpPar::beam_energy, 1) = static_cast<float>(e);
        p(ExpPar::calib_gain, 1) = static_cast<float>(k.gain);
        p(ExpPar::fwhm, 1) = k.fwhm;
        subroutine_inputs.input_geo_changed[1] = true;
        simulate_as_subroutine();
        EXPECT_EQ(p(ExpPar::beam_energy, 1), static_cast<float>(e));
        EXPECT_NEAR(gold_edge(k.gain), kinematic_factor(m_au, radians(165.0)) * e, k.gain);
    }
    // 2 E0 + gain + 2 FWHM = 4000 + 2 + 30 keV is what the tables reach.
    p(ExpPar::calib_gain, 1) = static_cast<float>(gain);
    p(ExpPar::fwhm, 1) = 15.0f;
    simulate_as_subroutine();
    const struct Case {
        int slot;
        float value;
        const char* message;
    } cases[] = {
        {ExpPar::beam_energy, 4001.0f,
         "Spectrum 1 (geometry file demo.geo): beam energy 4001 cannot be used (the beam energy "
         "4001 keV, the gain 2 keV and twice the detector FWHM 15 keV add up to 4033 keV, beyond "
         "the 4032 keV that the stopping and cross-section tables reach"},
        {ExpPar::fwhm, 16.0f,
         "Spectrum 1 (geometry file demo.geo): detector FWHM 16 cannot be used (the beam energy "
         "4000 keV, the gain 2 keV and twice the detector FWHM 16 keV add up to 4034 keV, beyond "
         "the 4032 keV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        p(c.slot, 1) = c.value;
        try {
            simulate_as_subroutine();
            ADD_FAILURE() << "simulated beyond the tables";
        } catch (const RunStop& s) {
            EXPECT_EQ(s.status(), 1);
            EXPECT_NE(std::string(s.what()).find(c.message), std::string::npos) << s.what();
        }
        EXPECT_EQ(p(ExpPar::beam_energy, 1), 4000.0f);
        EXPECT_EQ(p(ExpPar::fwhm, 1), 15.0f);
    }
    // At the first beam energy a wider detector is taken.
    p(ExpPar::beam_energy, 1) = static_cast<float>(e0_kev);
    p(ExpPar::fwhm, 1) = 16.0f;
    simulate_as_subroutine();
    EXPECT_EQ(p(ExpPar::fwhm, 1), 16.0f);
    subroutine_inputs.input_geo_changed[1] = false;
}

// The resolution rule of the geometry file holds for the caller's values: a negative FWHM with
// a second width of 0 or less is no resolution, said on the screen; with a positive second
// width it is kept.
TEST_F(SubroutineMode, NegativeFwhmFollowsTheResolutionRule) {
    init_as_subroutine();
    simulate_as_subroutine();
    FArray<float, 2>& p = model.geo.exp_par;
    const struct Case {
        float fwhm, second, fwhm_after, second_after;
        const char* message;
    } cases[] = {
        {-15.0f, 0.0f, 0.0f, 0.0f, " Geometry demo.geo: FWHM -15 keV taken as 0: no detector resolution"},
        {-15.0f, -0.01f, 0.0f, 0.0f,
         " Geometry demo.geo: FWHM -15 keV with second width -0.01 taken as 0: no detector "
         "resolution"},
        {-15.0f, 0.01f, -15.0f, 0.01f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        p(ExpPar::fwhm, 1) = c.fwhm;
        p(ExpPar::fwhm_slope, 1) = c.second;
        subroutine_inputs.input_geo_changed[1] = true;
        simulate_as_subroutine();
        EXPECT_EQ(p(ExpPar::fwhm, 1), c.fwhm_after);
        EXPECT_EQ(p(ExpPar::fwhm_slope, 1), c.second_after);
        if (c.message) {
            EXPECT_TRUE(screen_has(c.message)) << screen_text();
        }
        EXPECT_GT(total(1, model.kind.nchannels(1)), 0.0);
    }
    subroutine_inputs.input_geo_changed[1] = false;
}

// A refused call changes nothing: called again with nothing changed (the announcement left on
// or taken back), the mode simulates the spectrum of before the refusal, and the parameters
// read as they did.
TEST_F(SubroutineMode, RefusedCallChangesNothing) {
    init_as_subroutine();
    simulate_as_subroutine();
    const int n = model.kind.nchannels(1);
    std::vector<float> before(std::size_t(n) + 1), par(12);
    for (int ch = 1; ch <= n; ++ch) before[std::size_t(ch)] = secondary_arrays.totspc(ch, 1);
    FArray<float, 2>& p = model.geo.exp_par;
    for (int k = 1; k <= 11; ++k) par[std::size_t(k)] = p(k, 1);
    const float charge = batch_tables.carga(run_state.current_sample, 1);

    const struct Case {
        const char* what;
        bool keep_announcement;  // the announcement is left on for the second call
    } cases[] = {
        {"beam energy beyond the tables", true},  {"beam energy beyond the tables", false},
        {"scattering angle of 1.5 degrees", true}, {"incidence angle of 95 degrees", true},
        {"a charge of nan with a new angle", false}, {"a new angle with a charge of nan", true},
        {"a profile refused on its third line", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.keep_announcement ? ", announcement kept" : ""));
        const std::string what = c.what;
        SubroutineInputs& in = subroutine_inputs;
        if (what == "beam energy beyond the tables") {
            p(ExpPar::beam_energy, 1) = 10000.0f;
            in.input_geo_changed[1] = true;
        } else if (what == "scattering angle of 1.5 degrees") {
            p(ExpPar::theta, 1) = 1.5f;
            in.input_geo_changed[1] = true;
        } else if (what == "incidence angle of 95 degrees") {
            p(ExpPar::alpha, 1) = 95.0f;
            in.input_geo_changed[1] = true;
        } else if (what == "a charge of nan with a new angle" || what == "a new angle with a charge of nan") {
            p(ExpPar::theta, 1) = 150.0f;
            in.input_geo_changed[1] = true;
            batch_tables.carga(run_state.current_sample, 1) = std::nanf("");
            in.input_charge_changed = true;
        } else {
            write_file("vyk.prf", "2\n200 1 0\nx 0 1\n");
            in.input_profile_changed = true;
        }
        try {
            simulate_as_subroutine();
            ADD_FAILURE() << "not refused";
        } catch (const RunStop& s) {
            EXPECT_EQ(s.status(), 1);
        }
        // The caller takes its charge and its announcements back, or leaves on the geometry's,
        // whose values the mode put back.
        batch_tables.carga(run_state.current_sample, 1) = charge;
        in.input_charge_changed = false;
        in.input_profile_changed = false;
        if (!c.keep_announcement) in.input_geo_changed[1] = false;
        simulate_as_subroutine();
        in.input_geo_changed[1] = false;
        for (int k = 1; k <= 11; ++k) EXPECT_EQ(p(k, 1), par[std::size_t(k)]) << "parameter " << k;
        for (int ch = 1; ch <= n; ++ch)
            ASSERT_EQ(secondary_arrays.totspc(ch, 1), before[std::size_t(ch)]) << "channel " << ch;
        fs::copy_file(examples / "vyk.prf", "vyk.prf", fs::copy_options::overwrite_existing);
    }
    release_as_subroutine();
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
