// The trials of one temperature of the simulated annealing, on any model: each trial moves the
// model and scores it; a trial below the current figure of merit is kept (and, below the best,
// becomes the best), one above it is kept when exp((chi2 - chin) / T) is above a fresh uniform
// deviate (drawn only then), else the move is undone. The chain ends after its L trials or at
// the L_acc-th kept one, L_acc = int(L * acc_fraction). In the late phase the step fraction
// follows the acceptance of every window of min(L, 100) trials: divided by 1.7 below 5 %,
// multiplied by 3 above 15 %, else by 1.4, never above 2. The annealing (fit/annealing.cpp)
// drives it with the sample's moves and merit; a test drives it with a toy.
#pragma once

#include <algorithm>
#include <cmath>

#include "util/random.hpp"

namespace vyk {

struct AnnealingChainResult {
    float acceptance = 0.0f;  // kept trials over trials made
    float lowest = 3.4e38f;   // lowest figure of merit of a trial
    int trials = 0;
    int accepted = 0;
};

// trial() makes one move (the state saved before it) and returns its figure of merit;
// new_best() records the model as the best (best has just been lowered to its merit);
// reject() undoes the move. chi2 is the current figure of merit in and out, best the best.
template <class Trial, class NewBest, class Reject>
AnnealingChainResult annealing_chain(float T, float& chi2, float& best, bool late, int L, float acc_fraction,
                                     float& step_fraction, Trial&& trial, NewBest&& new_best, Reject&& reject) {
    AnnealingChainResult r;
    const int L_acc = static_cast<int>(static_cast<float>(L) * acc_fraction);
    const int window = std::max(1, std::min(L, 100));
    int window_accepted = 0;
    for (int k = 1; k <= L; ++k) {
        ++r.trials;
        const float chin = trial();
        r.lowest = std::min(r.lowest, chin);
        bool keep = chin < chi2;
        if (keep && chin < best) {
            best = chin;
            new_best();
        }
        if (!keep) keep = std::exp((chi2 - chin) / T) > ran_uniform();
        if (keep) {
            ++r.accepted;
            ++window_accepted;
            chi2 = chin;
        } else {
            reject();
        }
        if (late && k % window == 0) {
            const float a = static_cast<float>(window_accepted) / static_cast<float>(window);
            if (a < 0.05f)
                step_fraction /= 1.7f;
            else if (a > 0.15f)
                step_fraction *= 3.0f;
            else
                step_fraction *= 1.4f;
            step_fraction = std::min(step_fraction, 2.0f);
            window_accepted = 0;
        }
        if (r.accepted == L_acc) break;
    }
    r.acceptance = r.trials > 0 ? static_cast<float>(r.accepted) / static_cast<float>(r.trials) : 0.0f;
    return r;
}

}  // namespace vyk
