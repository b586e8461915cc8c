// The exchange with the SRIM stopping module "SRModule.exe" (stopping model 4).
//
// The module lives in the data folder exe_folder + "VYK/tarsel/". For one ion in one element and
// a block of at most 1000 energies the program writes "sr.in" there, starts the module with that
// folder as its working folder and the single argument " " (an argument vector, never a shell),
// waits for it, and reads the electronic stopping back from "sr.out": after 4 heading lines one
// line per energy, columns 13 to 21 holding a number such as 1.234E+02 (a decimal comma in
// column 2 is read as a point). The values are used as eV/(1e15 atoms/cm2) as they come back;
// nuclear stopping is added by the stopping-table builder.
//
// The first 12 characters of the data folder's file "version" name the installed module's
// version (srim_state.srim_version); the SRIM stopping cache compares them with its files.
//
// The module reads "sr.in" and writes "sr.out" under these fixed names in its working folder.
// So that runs sharing the data folder never share them, each exchange makes a folder of its own
// in the data folder (platform::WorkFolder, a name that carries the machine and the process),
// writes "sr.in" there, starts the module from its place in the data folder with that folder as
// its working folder, reads "sr.out" from it and removes the folder with both files when the
// exchange ends, whatever its outcome. The module finds its own data beside itself. A module
// that cannot run or writes nothing ends the run with a read error; it can never hand back the
// values of an earlier exchange or of another run. The process's current folder is never
// changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/fortran_io.hpp"

namespace vyk {

// Energies per exchange at most.
constexpr int srim_block_max = 1000;
// Width of the version text.
constexpr std::size_t srim_version_length = 12;

struct SrimState {
    std::string srim_version;  // 12 characters: the last version text read (blank before)
};
extern SrimState srim_state;
void reset_srim_state();

// The ion and the target element of one exchange.
struct SrimPair {
    int z1 = 0;              // ion atomic number
    float m1 = 0.0f;         // ion mass (u)
    int z2 = 0;              // element atomic number
    float m2 = 0.0f;         // element mass (u)
    float rho = 0.0f;        // element mass density (g/cm3)
    std::string long_name;   // element name, 13 characters ("Silicon")
};

// The energy grid of one stopping table: E_i = i * step, or onnstop + i * cnnstop when shifted
// (the detected particle of an NRA geometry).
struct SrimGrid {
    float xnnstop = 0.0f;   // step of the plain grid (keV)
    bool shifted = false;
    float onnstop = 0.0f;   // offset of the shifted grid (keV)
    float cnnstop = 0.0f;   // step of the shifted grid (keV)
    float energy(int i) const;
};

// From the sample's arrays: the ion of kind k of geometry g (model.kin.z1, m1) and element row e
// (model.elem.z2, m, rho), with the element's 13-character name; and the stopping grid of ion
// kind k of geometry g (model.stop.xnnstop; shifted by onnstop, cnnstop for the detected
// particle, k = 2, of an NRA geometry, model.kind.flag_nra).
SrimPair srim_pair(int g, int e, int k, std::string_view long_name);
SrimGrid srim_grid(int g, int k);

// exe_folder + "VYK/tarsel/" (data_paths).
std::string srim_data_folder();
// The module's full name in a data folder (folder ends with "/").
std::string srim_module_file(const std::string& folder);

// Reads the first 12 characters of folder + "version" into srim_state.srim_version (blank-padded)
// and returns them. A missing file or one without any line ends the run with a read error.
std::string read_srim_version(const std::string& folder);
std::string read_srim_version();

// The lines of "sr.in" for the pair and the energies (n of them, 1 <= n <= srim_block_max):
// 15 heading lines, one energy per line, and the closing "0".
std::vector<Formatted> srim_input_lines(const SrimPair& pair, const float* energies, int n);
void write_srim_input(const std::string& path, const SrimPair& pair, const float* energies, int n);

// Reads n electronic stopping values from an "sr.out" file. A missing file, one shorter than
// 4 + n lines, or a value field that is not a number, not finite or below 0 ends the run with a
// read error naming the file and the line.
void read_srim_output(const std::string& path, int n, float* values);

// One exchange with the module of the given data folder, in a folder of the exchange's own
// there: writes "sr.in", runs the module, reads "sr.out" into values[0..n-1]. n must lie in
// 1..srim_block_max.
void srim_exchange(const SrimPair& pair, const float* energies, int n, float* values,
                   const std::string& folder);
void srim_exchange(const SrimPair& pair, const float* energies, int n, float* values);

// Number of exchanges for grid points 1..innstop: (innstop - 1)/1000 + 1.
int srim_block_count(int innstop);

// Fills row[0..innstop] with the module's electronic stopping on the grid (no stopping factor):
// zeros for a neutral particle (Z1 <= 0, the module is not run); otherwise the version is read,
// points 1..innstop are exchanged in blocks of 1000 in order, and point 0 gets 0. Each energy of
// a plain grid is echoed on the screen as one list-directed line: its number within the block,
// the energy, the point index and the grid step.
void run_srmodule(const SrimPair& pair, const SrimGrid& grid, int innstop, float* row,
                  const std::string& folder);
void run_srmodule(const SrimPair& pair, const SrimGrid& grid, int innstop, float* row);

// The same for ion kind k of the current geometry iong in element row e, into
// secondary_arrays.nnstop(e, 0..innstop, iong, k) (the element's 13-character name from
// stopping_options.element_full_names).
void run_srmodule(int e, int k);

}  // namespace vyk
