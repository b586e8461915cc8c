#include "xsection/sigmacalc_files.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/interpolation.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/sort_spline.hpp"
#include "util/value_domain.hpp"
#include "xsection/nonruth_files.hpp"
#include "xsection/table_range.hpp"

namespace vyk {

namespace {

constexpr int max_sigmacalc_angles = 50;
constexpr std::size_t name_length = 132;
// A tag field without its closing tag ends at this column.
constexpr std::size_t tag_field_end = 131;

bool has_folder(std::string_view name) { return name.find_first_of("\\/") != std::string::npos; }

std::string geo_file_name() {
    return std::string(trim(batch_tables.geo_files(run_state.current_sample, run_state.iong)));
}

void report_problem(const std::string& name) {
    screen_and_log(" SigmaCalc file " + name + " from geo file " + geo_file_name() +
                   " has some problem");
    screen_and_log(" It will not be used");
}

// What a SigmaCalc file holds that cannot be read ends the run, naming the file and the line
// (the record last read): the geometry would otherwise go on with the Rutherford cross section
// in place of the evaluated one it asks for.
[[noreturn]] void refuse_table(std::string_view problem) {
    refuse_at(current_input_place(),
              std::string(problem) + " (SigmaCalc file of geometry file " + geo_file_name() + ")");
}

// A tag the file lacks: the file ends before it.
[[noreturn]] void refuse_missing_tag(const std::string& path, std::string_view tag) {
    stop_run(" File " + path + ": the SigmaCalc file holds no " + std::string(tag) +
             " line (SigmaCalc file of geometry file " + geo_file_name() + ")");
}

// Reads records until one holds `tag`; false at the end of the file or on a read error.
bool find_tag(TextReader& in, std::string_view tag, std::string& line) {
    for (;;) {
        if (in.read_record(line) != io_ok) return false;
        if (line.find(tag) != std::string::npos) return true;
    }
}

// The text between the tag and its closing tag (or column 131 when that is missing).
std::string tag_field(const std::string& line, std::string_view tag, std::string_view close) {
    const std::size_t a = line.find(tag) + tag.size();
    std::size_t b = line.find(close, a);
    if (b == std::string::npos) b = std::min(line.size(), tag_field_end);
    return b > a ? line.substr(a, b - a) : std::string();
}

// Reads the table of one slot; returns false after reporting when the file is faulty or not
// to be used. `in` stands after the "<Data>" line.
bool read_table(TextReader& in, int el, int g, int slot, const std::string& name, int na,
                int ne, float e_keep) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    float* angles = &sa.xa_sc(1, el, g, slot);
    if (in.read_list_items({list_array(angles, static_cast<std::size_t>(na))}) != io_ok)
        refuse_table("the " + std::to_string(na) + " angles of the table cannot be read");
    for (int a = 1; a < na; ++a)
        if (!(angles[a - 1] < angles[a]))
            refuse_table("the angles of the table do not increase (angle " + std::to_string(a + 1) +
                         " is " + value_text(angles[a]) + " after " + value_text(angles[a - 1]) +
                         ")");

    // Energies that the tables can hold: y_sc keeps energies 1..icross, xe_sc and the
    // element's table (points 0..max) the same number at most.
    const long cap = std::min({sa.y_sc.ubound(2), sm.xs.xe_sc.ubound(1), sm.xs.xnr.ubound(1)});
    int kept = ne;
    for (int j = 1; j <= ne; ++j) {
        if (j > cap) {
            kept = static_cast<int>(cap);
            if (kept < 1) {
                report_problem(name);
                return false;
            }
            screen_and_log(" SigmaCalc file " + fixed(name, 25) + " from geo file " +
                           fixed(geo_file_name(), 20) + " has more energies than the " +
                           fmt_i(cap, 0) + " that can be kept");
            screen_and_log(" Its table is cut at " +
                           fmt_f(sm.xs.xe_sc(kept, el, g, slot), 0, 1) + " keV");
            break;
        }
        float energy = 0.0f;
        float* values = &sa.y_sc(1, j, el, g, slot);
        if (in.read_list_items({ListTarget(energy), list_array(values, static_cast<std::size_t>(na))}) !=
            io_ok)
            refuse_table("energy " + std::to_string(j) + " of the " + std::to_string(ne) +
                         " and its " + std::to_string(na) + " values cannot be read");
        if (j > 1 && !(sm.xs.xe_sc(j - 1, el, g, slot) < energy))
            refuse_table("the energies of the table do not increase (energy " + std::to_string(j) +
                         " is " + value_text(energy) + " keV after " +
                         value_text(sm.xs.xe_sc(j - 1, el, g, slot)) + " keV)");
        for (int a = 0; a < na; ++a)
            require_value(at_least(0), values[a], "SigmaCalc cross-section value",
                          current_input_place());
        sm.xs.xe_sc(j, el, g, slot) = energy;
        if (energy > e_keep) {
            kept = j;
            break;
        }
    }
    sm.xs.sigmacalc_nangles(el, g, slot) = na;
    sm.xs.sigmacalc_nenergies(el, g, slot) = kept;
    return true;
}

// The element's table of the geometry from slot 1 at the scattering angle theta (degrees).
void make_element_table(int el, int g, float theta) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int na = sm.xs.sigmacalc_nangles(el, g, 1);
    const int n = sm.xs.sigmacalc_nenergies(el, g, 1);
    const float* a = &sa.xa_sc(1, el, g, 1);
    sm.xs.nnr(el, g) = n;
    sm.xs.xnr(0, el, g) = 0.0f;
    sm.xs.ynr(0, el, g) = 1.0f;

    int i = 1;  // first angle interval (1-based) holding theta
    while (i < na - 1 && !(a[i - 1] <= theta && theta <= a[i])) ++i;
    const float d = theta - a[i - 1];
    std::vector<float> b(na), c(na + 1), e(na);
    for (int j = 1; j <= n; ++j) {
        const float* y = &sa.y_sc(1, j, el, g, 1);
        float v;
        if (na == 1) {
            v = y[0];
        } else {
            int ierr = 0;
            spline_fit(na - 1, std::span<const float>(a, na), std::span<const float>(y, na), 1, b,
                       c, e, ierr);
            if (ierr == 0) v = ((e[i - 1] * d + c[i - 1]) * d + b[i - 1]) * d + y[i - 1];
            else v = linear_interp(a[i - 1], y[i - 1], a[i], y[i], theta);
        }
        sm.xs.xnr(j, el, g) = sm.xs.xe_sc(j, el, g, 1);
        sm.xs.ynr(j, el, g) = v;
    }

    sm.xs.flag_nonruth(el, g) = true;
    if (!sm.xs.flag_nores_el(el, g) && !sm.kind.flag_sims(g)) {
        sm.xs.flag_resonance(el, g) = true;
        sm.xs.flag_resonance_geo(g) = true;
        sm.kind.flag_autolayer(g) = false;
    }
    for (int k = 1; k <= 3; ++k) sm.kind.flag_nonruth_form(el, g, k) = true;
    build_energy_integral_table(el, g);
}

}  // namespace

std::string sigmacalc_folder() {
    const std::string dp(trim(data_paths.data_path));
    return dp.empty() ? std::string("sigmacalc/") : dp + "/sigmacalc/";
}

void read_sigmacalc(int el, int slot, char process, float e_beam) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    sm.xs.sigmacalc(el, g, slot) = false;

    const std::string field = fixed("SigmaCalc_" + std::string(1, process) +
                                        std::string(trim(sm.text.particle_name(g, slot))) +
                                        std::string(trim(element_list.element_names[el])) +
                                        ".dat",
                                    25);
    sm.xs.sigmacalc_text(el, g, slot) = field;
    const std::string name(trim(field));
    const std::string& dp = data_paths.data_path;
    const std::string path = dp.empty() || dp[0] == ' '
                                 ? name
                                 : std::string(trim(dp)) + "/sigmacalc/" + name;
    if (!platform::file_exists(path)) return;

    TextReader in;
    if (!in.open(path)) {
        report_problem(name);
        return;
    }
    const float e0 = e_beam;
    const float fwhm = sm.geo.exp_par(ExpPar::fwhm, g);
    std::string line;

    if (!find_tag(in, "<EnergyRange>", line)) refuse_missing_tag(path, "<EnergyRange>");
    const std::string range = tag_field(line, "<EnergyRange>", "</EnergyRange>");
    if (!trim(range).empty()) {
        float emin = 0.0f, emax = 0.0f;
        // A range in words is no range test (the table's own energies are tested below).
        if (read_list_str(range, emin, emax) == io_ok && (e0 > emax || e0 < emin)) return;
    }

    int na = 0, ne = 0;
    if (!find_tag(in, "<AnglesNumber>", line)) refuse_missing_tag(path, "<AnglesNumber>");
    if (read_list_str(tag_field(line, "<AnglesNumber>", "</AnglesNumber>"), na) != io_ok)
        refuse_table("the number of angles cannot be read");
    require_value(at_least(1), na, "number of angles of the SigmaCalc table", current_input_place());
    if (na > max_sigmacalc_angles) {
        screen_and_log(" SigmaCalc file " + fixed(name, 25) + " from geo file " +
                       fixed(geo_file_name(), 20) + " has more than 50 angles");
        screen_and_log(" It will not be used");
        return;
    }
    if (!find_tag(in, "<EnergiesNumber>", line)) refuse_missing_tag(path, "<EnergiesNumber>");
    if (read_list_str(tag_field(line, "<EnergiesNumber>", "</EnergiesNumber>"), ne) != io_ok)
        refuse_table("the number of energies cannot be read");
    // A table without angles or energies cannot be used (nor indexed).
    require_value(at_least(1), ne, "number of energies of the SigmaCalc table", current_input_place());
    if (!find_tag(in, "<Data>", line)) refuse_missing_tag(path, "<Data>");

    if (!read_table(in, el, g, slot, name, na, ne, e0 + 3.0f * fwhm)) return;

    // Coverage of the beam energy and the scattering angle.
    const SecondaryArrays& sa = secondary_arrays;
    const int n = sm.xs.sigmacalc_nenergies(el, g, slot);
    float theta = std::fabs(sm.geo.exp_par(ExpPar::theta, g)) * 180.0f / 3.14159265f;
    const float a_first = sa.xa_sc(1, el, g, slot);
    const float a_last = sa.xa_sc(na, el, g, slot);
    // The angle went through radians: an angle written as the file's first or last angle
    // comes back within rounding of it, and counts as that angle.
    constexpr float angle_tolerance = 1e-4f;
    if (theta < a_first && a_first - theta <= angle_tolerance) theta = a_first;
    if (theta > a_last && theta - a_last <= angle_tolerance) theta = a_last;
    if (sm.xs.xe_sc(n, el, g, slot) < e0 || sm.xs.xe_sc(1, el, g, slot) > e0 ||
        a_last < theta || a_first > theta)
        return;
    sm.xs.sigmacalc(el, g, slot) = true;
    if (slot == 2) return;
    make_element_table(el, g, theta);
    note_table_source(el, g, path);
}

void read_sigmacalc_index(float e_beam) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SharedLine& sl = shared_line;
    const int nels = dimension_counts.nels;
    const std::string folder = sigmacalc_folder();
    const std::string index_name(trim(sm.text.file_ebsfiles(g)));
    TextReader in;
    if (!in.open(platform::native_path(folder + index_name))) return;
    const std::string ion = lower_ascii(trim(sm.text.particle_name(g, 1)));

    std::string record;
    while (in.read_record(record, name_length) == io_ok) {
        // The file name keeps its case (file names are case-sensitive here); the rest of the
        // line is compared in lower case.
        set_line_buffer(record);
        split_words();
        if (sl.nwords < 5) continue;
        const std::string file(line_word(3));
        lowercase_line();
        split_words();
        const std::string w1(line_word(1)), w2(line_word(2));
        // The ion, the element, the file and the lowest and highest beam energy (keV) of its
        // use.
        const InputPlace place{in.path(), in.record_number(), record};
        double lo = 0.0, hi = 0.0;
        read_value(line_word(4), 1, at_least(0), "lowest energy of the SigmaCalc index line", place,
                   lo);
        read_value(line_word(5), 1, at_least(0), "highest energy of the SigmaCalc index line",
                   place, hi);
        if (hi < lo)
            refuse_value(place, "highest energy of the SigmaCalc index line", hi,
                         "it must not lie below the lowest energy " + value_text(lo));
        const float e_lo = static_cast<float>(lo), e_hi = static_cast<float>(hi);
        if (w1 != ion || !(e_lo <= e_beam && e_beam <= e_hi)) continue;

        for (int e = 1; e <= nels; ++e) {
            std::string& slot = sm.text.nonruth_files(e, g, 1);
            if (!trim(slot).empty()) continue;
            if (lower_ascii(trim(element_list.element_names[e])) != w2) continue;
            const std::string name = has_folder(file) ? file : folder + file;
            if (name.size() > name_length) {
                screen_and_log(" The following non-Rutherford cross section file has more "
                               "than 132 chars, the max.");
                stop_run(name.substr(0, 78));
            }
            slot = fixed(name, name_length);
            screen_and_log(" Cross section of " + w1 + " in " + w2 + " in file " + name +
                           " from file " + index_name);
        }
    }
}

}  // namespace vyk
