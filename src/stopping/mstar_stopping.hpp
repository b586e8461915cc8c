// MSTAR version 3.12: stopping of ions Z1 = 3..18 (and helium) in elements and compounds, from
// the stopping of helium at the same velocity (a database file) times an empirical ratio of the
// ion's stopping to helium's.
//
// Database "msdbs1.d" (read once per run, from the current folder: the stopping-table builder
// makes the data folder current while it calls MSTAR). Lines are scanned over their first 120
// characters, a tab counting as a blank:
//   blank line or first non-blank character "#"       skipped
//   exactly two apostrophes                           target header: number, then 'comment'
//   no apostrophe and exactly one decimal point       one number
// First the helium energies (MeV, at least 4, strictly increasing, at most 500), then per target
// (at most 100) a header and exactly one stopping value (MeV cm2/mg, positive) per energy.
// Anything else makes the file corrupted (code 15).
//
// Every failure is a return code (see mstar_error_text); nothing is printed.
#pragma once

#include <string>
#include <vector>

#include "stopping/zbl_stopping.hpp"

namespace vyk {

constexpr int mstar_max_energies = 500;
constexpr int mstar_max_targets = 100;

struct MstarState {
    // The database, filled by the first successful load of the run.
    std::string database_file = "msdbs1.d";
    bool loaded = false;
    int n_energies = 0;
    std::vector<double> energies;                      // helium energies (MeV)
    int n_targets = 0;
    std::vector<int> target_ids;                       // element Z2 (1..98) or compound number
    std::vector<std::string> target_comments;          // 80 characters each
    std::vector<std::vector<double>> target_values;    // per target, one value per energy

    // Working copy of the current target with its natural cubic spline.
    int work_target = 0;  // 0: none (or the last load failed)
    int n = 0;
    std::vector<double> x, y, y2, u;
    std::string comment;  // 80 characters

    // The last compound looked up and its effective Z2.
    int last_compound = 0;
    double last_compound_z2 = 0.0;
};
extern MstarState mstar;

// Back to the state at the start of a run (nothing loaded, no working copy).
void reset_mstar();

// Stopping of ion z1 at `energy` MeV per nucleon in `target` (element Z2 or compound number),
// MeV cm2/mg. `mode` (one letter, in and out): a, b (automatic: b prefers the per-ion gas and
// element-group corrections), c, d (solids), g, h (gases); upper case is accepted and lower-cased;
// an automatic mode is replaced by the mode chosen. On a database or energy-range failure
// `stopping` is left unchanged; on a ratio failure it holds the helium stopping.
void mstar_stopping(int target, char& mode, int z1, double energy, std::string& comment,
                    double& stopping, int& code);

// Ratio of the ion's stopping to helium's at equal velocity; mode one of c, d, g, h.
void mstar_compute(char mode, int z1, int target, double energy, double& ratio, int& code);

// Reads the database when needed and copies the target's grid, values, comment and count.
void MSRDB1(int target, std::string& comment, std::vector<double>& x, std::vector<double>& y,
            int& n, int& code);

// Compound number to effective Z2 (code 40 when the compound is not in the table).
void MSID2Z(int target, double& z2, int& code);

// The message of a return code, padded to 80 characters.
void mstar_error_text(int code, std::string& text);

// One point of a model-3 stopping table: the MSTAR electronic stopping of the ion in element z2
// at ion energy E (keV), in eV/(1e15 atoms/cm2), computed from the ion's mass rounded to whole
// mass units and the element's density rho (g/cm3) and atomic density atrho (1e22 atoms/cm3).
// When MSTAR fails, stop_model becomes 2 and the ZBL2000 value of the point is returned; the
// table that asked prints mstar_fallback_message once for the element (a table has up to
// 20,000 points, and one line per point would bury every other message of the run).
float mstar_table_point(const IonTarget& it, float rho, float atrho, float E, int& stop_model);

inline constexpr const char* mstar_fallback_message =
    "MSTAR stopping failed for some energy value. Used ZBL00.";

}  // namespace vyk
