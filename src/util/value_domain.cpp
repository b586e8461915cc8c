/*
 * Builds ranges of allowed numbers, tests values against them and ends the run with a message when
 * one does not fit. The builders start from an unbounded domain and set its bounds; holds tests a
 * value and rule words the same bounds, so the two must change together. read_value parses a word
 * and tests it, while require_listed tests a number already parsed and goes back to the text for
 * its spelling. Refusals end in refuse_at, which does not return.
 */
#include "util/value_domain.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

bool ValueDomain::holds(double value) const {
    // NaN compares false with both bounds, so without this test it would pass them; an infinity
    // would pass a domain with no bound on its side.
    if (!std::isfinite(value)) return false;
    if (has_low_ && (low_open_ ? value <= low_ : value < low_)) return false;
    if (has_high_ && (high_open_ ? value >= high_ : value > high_)) return false;
    return !whole_ || value == std::floor(value);
}

std::string ValueDomain::rule() const {
    std::string r = whole_ ? "it must be a whole number" : "it must be a finite number";
    if (has_low_ && has_high_ && low_open_ && high_open_)
        return r + " above " + value_text(low_) + " and below " + value_text(high_);
    // Just one bound is open here, so low_open_ alone picks the wording: an open low means a
    // closed high, and the reverse.
    if (has_low_ && has_high_ && low_open_ != high_open_)
        return r + (low_open_ ? " above " : " of ") + value_text(low_) +
               (low_open_ ? " and at most " : " or more and below ") + value_text(high_);
    if (has_low_ && has_high_) return r + " from " + value_text(low_) + " to " + value_text(high_);
    if (has_low_) return r + (low_open_ ? " above " : " of ") + value_text(low_) +
                         (low_open_ ? "" : " or more");
    // at_most is the one builder that sets a high bound without a low one, and its bound is
    // closed, so no wording for an open bound is needed.
    if (has_high_) return r + " of " + value_text(high_) + " or less";
    return r;
}

ValueDomain integer_number() {
    // A double holds both limits exactly: 2147483647 passes and 2147483648 does not.
    return within(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())
        .whole();
}

ValueDomain ValueDomain::whole() const {
    ValueDomain d = *this;
    d.whole_ = true;
    return d;
}

ValueDomain finite_number() { return ValueDomain{}; }

ValueDomain above(double low) {
    ValueDomain d;
    d.has_low_ = true;
    d.low_open_ = true;
    d.low_ = low;
    return d;
}

ValueDomain at_least(double low) {
    ValueDomain d;
    d.has_low_ = true;
    d.low_ = low;
    return d;
}

ValueDomain ValueDomain::with_high(double high, bool open) const {
    // Works on a copy that keeps the low bound and the whole-number flag, so builders can chain
    // from a temporary.
    ValueDomain d = *this;
    d.has_high_ = true;
    d.high_open_ = open;
    d.high_ = high;
    return d;
}

ValueDomain within(double low, double high) { return at_least(low).with_high(high, false); }

ValueDomain between(double low, double high) { return above(low).with_high(high, true); }

ValueDomain at_most(double high) { return finite_number().with_high(high, false); }

ValueDomain above_up_to(double low, double high) { return above(low).with_high(high, false); }

void require_value(const ValueDomain& domain, double value, std::string_view what,
                   const InputPlace& place) {
    if (domain.holds(value)) return;
    refuse_value(place, what, value, domain.rule());
}

void refuse_value(const InputPlace& place, std::string_view what, double value,
                  std::string_view rule) {
    refuse_at(place, std::string(what) + " " + value_text(value) + " cannot be used (" +
                         std::string(rule) + ")");
}

void require_range(const InputPlace& place, std::string_view what, double upper, std::string_view lower_what,
                   double lower, std::string_view none) {
    // With an empty `none`, 0 is compared like any other number: an upper 0 over a lower 5 is
    // refused, but passes when `none` is "maximum".
    if (!none.empty() && upper == 0.0) return;
    if (!(upper < lower)) return;
    refuse_value(place, what, upper,
                 (none.empty() ? std::string("it must be ") : "it must be 0 (no " + std::string(none) + ") or ") +
                     "at least the " + std::string(lower_what) + ", " + value_text(lower));
}

namespace {

// Value `item` of text: runs of characters other than blanks, tabs and commas, up to a slash.
std::string_view list_value(std::string_view text, int item) {
    text = text.substr(0, text.find('/'));
    std::size_t end = 0;
    long reached = 0;
    for (;;) {
        const std::size_t start = text.find_first_not_of(" \t,", end);
        if (start == std::string_view::npos) return {};
        end = text.find_first_of(" \t,", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // A repeat r*v gives r values (a count beyond a long reads as the largest long; the
        // sum is never formed past item, where it could overflow).
        const std::size_t star = word.find('*');
        // A star counts as a repeat only after digits alone; otherwise the word stands for one
        // value.
        long repeat = 1;
        if (star != std::string_view::npos && star > 0 &&
            word.substr(0, star).find_first_not_of("0123456789") == std::string_view::npos)
            repeat = std::strtol(std::string(word.substr(0, star)).c_str(), nullptr, 10);
        // For "2*0.5 7" and item 3, the first word covers 2 of 3 values, so reached becomes 2;
        // then 7 covers the one left and is returned. Items 1 and 2 both give "2*0.5", count
        // included.
        if (repeat >= item - reached) return word;
        reached += repeat;
    }
}

}  // namespace

bool read_value(std::string_view text, int item, const ValueDomain& domain, std::string_view what,
                const InputPlace& place, double& value) {
    const std::string word(list_value(text, item));
    if (word.empty()) return false;
    double v = 0;
    int status = io_ok;
    {
        InputPlaceScope scope(place);
        status = read_list_str(word, v);
    }
    // The word is named as the file holds it (3.5e38, -2147483649), not as it reads.
    if (status != io_ok || !domain.holds(v))
        refuse_at(place, std::string(what) + " " + word + " cannot be used (" + domain.rule() + ")");
    // Stored only once the word has passed, so a false return leaves the caller's number as it
    // was.
    value = v;
    return true;
}

void require_listed(const ValueDomain& domain, double value, std::string_view text, int item,
                    std::string_view what, const InputPlace& place) {
    if (domain.holds(value)) return;
    const std::string_view word = list_value(text, item);
    // The text may hold no such item; the number itself is then shown, and the line below always
    // has a word to name.
    if (word.empty()) refuse_value(place, what, value, domain.rule());
    refuse_at(place, std::string(what) + " " + std::string(word) + " cannot be used (" +
                         domain.rule() + ")");
}

const InputPlace& place_of_text(std::string_view text) {
    return in_shared_line(text) ? shared_line.origin : current_input_place();
}

void refuse_at(const InputPlace& place, std::string_view problem) {
    stop_run(input_place_text(place) + ": " + std::string(problem));
}

}  // namespace vyk
