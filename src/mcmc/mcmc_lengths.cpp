/*
 * Turns the requested number of recorded states into the burn-in length, the sweeps per cycle, the
 * relaxation probability and the sweep limits that end a chain which rarely accepts.
 */
#include "mcmc/mcmc_lengths.hpp"

#include <algorithm>

namespace vyk {

// Factors compound and truncate: 15 becomes 22 with one fit flag and 33 with both.
int mcmc_base_cycles(bool profile_search, bool fit_stop, bool fit_sigma) {
    int c = profile_search ? 22 : 15;
    if (fit_stop) c = static_cast<int>(1.5f * static_cast<float>(c));
    if (fit_sigma) c = static_cast<int>(1.5f * static_cast<float>(c));
    return c;
}

ChainLengths mcmc_chain_lengths(int n, bool profile_search, bool fit_stop, bool fit_sigma) {
    ChainLengths out;
    int c = mcmc_base_cycles(profile_search, fit_stop, fit_sigma);
    int l = fit_stop ? 2000 : 1000;
    if (fit_sigma) l *= 2;
    const int d = std::min(std::max(n / 1000, 2), 100);
    int p = static_cast<int>(static_cast<float>(n) / static_cast<float>(d) + 1.0f);
    int lm = std::max(l, n / 5);
    if (fit_sigma) lm = std::max(lm, n / 4);
    // Burn-in stays within a third of n: for n = 1500 without flags, 1000 drops to 500, cycles go
    // 0 to 2 and p from 751 to 250.
    if (lm > n / 3) {
        lm = n / 3;
        c = std::min(c, (n / 3) / p);
    } else {
        c = std::min(c, static_cast<int>(1.01f * static_cast<float>(lm / p)));
    }
    c = std::max(c, 2);
    p = std::min(p, lm / 2);
    // Below six states LM / 2 is 0: a cycle of no sweeps would never end.
    p = std::max(p, 1);
    const float pf = static_cast<float>(p);
    out.relax_probability = (fit_stop || fit_sigma) ? std::min(0.01f, 1.0f / pf)
                                                    : std::min(0.002f, 0.5f / pf);
    out.min_cycles = c;
    out.min_burn_in_states = lm;
    out.sweeps_per_cycle = p;
    // 100LL makes the product 64-bit.
    out.burn_in_sweep_limit =
        100LL * std::max<long long>(lm, static_cast<long long>(c) * static_cast<long long>(p));
    out.main_sweep_limit = 100LL * std::max(n, 1);
    return out;
}

}  // namespace vyk
