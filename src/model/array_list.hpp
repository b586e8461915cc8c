// The machinery that every array group of a sample uses: each group lists its arrays once, in
// the order of their creation, as calls v(array, name, guard, init, bounds...) of a visitor v
// (a function template `visit_arrays(group, v, extents)` beside the group's struct). The
// allocation, the release and the tests walk those lists with the visitors below, so the
// creation, the initial contents, the failure message and the release of an array are written
// once here and never per array.
//
// A list entry names its member once through VYK_NAMED(member), which gives the member and its
// name; the group function's struct parameter must be called `s`.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "util/farray.hpp"
#include "util/ftext.hpp"

namespace vyk {

// Failure report of an array. guarded: the array has a failure message of its own
// ("Memory allocation problem with " + message name). Unguarded arrays have none of their own;
// the program reports their failure with the same text, naming the array.
// message_name: the name the message gives when it is not the array's own.
struct ArrayGuard {
    bool guarded;
    std::string_view message_name;
};
inline constexpr ArrayGuard msg{true, {}};
inline constexpr ArrayGuard no_msg{false, {}};
constexpr ArrayGuard msg_as(std::string_view message_name) { return {true, message_name}; }

// Initial contents given right after the creation. The storage always starts value-initialised
// (0, 0.0, false, zero records); `none` marks arrays whose contents are not defined at creation
// (their readers write them first), `zero` those that must read zero.
struct ArrayInit {
    enum class Kind { none, zero, value, blank, all_true };
    Kind kind;
    double value;  // Kind::value: every element is this number
    int length;    // Kind::blank: text length n; every element is n blanks
};
inline constexpr ArrayInit init_none{ArrayInit::Kind::none, 0.0, 0};
inline constexpr ArrayInit init_zero{ArrayInit::Kind::zero, 0.0, 0};
inline constexpr ArrayInit init_true{ArrayInit::Kind::all_true, 0.0, 0};
constexpr ArrayInit init_value(double v) { return {ArrayInit::Kind::value, v, 0}; }
constexpr ArrayInit blank(int n) { return {ArrayInit::Kind::blank, 0.0, n}; }

#define VYK_NAMED(member) s.member, #member

// Gives a freshly created array its initial contents.
template <class T, int R>
void apply_init(FArray<T, R>& a, const ArrayInit& init) {
    switch (init.kind) {
    case ArrayInit::Kind::none:
    case ArrayInit::Kind::zero:
        break;  // value-initialised by the allocation
    case ArrayInit::Kind::value:
        if constexpr (std::is_arithmetic_v<T>) a.fill(static_cast<T>(init.value));
        break;
    case ArrayInit::Kind::blank:
        if constexpr (std::is_same_v<T, std::string>) a.fill(fixed("", std::size_t(init.length)));
        break;
    case ArrayInit::Kind::all_true:
        if constexpr (std::is_same_v<T, bool>) a.fill(true);
        break;
    }
}

// Creates each listed array with its bounds and initial contents. A failed creation ends the
// run with the array's failure message; nothing after it is created.
struct AllocateArrays {
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view name, ArrayGuard guard, ArrayInit init,
                    D... bounds) const {
        a.allocate_as(name, guard.message_name.empty() ? name : guard.message_name, Dim(bounds)...);
        apply_init(a, init);
    }
};

// Frees each listed array (an array that does not exist is left as it is).
struct ReleaseArrays {
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view, ArrayGuard, ArrayInit, D...) const {
        a.release();
    }
};

}  // namespace vyk
