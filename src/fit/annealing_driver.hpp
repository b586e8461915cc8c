// The order of the simulated annealing over its temperatures, on any model: per temperature
// the step fraction (before the late phase), the layer-count limit, the merge of identical
// layers when the last acceptance was below 0.2, the chain of trials (fit/annealing_chain.hpp),
// the kick of a collapsed step, the cooling, the stop test, the division of T by 5 when even the
// lowest trial lay above twice the best, the return to the best state with the refreshes of
// the slow corrections, and the late phase and the geometry moves switched on by the
// acceptance; at the end of a pass without a local search after it, a second pass from the best
// state at T / c^5 with the second tolerance. simulated_annealing (fit/annealing.cpp) drives it
// with the sample; a test drives it with a toy.
#pragma once

#include <array>
#include <cmath>

#include "fit/annealing.hpp"
#include "fit/annealing_chain.hpp"

namespace vyk {

// The settings the order reads: the start temperature, the cooling factor c, the minimum
// temperature, the tolerance of the stop test (the second tolerance replaces it for the second
// pass), whether a local search follows (no second pass then).
struct AnnealingOrder {
    float T0 = 1.0f, c = 0.9f, tmin = 0.0f, tol = 0.0f, tol2 = 0.0f;
    bool local_search = false;
};

// Whether the figures of merit at the ends of the last three temperatures (h) have settled.
inline bool annealing_settled(const std::array<float, 3>& h, float tol, bool late, float a) {
    const float d01 = std::abs(h[0] - h[1]), d12 = std::abs(h[1] - h[2]);
    if (d01 < tol * h[0] && d12 < tol * h[1]) return true;
    return d01 < 3.0f * tol * h[0] && d12 < 3.0f * tol * h[1] && late && a < 0.001f;
}

// M provides: float& best(); float& step_fraction(); float merit_all(); void set_log_cutoff(T);
// void refresh_resolution(); void start_best() (the start state saved as the best, and the
// reference of the refreshes); void restore_best(); void before_temperature();
// int layer_limit(a); void set_layer_limit(n); bool merge_allowed(); void merge_layers();
// void progress(T, chi2); AnnealingChainResult chain(T, chi2, late); void kick();
// float refresh_corrections(chi2, refresh_count) (the refreshes between temperatures; returns
// the figure of merit of the best state after them); void write_results(T);
// void calib_moves_on(); void second_pass_refresh(); void steps_exceeded().
// o.tol is changed to o.tol2 for the second pass. T is the last temperature on return.
template <class M>
void annealing_order(float& T, AnnealingOrder& o, M& m) {
    float& best = m.best();
    float& step = m.step_fraction();
    std::array<float, 3> hist = {1.0f, 2.0f, 3.0f};
    T = o.T0;
    m.set_log_cutoff(T);
    m.refresh_resolution();
    float chi2 = m.merit_all();
    best = chi2;
    m.start_best();
    int refresh_count = 0;
    float a = 1.0f;
    bool late = false, second_pass = false;
    int limit = 0, steps = 0, temperatures = 0;
    for (;;) {
        bool end = false;
        if (++steps > max_temperature_steps) {
            m.steps_exceeded();
            end = true;
        }
        if (!end) {
            ++refresh_count;
            ++temperatures;
            m.before_temperature();
            if (!late) step = annealing_step_fraction(a, chi2);
            const int now = m.layer_limit(a);
            limit = temperatures > 1 ? std::max(limit, now) : now;
            m.set_layer_limit(limit);
            if (a < 0.2f && m.merge_allowed()) m.merge_layers();
            m.progress(T, chi2);
            const AnnealingChainResult r = m.chain(T, chi2, late);
            a = r.acceptance;
            if (step < 0.001f) {
                if (T < 10.0f * o.tmin) {
                    end = true;
                } else {
                    step = T >= 10000.0f * o.tmin ? 0.5f : T >= 100.0f * o.tmin ? 0.1f : 0.001f;
                    m.kick();
                    chi2 = m.merit_all();
                }
            }
            if (!end) {
                T = cooled_temperature(T, chi2, best, hist[2], o.c);
                hist = {hist[1], hist[2], chi2};
                m.set_log_cutoff(T);
                if (T < o.tmin && annealing_settled(hist, o.tol, late, a)) end = true;
            }
            if (!end) {
                if (r.lowest > 2.0f * best) T /= 5.0f;
                m.restore_best();
                m.refresh_resolution();
                chi2 = m.refresh_corrections(best, refresh_count);
                best = chi2;
                m.write_results(T);
                if (a <= 0.15f) late = true;
                if (a <= 0.8f || T < o.T0 / 100.0f) m.calib_moves_on();
                continue;
            }
        }
        // The end of a pass.
        m.restore_best();
        m.refresh_resolution();
        if (!second_pass && !o.local_search) {
            second_pass = true;
            steps = 0;
            T /= std::pow(o.c, 5.0f);
            o.tol = o.tol2;
            hist[1] = 10.0f * best;
            hist[2] = best;
            m.second_pass_refresh();
            chi2 = m.merit_all();
            continue;
        }
        if (second_pass) m.second_pass_refresh();
        chi2 = m.merit_all();
        best = chi2;
        m.write_results(T);
        m.progress(T, chi2);
        return;
    }
}

}  // namespace vyk
