// The ZBL2000 coefficient table, loaded from "scoef.95a" and "scoef.95b" in VYK/tarsel/ into
// the sample's table model.stop.stopc (93, 54).
//
// stopc(row, column), rows 1..92 for atomic numbers 1..92 and row 93 for the abscissae of two
// interpolation grids; columns 1..16 come from "scoef.95a", 17..54 from "scoef.95b":
//   7        Fermi velocity of element Z (Bohr velocities)
//   9..16    proton stopping coefficients A1..A8 of target Z (E in keV/u, eV/(1e15 at/cm2))
//   17..20   high-energy proton coefficients A9..A12 (above 10000 keV/u)
//   22..39   screening length of ion Z at 18 ionisation fractions (row 93: the fractions)
//   40..54   target correction to the Fermi velocity at 15 energies (row 93: keV/u)
// The table is the same for every sample of a run, but it lives with the sample's arrays: it is
// read again for every sample that needs it (read_scoef, once per sample, after the geometry
// files and before the stopping tables).
#pragma once

#include <string>

#include "util/farray.hpp"

namespace vyk {

// The state of the load; the table itself is model.stop.stopc.
struct ScoefTables {
    bool scoef_missing = false;  // a coefficient file could not be opened for this sample
    bool loaded = false;         // model.stop.stopc holds the contents of both files
};
extern ScoefTables scoef_tables;

// Nothing loaded, not missing, and the sample's table (when it exists) all zeros: the state at
// the start of a run.
void reset_scoef_tables();

// Which stopping model entries of a sample ask for the tables. A sample needs them as soon as one
// entry (geometry, ion kind, element) has model 2 (ZBL2000) or 3 (MSTAR, whose failures fall back
// to ZBL2000), or model 4 (SRIM) with a charge-state file, or the geometry's screening option is
// b, l, m or u: the last two evaluate the effective charge, which has a ZBL1990 form to fall back
// on when the files are missing.
struct ScoefNeed {
    bool zbl00_model = false;       // some entry has model 2 or 3: the tables are indispensable
    bool effective_charge = false;  // some entry only evaluates the effective charge
    bool any() const { return zbl00_model || effective_charge; }
};
void note_scoef_need(ScoefNeed& need, int stop_model, bool charge_file_on, char screening_option);

// The coefficient files of the data folder: exe_folder + "VYK/tarsel/scoef.95a" and ".95b"
// (data_paths, set by find_data_path).
std::string scoef_file_a();
std::string scoef_file_b();

// What the current sample needs: walks the geometries g, the ion kinds k = 1, 2 and the element
// rows 1..nels (stop_model, the charge-state switch of (g, k), the screening option of g).
ScoefNeed sample_scoef_need();

// Loads the tables for the current sample when sample_scoef_need() asks for them.
void read_scoef();

// Loads the tables for a sample with the given need (nothing when nothing needs them), from the
// data folder's files. scoef_missing is set when a file cannot be opened: the line
// "Can't find SCOEF.95A or SCOEF.95B. Is it in the right directory? Is the path OK?" goes to the
// screen and, when a ZBL2000 or MSTAR entry needs the tables, the run ends with a message that
// names the missing file (zero coefficients would give NaN stopping everywhere); otherwise the run
// goes on and the effective charge uses its ZBL1990 form. A row that cannot be read as numbers or
// a file that ends early ends the run with a read error naming the file and the row.
void read_scoef(const ScoefNeed& need);
// The same from the given files (tests and the stand-in SRIM module). When the sample's table
// does not exist (a program or test without a sample) it is created with its 93 x 54 entries.
void read_scoef_files(const std::string& file_a, const std::string& file_b, const ScoefNeed& need);

}  // namespace vyk
