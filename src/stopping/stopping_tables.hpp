// The stopping tables of a geometry: for the current geometry iong and one ion kind k, the
// stopping of every element row in use (1..nels_running) and of the molecules with stopping
// files of their own (rows nelstot_final + j), on the geometry's uniform energy grid, in
// secondary_arrays.nnstop(row, 0..innstop, iong, k), eV/(1e15 atoms/cm2).
//
// Grid point i stands for E_i = i * xnnstop(g) keV; for the detected particle (k = 2) of an
// NRA geometry the grid is shifted, E_i = onnstop(g) + i * cnnstop(g).
//
// Per element row the stopping model stop_model(g, k, e) chooses the electronic stopping:
//   1 ZBL1990 (the row's mcoeff), 2 ZBL2000 (model.stop.stopc), 3 MSTAR (falling back to
//   ZBL2000 point by point, the row then switched to 2), 4 SRIM (through the cache files
//   exe_folder + "VYK/tarsel/se/" + ion + element + letter + ".se"), 5 a user table
//   (energy-stopping pairs, interpolated, the end values held outside the table).
// The factor scalese(g, e, k) multiplies every electronic value; a charge-state file rescales
// models 1, 2 and 4 to the measured effective charge; the ZBL universal nuclear stopping is
// added (times scalese) to every row not of model 5. Point 0 of every row finally takes the
// value of point 1.
//
// The SRIM cache files (one per ion, element and energy range) are read, checked and written
// by srim_cache.hpp; the folder is created when missing.
#pragma once

#include <array>
#include <string>

#include "model/run_settings.hpp"
#include "util/table_reader.hpp"

namespace vyk {

// Stopping options of the geometries that the geometry reader sets and the table builder
// reads, beside those held in the sample's arrays (stop_model, scalese, mcoeff,
// elem_stop_files, model.stop.flag_molstop, model.text.cha_eff_file). Indexed [g] and [g][k]
// with g = 1..max_geometries and k = 1, 2 (entries 0 unused).
struct StoppingOptions {
    std::array<bool, max_geometries + 1> flag_molstop_geo{};  // some molecule has own stopping
    std::array<std::array<bool, 3>, max_geometries + 1> charge_state_flag{};  // charge file on
    bool flag_fit_stop = false;  // stopping coefficients are fitted
    int fit_stop_slot = 0;       // the row whose coefficients are fitted
    int fit_stop_geo = 0;        // its geometry
    int fit_stop_kind = 0;       // its ion kind
    int nels_running = 0;        // element rows in use for the current geometry
    // 13-character element names for Z = 1..92 (written into the SRIM module's input).
    std::array<std::string, 93> element_full_names;
    StoppingOptions() { element_full_names.fill(std::string(13, ' ')); }
};
extern StoppingOptions stopping_options;
void reset_stopping_options();

// Builds nnstop(., 0..innstop, iong, k) for ion kind k (1 beam ion, 2 detected particle) and,
// when stopping is fitted, nuclearstopping(iong, ., .).
void make_stopping_tables(int k);

// The coefficient file of a measured stopping curve ("fitsc") whose coefficients give no finite
// stopping at an energy of the curve ends the run as a stopping file of such coefficients does,
// naming the file and the first such energy; the model stopping at the curve's energies
// (stopping_table_all) stands in the fitted row of nnstop.
void refuse_nonfinite_curve_coefficients();

// ---- Parts of the build, exposed for the tests ---------------------------------------------

// The layout of a table file of energy-value pairs (a stopping or a charge-state table): an
// energy and a value, each 0 or more, per line, in ascending energy, and optionally a third
// number that is not read. what_kind names the table in messages ("stopping file",
// "charge-state file").
TableLayout pair_table_layout(const std::string& what_kind);

// Reads the energy-value pairs of a table file (pair_table_layout, read as util/table_reader.hpp
// says: text may stand only after the last pair) into aux1_nnstop and aux2_nnstop (1..n) and
// returns n. A table longer than the pair arrays is cut with a message; a file that cannot be
// opened ends the run with what_kind and the file's name.
int read_pair_table(const std::string& file, const std::string& what_kind);

}  // namespace vyk
