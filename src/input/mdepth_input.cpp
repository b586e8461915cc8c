#include "input/mdepth_input.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "input/keyword_section.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

DepthProgramInput depth_program_input;

void reset_depth_program_input() { depth_program_input = DepthProgramInput{}; }

namespace {

// The depth-program input file being read, and its name for the messages.
struct DepthFile {
    TextReader in;
    std::string name;  // as the geometry file gives it, trailing blanks removed

    [[noreturn]] void problem() const {
        const std::string line = " DEPTH file " + fixed(name, 20) + " does not exist or has problems";
        screen(line);
        log_line(line);
        stop_run("");
    }
    // A number line: its first value (the rest of the line is not read), which must lie in
    // its domain; the end of the file keeps v. A line that cannot be read so, or a value
    // outside the domain, ends the run naming the line.
    template <class T>
    void number(T& v, const ValueDomain& domain, std::string_view what) {
        T x{};
        const int st = in.read_list(x);
        if (st == io_error) {
            const InputPlace& at = current_input_place();
            log_and_screen(" File " + at.file + ", line " + std::to_string(at.line) + " (" +
                           std::string(trim(at.text)) + "): the " + std::string(what) +
                           " cannot be read from " + std::string(first_table_word(at.text)));
            problem();
        }
        if (st != io_ok) return;
        require_value(domain, double(x), what, current_input_place());
        v = x;
    }
    // A letter line: its first character (blank for an empty line); the end of the file keeps
    // the letter.
    void letter(std::string& v) {
        std::string line;
        if (in.read_record(line) != io_ok) return;
        v = line.empty() ? std::string(" ") : line.substr(0, 1);
    }
    [[noreturn]] void letter_problem(const std::string& what, const std::string& choices) const {
        log_and_screen(" " + what + " in MDEPTH file " + fixed(name, 20) + " must be either " + choices);
        stop_run("Please correct that");
    }
};

// Densities of every element from the data folder's "pscoef.dat" (5th and 6th numbers of the
// lines of Z = 1..92).
void read_pscoef_densities() {
    const std::string file = tarsel_file("pscoef.dat");
    TextReader in;
    if (!in.open(file)) {
        const std::string line = " Can't find PSCOEF.DAT. Is it in the right directory? Is the path OK?";
        log_line(line);
        stop_run(line);
    }
    for (int z = 1; z <= 92; ++z) {
        float v[6] = {};
        if (in.read_list(list_array(v, 6)) != io_ok)
            stop_run(" Read error in " + file + " at the line of element " + std::to_string(z));
        depth_program_input.pscoef_rag[std::size_t(z)] = v[4];
        depth_program_input.pscoef_raa[std::size_t(z)] = v[5];
    }
    in.close();
}

int nearest_int(float x) { return static_cast<int>(std::lround(x)); }

}  // namespace

void read_mdepth_file() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    DepthProgramParams& md = sm.mdp;
    SampleTexts& tx = sm.text;

    DepthFile f;
    f.name = std::string(trim_right(tx.depth_input_file(g)));
    if (!f.in.open(platform::native_path(f.name))) f.problem();

    std::string folder;
    const int st = f.in.read_record(folder, file_name_length);
    if (st == io_ok) depth_program_input.depth_prog_dir = std::string(trim_right(folder));
    f.number(md.md_t(g), at_least(0), "sample temperature (K)");
    float inh_line = 0.0f;
    f.number(inh_line, at_least(0), "inhomogeneity of the absorber foil (micrometres)");
    f.number(md.md_q(g), finite_number(), "Q value (MeV)");
    if (sm.kind.flag_nra(g) && std::fabs(1000.0f * md.md_q(g) - sm.reac.qnra(g)) > 0.1f)
        log_and_screen(" Q value is " + fmt_f(md.md_q(g), 7, 4) + "MeV in MDEPTH file " +
                       fixed(f.name, 20) + " and " + fmt_f(sm.reac.qnra(g), 7, 1) +
                       "keV in GEO file " + fixed(geo_name(g), 20));
    f.number(md.md_nlt(g), at_least(0).whole(), "excitation level");

    f.letter(tx.md_bshape(g));
    if (tx.md_bshape(g) != "C" && tx.md_bshape(g) != "R") f.letter_problem("Beam shape", "C or R");
    f.number(md.md_bwidth(g), at_least(0), tx.md_bshape(g) == "C" ? "beam diameter" : "beam width");
    if (tx.md_bshape(g) == "C")
        md.md_blen(g) = md.md_bwidth(g);
    else
        f.number(md.md_blen(g), at_least(0), "beam length");

    f.letter(tx.md_slshape(g));
    if (tx.md_slshape(g) != "C" && tx.md_slshape(g) != "R") f.letter_problem("Slit shape", "C or R");
    f.number(md.md_slwidth(g), at_least(0), tx.md_slshape(g) == "C" ? "slit diameter" : "slit width");
    if (tx.md_slshape(g) == "C")
        md.md_sllen(g) = md.md_slwidth(g);
    else
        f.number(md.md_sllen(g), at_least(0), "slit length");

    f.number(md.md_d_s(g), above(0), "detector - target distance");
    f.number(md.md_bes(g), finite_number(), "beam energy spread (keV)");
    f.number(md.md_as(g), at_least(0), "angular spread of the incident beam (degrees)");
    f.letter(tx.md_strag(g));
    if (tx.md_strag(g) != "C" && tx.md_strag(g) != "B") f.letter_problem("Straggling", "B or C");
    f.in.close();

    // Beam and detected particle.
    const Kinematics& kin = sm.kin;
    md.md_e0(g) = sm.geo.exp_par(ExpPar::beam_energy, g);
    md.md_depthmax(g) = 10000.0f;
    md.md_z1(g) = kin.z1(g, 1);
    md.md_thr(g) = md.md_e0(g) / 100.0f;
    md.md_m1(g) = nearest_int(kin.m1(g, 1));
    md.md_m2(g) = nearest_int(kin.m1(g, 2));
    md.md_z2(g) = kin.z1(g, 2);

    // Angles as the programs count them (the geometry's angles are still in degrees here).
    const float theta = sm.geo.exp_par(ExpPar::theta, g), alpha = sm.geo.exp_par(ExpPar::alpha, g);
    if (kin.geometry(g) == GeometryType::ibm) {
        tx.md_pos(g) = "I";
        md.md_alpha(g) = 90.0f - std::fabs(alpha);
        md.md_theta(g) = alpha * theta <= 0.0f ? std::fabs(theta) : 360.0f - std::fabs(theta);
    } else if (kin.geometry(g) == GeometryType::cornell) {
        tx.md_pos(g) = "C";
        md.md_theta(g) = std::fabs(theta);
        md.md_alpha(g) = 90.0f - std::fabs(alpha);
    }

    // The absorber foil's first layer: densities, thickness and inhomogeneity in micrometres.
    md.md_rag(g) = 0.0f;
    md.md_raa(g) = 0.0f;
    md.md_f0(g) = 0.0f;
    md.md_inh(g) = 0.0f;
    if (sm.kind.flag_foil(g)) {
        read_pscoef_densities();
        const GeometryFoils& fo = sm.geo;
        for (int i = 1; i <= fo.nelsfoil(g, 1); ++i) {
            const int z = fo.zfoil(i, g, 1);
            const float c = fo.cpfoil(i, g, 1);
            if (z >= 1 && z <= 92) {
                md.md_rag(g) += c * depth_program_input.pscoef_rag[std::size_t(z)];
                md.md_raa(g) += c * depth_program_input.pscoef_raa[std::size_t(z)];
            }
            std::string name = fixed(tx.foil_el_name(i, g, 1), 5), symbol;
            int zz = 0, mass_number = 0, alias = 0;
            float mass = 0.0f;
            parse_element_name(name, symbol, -1, zz, mass, mass_number, alias);
            tx.foil_symbol(i, g) = fixed(symbol, 2);
        }
        // A foil without density (no elements, or zero densities) gets no thickness rather
        // than a division by zero.
        const float raa = md.md_raa(g);
        if (raa > 0.0f) {
            md.md_f0(g) = fo.thfoil(g, 1) / raa / 1000.0f;
            md.md_inh(g) = fo.inhfoil(g, 1) != 0.0f ? fo.inhfoil(g, 1) / raa / 1000.0f * 2.35482f
                                                     : inh_line;
        } else {
            md.md_inh(g) = fo.inhfoil(g, 1) != 0.0f ? 0.0f : inh_line;
        }
    }
    depth_program_input.md_nlayers = 50;
    md.md_abundance(g) = 1.0f;
}

}  // namespace vyk
