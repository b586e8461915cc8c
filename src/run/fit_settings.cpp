#include "run/fit_settings.hpp"

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/open_problem.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

struct CoolingPreset {
    float sa_p0, sa_slope, sa_offset, sa_a, sa_b;
    int sa_nitmax;
    float sa_tol, sa_tol2, sa_tmin, sa_acc, sa_f;
};

// Ultra fast, fast, normal, slow, ultra slow.
constexpr CoolingPreset cooling_presets[5] = {
    {0.5f, 0.2f, 0.5f, 15.0f, 10.0f, 50000, 0.05f, 0.005f, 10.0f, 0.1f, 1.5f},
    {0.9f, 0.23f, 0.52f, 40.0f, 100.0f, 75000, 0.05f, 0.005f, 1.0f, 0.125f, 1.25f},
    {0.9f, 0.28f, 0.52f, 75.0f, 200.0f, 100000, 0.05f, 0.005f, 0.1f, 0.125f, 1.0f},
    {0.9f, 0.25f, 0.55f, 250.0f, 200.0f, 100000, 0.03f, 0.0025f, 0.1f, 0.15f, 1.0f},
    {0.9f, 0.35f, 0.55f, 2000.0f, 2000.0f, 100000, 0.005f, 0.001f, 0.001f, 0.15f, 1.0f},
};

constexpr int last_required_row = 22;
constexpr int last_row = 30;
constexpr float xdminx_min = 0.1f;
constexpr float xdminx_max = 1000.0f;
// The trials of one temperature of the annealing are at most this many (row 10), ten times
// the slowest preset: with at most 10000 temperatures per pass the annealing stays finite.
constexpr int max_chain_trials = 1000000;

void common_fit_settings() {
    FitSettings& f = fit_settings;
    const int fit_default[5] = {1, 1, 0, 1, 1};
    for (int k = 1; k <= 5; ++k) f.geo_fit_default(k) = fit_default[k - 1];
    f.geo_step_default(1) = 0.05f;
    f.geo_step_default(2) = 25.0f;
    f.geo_step_default(4) = 0.25f;
    f.geo_step_default(5) = 0.5f;
    f.extra_fit_default = 1;
    f.extra_step_default = 0.5f;
    f.ndpback_fit(1) = 1;
    f.ndpback_fit(2) = 1;
    f.ndpback_step(1) = 0.5f;
    f.ndpback_step(2) = 0.5f;
    f.fit_thickness = 1;
    f.fit_comp = 1;
    f.fit_thickness_option = 1;
    f.fit_comp_option = 1;
    f.maxthick = 20000.0f;
    f.maxthick0 = 20000.0f;
    f.nlini = 20;
    f.local_search_flag = 1;
}

// A value of the fit-control file kept within lo..hi: one outside is set to the bound it
// passed, and the screen says so (" <name> corrected to minimum value of <lo_text>").
template <class T>
void correct_to_range(T& v, T lo, T hi, const char* name, const char* lo_text,
                      const char* hi_text) {
    if (v < lo) {
        screen(std::string(" ") + name + " corrected to minimum value of " + lo_text);
        v = lo;
    }
    if (v > hi) {
        screen(std::string(" ") + name + " corrected to maximum value of " + hi_text);
        v = hi;
    }
}

constexpr const char* tcn_file = "vyk.tcn";

// A number of a row: an integer or a real, named by its row ("row 10 value", "value 2 of row 8").
template <class T>
TableColumn row_column(int row, int k, int n) {
    const std::string what =
        n == 1 ? "row " + std::to_string(row) + " value" : "value " + std::to_string(k) + " of row " + std::to_string(row);
    if constexpr (std::is_same_v<T, int>) return {what, integer_number(), TableNumber::integer};
    else return {what, finite_number(), TableNumber::real};
}

// One row of the fit-control file, one line read as a point of its numbers (each row is
// followed by its description in the files the program's users write); holds says what it
// must hold. Rows up to 22 must be there: a row that is missing or cannot be read ends the run,
// naming the file and the line. A later row is optional: the end of the file or text after the
// last row ends the reading (false); a row that cannot be read with rows after it ends the run.
template <class... T>
bool read_row(TableReader& table, int row, const char* holds, T&... v) {
    TableLayout layout{"fit-control file", {}, 0, false, true};
    const int n = static_cast<int>(sizeof...(T));
    int k = 0;
    (layout.columns.push_back(row_column<T>(row, ++k, n)), ...);
    std::vector<double> values;
    if (row <= last_required_row)
        table.require(layout, values, "row " + std::to_string(row) + " (" + holds + ")");
    else if (!table.next(layout, values))
        return false;
    k = 0;
    ((v = static_cast<T>(values[static_cast<std::size_t>(k++)])), ...);
    return true;
}

// Checks of the values of a row, made as the row is read, before anything is derived from
// them. Each names the line the row ended on, the quantity and the value: " File vyk.tcn, line
// <n> (<line>): <what> <value> cannot be used (<rule>)".
void row_value(const ValueDomain& domain, const char* what, double v) {
    require_value(domain, v, what, current_input_place());
}
// The fit switches of rows 2 to 6, 29 and 30: 1 fits the quantity, 0 keeps it. (Rows 19 to 22
// take any value, 1 switching on and every other 0; rows 26 to 28 any, every value but 0 being
// 1.)
ValueDomain fit_switch() { return within(0, 1).whole(); }
[[noreturn]] void bad_row_value(const char* what, double v, const std::string& rule) {
    refuse_value(current_input_place(), what, v, rule);
}

// A yes/no switch of rows 19 to 22: 1 is kept, anything else becomes 0.
void tcn_switch(int value, int& setting, const char* yes, const char* no) {
    setting = value == 1 ? 1 : 0;
    screen(setting == 1 ? yes : no);
}

void layer_switch_rule() {
    FitSettings& f = fit_settings;
    if (f.fit_nlayers != 0) {
        f.fit_nlayers = 1;
        f.fit_thickness = 1;
        f.fit_comp = 1;
    } else {
        if (f.fit_thickness != 0) f.fit_thickness = 1;
        if (f.fit_comp != 0) f.fit_comp = 1;
    }
    f.fit_nlayers_option = f.fit_nlayers != 0 ? 1 : 0;
    f.fit_thickness_option = f.fit_thickness;
    f.fit_comp_option = f.fit_comp;
}

}  // namespace

void apply_cooling_preset(int preset) {
    const CoolingPreset& p = cooling_presets[preset - 1];
    FitSettings& f = fit_settings;
    f.sa_p0 = p.sa_p0;
    f.sa_slope = p.sa_slope;
    f.sa_offset = p.sa_offset;
    f.sa_a = p.sa_a;
    f.sa_b = p.sa_b;
    f.sa_nitmax = p.sa_nitmax;
    f.sa_tol = p.sa_tol;
    f.sa_tol2 = p.sa_tol2;
    f.sa_tmin = p.sa_tmin;
    f.sa_acc = p.sa_acc;
    f.sa_f = p.sa_f;
    f.xdminx = constants.xdminx_default;
}

namespace {

// Row 1: what the fit does.
void read_fit_mode_row(TableReader& in) {
    FitSettings& f = fit_settings;
    read_row(in, 1, "an integer", f.local_search_flag);
    row_value(within(-1, 3).whole(), "start of the fit", f.local_search_flag);
    switch (f.local_search_flag) {
        case -1:
            screen(" Simulate one spectrum from prf file, no fit");
            options.run_mode = simulate_mode;
            break;
        case 2:
            screen(" Local search with prf file as initial guess");
            options.prf_guess_flag = true;
            break;
        case 3:
            screen(" SimAnn with prf file as initial guess");
            options.sa_prf_flag = true;
            break;
        default: break;
    }
}

// Rows 2 to 6: default fit switches and steps of the geometry parameters.
void read_geometry_step_rows(TableReader& in) {
    FitSettings& f = fit_settings;
    read_row(in, 2, "an integer and a real", f.geo_fit_default(1), f.geo_step_default(1));
    row_value(fit_switch(), "fit switch of the calibration gain", f.geo_fit_default(1));
    row_value(finite_number(), "fit step of the calibration gain", f.geo_step_default(1));
    read_row(in, 3, "an integer and a real", f.geo_fit_default(2), f.geo_step_default(2));
    row_value(fit_switch(), "fit switch of the calibration offset", f.geo_fit_default(2));
    row_value(finite_number(), "fit step of the calibration offset", f.geo_step_default(2));
    read_row(in, 4, "an integer and a real", f.geo_fit_default(5), f.geo_step_default(5));
    row_value(fit_switch(), "fit switch of the quadratic calibration term", f.geo_fit_default(5));
    row_value(finite_number(), "fit step of the quadratic calibration term", f.geo_step_default(5));
    f.geo_fit_default(3) = 0;
    f.geo_step_default(3) = 0.0f;
    read_row(in, 5, "an integer and a real", f.geo_fit_default(4), f.geo_step_default(4));
    row_value(fit_switch(), "fit switch of the solid angle times charge", f.geo_fit_default(4));
    row_value(finite_number(), "fit step of the solid angle times charge", f.geo_step_default(4));
    read_row(in, 6, "an integer and a real", f.extra_fit_default, f.extra_step_default);
    row_value(fit_switch(), "sixth fit switch", f.extra_fit_default);
    row_value(finite_number(), "sixth fit step", f.extra_step_default);
}

// Rows 7 to 14: the cooling schedule. The start temperature is -deltae / ln(p0), so p0 lies
// strictly between 0 and 1. The cooling factor, slope times the chain's share of its limit
// plus offset, is checked once the chain length is known (the annealing's set-up). A
// tolerance or a minimum temperature of 0 could never be met: the annealing would only end at
// its limit of temperatures.
void read_cooling_rows(TableReader& in) {
    FitSettings& f = fit_settings;
    read_row(in, 7, "a real", f.sa_p0);
    row_value(between(0, 1), "initial acceptance probability", f.sa_p0);
    read_row(in, 8, "two reals", f.sa_slope, f.sa_offset);
    row_value(at_least(0), "cooling slope", f.sa_slope);
    row_value(at_least(0), "cooling offset", f.sa_offset);
    read_row(in, 9, "two reals", f.sa_a, f.sa_b);
    row_value(at_least(0), "chain-length coefficient a", f.sa_a);
    row_value(at_least(0), "chain-length coefficient b", f.sa_b);
    read_row(in, 10, "an integer", f.sa_nitmax);
    row_value(within(1, max_chain_trials).whole(), "chain-length limit", f.sa_nitmax);
    read_row(in, 11, "two reals", f.sa_tol, f.sa_tol2);
    row_value(above(0), "tolerance", f.sa_tol);
    row_value(above(0), "tolerance of the second pass", f.sa_tol2);
    read_row(in, 12, "a real", f.sa_tmin);
    row_value(above(0), "minimum temperature", f.sa_tmin);
    read_row(in, 13, "a real", f.sa_acc);
    row_value(within(0, 1), "accepted share that ends a chain", f.sa_acc);
    read_row(in, 14, "a real", f.sa_f);
    row_value(at_least(0), "layer-count factor", f.sa_f);
}

// Rows 15 to 17: sub-layer step and the starting structure.
void read_structure_rows(TableReader& in) {
    FitSettings& f = fit_settings;
    read_row(in, 15, "a real", f.xdminx);
    row_value(finite_number(), "xdminx", f.xdminx);
    correct_to_range(f.xdminx, xdminx_min, xdminx_max, "xdminx", ".1", "1000");
    read_row(in, 16, "a real", f.maxthick);
    row_value(finite_number(), "maxthick", f.maxthick);
    correct_to_range(f.maxthick, 5000.0f, 500000.0f, "maxthick", "5000", "500000");
    f.maxthick0 = f.maxthick;
    read_row(in, 17, "an integer", f.nlini);
    correct_to_range(f.nlini, 10, 50, "nlini", "10", "50");
}

// Rows 18 to 22: what command-line arguments 3 to 7 give in the other modes. The compression
// exponent has the range of argument 3 (0 to 9).
void read_option_rows(TableReader& in) {
    int n = 0;
    read_row(in, 18, "an integer", n);
    correct_to_range(n, 0, 9, "compression", "0", "9");
    if (n == 0) {
        options.compression_setting = 32768;
    } else {
        options.compression_setting = int(std::pow(2.0f, float(n + 6)) + 0.5f);
        screen(" " + fmt_i(options.compression_setting, 5) +
               " maximum channels; data with more will be compressed");
    }
    int v = 0;
    read_row(in, 19, "an integer", v);
    tcn_switch(v, options.fwhm_convolution_flag, " FWHM will be convoluted", " No FWHM convolution");
    read_row(in, 20, "an integer", v);
    tcn_switch(v, options.isotopic_flag, " Isotopic distribution will be used",
               " Average mass will be used");
    read_row(in, 21, "an integer", v);
    tcn_switch(v, options.smooth_flag, " Data will be smoothed", " Data will not be smoothed");
    read_row(in, 22, "an integer", v);
    tcn_switch(v, options.pbp_profile_flag, " Point by point profile will be made",
               " No point by point profile will be made");
}

// Rows 23 to 30 are optional: the first missing one ends the reading. Returns the last row
// read.
int read_optional_rows(TableReader& in) {
    FitSettings& f = fit_settings;
    int v = 0;
    screen(list_line("inlays_standard", limits.inlays_standard));
    if (!read_row(in, 23, "an integer", v)) return 22;
    if (v > limits.max_inlays_standard)
        bad_row_value("internal-layer count", v,
                      "it must be at most " + std::to_string(limits.max_inlays_standard) +
                          ", beyond which the arrays it sizes take more than 1 GiB");
    limits.inlays_standard = v;
    limits.inlays_source = "row 23 of " + std::string(tcn_file);
    screen(list_line("inlays_standard", limits.inlays_standard));
    if (limits.inlays_standard <= 500) {
        screen(" Minimum of 500 internal layers - corrected to 500");
        limits.inlays_standard = 500;
    }

    if (!read_row(in, 24, "an integer", v)) return 23;
    if (v > limits.max_icross_standard)
        bad_row_value("cross-section value count", v,
                      "it must be at most " + std::to_string(limits.max_icross_standard) +
                          ", beyond which the arrays it sizes take more than 1 GiB");
    if (v == 0) {
        v = 1000;
    } else if (v <= 500) {
        screen(" Minimum of 500 cross section values - corrected to 500");
        v = 500;
    }
    limits.icross_standard = v;
    limits.icross_source = "row 24 of " + std::string(tcn_file);
    screen(list_line("Cross section values standard: ", limits.icross_standard));

    if (!read_row(in, 25, "an integer", v)) return 24;
    if (v == 0) v = 1000;
    const int stop_limit = int(1.2f * float(limits.max_stop_values));
    if (v > stop_limit) {
        screen(list_line("Maximum of stopping power values reached:", stop_limit, " - corrected"));
        v = stop_limit;
    }
    if (v <= 500) {
        screen(" Minimum of 500 stopping power values - corrected to 500");
        v = 500;
    }
    limits.innstop_standard = v;
    screen(list_line("Stopping power values standard: ", limits.innstop_standard));

    if (!read_row(in, 26, "an integer", v)) return 25;
    f.fit_nlayers = v;
    if (!read_row(in, 27, "an integer", v)) return 26;
    f.fit_thickness = v;
    if (!read_row(in, 28, "an integer", v)) return 27;
    f.fit_comp = v;
    layer_switch_rule();

    if (!read_row(in, 29, "an integer", v)) return 28;
    row_value(fit_switch(), "fit switch of the first NDP background parameter", v);
    f.ndpback_fit(1) = v;
    if (!read_row(in, 30, "an integer", v)) return 29;
    row_value(fit_switch(), "fit switch of the second NDP background parameter", v);
    f.ndpback_fit(2) = v;
    return last_row;
}

// A file that ends before its last row leaves the later rows at their earlier values. A row
// deleted, doubled or joined with the next shifts the rows after it into values that mean
// something else, which no check of a single row can see: the screen says how far the file
// went.
void say_rows_kept(int last) {
    if (last >= last_row) return;
    const std::string first_kept = std::to_string(last + 1), end = std::to_string(last_row);
    const std::string kept = last + 1 == last_row   ? "row " + end + " keeps its earlier value"
                             : last + 2 == last_row ? "rows " + first_kept + " and " + end + " keep their earlier values"
                                                    : "rows " + first_kept + " to " + end + " keep their earlier values";
    screen(" " + std::string(tcn_file) + " holds rows 1 to " + std::to_string(last) + " of " + end + ": " + kept);
}

}  // namespace

void read_fit_control_file() {
    TextReader file;
    if (!file.open(tcn_file)) {
        // The fixed message names the file in capitals: the file the run looks for is named
        // after it as it is written, with what keeps it from being read.
        const std::string why = open_problem(tcn_file);
        stop_run(" Problem with file VYK.TCN: the fit-control file " + std::string(tcn_file) +
                 " of run options 6 and 9 " + (why.empty() ? std::string("cannot be read") : why) +
                 " in the working folder");
    }
    TableReader in(file);
    read_fit_mode_row(in);
    read_geometry_step_rows(in);
    read_cooling_rows(in);
    read_structure_rows(in);
    read_option_rows(in);
    const int last = read_optional_rows(in);
    file.close();
    say_rows_kept(last);
}

void set_fit_settings() {
    common_fit_settings();
    FitSettings& f = fit_settings;
    const char opt = options.option_char;
    if (opt == 'x') {
        f.fit_nlayers = 0;
        f.fit_nlayers_option = 0;
        f.sa_p0 = 0.9f;
        f.sa_slope = 0.2f;
        f.sa_tol2 = 0.005f;
        f.sa_f = 1.0f;
        f.xdminx = constants.xdminx_default;
        return;
    }
    f.fit_nlayers = 1;
    f.fit_nlayers_option = 1;
    if (opt >= '1' && opt <= '5') {
        apply_cooling_preset(opt - '0');
    } else if (opt == '6' || opt == '9') {
        read_fit_control_file();
    } else {
        // "7" and "8" name no schedule of their own: they anneal with the normal schedule and
        // the default sub-layer step.
        apply_cooling_preset(3);
    }
}

}  // namespace vyk
