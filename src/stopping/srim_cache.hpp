// The SRIM stopping cache: files in exe_folder + "VYK/tarsel/se/" that keep the SRIM module's
// electronic stopping of one ion in one element on a fixed grid, so that the module runs once
// per ion, element and energy range and later tables are a pure interpolation.
//
// File name: the ion and the element (srim_cache_name_part), the range letter and ".se"
// ("HeSip.se": He in Si up to 3276.8 keV). With Emax the largest energy of a grid and
// m = int(log2(Emax / 0.1 keV)), the letter is "a" + m + 1 and the cache covers 0 to
// Ecache = 0.1 * 2^(m+1) keV >= Emax.
//
// Layout:
//   line 1   the SRIM version text (12 characters)
//   line 2   N (must be limits.max_stop_values), then what the entry was made for and a check
//            of its values:  "20000 ion 2 4.0026 target 79 196.967 19.32 energies 3276.8 check
//            <16 hex digits>"  (the ion's Z and mass, the element's Z, mass and density as the
//            module was given them, Ecache in keV, and the FNV-1a hash of the value lines)
//   then     N values, one per line: the electronic stopping at k * Ecache / N, k = 1..N,
//            eV/(1e15 atoms/cm2)
// A free-format read of line 2 still finds N first.
//
// An entry is used only when its version is the module's, N is the count, it records this ion,
// element and range, every value line reads as a stopping (finite, 0 or more), the check
// matches and nothing follows the values. Otherwise the values are computed again by the module
// of this run and the file is written anew through the output primitive (whole, or not at all);
// an entry that exists but cannot be used is said on the screen and in the log, naming the file
// and the reason. A missing file is computed without a word.
#pragma once

#include <optional>
#include <string>

#include "stopping/srim_exchange.hpp"

namespace vyk {

// The cache range of a grid whose largest energy is emax (keV): letter 'a' + m + 1 and
// ecache = 0.1 * 2^(m + 1). False (no cache) when m + 1 lies outside 0..25 or emax is not a
// positive number.
bool srim_cache_range(float emax, char& letter, float& ecache);

// The part of a cache file name that stands for an element or ion name: the mass number of an
// isotope name ("4He" -> "4", D -> "2", T -> "3") followed by the symbol of atomic number z,
// letters and digits only. Empty when z is not 1..92.
std::string srim_cache_name_part(const std::string& name, int z);

// Full name of the cache file of ion kind k of geometry g in element row e for the range
// letter, in the cache folder; empty when the name cannot be formed or is longer than 132
// characters.
std::string srim_cache_file(int g, int e, int k, char letter);

// The cache folder exe_folder + "VYK/tarsel/se/".
std::string srim_cache_folder();

// What an entry made for the pair on the range up to ecache records after N on line 2
// ("ion 2 4.0026 target 79 196.967 19.32 energies 3276.8"); numbers in their shortest exact form.
std::string srim_cache_record(const SrimPair& pair, float ecache);

// Reads the entry into values[0..N-1] (the stopping at (k+1) * ecache / N). nullopt when it can
// be used; otherwise why not ("cannot be read" for a file that cannot be opened).
std::optional<std::string> read_srim_cache(const std::string& file, const std::string& version,
                                           const SrimPair& pair, float ecache, int N, float* values);

// Writes the entry of values[0..N-1] (a file that cannot be written ends the run).
void write_srim_cache(const std::string& file, const std::string& version, const SrimPair& pair,
                      float ecache, int N, const float* values);

// The cache grid's values for the pair from its entry, or from the module (data folder
// srim_data_folder()) when the entry cannot be used, which is then written.
void srim_cache_values(const SrimPair& pair, float ecache, int N, const std::string& file, float* values);

}  // namespace vyk
