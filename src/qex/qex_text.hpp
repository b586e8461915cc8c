// Texts of the exchange-format library: fixed-length, blank-padded values. A text is cut to
// its length when assigned; trailing blanks carry no meaning, so the value is kept without
// them and padded again only where a caller asks for the full width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/ftext.hpp"

namespace vyk {

template <std::size_t N>
class QexText {
public:
    static constexpr std::size_t length = N;

    QexText() = default;
    QexText(std::string_view s) { assign(s); }  // NOLINT: a text converts as in an assignment
    QexText(const char* s) { assign(s); }       // NOLINT
    QexText(const std::string& s) { assign(s); }  // NOLINT
    QexText& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    QexText& operator=(const char* s) { return *this = std::string_view(s); }
    QexText& operator=(const std::string& s) { return *this = std::string_view(s); }

    // The value without trailing blanks.
    const std::string& str() const { return value_; }
    // The value padded with blanks to N characters.
    std::string padded() const { return fixed(value_, N); }
    bool blank() const { return trim(value_).empty(); }
    // Equal when both sides agree after their trailing blanks are dropped.
    bool operator==(std::string_view s) const { return text_eq(value_, s); }
    bool operator==(const char* s) const { return text_eq(value_, s); }
    bool operator==(const QexText& o) const { return value_ == o.value_; }
    bool operator==(const std::string& s) const { return text_eq(value_, s); }

private:
    void assign(std::string_view s) {
        if (s.size() > N) s = s.substr(0, N);
        value_ = std::string(trim_right(s));
    }
    std::string value_;
};

// The library's text comparison: equal after leading and trailing blanks are removed from
// both sides; upper and lower case differ.
inline bool qex_match(std::string_view a, std::string_view b) { return trim(a) == trim(b); }

}  // namespace vyk
