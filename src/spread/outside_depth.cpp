/*
 * Obtains depth resolution and angular spreads for elements of the current geometry from an
 * external program, WDEPTH or MDEPTH, which exchanges text files with this code. For one element
 * at a time, the control flow writes the input files from the sample model, starts the program,
 * reads its two result files into the secondary arrays, repairs the table and adds the further
 * spread terms. The geometry comes from run_state.iong throughout, so it must be set before a
 * call. File names are the same for each element, so one element's results must be read before the
 * next element's input is written.
 */
#include "spread/outside_depth.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "input/depth_table_file.hpp"
#include "input/keyword_section.hpp"
#include "input/mdepth_input.hpp"
#include "input/prescan_structure.hpp"
#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/folder_lock.hpp"
#include "platform/platform.hpp"
#include "sim/element_range.hpp"
#include "spread/angular_spread_tables.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// Ratio of the full width at half maximum of a Gaussian to its standard deviation, 2·sqrt(2·ln 2).
// Widths from the result files are divided by it: a FWHM of 4.70964 gives sigma 2.
constexpr float fwhm_per_sigma = 2.35482f;
constexpr double pi = 3.14159265358979323846;
// Upper limit on the table rows taken from a result file; read_table_file lowers it further when
// the depth array is shorter.
constexpr int max_result_rows = 500;

// The program of the current geometry: its names and the layout of its result files.
struct Program {
    // The one switch behind all names, header lengths and steps below, so a Program is built as
    // Program{true} for WDEPTH and Program{false} for MDEPTH.
    bool wdepth;
    const char* label() const { return wdepth ? "WDEPTH" : "MDEPTH"; }
    const char* folder() const { return wdepth ? "wdepth" : "mdepth"; }
    const char* exe() const { return wdepth ? "wdepth.exe" : "mdepth.exe"; }
    // Result files relative to the program's folder.
    const char* table_file() const { return wdepth ? "vyk_1.dat" : "res/vyk1.dat"; }
    const char* angle_file() const { return wdepth ? "vyk_2.dat" : "res/vyk2.dat"; }
    // Header length of the table file only; the angle file has seven header lines with both
    // programs, which read_angle_file passes itself.
    int table_header() const { return wdepth ? 7 : 6; }
    // Strict order of the energies: a row equal to the one before goes down by the first
    // value below it, a row above it by the second.
    float equal_step() const { return wdepth ? 0.05f : 0.1f; }
    float above_step() const { return wdepth ? 0.02f : 0.1f; }
};

std::string base_folder() { return std::string(trim(depth_program_input.depth_prog_dir)); }

// A path under the program's folder.
std::string program_path(const Program& p, const std::string& name) {
    return platform::join_path(base_folder(), std::string(p.folder()) + "/" + name);
}

// The path written into a field of `width` characters (or named in a buffer of that size); a
// longer one ends the run naming the depth-program input file.
const std::string& fits(const std::string& path, std::size_t width) {
    // A path of exactly `width` characters still passes. The result refers to the argument itself,
    // so a caller that passes a temporary has to copy or use it within the same statement, as the
    // callers here do.
    if (path.size() > width) {
        const int g = run_state.iong;
        log_and_screen(" The path " + path + " is longer than its " + std::to_string(width) +
                       " characters; use a shorter folder in the depth-program input file " +
                       std::string(trim_right(model.text.depth_input_file(g))));
        stop_run("Please correct this");
    }
    return path;
}

// The file names of the exchange are held in a buffer of 99 characters.
std::string file_path(const Program& p, const std::string& name) {
    return fits(program_path(p, name), 99);
}

// Callers rely on this not returning: they use a file or a result right after the check without an
// else branch. The cause is logged before the closing request so that both stand together in the
// log.
[[noreturn]] void problem(const Program& p, const std::string& cause = "") {
    const int g = run_state.iong;
    log_and_screen(std::string(" Problem with ") + p.label() + " option given in input file " +
                   fixed(geo_name(g), 40));
    if (!cause.empty()) log_and_screen(" " + cause);
    stop_run("Please correct this");
}

// Each << writes one whole record, so a chain such as o << "a0" << "0" gives two lines, not one.
// Values that belong on one line must be joined with + before they are passed.
class Out {
public:
    // A file that cannot be opened ends the run here, so code holding an Out can write without
    // checking it.
    explicit Out(const std::string& path) {
        if (!w_.open(path)) stop_run(" Cannot open file " + path + " for writing");
    }
    Out& operator<<(const Formatted& line) {
        w_.write_record(line);
        return *this;
    }
    Out& operator<<(const char* line) { return *this << Formatted(line); }
    // A name, a path or a comment line of the file: text that holds no number of the run.
    Out& operator<<(const std::string& text) { return *this << verbatim(text); }
    void close() { w_.close(); }

private:
    TextWriter w_;
};

// Thickness (µm) of layer i and its atomic density (1e22 at/cm³); a layer without molecules
// has no thickness in µm.
struct LayerSize {
    float rho, um;
};
// The thickness is in 1e15 at/cm², so dividing by a density in 1e22 at/cm³ gives units of 1e-7 cm,
// and the further 1000 turns these into µm. A thickness of 5000 at density 5 gives 5000 / 5 / 1000
// = 1 µm. The test on rho keeps a layer of zero density from dividing by zero.
LayerSize layer_size(int i) {
    const float rho = layer_density(i, 1);
    const float t = model.lay.thick(i, 1);
    return {rho, rho > 0.0f ? t / rho / 1000.0f : 0.0f};
}

// Rounds to the closest integer, for the mass numbers the programs expect: 27.977 becomes 28,
// where a plain cast would give 27.
int nearest(float x) { return static_cast<int>(std::lround(x)); }

// ---- WDEPTH files -------------------------------------------------------------------------

void write_wdepth_foil(const std::string& path) {
    // Without a foil the file is still written, with a single blank record, because vyk.inp names
    // it in either case.
    const int g = run_state.iong;
    const SampleModel& sm = model;
    TextWriter w;
    if (!w.open(path)) problem(Program{true}, "cannot write " + path);
    if (!sm.kind.flag_foil(g)) {
        w.write_record(" ");
    } else {
        // Same scaling as for the sample layers: times 10000 takes µm to ångström, and times 1e22
        // gives atoms per cm³ in full, so a value of 6 is written as 6e22.
        w.write_record("A=" + fmt_e(sm.mdp.md_f0(g) * 10000.0f, 14, 7));
        w.write_record("N=" + fmt_e(sm.mdp.md_raa(g) * 1e22f, 14, 7));
        for (int j = 1; j <= sm.geo.nelsfoil(g, 1); ++j)
            w.write_record(std::string(trim(upper_symbol(sm.text.foil_symbol(j, g)))) + "#," +
                           fmt_f(sm.geo.cpfoil(j, g, 1), 9, 6));
    }
    w.close();
}

// The name of element e in the sample layer file: Si28 for the isotope 28Si, Si# for Si.
std::string wdepth_element_name(int e) {
    if (model.geo.flag_single_isotope(e)) {
        std::string out;
        mass_number_last(element_list.element_names[static_cast<std::size_t>(e)], out);
        return std::string(trim(out));
    }
    return std::string(trim(model.text.el_symbol(e))) + "#";
}

// Each layer becomes a block: its thickness, its atomic density, one line for each element
// present, then a blank record that closes the block. Isotopes keep separate lines here, unlike in
// the MDEPTH layers, where they are merged.
void write_wdepth_layers(const std::string& path) {
    const SampleModel& sm = model;
    Out o(path);
    for (int i = 1; i <= sm.lay.nlayers(1); ++i) {
        const LayerSize L = layer_size(i);
        // A layer of 0.5 µm is written as 5000 Å. A layer without density gets A and N of zero but
        // still has its block, so the layer order is kept.
        o << "A=" + fmt_e(L.um * 10000.0f, 14, 7) << "N=" + fmt_e(L.rho * 1e22f, 14, 7);
        for (int e = 1; e <= dimension_counts.nels; ++e)
            if (sm.lay.amnt(e, i, 1) > 0.0f)
                o << wdepth_element_name(e) + "," + fmt_f(sm.lay.amnt(e, i, 1), 9, 6);
        o << " ";
    }
    o.close();
}

// Label and value lines alternating.
void pairs(Out& o, std::initializer_list<std::pair<const char*, const char*>> lines) {
    for (const auto& [label, value] : lines) o << label << value;
}

// Writes label lines and value lines in a fixed sequence, mixing values of the geometry with
// constants. The target is element e, and step is the iteration step in µm. A new value has to
// keep its place and its label in the sequence.
void write_wdepth_parameters(const std::string& path, int e, float step) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    const DepthProgramParams& md = sm.mdp;
    const SampleTexts& tx = sm.text;
    Out o(path);
    o << "atomic number of the incident ion" << fmt_i(md.md_z1(g), 2);
    o << "charge state of the incident ion" << "1";
    o << "mass number of the incident ion" << fmt_i(md.md_m1(g), 3);
    o << "energy of the incident beam" << fmt_f(md.md_e0(g), 10, 2);
    o << "incident angle (angle between the incident beam and surface of the sample)"
      << fmt_f(md.md_alpha(g), 6, 3);
    o << "dose (microC)" << "1";
    // Only the first letter of the shape counts, and an empty text matches neither letter. A
    // circular slit has one size, so the width is written on both size lines; a rectangular one
    // gives width and length.
    const std::string beam = tx.md_bshape(g).substr(0, 1);
    if (beam == "C" || beam == "R") {
        o << "shape of the slit" << (beam == "C" ? "circular" : "rectangular");
        o << fmt_e(md.md_bwidth(g), 12, 5) << fmt_e(beam == "C" ? md.md_bwidth(g) : md.md_blen(g), 12, 5);
    }
    o << "beam energy spread [keV]" << fmt_f(md.md_bes(g), 7, 3);
    o << "angular spread of the incident beam [deg]" << fmt_f(md.md_as(g), 8, 4);
    o << "Please, define the layer structure of the sample in a separate file";
    o << "Sample temperature [K]" << fmt_f(md.md_t(g), 6, 1);
    o << "Thickness of a monolayer [at/cm2] (0 for amorf sample); In this case the iteration step "
         "will be this value!"
      << "0";
    o << "atomic number of the emitted ion" << fmt_i(md.md_z2(g), 2);
    o << "charge state of the emitted ion" << "1";
    o << "mass number of the emitted ion" << fmt_i(md.md_m2(g), 3);
    o << "scattering angle (angle between the incident beam and thedirection of the detector)"
      << fmt_f(md.md_theta(g), 8, 3);
    o << "detector - target distance" << fmt_f(md.md_d_s(g), 8, 3);
    // Handled like the beam shape above: C repeats the width as the second size, R writes width
    // and length.
    const std::string slit = tx.md_slshape(g).substr(0, 1);
    if (slit == "C" || slit == "R") {
        o << "shape of the detector diaphragm" << (slit == "C" ? "circular" : "rectangular");
        o << fmt_e(md.md_slwidth(g), 12, 5)
          << fmt_e(slit == "C" ? md.md_slwidth(g) : md.md_sllen(g), 12, 5);
    }
    const std::string pos = tx.md_pos(g).substr(0, 1);
    if (pos == "I" || pos == "C") o << "position of the detector" << (pos == "I" ? "IBM" : "Cornell");
    o << "Please, define the layer structure of the absorbens in a separate file";
    o << "Inhomogeneity [micron]" << fmt_f(md.md_inh(g), 10, 5);
    o << "Energy calibration of the detector (linear)" << "keV/ch"
      << fmt_f(sm.geo.exp_par(ExpPar::calib_gain, g), 10, 5) << "E0"
      << fmt_f(sm.geo.exp_par(ExpPar::calib_offset, g), 10, 2);
    o << "the detector resolution = a0 + a1 * E^a2 + a3 * E^a4  , where E is the energy of the "
         "detected ion [keV]"
      << "a0" << fmt_f(sm.geo.exp_par(ExpPar::fwhm, g), 7, 2);
    // With a1 and a3 zero the formula loses its energy terms, and the resolution is the constant
    // a0, taken from the geometry's FWHM.
    pairs(o, {{"a1", "0"}, {"a2", "1"}, {"a3", "0"}, {"a4", "1"}});
    // The mass is rounded to a whole mass number, while the symbol is that of the element without
    // its isotope.
    o << "Symbol of the target element" << fixed(tx.el_symbol(e), 2) << "Its mass number"
      << fmt_i(nearest(sm.elem.m(e)), 3) << "Isotopic abundance" << fmt_f(md.md_abundance(g), 9, 6);
    o << "Q-value for ground state" << fmt_f(md.md_q(g), 10, 4) << "Excitation level"
      << fmt_i(md.md_nlt(g), 3);
    // These resonance values are constants, the same for each geometry and element.
    pairs(o, {{"Resonance energy [keV]", "4260"},
              {"Resonance width [keV]", "20"},
              {"Minimum energy [keV]", "4190"},
              {"Maximum energy [keV]", "4350"},
              {"Energy step [keV]", "10"}});
    o << "Iteration step [micron]" << fmt_f(step, 10, 6) << "Max. depth [micron]"
      << fmt_f(md.md_depthmax(g), 7, 1) << "Threshold energy [keV]" << fmt_f(md.md_thr(g), 6, 1)
      << "corr.X [at/cm2]" << "0";
    pairs(o, {{"Beam energy and angular spread", "true"}, {"Energy straggling (Bohr)", "true"}});
    // One letter sets both corrections together: B writes false for Chu and Yang, C writes true
    // for both.
    const std::string strag = tx.md_strag(g).substr(0, 1);
    if (strag == "B" || strag == "C") {
        const char* word = strag == "B" ? "false" : "true";
        o << "Chu`s correction for Bohr straggling" << word << "Yang`s correction for straggling" << word;
    }
    // Fixed choices for all runs: the single energy spread contributions are switched on, the
    // magnetic spectrograph corrections are off, and the scattering and ERD cross sections are
    // Rutherford.
    pairs(o, {{"Multiple scattering", "true"},
              {"Doppler effect", "true"},
              {"Geometrical contribution", "true"},
              {"Energy spread of the detector", "true"},
              {"No energy spread at all", "false"},
              {"All the energy spread contributions", "true"},
              {"Stopping correction; recommended : true", "true"},
              {"Kinematic correction for magnetic spectrograph in the scattering plane", "false"},
              {"perpendicular plane", "false"},
              {"Theta min. [deg]", "10"},
              {"Theta max. [deg] ", "10"},
              {"Alfa min. [deg] ", "0"},
              {"Step  [deg]", "1"},
              {"Depth (multipled by iteration step): x1", "0"},
              {"x2", "2"},
              {"x3", "4"},
              {"x4", "6"},
              {"use ZBL 2003 stopping powers from files", "FALSE"},
              {"File details for stopping powers", "0"},
              {"Elastic Scattering cross section: Rutherford", "TRUE"},
              {"File details for Elastic Scattering", "0"},
              {"ERD cross section: Rutherford", "TRUE"},
              {"File details for ERD", "0"},
              {"NRA cross section: Constant", "FALSE"}});
    o << "" << "File details for NRA" << "0" << " " << " ";
    pairs(o, {{"screening function for Rutherford cross section", "l'Ecuer screening"},
              {"iteration length for simulation", "1e17"},
              {"simulate only one isotop", "FALSE"}});
    o.close();
}

// ---- MDEPTH files -------------------------------------------------------------------------

const char* const mdepth_comments[16] = {
    "z1    m1    z2    m2   E0",
    "alpha    theta    f0    d   r",
    "ss    x    jj    depthmax",
    "rag        raa",
    "elements in the absorber and  their abundance (in 2x10 line)",
    "Sample description (for 10 layers): density in g/cm3 and in 1E22 at/cm3, thickness, number "
    "of the elements",
    "Chemical symbol, mass and abundance (in 10 x 31 line)",
    "energy calibration of the detector: kev/ch and E0, mass of the \"target element\" and its "
    "abundance",
    "Q-value, dose, solid angle of the detector, nlt",
    "target, chz, len",
    "path for parameters, levels, spectra, results",
    "inhomogeneity of the absorber foil, temperature, threshold energy",
    "parameters for the energy resolution of the detection system (5)",
    "leng, hossz",
    "position of the detector, shape of the beam, shape of the detector, Chu or Bohr straggling",
    "beta0, asb, fwhm, er, dkr,bes",
};

// k counts from 1 to 16 as in the block order of the parameter file, hence the k - 1. The text is
// padded to 107 characters.
std::string comment(int k) { return fixed(mdepth_comments[k - 1], 107); }

// One layer's entries: the elements present, isotopes of one element merged into the entry of
// the first of them.
struct Entry {
    // The atomic number is the key by which isotopes are merged; symbol and mass stay those of the
    // first isotope found.
    int z;
    std::string symbol;
    float mass, fraction;
};

// A layer takes 31 records: one line of sizes and ten element slots of three lines each (symbol,
// mass, fraction). Unused slots and unused layers are filled with zeros so that the blocks after
// them keep their positions.
void write_mdepth_layers(Out& o) {
    const SampleModel& sm = model;
    const int nl = sm.lay.nlayers(1);
    for (int i = 1; i <= nl; ++i) {
        std::vector<Entry> entries;
        for (int k = 1; k <= dimension_counts.nels; ++k) {
            const float f = sm.lay.amnt(k, i, 1);
            // Written as a negated comparison so that a fraction that is not a number is skipped
            // too, along with zero and negative ones.
            if (!(f > 0.0f)) continue;
            const int z = sm.elem.z2(k);
            // Example: 28Si with fraction 0.6 followed by 30Si with 0.1 gives a single entry SI of
            // mass 28 and fraction 0.7. The order of first appearance is kept.
            auto same = std::find_if(entries.begin(), entries.end(), [z](const Entry& x) { return x.z == z; });
            if (same != entries.end()) {
                same->fraction += f;
            } else {
                entries.push_back({z, std::string(trim(upper_symbol(sm.text.el_symbol(k)))),
                                   static_cast<float>(nearest(sm.elem.m(k))), f});
            }
        }
        // n serves both as the element count in the layer's size line and as the number of filled
        // slots, so the two agree. The slots from n to 9 are filled below.
        const int n = std::min<int>(static_cast<int>(entries.size()), 10);
        const LayerSize L = layer_size(i);
        // The first number is the mass density in g/cm³, written as zero; the density is given
        // through the second number, in 1e22 at/cm³.
        o << fmt_f(0.0, 8, 5) + " " + fmt_f(L.rho, 8, 5) + " " + fmt_f(L.um, 10, 5) + " " + fmt_i(n, 2);
        for (int j = 0; j < n; ++j) {
            const Entry& x = entries[static_cast<std::size_t>(j)];
            if (x.symbol.size() != 1 && x.symbol.size() != 2)
                stop_run("Something wrong in subroutine MDEPTH in straggling");
            o << x.symbol << fmt_f(x.mass, 9, 5) << fmt_f(x.fraction, 9, 6);
        }
        for (int j = n; j < 10; ++j) o << "0" << "0.00000" << "0.00000";
    }
    // Empty layers bring the total up to md_nlayers, the count written just before the layers.
    // Each has the same 31 records as a real one.
    for (int i = nl + 1; i <= depth_program_input.md_nlayers; ++i) {
        o << fmt_f(0.0, 8, 5) + " " + fmt_f(0.0, 8, 5) + " " + fmt_f(0.0, 10, 5) + " " + fmt_i(0, 2);
        for (int j = 0; j < 10; ++j) o << "0" << "0.00000" << "0.00000";
    }
}

// The file is a series of blocks, each a comment line followed by its values, in the order of
// mdepth_comments. Values sharing a line are separated by one blank, and a value must stay under
// the comment that lists it.
void write_mdepth_parameters(const std::string& path, int e, float step) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    const DepthProgramParams& md = sm.mdp;
    const SampleTexts& tx = sm.text;
    const Program p{false};
    const std::string b = " ";
    Out o(path);
    o << comment(1)
      << fmt_i(md.md_z1(g), 2) + b + fmt_i(md.md_m1(g), 3) + b + fmt_i(md.md_z2(g), 2) + b +
             fmt_i(md.md_m2(g), 3) + b + fmt_f(md.md_e0(g), 9, 2);
    o << comment(2)
      << fmt_f(md.md_alpha(g), 6, 3) + b + fmt_f(md.md_theta(g), 7, 3) + b + fmt_f(md.md_f0(g), 10, 5) +
             b + fmt_f(md.md_d_s(g), 8, 3) + b + fmt_f(md.md_bwidth(g), 8, 4);
    const int jj = sm.geo.nelsfoil(g, 1);
    o << comment(3)
      << fmt_f(md.md_slwidth(g), 8, 4) + b + fmt_f(step, 10, 6) + b + fmt_i(jj, 2) + b +
             fmt_f(md.md_depthmax(g), 7, 1);
    o << comment(4) << fmt_f(md.md_rag(g), 8, 5) + b + fmt_f(md.md_raa(g), 8, 5) + b;
    o << comment(5);
    // The absorber block has ten pairs of lines whatever the foil holds. With jj = 3 this loop
    // writes pairs 1 to 3 and the next one fills 4 to 10; the max with 0 makes the filling start
    // at pair 1 for a count of zero or less.
    for (int j = 1; j <= std::min(jj, 10); ++j)
        o << upper_symbol(tx.foil_symbol(j, g)) << fmt_f(sm.geo.cpfoil(j, g, 1), 8, 5);
    for (int j = std::max(jj, 0) + 1; j <= 10; ++j) o << "0" << "0.00000";
    // Two comment lines stand together here, one for the layer sizes and one for the element
    // entries, because the layer data mix both kinds of line.
    o << comment(6) << comment(7) << fmt_i(depth_program_input.md_nlayers, 2);
    write_mdepth_layers(o);
    o << comment(8)
      << fmt_f(sm.geo.exp_par(ExpPar::calib_gain, g), 10, 5) + b +
             fmt_f(sm.geo.exp_par(ExpPar::calib_offset, g), 8, 2) + b + fmt_i(nearest(sm.elem.m(e)), 3) +
             b + fmt_f(md.md_abundance(g), 9, 6);
    o << comment(9)
      << fmt_f(md.md_q(g), 9, 4) + b + fmt_f(0.0, 4, 1) + b + fmt_f(0.0, 4, 1) + b + fmt_i(md.md_nlt(g), 2);
    o << comment(10) << upper_symbol(tx.el_symbol(e)) + b + fmt_i(0, 1) + b + fmt_i(0, 1);
    o << comment(11);
    // The four subfolders keep their trailing slash and must fit 78 characters each, a tighter
    // limit than the 99 for file names. The res/ folder is where the result files are read later.
    for (const char* sub : {"par/", "lev/", "spe/", "res/"}) o << fits(program_path(p, sub), 78);
    o << comment(12)
      << fmt_f(md.md_inh(g), 10, 5) + b + fmt_f(md.md_t(g), 5, 1) + b + fmt_f(md.md_thr(g), 6, 1);
    // Five resolution parameters of which only the constant one is set, as with a0 in the WDEPTH
    // file.
    o << comment(13) << fmt_f(sm.geo.exp_par(ExpPar::fwhm, g), 7, 2) + " 0.0 0.0 0.0 0.0";
    o << comment(14) << fmt_f(md.md_blen(g), 8, 4) + b + fmt_f(md.md_sllen(g), 8, 4) + b;
    // Four single letters joined into one word without blanks: position I, circular beam C,
    // rectangular detector R and Bohr straggling B give ICRB.
    o << comment(15)
      << fixed(tx.md_pos(g), 1) + fixed(tx.md_bshape(g), 1) + fixed(tx.md_slshape(g), 1) +
             fixed(tx.md_strag(g), 1);
    // Six numbers in the order of the comment line; only the second, the beam's angular spread,
    // and the last, its energy spread, come from the geometry.
    o << comment(16) << "0.0 " + fmt_f(md.md_as(g), 7, 4) + " 0.0 0.0 0.0 " + fmt_f(md.md_bes(g), 6, 3);
    o.close();
}

// ---- Result files -------------------------------------------------------------------------

// Opens a result file and skips its header lines; a missing file or a short header is the
// program's problem.
void open_result(const Program& p, TextReader& in, const std::string& path, int header) {
    if (!in.open(path)) problem(p, std::string(p.exe()) + " wrote no file " + path);
    for (int k = 0; k < header; ++k)
        if (in.skip_record() != io_ok) problem(p, "the file " + path + " ends inside its header");
}

// The numbers of a row of a result file: n columns, any finite number, except the widths
// (FWHM) of the table file's fifth column, which are 0 or more.
TableLayout result_layout(int n) {
    // The column count tells the two files apart: 14 columns is the table file, whose fifth column
    // is a width and may not be negative; the angle file has 9.
    TableLayout layout{"depth-program result file", {}};
    for (int k = 1; k <= n; ++k)
        layout.columns.push_back({"value " + std::to_string(k), n == 14 && k == 5 ? at_least(0) : finite_number()});
    return layout;
}

// Reads the next row of n numbers: WDEPTH one line with decimal commas accepted, read as
// util/table_reader.hpp reads a point; MDEPTH free form over as many lines as the row needs.
// False at the end of the rows (the end of the file, or text with no row after it). A row that
// cannot be read ends the run naming the file, the line and the word.
bool next_row(const Program& p, TextReader& in, float* v, int n) {
    // v must hold at least n floats. On a false return its content is not to be used.
    const TableLayout layout = result_layout(n);
    if (p.wdepth) {
        std::string line;
        std::vector<double> point;
        for (;;) {
            if (in.read_record(line, 1000) != io_ok) return false;
            // Turns "1,5 2,0" into "1.5 2.0". Commas therefore cannot separate columns in a WDEPTH
            // file, only blanks are left for that.
            std::replace(line.begin(), line.end(), ',', '.');
            const InputPlace at{in.path(), in.record_number(), line};
            const TableLine kind = read_table_line(line, layout, at, point);
            if (kind == TableLine::blank) continue;
            if (kind == TableLine::point) break;
            // Text ends the rows, unless a row stands after it.
            while (in.read_record(line, 1000) == io_ok) {
                // The search goes on to the end of the file: trailing text is harmless, but a row
                // behind it would be lost silently if reading simply stopped, so the run ends,
                // naming both the text line and the row's line.
                std::replace(line.begin(), line.end(), ',', '.');
                std::vector<double> later;
                if (read_table_line(line, layout, InputPlace{in.path(), in.record_number(), line}, later) ==
                    TableLine::point)
                    refuse_at(at, "a line that is no row of " + std::to_string(n) + " numbers stands before row line " +
                                      std::to_string(in.record_number()));
            }
            return false;
        }
        for (int k = 0; k < n; ++k) v[k] = static_cast<float>(point[std::size_t(k)]);
        return true;
    }
    const int status = in.read_list_items({list_array(v, static_cast<std::size_t>(n))});
    if (status == io_end) return false;
    // The place is taken straight after the read, since the search for later rows below moves the
    // reader on and a message would then name the wrong line.
    const InputPlace at = current_input_place();
    if (status != io_ok) {
        // The word that is no number; a line of text with no row after it ends the rows.
        std::string word;
        // Walks over the words of the line, separated by blanks, tabs or commas, and keeps the
        // first that is no number: for "1.0 2.0 abc 3.0" this is abc.
        std::size_t start = 0;
        while (word.empty() && start < at.text.size()) {
            start = at.text.find_first_not_of(" \t,", start);
            if (start == std::string::npos) break;
            const std::size_t end = std::min(at.text.find_first_of(" \t,", start), at.text.size());
            double x = 0;
            if (!table_number(std::string_view(at.text).substr(start, end - start), true, x))
                word = at.text.substr(start, end - start);
            start = end;
        }
        double x = 0;
        // A line starting with a number is a damaged row and is refused at once. A line starting
        // with text may be a footer: it ends the rows if no later line starts with a number, and
        // is refused otherwise.
        if (!table_number(first_table_word(at.text), true, x)) {
            std::string line;
            bool row_after = false;
            while (!row_after && in.read_record(line) == io_ok)
                row_after = table_number(first_table_word(line), true, x);
            if (!row_after) return false;
        }
        refuse_at(at, "a row of " + std::to_string(n) + " numbers cannot be read: " + word + " is no number");
    }
    // The list read only makes sure that numbers were found; their ranges, such as a width of 0 or
    // more, are checked here for MDEPTH.
    for (int k = 0; k < n; ++k)
        require_value(layout.columns[std::size_t(k)].domain, v[k], layout.columns[std::size_t(k)].what, at);
    return true;
}

// Stores the rows of the table file for element e and returns how many were kept. Reading stops at
// the end of the rows, at the row limit, or at the first row whose last column reaches dperror.
int read_table_file(const Program& p, int e) {
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    TextReader in;
    const std::string path = file_path(p, p.table_file());
    open_result(p, in, path, p.table_header());
    // One row is appended after the table.
    const int rows = std::min<int>(max_result_rows, static_cast<int>(sa.depth.ubound(4)) - 1);
    const float limit = model.mdp.dperror(g);
    int n = 0;
    while (n < rows) {
        float v[14] = {};
        if (!next_row(p, in, v, 14)) break;
        // Tested before n is raised, so the row that reaches the limit is left out and the rows
        // after it are not read.
        if (limit <= v[13]) break;
        ++n;
        sa.depth_nm(g, e, n) = v[0];
        // The width in column 3 is stored as a magnitude, still as a width, whereas column 5 is
        // turned into a variance below: a FWHM of 4.70964 gives s = 2 and is stored as 4.
        sa.depth(g, e, 3, n) = std::fabs(v[2]);
        sa.depth(g, e, 1, n) = v[3];
        const float s = v[4] / fwhm_per_sigma;
        sa.de_depth(g, e, 2, n) = s * s;
    }
    in.close();
    return n;
}

// Row r of the angle file belongs to row r of the table file, so n must be the count
// read_table_file returned. A shorter angle file ends the loop early and leaves the remaining rows
// unset.
void read_angle_file(const Program& p, int e, int n) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    TextReader in;
    const std::string path = file_path(p, p.angle_file());
    open_result(p, in, path, 7);
    // The half-aperture of the detector diaphragm seen from the target, in degrees.
    const float a = static_cast<float>(
        std::atan2((sm.mdp.md_slwidth(g) + sm.mdp.md_sllen(g)) * 0.25, static_cast<double>(sm.mdp.md_d_s(g))) *
        180.0 / pi);
    // The half-aperture a is the angle of half the mean of the two diaphragm sides: sides 10 and
    // 10 at distance 100 give 20 · 0.25 = 5 and atan(0.05) = 2.86 degrees. The factors fs and fx
    // scale only the program's angles, not a or the beam's spread.
    const float fs = sm.xs.factor_s_as(g), fx = sm.xs.factor_x_as(g), as = sm.mdp.md_as(g);
    for (int r = 1; r <= n; ++r) {
        float v[9] = {};
        if (!next_row(p, in, v, 9)) break;
        const float Y = v[4], X = v[8];
        // Independent widths add in quadrature and are then turned into a standard deviation. With
        // Y·fs = 3 and as = 4 the sum is 5 and the result 5 / 2.35482 = 2.12. The floor of 0.01
        // keeps both angles above zero. fi1 takes the beam's spread, fi2 the detector's aperture.
        sa.fi1(g, r) = std::max(0.01f, std::sqrt((Y * fs) * (Y * fs) + as * as) / fwhm_per_sigma);
        sa.fi2(g, r) = std::max(0.01f, std::sqrt((X * fs) * (X * fs) + a * a) / fwhm_per_sigma);
        // Joins all four contributions in one spread, using the factor fx where fi1 and fi2 use
        // fs.
        sa.d_ascatt(g, e, r) =
            std::sqrt((Y * fx) * (Y * fx) + a * a + (X * fx) * (X * fx) + as * as) / fwhm_per_sigma;
    }
    in.close();
}

// Strict order, no zero variances, no plateaus, the user's scaling.
void repair_table(const Program& p, int e, int n) {
    // The order of the steps matters: the energies are made distinct first because the plateau
    // step interpolates over them, and the user's scaling comes last so that it acts on the
    // repaired values.
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    auto x = [&](int r) -> float& { return sa.depth(g, e, 1, r); };
    // Each row is compared with its already corrected predecessor. WDEPTH energies 100, 100, 100
    // become 100, 99.95 and 99.93: the second row was equal, the third by then lay above. The loop
    // ends with a pass that changes nothing, and the bound on passes makes it end in any case.
    for (int pass = 0; pass <= n; ++pass) {
        bool changed = false;
        for (int r = 2; r <= n; ++r) {
            if (x(r) == x(r - 1)) {
                x(r) = x(r - 1) - p.equal_step();
                changed = true;
            } else if (x(r) > x(r - 1)) {
                x(r) = x(r - 1) - p.above_step();
                changed = true;
            }
        }
        if (!changed) break;
    }
    // A variance of exactly zero is replaced by a tiny positive one, before plateaus are sought,
    // so that the interpolation works on the replaced values.
    for (int r = 1; r <= n; ++r)
        if (sa.de_depth(g, e, 2, r) == 0.0f) sa.de_depth(g, e, 2, r) = 1e-5f;
    // A value equal to a neighbour is replaced by the straight line between both neighbours: 2, 2,
    // 4 at energies 30, 20, 10 becomes 2, 3, 4. Where all three are equal the value stays.
    auto flatten = [&](auto&& y, int r) {
        if (y(r) == y(r - 1) || y(r) == y(r + 1))
            y(r) = linear_interp(x(r - 1), y(r - 1), x(r + 1), y(r + 1), x(r));
    };
    auto fwhm = [&](int r) -> float& { return sa.depth(g, e, 3, r); };
    auto beam = [&](int r) -> float& { return sa.de_depth(g, e, 2, r); };
    // The first and last rows lack a neighbour and keep their values; with fewer than three rows
    // nothing happens. Rows are changed in place, so row r already sees the new value of row r -
    // 1.
    for (int r = 2; r <= n - 1; ++r) {
        flatten(fwhm, r);
        flatten(beam, r);
    }
    // Scales the change from the first row by f and shifts the whole curve by c. With S = 10, f =
    // 0.5 and c = 1, a value of 14 becomes 4 · 0.5 + 1 + 10 = 13 and the first row 11. Both zero
    // means no scaling; f = 0 with another c makes the curve flat at S + c.
    const float f = model.strag.f_depth(g, e), c = model.strag.cte_depth(g, e);
    if ((f != 0.0f || c != 0.0f) && n >= 1) {
        auto scale = [&](auto&& y) {
            const float S = y(1);
            for (int r = 2; r <= n; ++r) y(r) = std::max(0.001f, (y(r) - S) * f + c + S);
            y(1) = std::max(0.001f, S + c);
        };
        scale(fwhm);
        // For the beam the same f and c act on the variance, not on the width.
        scale(beam);
    }
}

// Starts the program with its one argument and checks that it ran and wrote both result
// files: the versions its earlier starts in this run wrote are deleted first, a file of another
// run stays and is never read as this run's result.
void run_program_of(const Program& p, const std::string& exe, const std::string& argument) {
    // Both objects must exist before the program starts, as they set the state against which
    // written() is judged afterwards.
    platform::ProgramOutput table(file_path(p, p.table_file())), angles(file_path(p, p.angle_file()));
    const double limit = depth_program_input.time_limit_seconds;
    // The special outcomes are tested before the plain exit status, so that a failed start, a
    // signal or a timeout gets its own message instead of a bare number.
    const int status = platform::run_program(exe, {exe, argument}, {}, limit);
    if (status == platform::program_not_started) problem(p, exe + " could not be started");
    if (platform::ended_by_signal(status))
        problem(p, exe + " was ended by " + platform::signal_text(status));
    if (status == platform::program_timed_out)
        problem(p, exe + " did not end within " + fmt_f(limit, 0, 1) + " s and was stopped");
    if (status != 0) problem(p, exe + " ended with exit status " + std::to_string(status));
    // An exit status of zero is not enough: both files must come from this start, or old numbers
    // could be taken for the new element's.
    for (platform::ProgramOutput* f : {&table, &angles})
        if (!f->written())
            problem(p, exe + " wrote no file " + f->name() +
                           (f->was_there() ? " (the file there, of an earlier run, is not read)" : ""));
}

// Completes the table of e once it has been read and repaired. The extension runs first, then the
// kinematic, cross-section and stopping contributions, each switched by its own flag of the
// geometry.
void finish_table(int e) {
    const int g = run_state.iong;
    const XsecArrays& xs = model.xs;
    extend_depth_tables(e);
    if (xs.flag_k_as(g)) kinematic_angular_spread(e);
    if (xs.flag_x_as(g)) xsection_angular_spread(e);
    if (xs.flag_s_as(g)) stopping_angular_spread(e);
}

// For MDEPTH the element's convolution mode decides alone; WDEPTH also needs the element's
// calculation flag for this geometry.
bool outside_element(int e, bool wdepth) {
    const int g = run_state.iong;
    if (model.strag.convolution_mode_el(g, e) != ElementConvolution::outside_program) return false;
    return !wdepth || model.kin.flag_calc_el(e, g);
}

}  // namespace

// Divides the depth to be reached into equal steps in µm, using the mean density of the sample
// weighted by layer thickness. Layers of density 5 and 10 with thicknesses 1000 and 3000 give
// 35000 / 4000 = 8.75.
float depth_program_step(bool wdepth) {
    const int g = run_state.iong;
    double rt = 0.0, t = 0.0;
    for (int i = 1; i <= model.lay.nlayers(1); ++i) {
        const float ti = model.lay.thick(i, 1);
        rt += layer_density(i, 1) * ti;
        t += ti;
    }
    const float rho_w = t > 0.0 ? static_cast<float>(rt / t) : 0.0f;
    const int nsub = secondary_arrays.nsublayers(1);
    // Two steps for each sublayer, at most 200 for WDEPTH: 150 sublayers give 200 parts there and
    // 300 for MDEPTH.
    const float parts = wdepth ? static_cast<float>(std::min(2 * nsub, 200)) : static_cast<float>(2 * nsub);
    // An empty sample or one without density or sublayers gives a step of 0 instead of a division
    // by zero; the negated tests also catch values that are not numbers.
    if (!(rho_w > 0.0f) || !(parts > 0.0f)) return 0.0f;
    // With a depth of 17500, mean density 8.75 and 100 parts: 17500 / 8.75 / 1000 = 2 µm, and a
    // step of 0.02 µm.
    return model.mdp.depth_reached(g) / rho_w / 1000.0f / parts;
}

void write_wdepth_files(int e, float step) {
    const Program p{true};
    // The old layer files must be removed before the two new ones are written, or the removal
    // could take the new ones as well.
    const std::string folder = fits(platform::join_path(base_folder(), p.folder()), 99);
    // The layer files this run wrote for an earlier element; any other .lay file of the folder
    // (a user's) stays: the program reads only the two that vyk.inp names.
    platform::remove_own_files_ending(folder, ".lay");
    const std::string foil = file_path(p, "vyk_foil.lay");
    write_wdepth_foil(foil);
    const std::string layers = file_path(p, "vyk_layer.lay");
    write_wdepth_layers(layers);
    const std::string par = file_path(p, "vyk.par");
    write_wdepth_parameters(par, e, step);
    Out o(file_path(p, "vyk.inp"));
    // Paths are padded to fixed field widths, which differ from line to line. The parameter path
    // is held to 93 characters, less than the 99 that file_path allows, so it is checked again
    // here.
    o << fixed(fits(par, 93), 93) << fixed(fits(layers, 99), 99) << fixed(fits(foil, 98), 98)
      << "depth and energy resolution" << fixed(fits(program_path(p, "vyk.dat"), 93), 93);
    o.close();
}

void write_mdepth_files(int e, float step) {
    const Program p{false};
    const std::string par = file_path(p, "par/vyk.par");
    write_mdepth_parameters(par, e, step);
    Out o(file_path(p, "vyk.inp"));
    // The names vyk1 and vyk2 must match the result files that Program expects, res/vyk1.dat and
    // res/vyk2.dat.
    o << fits(par, 98) << "n" << "d" << "vyk1" << "vyk2" << "" << "q" << "n" << "";
    o.close();
}

// The table is read first because its row count limits the angle file, and the repair follows
// both. The count is also stored in the model for the current geometry and element, and is
// returned.
int read_depth_program_results(int e, bool wdepth) {
    const Program p{wdepth};
    const int n = read_table_file(p, e);
    model.strag.depthres_nrows(run_state.iong, e) = n;
    read_angle_file(p, e, n);
    repair_table(p, e, n);
    return n;
}

void outside_depth_resolution() {
    const int g = run_state.iong;
    const Program p{model.kind.flag_wdepth(g)};
    // The step depends on the sample and the geometry but not on the element, so it is computed
    // once for the whole loop.
    const float step = depth_program_step(p.wdepth);
    int first = 0, last = 0;
    data_point_range(first, last);
    // With an empty element range nothing is checked, locked or started.
    if (last < first) return;
    const std::string exe = fits(program_path(p, p.exe()), 96);
    // WDEPTH gets the bare file name, MDEPTH the full path, which must fit 100 characters.
    const std::string argument = p.wdepth ? std::string("vyk.inp") : fits(program_path(p, "vyk.inp"), 100);
    // The program's files have fixed names in its folder: runs that share the folder take
    // turns, each holding its lock from the first file written to the last result read, so
    // that none reads the answer the program gave another.
    platform::FolderLock lock;
    for (int e = first; e <= last; ++e) {
        if (!outside_element(e, p.wdepth)) continue;
        // The lock is taken at the first element that needs the program, so a geometry without
        // such elements does not wait for the folder; later elements find it held already.
        if (!lock.held()) {
            const std::string folder = fits(platform::join_path(base_folder(), p.folder()), 99);
            const bool locked = lock.lock(folder, [&] {
                log_and_screen(" The folder " + folder + " is in use by another run of " + p.exe() +
                               "; this run waits for it");
            });
            if (!locked) problem(p, lock.why());
        }
        if (p.wdepth)
            write_wdepth_files(e, step);
        else
            write_mdepth_files(e, step);
        // Returns only when the program ended normally and wrote both files; any other outcome
        // ends the run, so the results can be read without a further check.
        run_program_of(p, exe, argument);
        read_depth_program_results(e, p.wdepth);
        finish_table(e);
    }
}

}  // namespace vyk
