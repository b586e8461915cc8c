#include "xsection/table_range.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "input/prescan_structure.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

TableUseStore table_use_store;

namespace {

// The lines said in this run: sample, geometry, file and what was said.
std::set<std::string> said_lines;

// An energy or a value as the lines give it: one decimal, none when it is whole.
std::string number_text(float v) {
    char buf[40];
    const double r = std::round(static_cast<double>(v) * 10.0) / 10.0;
    if (r == std::floor(r)) std::snprintf(buf, sizeof buf, "%.0f", r);
    else std::snprintf(buf, sizeof buf, "%.1f", r);
    return buf;
}

// A value of a table: four significant digits.
std::string table_value_text(float v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(v));
    return buf;
}

// Records the line of this file, spectrum and kind as said; true when it was not said before.
bool newly_said(int g, const std::string& file, const char* what) {
    const std::string key = std::to_string(run_state.current_sample) + '\n' + std::to_string(g) + '\n' +
                            file + '\n' + what;
    return said_lines.insert(key).second;
}

// " Cross section file F of element E in spectrum g (geometry file G)"
std::string file_words(int e, int g, const std::string& file) {
    return " Cross section file " + file + " of element " + std::string(trim(element_list.element_names[e])) +
           " in spectrum " + std::to_string(g) + " (geometry file " +
           geometry_file_of(run_state.current_sample, g) + ")";
}

}  // namespace

void clear_table_use(int g) {
    TableUseStore& s = table_use_store;
    const int nels = dimension_counts.nels;
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    const std::size_t n = static_cast<std::size_t>(std::max(nels, 0)) * static_cast<std::size_t>(std::max(ngeom, 0));
    if (s.sample != run_state.current_sample || s.nels != nels || s.use.size() != n) {
        s.sample = run_state.current_sample;
        s.nels = nels;
        s.use.assign(n, TableUse{});
        s.file.assign(n, std::string());
        return;
    }
    if (g < 1 || g > ngeom) return;
    for (int e = 1; e <= nels; ++e) {
        const std::size_t i = static_cast<std::size_t>(g - 1) * static_cast<std::size_t>(nels) + static_cast<std::size_t>(e - 1);
        s.use[i] = TableUse{};
        s.file[i].clear();
    }
}

void note_table_source(int e, int g, const std::string& file) {
    TableUseStore& s = table_use_store;
    const long i = static_cast<long>(g - 1) * s.nels + (e - 1);
    if (e < 1 || e > s.nels || i < 0 || i >= static_cast<long>(s.file.size())) return;
    s.file[static_cast<std::size_t>(i)] = std::string(trim(file));
}

void report_table_ranges(int g) {
    TableUseStore& s = table_use_store;
    const SampleModel& sm = model;
    if (s.sample != run_state.current_sample) return;  // the entries are another sample's
    // An NDP spectrum takes the constant cross section of its energy line, not the table.
    if (sm.kind.flag_nra(g) && sm.kind.flag_ndp(g)) return;
    for (int e = 1; e <= s.nels; ++e) {
        const long i = static_cast<long>(g - 1) * s.nels + (e - 1);
        if (i < 0 || i >= static_cast<long>(s.use.size())) return;
        const std::string& file = s.file[static_cast<std::size_t>(i)];
        TableUse& u = s.use[static_cast<std::size_t>(i)];
        const int n = sm.xs.nnr(e, g);
        if (file.empty() || n < 1 || !(u.lo <= u.hi) || !sm.xs.flag_nonruth(e, g)) continue;
        const float first = sm.xs.xnr(1, e, g);
        const float last = sm.xs.xnr(n, e, g);
        const bool below = u.lo < first && !u.below_said;
        const bool above = u.hi > last && !u.above_said;
        if (!below && !above) continue;  // within the table, or said: no text is built
        const std::string range = ": its table runs from " + number_text(first) + " to " + number_text(last) +
                                  " keV, the run takes it at " + number_text(u.lo) + " to " +
                                  number_text(u.hi) + " keV";
        if (below) {
            u.below_said = true;
            const bool ratio = sm.kind.flag_rbs(g) || sm.kind.flag_erda(g);
            if (newly_said(g, file, "below"))
                screen_and_log(file_words(e, g, file) + range + ": below " + number_text(first) + " keV " +
                               (ratio ? "the ratio to Rutherford is taken as running linearly to 1 at 0 keV"
                                      : "the cross section is taken as falling linearly to 0 at 0 keV"));
        }
        if (above) {
            u.above_said = true;
            if (newly_said(g, file, "above"))
                screen_and_log(file_words(e, g, file) + range + ": above " + number_text(last) +
                               " keV its last value " + table_value_text(sm.xs.ynr(n, e, g)) + " is held");
        }
    }
}

void check_table_angle(int e, int g, const std::string& file, float theta_file) {
    if (!(std::fabs(theta_file) < 1e29f)) return;  // no angle read
    const float theta = std::fabs(model.geo.exp_par(ExpPar::theta, g)) * 180.0f / 3.14159265f;
    if (!(std::fabs(theta - theta_file) > 1.0f)) return;
    const std::string name(trim(file));
    if (!newly_said(g, name, "angle")) return;
    screen_and_log(file_words(e, g, name) + " is given for a scattering angle of " + number_text(theta_file) +
                   " degrees, the geometry's is " + number_text(theta) + " degrees: it is used as it stands");
}

void reset_table_range_lines() { said_lines.clear(); }

}  // namespace vyk
