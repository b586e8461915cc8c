// The values a number read from an input may take, declared where the number is read.
//
// Every reader states the domain of a value next to its read:
//
//     require_value(at_least(0), live, "live time", place);
//
// A value outside its domain ends the run (status 1) with one line that names the file, the
// line (with its text), what the value is, the value and the rule it breaks:
//
//     " File demo.dat, line 1 (-900 915 1008): live time -900 cannot be used (it must be a
//       finite number of 0 or more)"
//
// Every domain holds finite numbers only. A domain may be bounded below and above (each bound
// open or closed) and may ask for a whole number.
//
// A value read from a word of a file goes through read_value, which refuses a word that is no
// number in the same form, naming the word: " File vyk.ord, line 2 (yes): run-order flag yes
// cannot be used (it must be a whole number from -2147483648 to 2147483647)".
#pragma once

#include <string>
#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

class ValueDomain {
public:
    // True when value lies in the domain.
    bool holds(double value) const;
    // What a value must be: "it must be a finite number above 0".
    std::string rule() const;

    // The same domain restricted to whole numbers.
    ValueDomain whole() const;

    friend ValueDomain finite_number();
    friend ValueDomain above(double low);
    friend ValueDomain at_least(double low);
    friend ValueDomain within(double low, double high);
    friend ValueDomain between(double low, double high);
    friend ValueDomain at_most(double high);
    friend ValueDomain above_up_to(double low, double high);

private:
    // This domain bounded above by high (open: high itself not included).
    ValueDomain with_high(double high, bool open) const;

    bool has_low_ = false;
    bool low_open_ = false;
    double low_ = 0;
    bool has_high_ = false;
    bool high_open_ = false;
    double high_ = 0;
    bool whole_ = false;
};

// Any finite number.
ValueDomain finite_number();
// Finite and above low.
ValueDomain above(double low);
// Finite and low or more.
ValueDomain at_least(double low);
// From low to high, both included.
ValueDomain within(double low, double high);
// Above low and below high, neither included.
ValueDomain between(double low, double high);
// Finite and high or less.
ValueDomain at_most(double high);
// Above low (not included) and high or less.
ValueDomain above_up_to(double low, double high);
// A value an integer of the program holds: a whole number of 32 bits.
ValueDomain integer_number();

// Ends the run naming the place, what the value is, the value and the domain's rule when value
// lies outside the domain; otherwise does nothing.
void require_value(const ValueDomain& domain, double value, std::string_view what,
                   const InputPlace& place);

// Ends the run (status 1): " File <file>, line <n> (<line>): <what> <value> cannot be used
// (<rule>)", for a rule that no domain states (a bound that depends on another value).
[[noreturn]] void refuse_value(const InputPlace& place, std::string_view what, double value,
                               std::string_view rule);

// The upper value of a pair a file gives (a range, a pair of bounds) must not lie below its
// lower: one that does ends the run as refuse_value says it, "<what> <upper> cannot be used (it
// must be at least the <lower_what>, <lower>)". Where an upper value of 0 stands for none,
// `none` names it ("maximum"): 0 is then allowed, and the rule reads "it must be 0 (no
// maximum) or at least ...".
void require_range(const InputPlace& place, std::string_view what, double upper, std::string_view lower_what,
                   double lower, std::string_view none = {});

// Reads value `item` (1 = the first) of text, its values separated by blanks, tabs or commas
// and ended by a slash, as a number of the domain into value. False when the text holds no
// such value (a blank line, a line of fewer values). A word that is no number, or a number
// outside the domain, ends the run naming the place, what the value is, the word or the
// value, and the domain's rule.
bool read_value(std::string_view text, int item, const ValueDomain& domain, std::string_view what,
                const InputPlace& place, double& value);

// As require_value for a value read from text, its values separated by blanks, tabs or commas
// and ended by a slash: a value outside the domain is named as value `item` of the text is
// written (1e38, not 1e+38).
void require_listed(const ValueDomain& domain, double value, std::string_view text, int item,
                    std::string_view what, const InputPlace& place);

// The place an internal read of text names: the record the shared line was filled from for a
// text in the shared line or its words, else the record last read from any file.
const InputPlace& place_of_text(std::string_view text);

// Ends the run (status 1) with the place followed by ": " and the problem.
[[noreturn]] void refuse_at(const InputPlace& place, std::string_view problem);

}  // namespace vyk
