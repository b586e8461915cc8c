// The conditional move of one entry of a molecule's vector (a component of a group's
// stoichiometry, a group's fraction, a group's density): the first two trials go through the
// vector's rule (normalisation or clamp), the third is at the vector as it was; a recorded
// width of 0 becomes max(0.05 x0, 0.01), one above 0.5 is cut to 0.5.
#pragma once

#include <algorithm>

#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"

namespace vyk {

// Trial step of an entry x0: 10 % of it, kept within 0.01..0.05.
inline float entry_step(float x0) { return std::min(std::max(0.1f * x0, 0.01f), 0.05f); }

// Steps and shift clamps of a fraction x0 in [0, 1].
inline void fraction_steps(float x0) {
    McmcState& ms = mcmc_state;
    const float h = entry_step(x0);
    ms.value = x0;
    ms.step_up = std::min(h, 1.0f - x0);
    ms.step_down = std::min(h, x0);
    ms.shift_min = -std::min(5.0f * ms.step_down, x0);
    ms.shift_max = std::min(5.0f * ms.step_up, 1.0f - x0);
}

// value: the entry moved (steps and clamps already in mcmc_state); others_back(): the vector's
// entries back from the caller's copy; rule(): the vector's normalisation or clamp. dl, sl
// receive the shift and width.
template <class Back, class Rule>
void perturbl_vector_entry(float& value, Back others_back, Rule rule, float& dl, float& sl) {
    McmcState& ms = mcmc_state;
    const float x0 = value;
    int trial = 0;
    perturbl_sample_trials(x0, [&](float x) {
        ++trial;
        if (trial > 1) others_back();
        value = x;
        if (trial < 3) rule();
    });
    float w = std::min(ms.width, 0.5f);
    dl = ms.shift;
    if (w == 0.0f) w = std::max(0.05f * x0, 0.01f);
    sl = w;
    ms.width = w;
    if (ms.shift_flag) {
        value = std::max(x0 + ms.shift, 0.0f);
        rule();
    }
}

}  // namespace vyk
