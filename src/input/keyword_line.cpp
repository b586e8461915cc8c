/*
 * Matches the words of an input line against tables of spellings and ends the run with a message
 * when a word or a count does not fit. A keyword goes through find_keyword to spelling_takes, then
 * its values are counted; switch words and choices use the same prefix test. Callers pass each
 * word already lower-cased, since nothing here changes case, and the written form beside it serves
 * the messages alone. No state is kept between calls.
 */
#include "input/keyword_line.hpp"

#include "stopping/element_table.hpp"
#include "util/ftext.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// "roi, energy, fwhm" for the keywords of a table.
std::string spellings_of(const FileKeywords& table) {
    std::string out;
    for (const KeywordSpec& k : table.keywords) {
        if (!out.empty()) out += ", ";
        out += k.spelling;
    }
    return out;
}

// The last separator is "or": three words give "a, b or c", two give "a or b", one stands alone.
std::string alternatives(std::span<const std::string_view> words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
        out += words[i];
    }
    return out;
}

bool begins_with_any(std::string_view word, std::span<const std::string_view> heads) {
    for (std::string_view h : heads)
        if (spelling_takes(word, h, KeyMatch::begins)) return true;
    return false;
}

std::string count_text(int n) { return std::to_string(n) + (n == 1 ? " value" : " values"); }

// "1 to 2 values", "at least 2 values", "no value".
std::string counts_taken(int least, int most) {
    // The unbounded case must be caught before the last line, which would print least 2 and most
    // -1 as "2 to -1 values".
    if (most == 0) return "no value";
    if (most < 0) return "at least " + count_text(least);
    if (most == least) return count_text(most);
    return std::to_string(least) + " to " + count_text(most);
}

}  // namespace

bool spelling_takes(std::string_view word, std::string_view spelling, KeyMatch match) {
    // An empty spelling would otherwise begin every word; the geometry keyword table holds empty
    // ones as fillers.
    if (spelling.empty()) return false;
    if (match == KeyMatch::whole) return word == spelling;
    return word.size() >= spelling.size() && word.substr(0, spelling.size()) == spelling;
}

// Table order decides: with ds placed before dsms, the word dsms would return ds. The pointer
// leads into the table's own array, so it lasts no longer than that array.
const KeywordSpec* find_keyword(const FileKeywords& table, std::string_view word) {
    for (const KeywordSpec& k : table.keywords)
        if (spelling_takes(word, k.spelling, k.match)) return &k;
    return nullptr;
}

const KeywordSpec& require_keyword(const FileKeywords& table, std::string_view word,
                                   std::string_view written, int nwords, const InputPlace& place) {
    const KeywordSpec* k = find_keyword(table, word);
    if (k == nullptr)
        refuse_at(place, "the word " + std::string(written) + " is not a keyword of " +
                             std::string(table.file_kind) + " (" + spellings_of(table) + ")");
    // nwords includes the keyword, so a line of three words holds 2 values.
    require_value_count(k->spelling, written, nwords - 1, k->least_values, k->most_values, place);
    return *k;
}

void require_value_count(std::string_view keyword, std::string_view written, int values, int least,
                         int most, const InputPlace& place) {
    // A negative most lifts the upper bound only; least still applies. With 1 to 2 allowed, 3
    // values are refused.
    if (values >= least && (most < 0 || values <= most)) return;
    refuse_at(place, "the " + std::string(keyword) + " line holds " + count_text(values) +
                         " after its keyword " + std::string(written) + " (it takes " +
                         counts_taken(least, most) + ")");
}

bool require_switch(const SwitchWords& words, std::string_view word, std::string_view written,
                    std::string_view what, const InputPlace& place) {
    // The on spellings are tried first, so a word that both lists would take means on.
    if (!word.empty() && begins_with_any(word, words.on)) return true;
    if (!word.empty() && begins_with_any(word, words.off)) return false;
    const std::string choices = alternatives(words.on) + " or " + alternatives(words.off);
    if (word.empty())
        refuse_at(place, "the switch word of " + std::string(what) + " is missing (it must be " +
                             choices + ")");
    refuse_at(place, "the word " + std::string(written) + " is not a switch word of " +
                         std::string(what) + " (it must be " + choices + ")");
}

std::size_t require_choice(std::span<const std::string_view> choices, std::string_view word,
                           std::string_view written, std::string_view what,
                           const InputPlace& place) {
    // The first match wins, so a choice that begins another one must stand after it or the longer
    // one is never reached.
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (!word.empty() && spelling_takes(word, choices[i], KeyMatch::begins)) return i;
    if (word.empty())
        refuse_at(place, std::string(what) + " is missing (it must be " + alternatives(choices) + ")");
    refuse_at(place, "the word " + std::string(written) + " is not " + std::string(what) +
                         " (it must be " + alternatives(choices) + ")");
}

// The parser gets -1 where read_isotopes passes an element's index, as this word belongs to no
// slot of the sample. Only the first five characters are decoded.
ElementWord decode_element(std::string_view word) {
    std::string name = fixed(word, element_word_length), symbol;
    ElementWord e;
    int mass_number = 0;
    parse_element_name(name, symbol, -1, e.z, e.mass, mass_number, e.alias);
    return e;
}

bool names_element(std::string_view word) {
    // The length is tested before decoding, because decode_element would judge a six-letter word
    // by its first five letters.
    return !word.empty() && word.size() <= element_word_length && decode_element(word).z != -1;
}

ElementWord require_element(std::string_view word, std::string_view written, std::string_view what,
                            const InputPlace& place) {
    // This test comes before decoding because decode_element itself refuses nothing: it hands back
    // z -1 for a non-element.
    if (!names_element(word))
        refuse_at(place, "the word " + std::string(written) + " is not an element or isotope (" +
                             std::string(what) + ")");
    return decode_element(word);
}

}  // namespace vyk
