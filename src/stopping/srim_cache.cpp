/*
 * Fills the cache grid of one ion and element pair from a text file, or from the module when the
 * file cannot serve. srim_cache_range and srim_cache_file supply the range and the name;
 * srim_cache_values then tries read_srim_cache, and on a fault sends the grid in blocks through
 * srim_exchange and stores the result with write_srim_cache. Reader and writer share
 * srim_cache_record and both hash the text of the value lines, not the numbers, so a change of
 * format has to be made on both sides.
 */
#include "stopping/srim_cache.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/defaults.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "input/prescan_structure.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_check.hpp"

namespace vyk {

namespace {

// Longest name of a cache file.
constexpr std::size_t cache_name_max = 132;

// A float in its shortest form that reads back as the same float.
std::string exact(float v) {
    // The shortest form of a float fits well within 32 characters, so the error code is not looked
    // at. to_chars writes no terminating null, hence the length taken from r.ptr.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to && i < words.size(); ++i) {
        if (!s.empty()) s += ' ';
        s += words[i];
    }
    return s;
}

}  // namespace

std::string srim_cache_folder() { return tarsel_file("se/"); }

// For emax = 3000, log2(30000) is about 14.87, so m = 14, the letter is 'p' and ecache = 0.1 *
// 2^15 = 3276.8. Because the cast cuts toward zero, 0.06 gives m = 0, letter 'b' and ecache 0.2,
// while values up to about 0.025 give m = -2 or less and get no cache.
bool srim_cache_range(float emax, char& letter, float& ecache) {
    // Written as a negated comparison so that NaN is turned away before the logarithm.
    if (!(emax > 0.0f) || !std::isfinite(emax)) return false;
    const float l2 = std::log2(emax / 0.1f);
    // m + 1 must lie in 0..25; the test on l2 keeps the conversion to int in range.
    if (!(l2 > -3.0f && l2 < 26.0f)) return false;
    const int m = static_cast<int>(l2);  // toward zero
    if (m + 1 < 0 || m + 1 > 25) return false;
    letter = static_cast<char>('a' + m + 1);
    ecache = 0.1f * std::ldexp(1.0f, m + 1);
    return true;
}

// The symbol comes from z and only the mass from the name, of which at most three leading digits
// count: "28Si" with z = 14 gives "28Si", and a name without digits gives the bare symbol.
std::string srim_cache_name_part(const std::string& name, int z) {
    if (z < 1 || z > 92) return {};
    const std::string t(trim(name));
    std::string mass;
    for (std::size_t i = 0; i < t.size() && mass.size() < 3 &&
                            std::isdigit(static_cast<unsigned char>(t[i]));
         ++i)
        mass += t[i];
    const std::string u = upper_ascii(t);
    if (mass.empty() && z == 1 && u == "D") mass = "2";
    if (mass.empty() && z == 1 && u == "T") mass = "3";
    return mass + std::string(trim(element_table[static_cast<std::size_t>(z)].symbol));
}

// The length limit counts the folder as well, so a deeply nested data folder can leave every pair
// without a cache name.
std::string srim_cache_file(int g, int e, int k, char letter) {
    const std::string ion = srim_cache_name_part(model.text.particle_name(g, k), model.kin.z1(g, k));
    const std::string el_name =
        e >= 1 && e <= max_elements ? element_list.element_names[static_cast<std::size_t>(e)] : "";
    const std::string target = srim_cache_name_part(el_name, model.elem.z2(e));
    if (ion.empty() || target.empty()) return {};
    const std::string file = srim_cache_folder() + ion + target + letter + ".se";
    if (file.size() > cache_name_max) return {};
    return file;
}

// Equal floats give equal text here, so the reader can compare records as strings. The long name
// is not part of the record.
std::string srim_cache_record(const SrimPair& pair, float ecache) {
    return "ion " + std::to_string(pair.z1) + " " + exact(pair.m1) + " target " + std::to_string(pair.z2) +
           " " + exact(pair.m2) + " " + exact(pair.rho) + " energies " + exact(ecache);
}

// The first mismatch is returned as a phrase that srim_cache_values puts after the file name. The
// array is filled while the lines are read, so after a fault it may hold part of a rejected entry.
std::optional<std::string> read_srim_cache(const std::string& file, const std::string& version,
                                           const SrimPair& pair, float ecache, int N, float* values) {
    TextReader in;
    if (!in.open(file)) return "cannot be read";
    std::string line;
    if (in.read_record(line) != io_ok) return "is empty";
    const std::string have = fixed(line, srim_version_length);
    const std::string want = fixed(version, srim_version_length);
    if (have != want)
        return "was made with the SRIM version \"" + std::string(trim_right(have)) + "\", the module's is \"" +
               std::string(trim_right(want)) + "\"";
    if (in.read_record(line) != io_ok) return "ends after its version line";
    int count = 0;
    if (read_list_str(line, count) != io_ok)
        return "does not hold the number of its values on line 2 (\"" + std::string(trim(line)) + "\")";
    if (count != N) return "holds " + std::to_string(count) + " values, " + std::to_string(N) + " are needed";
    // The words of line 2 are views into the line, which the value lines below overwrite: the
    // recorded check is kept as a copy.
    std::string recorded;
    {
        const std::vector<std::string_view> words = blank_separated_words(line);
        const std::string made_for = joined(words, 1, 10);
        const std::string needed = srim_cache_record(pair, ecache);
        if (words.size() == 1) return "does not record the ion, target and energies it was made for";
        // The record is words 1 to 9, "check" is word 10 and the hash word 11. The size is tested
        // before words[10] is touched, since a damaged line may be shorter.
        if (made_for != needed || words.size() != 12 || words[10] != "check")
            return "was made for \"" + joined(words, 1, words.size()) + "\", this run needs \"" + needed + "\"";
        recorded = std::string(words[11]);
    }
    ValueCheck check;
    for (int j = 0; j < N; ++j) {
        if (in.read_record(line) != io_ok)
            return "is damaged: it ends after " + std::to_string(in.record_number()) + " lines, " +
                   std::to_string(N + 2) + " were written";
        // A value that is not finite (nan, or 1e39 beyond a float) is a damaged line as one
        // below 0 is: the read takes it, so that the entry is computed again.
        float v = 0.0f;
        if (read_list_str_items(line, {ListTarget(v)}, NonFinite::accept) != io_ok || !std::isfinite(v) ||
            v < 0.0f)
            return "is damaged: line " + std::to_string(in.record_number()) + " (\"" +
                   std::string(trim(line)) + "\") is not a stopping value";
        check.add(line);
        values[j] = v;
    }
    // Blank lines after the values are tolerated; any other text rejects the entry.
    while (in.read_record(line) == io_ok)
        if (!trim(line).empty())
            return "is damaged: line " + std::to_string(in.record_number()) + " follows its " +
                   std::to_string(N) + " values";
    if (check.text() != recorded) return "is damaged: its values do not match their check";
    return std::nullopt;
}

void write_srim_cache(const std::string& file, const std::string& version, const SrimPair& pair,
                      float ecache, int N, const float* values) {
    std::vector<Formatted> lines;
    lines.reserve(static_cast<std::size_t>(N));
    ValueCheck check;
    for (int j = 0; j < N; ++j) {
        lines.push_back(list_line(values[j]));
        check.add(lines.back().text());
    }
    TextWriter out;
    if (!out.open(file)) stop_run(" The SRIM stopping cache file " + file + " cannot be written");
    out.write_record(verbatim(fixed(version, srim_version_length)));
    out.write_record(verbatim(list_line(N).text() + " " + srim_cache_record(pair, ecache) + " check " +
                              check.text()));
    for (const Formatted& l : lines) out.write_record(l);
    out.close();
}

// The version is read even when the entry turns out usable, since it decides that. A failed
// exchange ends the run before the write, so no entry is stored with only some of its blocks.
void srim_cache_values(const SrimPair& pair, float ecache, int N, const std::string& file, float* values) {
    const std::string version = read_srim_version();
    // A missing entry is made without a word; one that is there and cannot be used is said.
    if (platform::file_kind(file) != platform::FileKind::none) {
        const std::optional<std::string> fault = read_srim_cache(file, version, pair, ecache, N, values);
        if (!fault) return;
        screen_and_log(" The SRIM stopping cache file " + file + " " + *fault + "; it is computed again");
    }
    std::vector<float> energies(srim_block_max);
    for (int first = 1; first <= N; first += srim_block_max) {
        const int n = std::min(srim_block_max, N - first + 1);
        // The index counts from 1 over the whole grid, so the last energy is ecache itself. With N
        // = 20000 and ecache = 3276.8 the step is 0.16384 keV.
        for (int j = 0; j < n; ++j)
            energies[static_cast<std::size_t>(j)] =
                static_cast<float>(first + j) * ecache / static_cast<float>(N);
        srim_exchange(pair, energies.data(), n, values + (first - 1));
    }
    write_srim_cache(file, version, pair, ecache, N, values);
}

}  // namespace vyk
