#include "fit/values_at_bounds.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "input/geometry_record.hpp"
#include "input/prescan_structure.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/structure_settings.hpp"
#include "util/formula.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// What the search noted of one bounded value of the current sample.
struct BoundedRecord {
    BoundedGroup group;
    int a, b, sample;
    float step = 0.0f;          // size of the last step that changed it
    long long moved_sweep = -1; // the last sweep in which a step changed it
    long long held_sweep = -1;  // the last sweep in which its clamp held it at a bound
    int held_side = 0;          // -1 the lower bound, 1 the upper one
};

std::vector<BoundedRecord> records;

BoundedRecord* find_record(BoundedGroup group, int a, int b) {
    for (BoundedRecord& r : records)
        if (r.group == group && r.a == a && r.b == b && r.sample == run_state.current_sample) return &r;
    return nullptr;
}

// The bound that held value v within lo..hi (lo below hi), in the units of the model: -1 the
// lower, 1 the upper, 0 none.
int held_side(BoundedGroup group, int a, int b, float v, float lo, float hi) {
    if (!(hi > lo) || !std::isfinite(hi - lo)) return 0;
    const int nearer = v - lo <= hi - v ? -1 : 1;
    const float distance = nearer < 0 ? v - lo : hi - v;
    if (distance <= 0.0f) return nearer;
    const BoundedRecord* r = find_record(group, a, b);
    if (r == nullptr) return 0;
    if (r->held_sweep >= 0 && r->held_sweep >= r->moved_sweep) return r->held_side;
    return distance <= r->step ? nearer : 0;
}

// A value and its range in the units of the model, with the factor to the units the line gives.
struct Ranged {
    BoundedGroup group;
    int a, b;
    std::string what;  // "the calibration offset of spectrum 1 (demo.geo)"
    std::string unit;  // "keV", or empty
    float value, lo, hi;
    float scale = 1.0f;
};

// The line of a value that a bound held; nothing for a range without width or a value the
// bounds did not hold.
void add_if_at_bound(std::vector<std::string>& lines, const Ranged& r) {
    const int side = held_side(r.group, r.a, r.b, r.value, r.lo, r.hi);
    if (side == 0) return;
    const std::string unit = r.unit.empty() ? "" : " " + r.unit;
    std::string what = r.what;
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    const float s = r.scale;
    lines.push_back(" " + what + " ends at " + value_text(r.value * s) + unit + ", at the " +
                    (side < 0 ? "lower" : "upper") + " bound of its range " + value_text(r.lo * s) + " to " +
                    value_text(r.hi * s) + unit);
}

struct GeoParamName {
    const char* what;
    const char* unit;
};

// Geometry parameter k by the name and unit of the geometry file (a SIMS spectrum's by those of
// its depth scale).
GeoParamName geo_param_name(int k, bool sims) {
    switch (k) {
    case ExpPar::calib_gain: return sims ? GeoParamName{"depth calibration gain", "nm per point"}
                                         : GeoParamName{"calibration gain", "keV per channel"};
    case ExpPar::calib_offset: return sims ? GeoParamName{"depth calibration offset", "nm"}
                                           : GeoParamName{"calibration offset", "keV"};
    case ExpPar::yield_factor: return {"charge", "µC"};
    case ExpPar::calib_quadratic: return {"quadratic calibration term", "keV per channel²"};
    case ExpPar::beam_energy: return {"beam energy", "keV"};
    case ExpPar::theta: return {"scattering angle", "degrees"};
    case ExpPar::alpha: return {"incidence angle", "degrees"};
    case ExpPar::beta: return {"exit angle", "degrees"};
    case ExpPar::fwhm: return sims ? GeoParamName{"depth resolution FWHM", "nm"}
                                   : GeoParamName{"detector resolution FWHM", "keV"};
    case ExpPar::fwhm_slope: return sims ? GeoParamName{"growth of the depth resolution", "nm per nm"}
                                         : GeoParamName{"second width of the detector resolution", ""};
    default: return {"", ""};
    }
}

// The factor that turns geometry parameter k of spectrum g, and its bounds, into the units of
// the files: angles in degrees, the gain and the quadratic term per channel of the spectrum file,
// the charge (solid angle x charge x live-time fraction in the model) in µC.
float geo_param_scale(int k, int g) {
    const SampleModel& sm = model;
    switch (k) {
    case ExpPar::calib_gain:
    case ExpPar::calib_quadratic: {
        const float f = sm.cmpr.xcmprfct(g);
        if (!(f > 0.0f)) return 1.0f;
        return k == ExpPar::calib_gain ? 1.0f / f : 1.0f / (f * f);
    }
    case ExpPar::yield_factor: {
        const float d = sm.pile.live_real(g) * sm.geo.omega(g);
        return d > 0.0f && std::isfinite(1.0f / d) ? 1.0f / d : 1.0f;
    }
    case ExpPar::theta:
    case ExpPar::alpha:
    case ExpPar::beta: return 180.0f / constants.pi_single;
    default: return 1.0f;
    }
}

void geometry_parameters(std::vector<std::string>& lines) {
    const SampleModel& sm = model;
    for (int g = 1; g <= sample_geometries(); ++g)
        for (int k = ExpPar::first; k <= ExpPar::last; ++k) {
            if (k == ExpPar::spare || !sm.rough.fit_par(k, g)) continue;
            const GeoParamName name = geo_param_name(k, sm.kind.flag_sims(g));
            const float a = sm.fitv.xparx(g, k, 1), b = sm.fitv.xparx(g, k, 2);
            add_if_at_bound(lines, {BoundedGroup::geometry, k, g,
                                    std::string("the ") + name.what + " of spectrum " + std::to_string(g) + " (" +
                                        geo_file_name(g) + ")",
                                    name.unit, sm.geo.exp_par(k, g), std::min(a, b), std::max(a, b),
                                    geo_param_scale(k, g)});
        }
}

void equation_parameters(std::vector<std::string>& lines) {
    if (!structure_switches.structure_has_equation) return;
    const StructureSettings& st = structure_settings;
    const int n = std::min(st.n_formula_vars - 1, 10);
    for (int i = 1; i <= n; ++i) {
        if (!equation_parameter_fitted(i)) continue;
        add_if_at_bound(lines, {BoundedGroup::equation, i, 0,
                                "the equation parameter a" + std::to_string(i - 1) + " (" +
                                    std::string(trim(st.equation_file)) + ")",
                                "", formula_values_state.formula_values[std::size_t(i)],
                                st.formula_vars(i + 1, 2), st.formula_vars(i + 1, 3)});
    }
}

void sensitivity_functions(std::vector<std::string>& lines) {
    const XsecArrays& xs = model.xs;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (!model.kind.flag_sims(g) || !xs.flag_function_data(g)) continue;
        for (int j = 1; j <= 3; ++j) {
            if (xs.change_sigma_function(g, j) != 1) continue;
            add_if_at_bound(lines, {BoundedGroup::sensitivity, j, g,
                                    "the sensitivity coefficient c" + std::to_string(j) + " of spectrum " +
                                        std::to_string(g) + " (" + geo_file_name(g) + ")",
                                    "", xs.vals_sigma_function(g, j, 1), xs.vals_sigma_function(g, j, 2),
                                    xs.vals_sigma_function(g, j, 3)});
        }
    }
}

}  // namespace

void note_bounded_step(BoundedGroup group, int a, int b, float from, float want, float got, float lo, float hi) {
    BoundedRecord* r = find_record(group, a, b);
    if (r == nullptr) {
        records.push_back({group, a, b, run_state.current_sample});
        r = &records.back();
    }
    if (want != from) {
        r->step = std::abs(want - from);
        r->moved_sweep = fit_state.search_sweeps;
    }
    if (want != got && hi > lo && (got == lo || got == hi)) {
        r->held_sweep = fit_state.search_sweeps;
        r->held_side = got == lo ? -1 : 1;
    }
}

void forget_bounded_steps() { records.clear(); }

std::vector<std::string> values_at_bounds() {
    std::vector<std::string> lines;
    geometry_parameters(lines);
    equation_parameters(lines);
    sensitivity_functions(lines);
    return lines;
}

}  // namespace vyk
