// The X-ray databases of the PIXE calculation (line energies; fluorescence and Coster-Kronig
// coefficients with relative line intensities; attenuation with absorption edges) and the
// detector efficiency file, read into arrays indexed by Z.
//
// The files are read word by word: a header of any words, "MAXZ" with the file's largest Z,
// any words up to "DATA", then rows "Z symbol numbers..." whose symbol must be that of Z.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pixe/lib/pixe_records.hpp"

namespace vyk::tovax {

constexpr int n_abs_grid = 34;
// The energies (keV) of the attenuation grid.
extern const std::array<double, n_abs_grid> abs_grid;

// Edges in the order K, L1, L2, L3, M1 .. M5.
enum Edge { edge_K, edge_L1, edge_L2, edge_L3, edge_M1, edge_M2, edge_M3, edge_M4, edge_M5, n_edges };

struct FckRecord {
    std::int32_t Z = 0;                  // 0 until the element's row is read
    double wK = 0.0;
    std::array<double, 3> wL{};          // L1, L2, L3
    std::array<double, 5> wM{};          // M1 .. M5
    std::array<double, 3> fL{};          // f12, f13, f23
    std::array<double, 10> fM{};         // f12, f13, f23, f14, f24, f34, f15, f25, f35, f45
    LineSet R{};                         // relative line intensities
};

// Attenuation coefficients are stored per 1e15 atoms/cm2: the file's cm2/mg times the
// element's natural weight / 602214.1.
struct AbsRecord {
    std::int32_t Z = 0;
    std::array<double, n_abs_grid> mu{};
    std::array<double, n_edges> edge{};  // keV; 0 or less: no such edge
    std::array<double, n_edges> below{}; // just below the edge
    std::array<double, n_edges> above{}; // just above it
};

// Reads the absorption database; needed_max_z is 92 in every set-up.
void readXAbsFile(const std::string& file, int needed_max_z, std::vector<AbsRecord>& out);
// Reads the FCK database (93 records, every element's row stored).
void readFCKCoefFile(const std::string& file, int needed_max_z, std::vector<FckRecord>& out);
// Reads the line energies of the present elements up to MaxZ.
void readLinesEnerFile(const std::string& file, const std::vector<std::int32_t>& present, int max_z,
                       std::vector<LineSet>& out);
// The detector curve of an efficiency file as it was read: the energies (keV) of its first and
// last points, and the lines (1 in their slot, per Z) that an entry after LINEEFFICIENCIES gives
// their own efficiency.
struct EfficiencyCurve {
    double first = 0.0;
    double last = 0.0;
    std::vector<LineSet> replaced;
};

// Builds the efficiency of every line of every present element from the detector curve and
// the single-line entries of the efficiency file. A curve that misses every line it serves (a
// line of an element that gives a yield, Z 11 to 92, with an energy, and no entry of its own)
// gives each of them efficiency 0: curve_note, when given, is then the warning that says so,
// naming the file, the curve's range and the lines; otherwise it is empty. curve, when given,
// receives the curve's range and the lines the entries replace.
// Every efficiency lies from 0 to 1; another value ends the run naming the file and its line.
void readEffCalibFile(const std::string& file, const std::vector<std::int32_t>& present, int max_z,
                      const std::vector<LineSet>& lines, std::vector<LineSet>& out,
                      std::string* curve_note = nullptr, EfficiencyCurve* curve = nullptr);

// The word reader of the library's text files: words separated by blanks, tabs and line
// breaks, a word longer than 255 characters read as several words.
class WordFile {
public:
    // Ends the run when the file cannot be opened, with the library's usual message or the one given.
    explicit WordFile(const std::string& path);
    WordFile(const std::string& path, const std::string& open_failure);
    ~WordFile();
    WordFile(const WordFile&) = delete;
    WordFile& operator=(const WordFile&) = delete;
    bool next(std::string& word);
    // Skips words up to and including `key`; false at the end of the file.
    bool find(const char* key);
    // Skips n lines whole, whatever their length.
    void skip_lines(int n);
    // The next word cut after max characters (the rest stays for the next read).
    bool next_chars(std::string& word, std::size_t max);
    // The rest of the current line (without its line break); false at the end of the file.
    bool rest_of_line(std::string& line);
    // The line (1 = the first) of the word read last.
    long line() const { return word_line_; }

private:
    std::FILE* f_ = nullptr;
    long line_ = 1;       // the line the next character stands on
    long word_line_ = 0;  // the line of the word read last
};

// Whole-word numbers: false when the word is not one number.
bool word_to_int(const std::string& w, int& v);
bool word_to_double(const std::string& w, double& v);

}  // namespace vyk::tovax
