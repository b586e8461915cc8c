// mdepth.exe: stands in for the outside depth-resolution program MDEPTH, which does not exist
// on this platform. Started with the full path of its answer file "vyk.inp" (the parameter
// file's path, then the answers "n", "d", the two result names, "", "q", "n", ""), it reads
// the parameter file: 16 comment lines of 107 characters, each followed by its values (the
// beam, the geometry, the absorber foil, the layer blocks of 31 lines, the detector, the
// target element, the four folders par, lev, spe and res). Into the res folder it writes
// "<name 1>.dat" (6 header lines, then per depth the 14 numbers of wdepth.exe's first file,
// seven to a line) and "<name 2>.dat" (7 header lines, then the 9 numbers of wdepth.exe's
// second file). The numbers come from the plain calculation of depth_standin.hpp, not from
// MDEPTH.
//
// Exit status 0 on success; on any fault of the input a message on the error stream, status 1
// and no result file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "depth_standin.hpp"

using namespace standin;

namespace {

class Lines {
public:
    explicit Lines(const std::string& path) : path_(path) {
        std::ifstream in(path);
        if (!in) fail("cannot open " + path);
        for (std::string l; std::getline(in, l);) v_.push_back(l);
    }
    std::string next() {
        if (i_ >= v_.size()) fail(path_ + " ends early");
        return v_[i_++];
    }
    void skip(int n = 1) {
        for (int k = 0; k < n; ++k) next();
    }
    std::vector<double> values(std::size_t n) {
        const std::string l = next();
        std::vector<double> v;
        if (!numbers(l, v, n)) fail(path_ + " line " + std::to_string(i_) + " holds fewer than " + std::to_string(n) + " numbers: \"" + trimmed(l) + "\"");
        return v;
    }

private:
    std::vector<std::string> v_;
    std::size_t i_ = 0;
    std::string path_;
};

Component component(const std::string& symbol, double mass, double fraction, const std::string& where) {
    Component c;
    c.z = atomic_number(trimmed(symbol));
    if (c.z == 0) fail(where + ": unknown element \"" + trimmed(symbol) + "\"");
    c.mass = mass > 0 ? mass : natural_mass(c.z);
    c.fraction = fraction;
    return c;
}

std::string row_text(const std::vector<double>& v, std::size_t per_line) {
    std::string s;
    char buf[32];
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::snprintf(buf, sizeof buf, " %14.6E", v[i]);
        s += buf;
        if ((i + 1) % per_line == 0 || i + 1 == v.size()) s += "\n";
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) fail("usage: mdepth.exe <path of vyk.inp>");
        Lines answers(argv[1]);
        const std::string par_path = trimmed(answers.next());
        answers.skip(2);
        const std::string name1 = trimmed(answers.next()), name2 = trimmed(answers.next());
        if (name1.empty() || name2.empty()) fail(std::string(argv[1]) + " names no result files");

        Lines p(par_path);
        load_data();
        Setup s;
        p.skip();
        auto v = p.values(5);
        s.z1 = static_cast<int>(v[0]);
        s.m1 = v[1];
        s.z2 = static_cast<int>(v[2]);
        s.m2 = v[3];
        s.e0 = v[4];
        p.skip();
        v = p.values(5);
        s.incidence = v[0];
        s.theta = v[1];
        const double f0 = v[2] * 1e-4;  // cm
        p.skip();
        v = p.values(4);
        s.step = v[1] * 1e-4;
        const int jj = static_cast<int>(v[2]);
        s.max_depth = v[3] * 1e-4;
        p.skip();
        v = p.values(2);
        const double raa = v[1] * 1e22;
        p.skip();
        Layer foil;
        foil.density = raa;
        foil.thickness = f0;
        for (int j = 1; j <= 10; ++j) {
            const std::string sym = p.next();
            const double f = p.values(1)[0];
            if (j <= jj) foil.components.push_back(component(sym, 0.0, f, par_path));
        }
        if (f0 > 0.0 && raa > 0.0 && !foil.components.empty()) s.foil.push_back(foil);
        p.skip(2);
        const int nl = static_cast<int>(p.values(1)[0]);
        for (int i = 1; i <= nl; ++i) {
            v = p.values(4);
            Layer L;
            L.density = v[1] * 1e22;
            L.thickness = v[2] * 1e-4;
            const int n = static_cast<int>(v[3]);
            for (int k = 1; k <= 10; ++k) {
                const std::string sym = p.next();
                const double m = p.values(1)[0], f = p.values(1)[0];
                if (k <= n) L.components.push_back(component(sym, m, f, par_path));
            }
            if (n > 0 && L.thickness > 0.0) s.sample.push_back(L);
        }
        if (s.sample.empty()) fail(par_path + " holds no layer");
        p.skip();
        v = p.values(4);
        s.target_mass = v[2];
        p.skip();
        v = p.values(4);
        s.q = v[0] * 1000.0;
        p.skip(3);  // target line and its comment
        p.skip(3);  // par, lev, spe
        const std::string res = trimmed(p.next());
        p.skip();
        v = p.values(3);
        s.threshold = v[2];
        p.skip();
        s.detector_fwhm = p.values(1)[0];
        p.skip(3);
        const std::string letters = p.next();
        if (letters.size() < 4) fail(par_path + ": the position, shapes and straggling line is short");
        s.position = letters[0] == 'C' ? Position::cornell : Position::ibm;
        s.corrections = letters[3] == 'C';
        p.skip();
        v = p.values(6);
        s.beam_fwhm = v[5];
        if (s.z1 < 1 || s.z1 > 92 || s.z2 < 1 || s.z2 > 92 || !(s.m1 > 0) || !(s.m2 > 0) || !(s.e0 > 0) ||
            !(s.target_mass > 0))
            fail("the ions, masses or beam energy of " + par_path + " are out of range");

        const std::vector<Row> rows = depth_rows(s);
        std::string one = "mdepth stand-in: depth and energy resolution\n"
                          "columns: depth(nm) depth(1e15at/cm2) FWHM_detected(keV) E_beam(keV) FWHM_beam(keV)\n"
                          "  E_detected(keV) FWHM_in FWHM_out FWHM_foil FWHM_detector(keV)\n"
                          "  angle_beam angle_detected (FWHM, deg) 0 error\n"
                          "  (seven numbers to a line)\n\n";
        std::string two = "mdepth stand-in: angular spreads\n"
                          "columns: depth(nm) E_beam(keV) E_detected(keV) 0 angle_beam(deg)\n"
                          "  0 0 0 angle_detected(deg), FWHM\n\n\n\n\n";
        for (const Row& r : rows) {
            one += row_text({r.depth_nm, r.areal, r.detected_fwhm, r.beam_energy, r.beam_fwhm, r.detected,
                             r.straggle_in, r.straggle_out, r.foil_fwhm, s.detector_fwhm, r.beam_angle,
                             r.exit_angle, 0.0, 0.0},
                            7);
            two += row_text({r.depth_nm, r.beam_energy, r.detected, 0.0, r.beam_angle, 0.0, 0.0, 0.0, r.exit_angle}, 9);
        }
        write_file(res + name1 + ".dat", one);
        write_file(res + name2 + ".dat", two);
    } catch (const std::exception& e) {
        std::cerr << "mdepth.exe: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
