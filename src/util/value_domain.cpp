#include "util/value_domain.hpp"

#include <cmath>

#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

bool ValueDomain::holds(double value) const {
    if (!std::isfinite(value)) return false;
    if (has_low_ && (low_open_ ? value <= low_ : value < low_)) return false;
    if (has_high_ && value > high_) return false;
    return !whole_ || value == std::floor(value);
}

std::string ValueDomain::rule() const {
    std::string r = whole_ ? "it must be a whole number" : "it must be a finite number";
    if (has_low_ && has_high_) return r + " from " + value_text(low_) + " to " + value_text(high_);
    if (has_low_) return r + (low_open_ ? " above " : " of ") + value_text(low_) +
                         (low_open_ ? "" : " or more");
    if (has_high_) return r + " of " + value_text(high_) + " or less";
    return r;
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

ValueDomain within(double low, double high) {
    ValueDomain d = at_least(low);
    d.has_high_ = true;
    d.high_ = high;
    return d;
}

void require_value(const ValueDomain& domain, double value, std::string_view what,
                   const InputPlace& place) {
    if (domain.holds(value)) return;
    refuse_at(place, std::string(what) + " " + value_text(value) + " cannot be used (" +
                         domain.rule() + ")");
}

const InputPlace& place_of_text(std::string_view text) {
    return in_shared_line(text) ? shared_line.origin : current_input_place();
}

void refuse_at(const InputPlace& place, std::string_view problem) {
    stop_run(input_place_text(place) + ": " + std::string(problem));
}

}  // namespace vyk
