// What the rules of the fill pass share: the open tags by level, the stores of the four kinds
// of content, and the index checks that keep every store inside its list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qex/content_readers.hpp"
#include "qex/nuclide_names.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader_stack.hpp"

namespace vyk::fill {

inline QexCom& q() { return QEXCOM; }
inline QexReadCounters& counters() { return QEXCOM.qex_counters; }
// Level k of the open-tag stack.
inline const std::string& P(std::int32_t k) { return qex_level(k); }
inline std::int32_t depth() { return QEXCOM.qex_depth; }
inline const std::string& tag() { return QEXCOM.qex_current_tag.str(); }
inline bool is(const char* name) { return QEXCOM.qex_current_tag == name; }

// Entry i of list; an index outside it is refused with the list's path.
template <class T>
T& at(QexList<T>& list, long i, const std::string& path) {
    if (i < 1 || i > list.extent())
        qex_refuse("tag " + tag() + " has no place in " + path + " (entry " + std::to_string(i) + " of " +
                   std::to_string(list.extent()) + ")" + qex_entry_place());
    return list(i);
}

// The spectrum being filled.
qex_spectrum& spectrum();

template <std::size_t N>
void text(QexText<N>& target) {
    target = content_text_qex(N);
}
// The content as the name of an element or a particle (what: "element", "beam particle",
// "ion"): refused when it is none, kept as 1H, 2H, 3H when it is p, d or t.
template <std::size_t N>
void nuclide(QexText<N>& target, const char* what) {
    content_text_qex(N);  // a text longer than the field is refused as such first
    target = content_nuclide_qex(what);
}
// A quantity tag held as text, with the units it carries.
void text_with_units(QexText<100>& target, QexText<100>& units);
void quantity(qex_realquantity_or_spread& target);
void integer(std::int32_t& target);
// The content's numbers into list; more numbers than the list holds are refused.
void numbers(QexList<float>& list, const std::string& path);
// The content's numbers into list, whose item count must equal expected (else the message,
// made once the list is read).
void counted_numbers(QexList<float>& list, std::int32_t expected, const std::function<std::string()>& message);
void counted_words(QexList<QexText<20>>& list, std::int32_t expected, const std::function<std::string()>& message);
inline void counted_numbers(QexList<float>& list, std::int32_t expected, const std::string& message) {
    counted_numbers(list, expected, [&] { return message; });
}
inline void counted_words(QexList<QexText<20>>& list, std::int32_t expected, const std::string& message) {
    counted_words(list, expected, [&] { return message; });
}
void words(QexList<QexText<20>>& list, const std::string& path);

// The axis record of data that the level names ("xaxis", ... "lineaxis"), or nullptr.
qex_axis* axis_named(qex_simpledata& data, const std::string& level, bool line_axes);
// An axisname or axisunit entry into the axis; true when the tag was one of them.
bool axis_entry(qex_axis& axis);

// The rule chains, in their order; each returns true when a rule took the entry.
bool fill_structure();
bool fill_spectrum_head();
bool fill_detection();
bool fill_calibrations();
bool fill_reactions_and_data();
void fill_process();

}  // namespace vyk::fill
