// The line search of the local search: one quantity searched along its own axis (step;
// reversal when the step did not help; further steps while the figure of merit falls, the step
// doubled at every fifth; a parabolic step back; the start restored when the end is worse than
// the start). It takes the figure of merit, the bound and the after-change routine of its
// quantity, so that every group of the sweep, and a test with a toy merit, drive the same code.
#pragma once

#include <cmath>

#include "fit/fit_state.hpp"

namespace vyk {

// Which change of a line search a bound is applied at.
enum class SearchChange { first, reversal, repeat, final };

// Line search of one quantity x with its stored step sigma:
//   c0 = merit(); x = bound(x + s) (s = sigma); after(previous x); c1 = merit();
//   when c1 >= c0 the step is reversed (x back to its start, after() only when
//   after_at_reversal); then x keeps stepping the same way while the merit falls, the step
//   doubled at every fifth step; the last three points give a parabolic step back, and the
//   stored step becomes n/4 times what it was (n the steps of the repeat, the last one
//   included). When the final merit is worse than c0, restore() puts the saved state back
//   (with its restore routine) and the merit is evaluated once more.
// bound(v, change) returns v within the group's bound at that change; after(prev) keeps the
// model consistent after x changed from prev. Returns the last merit evaluated.
// Every comparison asks whether a merit is lower: a merit that is not a number (a simulation
// of a model the change broke) counts as no better, so the repeat ends and such an end point
// is restored rather than kept, where "c >= b" would step on for ever.
// A search that leaves the stored step smaller in size than it found it (fewer than four steps
// in the repeat) counts in fit_state.search_steps_shrunk: the search's end asks whether a sweep
// has been tried again with the smaller steps.
template <class Merit, class Bound, class After, class Restore>
float line_search(float& x, float& sigma, bool after_at_reversal, Merit&& merit, Bound&& bound,
                  After&& after, Restore&& restore) {
    auto change = [&](float s, SearchChange c, bool run_after) {
        const float prev = x;
        x = bound(x + s, c);
        if (run_after) after(prev);
    };
    const float c0 = merit();
    float s = sigma;
    change(s, SearchChange::first, true);
    const float c1 = merit();
    float a, b;
    if (!(c1 < c0)) {
        s = -s;
        change(s, SearchChange::reversal, after_at_reversal);
        a = c1;
        b = c0;
    } else {
        a = c0;
        b = c1;
    }
    int n = 0;
    float c;
    for (;;) {
        ++n;
        if (n % 5 == 0) s = 2.0f * s;
        change(s, SearchChange::repeat, true);
        c = merit();
        if (!(c < b)) break;
        a = b;
        b = c;
    }
    // The repeat ended with c >= b: the parabola when they differ; when they are equal, or a
    // or c is not a number, s stays and the final change returns to the previous point.
    if (c > b && !std::isnan(a)) s = s * (1.0f / ((a - b) / (c - b) + 1.0f) + 0.5f);
    change(-s, SearchChange::final, true);
    const float stored = sigma;
    sigma = static_cast<float>(n) * 0.25f * sigma;
    if (std::abs(sigma) < std::abs(stored)) ++fit_state.search_steps_shrunk;
    float chi = merit();
    if (!(chi <= c0)) {
        restore();
        chi = merit();
    }
    return chi;
}

}  // namespace vyk
