// wdepth.exe: stands in for the outside depth-resolution program WDEPTH, which does not exist
// on this platform. Started with the bare name "vyk.inp", it reads that file in its own folder:
// the parameter file, the sample layer file, the absorber foil file, a title and the name of
// its output ("vyk.dat"). Beside that name it writes "vyk_1.dat" (7 header lines, then per
// depth 14 numbers: depth nm, depth 1e15 at/cm², detected FWHM keV, beam energy keV, beam
// FWHM keV, detected energy keV, the FWHMs of the inward and outward straggling, of the foil
// and of the detector, the angular FWHMs of the beam and the detected particle in degrees, 0,
// and the error 0) and "vyk_2.dat" (7 header lines, then per depth 9 numbers: depth nm, beam
// energy, detected energy, 0, the beam's angular FWHM, 0, 0, 0, the detected particle's angular
// FWHM, degrees). The numbers come from the plain calculation of depth_standin.hpp, not from
// WDEPTH.
//
// Exit status 0 on success; on any fault of the input a message on the error stream, status 1
// and no result file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "depth_standin.hpp"
#include "platform/platform.hpp"

using namespace standin;

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot open " + path);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The parameter file: each label on a line of its own, its values on the lines after it.
class Parameters {
public:
    explicit Parameters(const std::string& path) : lines_(lines_of(path)), path_(path) {}
    bool has(const std::string& label) const { return find(label) >= 0; }
    std::string text(const std::string& label, int k = 1) const {
        const int i = find(label);
        if (i < 0 || i + k >= static_cast<int>(lines_.size()))
            fail(path_ + " has no value for \"" + label + "\"");
        return trimmed(lines_[static_cast<std::size_t>(i + k)]);
    }
    double number(const std::string& label, int k = 1) const {
        std::vector<double> v;
        const std::string t = text(label, k);
        if (!numbers(t, v, 1)) fail(path_ + ": \"" + label + "\" is followed by \"" + t + "\", not a number");
        return v[0];
    }

private:
    int find(const std::string& label) const {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (trimmed(lines_[i]) == trimmed(label)) return static_cast<int>(i);
        return -1;
    }
    std::vector<std::string> lines_;
    std::string path_;
};

// A layer file: blocks of "A=" thickness (1e-8 cm), "N=" density (at/cm³) and element lines
// "name,fraction" (Si# the natural element, Si28 an isotope), each block closed by a blank line.
std::vector<Layer> read_layers(const std::string& path) {
    std::vector<Layer> layers;
    Layer cur;
    bool open = false;
    auto close = [&] {
        if (open) layers.push_back(cur);
        cur = Layer{};
        open = false;
    };
    for (const std::string& raw : lines_of(path)) {
        const std::string l = trimmed(raw);
        if (l.empty()) {
            close();
            continue;
        }
        std::vector<double> v;
        if (l.rfind("A=", 0) == 0) {
            if (!numbers(l.substr(2), v, 1)) fail(path + ": bad thickness line \"" + l + "\"");
            cur.thickness = v[0] * 1e-8;
            open = true;
        } else if (l.rfind("N=", 0) == 0) {
            if (!numbers(l.substr(2), v, 1)) fail(path + ": bad density line \"" + l + "\"");
            cur.density = v[0];
            open = true;
        } else {
            const auto comma = l.find(',');
            if (comma == std::string::npos) fail(path + ": bad element line \"" + l + "\"");
            std::string name = trimmed(l.substr(0, comma));
            if (!numbers(l.substr(comma + 1), v, 1)) fail(path + ": bad fraction in \"" + l + "\"");
            Component c;
            c.fraction = v[0];
            std::string sym, digits;
            for (char ch : name) {
                if (std::isalpha(static_cast<unsigned char>(ch))) sym += ch;
                else if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
            }
            c.z = atomic_number(sym);
            if (c.z == 0) fail(path + ": unknown element \"" + name + "\"");
            c.mass = digits.empty() ? natural_mass(c.z) : std::stod(digits);
            cur.components.push_back(c);
            open = true;
        }
    }
    close();
    return layers;
}

std::string row_text(const std::vector<double>& v) {
    std::string s;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, " %14.6E", x);
        s += buf;
    }
    return s + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) fail("usage: wdepth.exe vyk.inp");
        std::string inp = argv[1];
        if (inp.find('/') == std::string::npos) inp = vyk::platform::exe_folder() + inp;
        const std::vector<std::string> in = lines_of(inp);
        if (in.size() < 5) fail(inp + " holds fewer than 5 lines");
        const Parameters par(trimmed(in[0]));
        load_data();

        Setup s;
        s.z1 = static_cast<int>(par.number("atomic number of the incident ion"));
        s.m1 = par.number("mass number of the incident ion");
        s.e0 = par.number("energy of the incident beam");
        s.incidence = par.number("incident angle (angle between the incident beam and surface of the sample)");
        s.beam_fwhm = par.number("beam energy spread [keV]");
        s.z2 = static_cast<int>(par.number("atomic number of the emitted ion"));
        s.m2 = par.number("mass number of the emitted ion");
        s.theta = par.number("scattering angle (angle between the incident beam and thedirection of the detector)");
        if (par.has("position of the detector") && par.text("position of the detector") == "Cornell")
            s.position = Position::cornell;
        s.detector_fwhm = par.number("the detector resolution = a0 + a1 * E^a2 + a3 * E^a4  , where E is "
                                     "the energy of the detected ion [keV]",
                                     2);
        s.target_mass = par.number("Its mass number");
        s.q = par.number("Q-value for ground state") * 1000.0;
        s.step = par.number("Iteration step [micron]") * 1e-4;
        s.max_depth = par.number("Max. depth [micron]") * 1e-4;
        s.threshold = par.number("Threshold energy [keV]");
        s.corrections = par.has("Chu`s correction for Bohr straggling") &&
                        par.text("Chu`s correction for Bohr straggling") == "true";
        if (s.z1 < 1 || s.z1 > 92 || s.z2 < 1 || s.z2 > 92 || !(s.m1 > 0) || !(s.m2 > 0) || !(s.e0 > 0) ||
            !(s.target_mass > 0))
            fail("the ions, masses or beam energy of " + trimmed(in[0]) + " are out of range");
        s.sample = read_layers(trimmed(in[1]));
        if (s.sample.empty()) fail(trimmed(in[1]) + " holds no layer");
        s.foil = read_layers(trimmed(in[2]));

        const std::vector<Row> rows = depth_rows(s);
        const std::string dat = trimmed(in[4]);
        const std::string stem = dat.size() > 4 && dat.substr(dat.size() - 4) == ".dat" ? dat.substr(0, dat.size() - 4) : dat;
        std::string one = "wdepth stand-in: depth and energy resolution\n" + trimmed(in[3]) + "\n" +
                          "beam Z1 " + std::to_string(s.z1) + ", detected Z " + std::to_string(s.z2) + "\n" +
                          "columns: depth(nm) depth(1e15at/cm2) FWHM_detected(keV) E_beam(keV) FWHM_beam(keV)\n" +
                          "  E_detected(keV) FWHM_in FWHM_out FWHM_foil FWHM_detector(keV)\n" +
                          "  angle_beam angle_detected (FWHM, deg) 0 error\n" + "\n";
        std::string two = "wdepth stand-in: angular spreads\n" + trimmed(in[3]) + "\n" +
                          "columns: depth(nm) E_beam(keV) E_detected(keV) 0 angle_beam(deg)\n" +
                          "  0 0 0 angle_detected(deg), FWHM\n" + "\n" + "\n" + "\n";
        for (const Row& r : rows) {
            one += row_text({r.depth_nm, r.areal, r.detected_fwhm, r.beam_energy, r.beam_fwhm, r.detected,
                             r.straggle_in, r.straggle_out, r.foil_fwhm, s.detector_fwhm, r.beam_angle,
                             r.exit_angle, 0.0, 0.0});
            two += row_text({r.depth_nm, r.beam_energy, r.detected, 0.0, r.beam_angle, 0.0, 0.0, 0.0, r.exit_angle});
        }
        write_file(stem + "_1.dat", one);
        write_file(stem + "_2.dat", two);
    } catch (const std::exception& e) {
        std::cerr << "wdepth.exe: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
