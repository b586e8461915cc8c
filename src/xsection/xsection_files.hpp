// Cross-section files that replace the Rutherford cross section of one element in one
// geometry: R33 files (the published exchange format of nuclear cross sections), plain
// tables (optional scale and conversion lines, then energy and value, or energy, value and a
// fit switch, a line) and function files (three parameters of an analytic function).
//
// The readers fill a caller's point table (XsecTable): points 1..n of energies (keV) and
// values, the point count and the three conversion flags; point 0 is the caller's. They
// neither sort nor convert (see nonruth_tables.hpp). Every reader opens the file itself and
// closes it before it returns. A missing file and malformed R33 headers end the run with the
// messages below; the other messages go to the screen (and where noted to the log).
#pragma once

#include <array>
#include <string>

#include "util/fortran_io.hpp"

namespace vyk {

// The file to read and what the messages name.
struct XsecFileContext {
    std::string file_name;  // as named for the element (the cross-section path in front)
    std::string geo_file;   // geometry file that names it (messages only)
    std::string named_at;   // " File ebs.geo, line 23 (16O o16aa.r33)": the line naming it
    int max_points = 5000;  // points a table may hold (max_nonruth_points)
    int icross = 0;         // a plain table is also cut at this many points
};

// One element's point table of one geometry. xnr and ynr address points 0..max_points of the
// caller's storage; change_sigma_function addresses the per-point fit switch k (1-based) at
// change_sigma_function[(k - 1) * change_stride].
struct XsecTable {
    float* xnr = nullptr;
    float* ynr = nullptr;
    int nr_npoints = 0;
    // nr_form_flags[0..2]: true when the values need no conversion in that respect:
    // [0] per steradian (false: total cross sections), [1] laboratory frame (false: centre of
    // mass), [2] ratio to Rutherford (false: absolute mb/sr). The readers only clear them.
    std::array<bool, 3> nr_form_flags{true, true, true};
    int* change_sigma_function = nullptr;
    long change_stride = 1;
    bool flag_fit_sigma_data = false;  // the table has a third column of fit switches
    float r33_theta = 1e30f;  // the scattering angle (degrees) of an R33 file's "Theta:" line; 1e30: none read
    // The "Units:" line of an R33 file that gives ratios to Rutherford (rr); line 0: none.
    InputPlace ratio_units_line;
};

// Parameters of a function file: vals[k][0..2] value, lower and upper bound of parameter
// k + 1; change[k] its fit switch.
struct SigmaFunctionParams {
    float vals[3][3] = {};
    int change[3] = {};
};

// One coefficient of a SIMS sensitivity function: its value, its bounds (`0 0`: none) and
// whether a fit varies it.
struct SensitivityCoefficient {
    float& value;
    float lo, hi;
    bool fitted;
};

// The sensitivity function c1 + c2·c + c3·c² does not fall towards c = 1 where c3 is at least
// −0.5·c2. Where it falls, the fitted one of the two gives way: a fitted c3 rises towards
// −0.5·c2, then a fitted c2 towards −2·c3, neither past its own upper bound; when both are held,
// c3 rises to −0.5·c2. Returns whether the rule holds afterwards (the upper bounds of the fitted
// ones can keep it from holding).
bool keep_sensitivity_rising(SensitivityCoefficient c2, SensitivityCoefficient c3);

// The twelve R33 keywords, in table order (index 1..12 of the program's keyword table).
extern const std::array<const char*, 12> r33_keywords;

// True when the file's first line has a first word containing "function" (lower-cased).
// A missing file ends the run.
bool is_sigma_function_file(const XsecFileContext& ctx);
// Reads the three parameter lines (value, lower bound, upper bound, fit switch) after the
// first line, and corrects negative values: c1 and c2 below 0 become 0; a function that falls
// towards c = 1 is raised by keep_sensitivity_rising, each change said on the screen and in the
// log, naming the file, the line, the old and the new value. A missing or short file, or one
// whose bounds keep the function falling, ends the run.
void check_sigma_function(const XsecFileContext& ctx, SigmaFunctionParams& par);
// True only for a usable R33 file; false for a file without R33 keywords, to be read as a plain
// table. An R33 file that cannot be read (a keyword twice, exclusive keywords together, some
// required keywords missing, no angle, an angular distribution, no data section) ends the run
// naming the line that decides.
bool check_r33_header(const XsecFileContext& ctx);
// The form of a cross-section file, as its lines show it.
enum class XsecForm { function, r33, table };
// Recognises the form of the file from its lines (a function file by its first word, an R33
// file by its keyword lines, else a plain table) and reads the points of an R33 file or a table
// (a function file has none). A file of no form ends the run naming the file and the line that
// decides.
XsecForm read_xsec_file(const XsecFileContext& ctx, XsecTable& table);
// Reads an R33 file into points 1..n and applies its energy and value factors.
void read_r33(const XsecFileContext& ctx, XsecTable& table);
// Reads a plain table into points 1..n and applies its scale factor.
void read_nonruth_table(const XsecFileContext& ctx, XsecTable& table);

}  // namespace vyk
