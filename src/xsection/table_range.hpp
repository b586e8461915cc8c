// Where a cross-section table read from a file is used outside what it holds. Below its first
// energy the table runs linearly to its point 0 (ratio 1, Rutherford, for RBS and ERDA; 0 for
// absolute cross sections), above its last energy its last value is held, and an R33 file
// measured at another angle is used as it stands. None of this changes a number; the run says
// so once per file and spectrum, on the screen and in the log, with the table's range and the
// energies the simulations took it at.
#pragma once

#include <string>
#include <vector>

namespace vyk {

// The lowest and highest beam energies (keV) at which a simulation took the table of one
// element in one geometry; lo > hi while it was not taken.
struct TableUse {
    float lo = 1e30f;
    float hi = -1e30f;
    // Its lines were said (or found said before): a later spectrum of the sample looks no
    // further, so that a fit, which simulates each spectrum many times, builds no text for them.
    bool below_said = false;
    bool above_said = false;
};

struct TableUseStore {
    int sample = 0;               // the sample whose tables the entries are
    int nels = 0;                 // elements per geometry of the entries
    std::vector<TableUse> use;    // index (g - 1) * nels + (e - 1)
    std::vector<std::string> file;  // the file of the entry's table; empty: no table of a file
};
extern TableUseStore table_use_store;

// Forgets what is known of the tables of geometry g of the current sample (its cross sections
// are about to be read); the store is sized for the sample.
void clear_table_use(int g);

// The table of element e in geometry g (its final form, after every conversion) came from
// file `file`.
void note_table_source(int e, int g, const std::string& file);

// Element e in geometry g takes a table read from a file (note_table_source named one): the
// simulations note its energies, others skip the note (it is on the path of every piece).
inline bool takes_table(int e, int g) {
    const TableUseStore& s = table_use_store;
    const long i = static_cast<long>(g - 1) * s.nels + (e - 1);
    if (e < 1 || e > s.nels || i < 0 || i >= static_cast<long>(s.file.size())) return false;
    return !s.file[static_cast<std::size_t>(i)].empty();
}

// A simulation takes the table of element e in geometry g over the beam energies E1 .. E2.
inline void note_table_energies(int e, int g, float E1, float E2) {
    TableUseStore& s = table_use_store;
    const long i = static_cast<long>(g - 1) * s.nels + (e - 1);
    if (e < 1 || e > s.nels || i < 0 || i >= static_cast<long>(s.use.size())) return;
    TableUse& u = s.use[static_cast<std::size_t>(i)];
    const float lo = E1 < E2 ? E1 : E2;
    const float hi = E1 < E2 ? E2 : E1;
    if (lo < u.lo) u.lo = lo < 0.0f ? 0.0f : lo;
    if (hi > u.hi) u.hi = hi;
}

// After a simulation of spectrum g: one line for each file whose table the simulations of this
// spectrum took below its first or above its last energy, not said before for this file,
// spectrum and side.
void report_table_ranges(int g);

// An R33 file of element e in geometry g given for the scattering angle theta_file (degrees):
// one line when it differs from the geometry's scattering angle by more than 1 degree (a file
// whose angle was not read, 1e30, says nothing).
void check_table_angle(int e, int g, const std::string& file, float theta_file);

// Forgets which lines were said (tests).
void reset_table_range_lines();

}  // namespace vyk
