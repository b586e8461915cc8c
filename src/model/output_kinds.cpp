/*
 * Builds output file names from one pattern table and reads names back through the same rows. The
 * OutputKind value is the row index for both directions. output_name walks a pattern and replaces
 * each field with the prefix, the base or the next number; fits walks the same pattern along an
 * existing name and collects the numbers again. As prefix and base vary, a name can fit several
 * rows, so each_match offers the fitting rows in enum order until its callback accepts one.
 */
#include "model/output_kinds.hpp"

#include <string>

#include "model/file_names.hpp"

namespace vyk {

namespace {

using K = OutputKind;

// In the order of OutputKind.
const OutputKindInfo kinds[] = {
    {"%p%s.log", "the log"},
    {"%p%s.prf", "the depth profile"},
    {"%p%s.res", "the results report"},
    {"%pp%s.dat", "the depth-profile table"},
    {"%ppe%s.dat", "the element depth-profile table"},
    {"%ps%s.str", "the fitted structure"},
    {"%pf%s%g.dat", "the fitted spectrum"},
    {"%pg%s%g.geo", "the fitted geometry"},
    {"%ppeak%s.pe", "the peaks and edges"},
    {"%px%s%g.dat", "the element spectra"},
    {"%q%s%g%c.dat", "the profile of element %1", false, ElementCode::structure},
    {"%pc%s%g%c%c.dat", "the cross sections used", false, ElementCode::listed},
    {"%b%s%g.dat", "the non-Rutherford correction"},
    {"%pe%s%g%c%c.dat", "the spectrum of element %1 in layer %2", false, ElementCode::listed},
    {"%pu%s%g.dat", "the pile-up cache"},
    {"%pds%s%g.dat", "the double-scattering cache"},
    {"%pds%s%gs.dat", "the extended double-scattering cache"},
    {"x%s%g%c.dat", "the converted cross-section table of element %1", false, ElementCode::listed},
    {"xn%s%g.dat", "the cross-section table"},
    {"xs%s%g%c%c.dat", "the cross-section table of element %1", false, ElementCode::listed},
    {"xh%s%g.dat", "the cross-section table"},
    {"xd%s%g.dat", "the cross-section table"},
    {"%proughdist%s%g%c.dat", "the roughness distribution of layer %1", true},
    {"crosg%s.dat", "the fitted cross section"},
    {"crosg%s%g.dat", "the fitted cross section"},
    {"mcmc%s.dat", "a result of the Bayesian analysis"},
    {"mcmc%s%c.dat", "a result of the Bayesian analysis"},
    {"stop%s.dat", "a result of the Bayesian analysis"},
    {"cros%s%c.dat", "a result of the Bayesian analysis"},
    {"se%s%c.dat", "a result of the Bayesian analysis"},
    {"sm%s%c.dat", "a result of the Bayesian analysis"},
    {"burnc%s.dat", "a file of the burn-in"},
    {"burne%s.dat", "a file of the burn-in"},
    {"burnh%s.dat", "a file of the burn-in"},
    {"mainc%s%n.dat", "a file of the main chain"},
    {"maine%s%n.dat", "a file of the main chain"},
    {"mainh%s%n.dat", "a file of the main chain"},
    {"b%5.dat", "a cross-section state of the burn-in"},
    {"m%5.dat", "a cross-section state of the main chain"},
    {"vykprf.ord", "the profile options"},
    {"fortspc.01", "the scratch copy of the batch companion list"},
    {"tovax.out", "the input of the PIXE calculation"},
    {"scratch", "the scratch file of the geometry reader"},
    {"elt0", "the list of stopping look-ups below the table"},
    {"egt1000", "the list of stopping look-ups above the table"},
};
// This checks the number of rows, not their order: a new kind needs its row at the same position
// as in the enum, or kinds take each other's names.
static_assert(sizeof(kinds) / sizeof(kinds[0]) == std::size_t(K::count), "one pattern per kind");

// The number 0..359 of a two-character code; -1 for any other text.
int code_value(char a, char b) {
    // Only the first character may be a letter; the second has to be a digit.
    if (b < '0' || b > '9') return -1;
    if (a >= '0' && a <= '9') return (a - '0') * 10 + (b - '0');
    // 87 is the character code of 'a' less 10, so the letters continue after the tens digit 9:
    // "b7" gives 11 * 10 + 7 = 117 and "z9" gives 359.
    if (a >= 'a' && a <= 'z') return (a - 87) * 10 + (b - '0');
    return -1;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const OutputKindInfo& output_kind_info(OutputKind k) { return kinds[int(k)]; }

// Numbers are taken strictly from left to right, so the caller lists them in the order in which
// the fields stand in the pattern.
std::string output_name(OutputKind k, std::string_view batch_file, std::initializer_list<int> numbers,
                        std::string_view base) {
    const std::string prefix = run_prefix(batch_file);
    const char* p = kinds[int(k)].pattern;
    const int* n = numbers.begin();
    // A field left without a number gets 0, and surplus numbers are ignored.
    auto next = [&] { return n != numbers.end() ? *n++ : 0; };
    std::string name;
    for (; *p; ++p) {
        if (*p != '%') {
            name += *p;
            continue;
        }
        // Steps onto the field letter; the loop's own increment then moves past it.
        switch (*++p) {
        case 'p': name += prefix; break;
        case 'q': name += prefix.substr(0, 2); break;
        case 'b': name += base; break;
        case 's':
        case 'g':
        case 'c': {
            std::string code = "  ";
            int_to_suffix2(next(), code);
            name += code;
            break;
        }
        case '5': {
            // The remainder leaves at most five digits, so the padding length can't go below zero
            // for numbers from 0 up: 42 becomes "00042" and 123456 becomes "23456".
            const std::string d = std::to_string(next() % 100000);
            name += std::string(5 - d.size(), '0') + d;
            break;
        }
        case 'n': {
            const int part = next();
            // Part 7 gives "07" and part 100 gives "100". The braces make a string of the two
            // listed characters.
            name += part >= 100 ? std::to_string(part) : std::string{char('0' + part / 10), char('0' + part % 10)};
            break;
        }
        // An unknown letter adds nothing here, while fits refuses it, so a new field needs a case
        // in both switches.
        default: break;
        }
    }
    return name;
}

// prefix2_ is cut from prefix_, which works because the class declares prefix_ first and members
// are initialised in declaration order.
OutputNameParser::OutputNameParser(std::string_view batch_file, std::string_view nonruth_base)
    : prefix_(run_prefix(batch_file)), prefix2_(prefix_.substr(0, 2)), base_(nonruth_base) {}

// Returns at the first mismatch and may leave parts half filled, which is why each_match passes a
// fresh one for every kind; parts.kind is set only on success.
bool OutputNameParser::fits(OutputKind k, std::string_view name, OutputNameParts& parts) const {
    const char* p = kinds[int(k)].pattern;
    std::size_t at = 0;
    auto text = [&](std::string_view t) {
        // at never passes the end of name, so substr can't throw; a remainder that is too short
        // simply compares unequal.
        if (name.substr(at, t.size()) != t) return false;
        at += t.size();
        return true;
    };
    auto store = [&](int v) {
        // Numbers beyond the array's size are dropped; the longest patterns have four number
        // fields, which just fill it.
        if (parts.count < int(parts.numbers.size())) parts.numbers[std::size_t(parts.count++)] = v;
        return v;
    };
    for (; *p; ++p) {
        if (*p != '%') {
            if (at >= name.size() || name[at] != *p) return false;
            ++at;
            continue;
        }
        const char field = *++p;
        switch (field) {
        case 'p':
            if (!text(prefix_)) return false;
            break;
        case 'q':
            if (!text(prefix2_)) return false;
            break;
        case 'b':
            // An empty base would match without using up any character, and a name made only of
            // two codes and ".dat" would then fit.
            if (base_.empty() || !text(base_)) return false;
            break;
        case 's':
        case 'g':
        case 'c': {
            if (at + 2 > name.size()) return false;
            const int v = code_value(name[at], name[at + 1]);
            if (v < 0) return false;
            at += 2;
            store(v);
            // Codes are never negative, so -1 marks a free slot. With "x%s%g%c.dat", the name
            // "x0102a3.dat" gives sample 1, spectrum 2 and codes[0] = 103.
            if (field == 's') parts.sample = v;
            else if (field == 'g') parts.spectrum = v;
            else if (parts.codes[0] < 0) parts.codes[0] = v;
            else if (parts.codes[1] < 0) parts.codes[1] = v;
            break;
        }
        case '5': {
            if (at + 5 > name.size()) return false;
            int v = 0;
            for (int i = 0; i < 5; ++i) {
                if (!digit(name[at])) return false;
                v = v * 10 + (name[at++] - '0');
            }
            store(v);
            break;
        }
        case 'n': {
            const std::size_t from = at;
            // Stopping after nine digits keeps v within int; a tenth digit stays unread and fails
            // against the pattern text that follows.
            int v = 0;
            while (at < name.size() && digit(name[at]) && at - from < 9) v = v * 10 + (name[at++] - '0');
            // Each part has a single accepted spelling: "07" and "123" pass, while "7", "007" and
            // "0123" are refused.
            const std::size_t digits = at - from;
            // Two digits below part 100, the plain number from 100 on.
            if (digits < 2 || (digits > 2 && (v < 100 || name[from] == '0'))) return false;
            store(v);
            break;
        }
        default: return false;
        }
    }
    // The pattern has to cover the whole name, so one with extra text after ".dat" doesn't fit.
    if (at != name.size()) return false;
    parts.kind = k;
    return true;
}

}  // namespace vyk
