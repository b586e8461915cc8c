/*
 * Turns an entry's text into a checked nuclide name, using a table of unbroken runs of known mass
 * numbers. The name check tries the particle words, then splits leading digits from the symbol and
 * looks both up; it reports a bad name through its fault string and does not stop the read. The
 * content reader supplies the current entry's text and turns a non-empty fault into a refusal.
 */
#include "qex/nuclide_names.hpp"

#include "qex/content_readers.hpp"
#include "qex/qex_state.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first run of element symbol (nullptr when no element has that symbol).
const QexNuclideRange* element_of_symbol(std::string_view symbol) {
    // Case counts in this comparison. An element may have several runs, and the first is enough to
    // learn its number and symbol.
    for (std::size_t k = 0; k < qex_nuclide_range_count; ++k)
        if (symbol == qex_nuclide_ranges[k].symbol) return &qex_nuclide_ranges[k];
    return nullptr;
}

bool has_isotope(const QexNuclideRange& element, long a) {
    for (std::size_t k = 0; k < qex_nuclide_range_count; ++k) {
        const QexNuclideRange& r = qex_nuclide_ranges[k];
        // Matching by element number covers every run of the element, so gaps between runs stay
        // excluded.
        if (r.z == element.z && a >= r.lightest && a <= r.heaviest) return true;
    }
    return false;
}

// The symbol capitalised as element symbols are ("au", "AU" -> "Au").
std::string capitalised(std::string_view s) {
    std::string out(s);
    for (std::size_t k = 0; k < out.size(); ++k)
        if (out[k] >= 'a' && out[k] <= 'z' && k == 0) out[k] = static_cast<char>(out[k] - 'a' + 'A');
        else if (out[k] >= 'A' && out[k] <= 'Z' && k > 0) out[k] = static_cast<char>(out[k] - 'A' + 'a');
    return out;
}

}  // namespace

std::string qex_nuclide_name(std::string_view written, std::string& fault) {
    fault.clear();
    const std::string_view w = trim(written);
    // Lower-case p is settled before the symbol lookup; a capital P is not caught here and goes on
    // to it.
    if (w == "p") return "1H";
    if (w == "d" || w == "D") return "2H";
    if (w == "t" || w == "T") return "3H";
    // For "197Au" p ends at 3 and the symbol is "Au"; for "Au" p stays 0 and the mass check is
    // skipped.
    std::size_t p = 0;
    while (p < w.size() && is_digit(w[p])) ++p;
    const std::string_view symbol = w.substr(p);
    const QexNuclideRange* element = element_of_symbol(symbol);
    if (!element) {
        fault = "it is no element symbol (with or without a mass number in front) nor p, d or t";
        if (w == "alpha" || w == "a") fault += "; the alpha particle is written 4He";
        else if (const QexNuclideRange* e = element_of_symbol(capitalised(symbol)))
            fault += std::string("; symbols are written as ") + e->symbol + " (element " + std::to_string(e->z) + ")";
        return {};
    }
    if (p == 0) return std::string(w);
    long a = 0;
    // Stopping once a exceeds 1000 keeps a long digit string from overflowing: 1234567 ends at
    // 1234, still too large for any isotope.
    for (std::size_t k = 0; k < p && a <= 1000; ++k) a = a * 10 + (w[k] - '0');
    if (!has_isotope(*element, a)) {
        std::string runs;
        for (std::size_t k = 0; k < qex_nuclide_range_count; ++k) {
            const QexNuclideRange& r = qex_nuclide_ranges[k];
            if (r.z != element->z) continue;
            runs += (runs.empty() ? "" : ", ") + std::to_string(r.lightest) +
                    (r.heaviest > r.lightest ? " to " + std::to_string(r.heaviest) : std::string());
        }
        fault = std::string("no isotope of ") + element->symbol + " has the mass number " + std::string(w.substr(0, p)) +
                " (its known isotopes have " + runs + ")";
        return {};
    }
    return std::string(w);
}

std::string content_nuclide_qex(const char* what) {
    const std::string written = content_text_qex();
    // Blank content returns before the name check, so an empty tag is not refused.
    if (trim(written).empty()) return {};
    std::string fault;
    std::string name = qex_nuclide_name(written, fault);
    if (!fault.empty())
        qex_refuse("tag " + QEXCOM.qex_current_tag.str() + " holds the " + what + " \"" + std::string(cut_at_character(written, 40)) +
                   "\": " + fault + qex_entry_place());
    return name;
}

}  // namespace vyk
