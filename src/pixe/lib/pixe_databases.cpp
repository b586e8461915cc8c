#include "pixe/lib/pixe_databases.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vyk::tovax {

const std::array<double, n_abs_grid> abs_grid = {
    1.0,  1.25, 1.5,  1.75, 2.0,  2.5,  3.0,  3.5,  4.0,  4.5,  5.0,  5.5,  6.0,   6.5,  7.0,  8.0,  10.0,
    12.5, 15.0, 17.5, 20.0, 25.0, 30.0, 35.0, 40.0, 45.0, 50.0, 55.0, 60.0, 65.0, 70.0, 80.0, 100.0, 125.0};

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

[[noreturn]] void cannot_open(const std::string& file) {
    pixe_error("\nERROR: Could not open file " + quoted(file) + " for read.\n");
}

}  // namespace

WordFile::WordFile(const std::string& path) {
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) cannot_open(path);
}

WordFile::WordFile(const std::string& path, const std::string& open_failure) {
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) pixe_error(open_failure);
}

void WordFile::skip_lines(int n) {
    for (int c; n > 0 && (c = std::fgetc(f_)) != EOF;)
        if (c == '\n') {
            --n;
            ++line_;
        }
}

WordFile::~WordFile() {
    if (f_) std::fclose(f_);
}

bool WordFile::next(std::string& word) { return next_chars(word, 255); }

bool WordFile::rest_of_line(std::string& line) {
    line.clear();
    int c = std::fgetc(f_);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        line.push_back(char(c));
        c = std::fgetc(f_);
    }
    if (c == '\n') ++line_;
    return true;
}

bool WordFile::next_chars(std::string& word, std::size_t max) {
    word.clear();
    int c;
    do {
        c = std::fgetc(f_);
        if (c == EOF) return false;
        if (c == '\n') ++line_;
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 26);
    word_line_ = line_;
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != 26) {
        word.push_back(char(c));
        if (word.size() == max) return true;
        c = std::fgetc(f_);
    }
    if (c != EOF) std::ungetc(c, f_);
    return true;
}

bool WordFile::find(const char* key) {
    std::string w;
    while (next(w))
        if (w == key) return true;
    return false;
}

bool word_to_int(const std::string& w, int& v) {
    if (w.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(w.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || x < -2147483647L || x > 2147483647L) return false;
    v = int(x);
    return true;
}

bool word_to_double(const std::string& w, double& v) {
    if (w.empty()) return false;
    char* end = nullptr;
    v = std::strtod(w.c_str(), &end);
    return *end == '\0' && std::isfinite(v);
}

namespace {

// The head of a database: MAXZ and DATA. Returns the file's largest Z.
int read_head(WordFile& in, const std::string& file, const std::string& maxz_message_head, int needed) {
    if (!in.find("MAXZ")) pixe_error("\nERROR: 'MAXZ' not found in " + quoted(file) + "\n");
    std::string w;
    int maxz = 0;
    if (!in.next(w) || !word_to_int(w, maxz)) maxz = 0;
    if (!in.find("DATA")) pixe_error("\nERROR: 'DATA' not found in " + quoted(file) + "\n");
    if (maxz < needed)
        pixe_error(maxz_message_head + quoted(file) + " maxZ=" + std::to_string(maxz) + "<" +
                   std::to_string(needed) + "\n");
    return maxz;
}

// One row's Z and symbol: false at the end of the file; a Z that is not a number gives z = 0.
bool read_row_start(WordFile& in, int& z, std::string& symbol) {
    std::string w;
    if (!in.next(w)) return false;
    if (!word_to_int(w, z)) z = 0;
    if (!in.next(symbol)) symbol.clear();
    return true;
}

template <std::size_t N>
bool read_numbers(WordFile& in, std::array<double, N>& v) {
    std::string w;
    for (auto& x : v)
        if (!in.next(w) || !word_to_double(w, x)) return false;
    return true;
}

}  // namespace

void readXAbsFile(const std::string& file, int needed_max_z, std::vector<AbsRecord>& out) {
    WordFile in(file);
    const int maxz = read_head(in, file, "\nERROR: X-Absorption file ", needed_max_z);
    // Rows above 92 are refused, so no more than 93 records can ever be filled.
    allocate_or_fail(out, std::size_t(std::min(maxz, 92)) + 1, "\n Error allocating memory (TotAbsCoefArray)\n");
    const auto bad = [&](int z) {
        pixe_error("\nERROR: Bad format in X-Absorption file " + quoted(file) + " (Z=" + std::to_string(z) + ")\n");
    };
    int z = 0;
    std::string sym;
    while (read_row_start(in, z, sym)) {
        if (z < 1 || z > maxz) bad(z);
        if (z > 92) atomic_number_unavailable(z);
        AbsRecord& r = out[std::size_t(z)];
        if (r.Z != 0 || symbol_position(sym) != z) bad(z);
        std::array<double, n_abs_grid + 3 * n_edges> v{};
        if (!read_numbers(in, v)) bad(z);
        const double f = natural_weight(z) / 602214.1;
        r.Z = z;
        for (int i = 0; i < n_abs_grid; ++i) r.mu[std::size_t(i)] = v[std::size_t(i)] * f;
        for (int k = 0; k < n_edges; ++k) {
            const std::size_t j = std::size_t(n_abs_grid + 3 * k);
            r.edge[std::size_t(k)] = v[j];
            r.below[std::size_t(k)] = v[j + 1] * f;
            r.above[std::size_t(k)] = v[j + 2] * f;
        }
        if (z == maxz) break;
    }
}

void readFCKCoefFile(const std::string& file, int needed_max_z, std::vector<FckRecord>& out) {
    WordFile in(file);
    read_head(in, file, "\nERROR: FCK file ", needed_max_z);
    allocate_or_fail(out, 93, "\n Error allocating memory (FCKCoefArray)\n");
    const auto bad = [&](int z) {
        pixe_error("\nERROR: Bad format in FCKCoef file " + quoted(file) + " (Z=" + std::to_string(z) + ")\n");
    };
    int z = 0;
    std::string sym;
    while (read_row_start(in, z, sym)) {
        if (z < 1 || z > 92) bad(z);
        FckRecord& r = out[std::size_t(z)];
        if (r.Z != 0 || symbol_position(sym) != z) bad(z);
        std::array<double, 22 + n_lines> v{};
        if (!read_numbers(in, v)) bad(z);
        r.Z = z;
        r.wK = v[0];
        for (std::size_t i = 0; i < 3; ++i) r.wL[i] = v[1 + i];
        for (std::size_t i = 0; i < 5; ++i) r.wM[i] = v[4 + i];
        for (std::size_t i = 0; i < 3; ++i) r.fL[i] = v[9 + i];
        for (std::size_t i = 0; i < 10; ++i) r.fM[i] = v[12 + i];
        for (std::size_t i = 0; i < std::size_t(n_lines); ++i) r.R[std::size_t(line_slots[i])] = v[22 + i];
        if (z == needed_max_z) break;
    }
}

void readLinesEnerFile(const std::string& file, const std::vector<std::int32_t>& present, int max_z,
                       std::vector<LineSet>& out) {
    WordFile in(file);
    read_head(in, file, "\nERROR: while reading file ", max_z);
    allocate_or_fail(out, std::size_t(max_z) + 1, "\n Error allocating memory (LinesEnerArray)\n");
    int z = 0;
    std::string sym;
    while (read_row_start(in, z, sym)) {
        if (z < 1 || z > max_z || symbol_position(sym) != z)
            pixe_error("\nERROR: Bad format in LinesEner file " + quoted(file) + " (Z=" + std::to_string(z) + ")\n");
        std::array<double, n_lines> v{};
        if (!read_numbers(in, v))
            pixe_error("\nERROR: Bad format in LinesEner file " + quoted(file) + " (Z=" + std::to_string(z) + ")\n");
        if (present[std::size_t(z)] != 0)
            for (std::size_t i = 0; i < std::size_t(n_lines); ++i) out[std::size_t(z)][std::size_t(line_slots[i])] = v[i];
        if (z == max_z) break;
    }
}

namespace {

// A number as strtod writes it, whole; it may be beyond range or not finite (nan, inf).
bool number_form(const std::string& w) {
    if (w.empty()) return false;
    char* end = nullptr;
    (void)std::strtod(w.c_str(), &end);
    return *end == '\0';
}

// An efficiency is the fraction of the X-rays reaching the detector that it counts: a finite
// number from 0 to 1. One above 1 (a percentage, 98 for 0.98) would multiply the yields.
bool efficiency_value(const std::string& w, double& v) { return word_to_double(w, v) && v >= 0.0 && v <= 1.0; }

[[noreturn]] void refuse_efficiency(const std::string& file, long line, const std::string& what,
                                    const std::string& value) {
    pixe_error("\nERROR: " + what + " " + value + " in " + quoted(file) + ", line " + std::to_string(line) +
               " cannot be used (it must be a finite number from 0 to 1, the fraction of the X-rays reaching the "
               "detector that it counts: 98 % is 0.98).\n");
}

// The place of a word: the file, its line and the word.
std::string word_place(const std::string& file, long line, const std::string& word) {
    return quoted(file) + ", line " + std::to_string(line) + " (" + quoted(word) + ")";
}

// Reads the file up to its version word and checks the version; false without the word.
bool read_version(WordFile& in, const std::string& file) {
    if (!in.find("EFFIFILEVERSION")) return false;
    std::string w;
    int version = 0;
    if (!in.next(w) || !word_to_int(w, version)) version = 0;
    if (version != 3)
        pixe_error("\nERROR: Calib. file " + quoted(file) + " version=" + std::to_string(version) + "!=3\n");
    return true;
}

void find_curve(WordFile& in, const std::string& file) {
    if (!in.find("DETECTORCURVE")) pixe_error("\nERROR: 'DETECTORCURVE' not found in " + quoted(file) + "\n");
}

// The n points of the detector curve after DETECTORCURVE, each an energy and its efficiency.
// Every word there is a number: a note among the points, or a last energy without its
// efficiency, ends the run naming the line and the word.
void read_curve(WordFile& in, const std::string& file, std::size_t n, std::vector<double>& energy,
                std::vector<double>& eff) {
    const std::string not_sorted =
        "\nERROR: format not valid in " + quoted(file) + " (energies must be sorted and not negative).\n";
    const auto note = [&](const std::string& w, const char* what) {
        pixe_error("\nERROR: format not valid in " + word_place(file, in.line(), w) + ": a word where " + what +
                   " of the detector curve stands (notes may stand before DETECTORCURVE, not among the "
                   "points).\n");
    };
    std::string w;
    for (std::size_t i = 0; i < n; ++i) {
        in.next(w);
        if (!number_form(w)) note(w, "an energy");
        if (!word_to_double(w, energy[i])) pixe_error(not_sorted);
        const std::string energy_word = w;
        const long energy_line = in.line();
        if (!in.next(w) || w == "LINEEFFICIENCIES")
            pixe_error("\nERROR: format not valid in " + word_place(file, energy_line, energy_word) +
                       ": an energy without its efficiency (the detector curve holds pairs of an energy in "
                       "keV and its efficiency).\n");
        if (!number_form(w)) note(w, "an efficiency");
        // A value that cannot be an efficiency, on a line after its energy's: that line lost its
        // efficiency, and it is the line named.
        if (!efficiency_value(w, eff[i]) && in.line() != energy_line)
            pixe_error("\nERROR: format not valid in " + word_place(file, energy_line, energy_word) +
                       ": an energy without its efficiency on its line (the word after it, " + quoted(w) +
                       " on line " + std::to_string(in.line()) + ", is no efficiency from 0 to 1).\n");
        if (!efficiency_value(w, eff[i]))
            refuse_efficiency(file, in.line(), "detector curve efficiency of point " + std::to_string(i + 1), w);
        if (energy[i] < 0.0 || (i > 0 && energy[i] < energy[i - 1])) pixe_error(not_sorted);
    }
}

}  // namespace

namespace {

// A number of keV as the curve note writes it.
std::string kev_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// The warning on a detector curve that misses every line it serves (empty when it meets one):
// such a curve (one written in eV, or in MeV) gives every yield 0 without another word.
// replaced: the lines that an entry after LINEEFFICIENCIES gives their own efficiency.
std::string curve_misses_lines(const std::string& file, const std::vector<std::int32_t>& present, int max_z,
                               const std::vector<LineSet>& lines, double first, double last,
                               const std::vector<LineSet>& replaced) {
    std::string listed;
    bool below = false, above = false;
    for (int z = 11; z <= std::min(max_z, 92); ++z) {
        if (present[std::size_t(z)] == 0) continue;
        std::string names;
        double low = 0.0, high = 0.0;
        for (std::size_t i = 0; i < std::size_t(n_lines); ++i) {
            const std::size_t s = std::size_t(line_slots[i]);
            const double x = lines[std::size_t(z)][s];
            if (!(x > 0.0) || replaced[std::size_t(z)][s] != 0.0) continue;
            if (x >= first && x <= last) return {};
            (x < first ? below : above) = true;
            low = names.empty() ? x : std::min(low, x);
            high = names.empty() ? x : std::max(high, x);
            names += std::string(names.empty() ? "" : " ") + line_names[i];
        }
        if (!names.empty())
            listed += std::string(listed.empty() ? "" : "; ") + element_symbols[std::size_t(z - 1)] + " " + names +
                      " (" + kev_text(low) + (high > low ? " to " + kev_text(high) : "") + " keV)";
    }
    if (listed.empty()) return {};
    const char* where = below && above ? "they lie below its first point or above its last"
                        : below        ? "they all lie below its first point"
                                       : "they all lie above its last point";
    return " Warning: the detector curve of efficiency file " + file + " runs from " + kev_text(first) + " to " +
           kev_text(last) + " keV and misses every line it serves (" + where +
           "; is it written in keV?): each of them has efficiency 0, and so has its yield. The lines: " + listed;
}

}  // namespace

void readEffCalibFile(const std::string& file, const std::vector<std::int32_t>& present, int max_z,
                      const std::vector<LineSet>& lines, std::vector<LineSet>& out, std::string* curve_note,
                      EfficiencyCurve* curve) {
    // First pass: the words from DETECTORCURVE to LINEEFFICIENCIES or the end of the file give
    // the number of points, a last energy without its efficiency counted as a point.
    std::size_t n = 0;
    {
        WordFile in(file);
        if (!read_version(in, file)) pixe_error("\nERROR: 'EFFIFILEVERSION' not found in " + quoted(file) + "\n");
        allocate_or_fail(out, std::size_t(max_z) + 1, "\n Error allocating memory (EffArray)\n");
        find_curve(in, file);
        std::size_t words = 0;
        for (std::string w; in.next(w) && w != "LINEEFFICIENCIES";) ++words;
        n = (words + 1) / 2;
    }
    // A curve without points gives no efficiency at all: refused rather than read past it.
    if (n == 0) pixe_error("\nERROR: no detector curve points in " + quoted(file) + "\n");
    std::vector<double> energy, eff;
    allocate_or_fail(energy, n, "\n Error allocating memory (tempEnerArray)\n");
    allocate_or_fail(eff, n, "\n Error allocating memory (tempEffArray)\n");
    // Second pass: the same curve, found after the version as the first pass found it.
    WordFile in(file);
    read_version(in, file);
    find_curve(in, file);
    read_curve(in, file, n, energy, eff);
    std::string w;
    for (int z = 0; z <= max_z; ++z) {
        if (present[std::size_t(z)] == 0) continue;
        for (int s : line_slots) {
            const double x = lines[std::size_t(z)][std::size_t(s)];
            double e = 0.0;
            // Below the first curve point the curve gives nothing: 0, like above the last one.
            if (x > 0.0 && x >= energy[0] && x <= energy[n - 1]) {
                std::size_t i = 0;
                while (i < n && energy[i] <= x) ++i;
                if (i == n)
                    e = eff[n - 1];
                else
                    e = eff[i - 1] + (eff[i] - eff[i - 1]) * (x - energy[i - 1]) / (energy[i] - energy[i - 1]);
            }
            out[std::size_t(z)][std::size_t(s)] = e;
        }
    }
    in.next(w);  // "LINEEFFICIENCIES", or nothing at the end of the file
    std::vector<LineSet> replaced(std::size_t(max_z) + 1);
    std::string zw, sym, name, value;
    while (in.next(zw)) {
        int z = 0;
        const bool z_ok = word_to_int(zw, z);
        const long entry_line = in.line();
        const bool complete = in.next(sym) && in.next(name) && in.next(value);
        const auto bad = [&] {
            pixe_error("\nERROR: Bad format in Calib. file " + quoted(file) + " (Z=" + std::to_string(z) + ")\n");
        };
        if (!z_ok || !complete) bad();
        if (z == 0) {
            z = symbol_position(sym);
            if (z == 0) continue;
        } else if (symbol_position(sym) != z) {
            bad();
        }
        if (z > max_z || present[std::size_t(z)] == 0) continue;
        int slot = 0;
        for (std::size_t i = 0; i < std::size_t(n_lines); ++i)
            if (name == line_names[i]) slot = line_slots[i];
        if (slot == 0)
            pixe_error("\nERROR: Bad format in Calib. file " + quoted(file) + ". Unrecognized line name " +
                       quoted(name) + "\n");
        double v = 0.0;
        // The entry's line lost its efficiency: the value read stands on a later line.
        if (!efficiency_value(value, v) && in.line() != entry_line)
            pixe_error("\nERROR: format not valid in " + word_place(file, entry_line, zw) + ": the entry of line " +
                       name + " of Z=" + std::to_string(z) + " has no efficiency on its line (the word after it, " +
                       quoted(value) + " on line " + std::to_string(in.line()) + ", is no efficiency from 0 to 1).\n");
        if (!efficiency_value(value, v))
            refuse_efficiency(file, in.line(), "efficiency of line " + name + " of Z=" + std::to_string(z), value);
        out[std::size_t(z)][std::size_t(slot)] = v;
        replaced[std::size_t(z)][std::size_t(slot)] = 1.0;
    }
    if (curve_note) *curve_note = curve_misses_lines(file, present, max_z, lines, energy[0], energy[n - 1], replaced);
    if (curve) *curve = EfficiencyCurve{energy[0], energy[n - 1], std::move(replaced)};
}

}  // namespace vyk::tovax
