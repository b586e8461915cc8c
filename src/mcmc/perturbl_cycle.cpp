/*
 * Runs the conditional moves one after another against a running chi-square that starts at x2.
 * After each move except the cross-section one, judge recomputes the figure of merit over all
 * spectra and saves or restores the state, so a rejected move is undone before the next one
 * starts. The cross-section move takes the running value by reference instead, and its result is
 * only compared with a fresh recomputation. The state must be saved before the first move, because
 * an early rejection returns to it.
 */
#include "mcmc/perturbl_cycle.hpp"

#include <cmath>
#include <string_view>

#include "fit/fit_state.hpp"
#include "fit/merit.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/structure_file.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

void flag_all() {
    const int G = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= G; ++g) secondary_arrays.flag_recalc_geo(g) = true;
}

bool not_a_number(float x) { return x != x; }

// The check after a move other than the cross-section move: kept when chi-square did not rise.
void judge(std::string_view label, float& running) {
    // With the check off nothing is recomputed, saved or restored here, and running keeps its
    // value through the whole cycle.
    if (!mcmc_state.check_flag) return;
    flag_all();
    float x2new = 0.0f;
    fit_merit(x2new);
    screen_and_log(list_line(label, running, x2new));
    // Equality counts as kept: with running 120.0, a new 120.0 is saved, while 120.5 is undone and
    // running stays 120.0. A NaN on either side always undoes the move, so a running value that is
    // NaN itself can't be replaced here.
    if (!not_a_number(running) && !not_a_number(x2new) && running >= x2new) {
        save_state();
        running = x2new;
    } else {
        restore_state();
    }
}

}  // namespace

void perturbl_cycle(const float& x2) {
    const bool fit_stop = stopping_options.flag_fit_stop;
    save_state();
    float running = x2;

    if (geo_keys.flag_fit_sigma) {
        perturbl_sigma(running);
        if (mcmc_state.check_flag) {
            flag_all();
            float x2new = 0.0f;
            fit_merit(x2new);
            screen_and_log(list_line("  perturbl_sigma      X2 ", x2, x2new));
            // The move has updated running itself, so the full recomputation should give exactly
            // the same number; a difference is only reported, and the recomputed value is the one
            // the later moves are judged against.
            if (not_a_number(running) || not_a_number(x2new) || running != x2new)
                screen_and_log(list_line("not right!"));
            running = x2new;
        }
    }
    if (fit_stop) {
        perturbl_stop();
        judge("  perturbl_stop      X2 ", running);
    }
    if (fit_settings.fit_thickness == 1) {
        perturbl_thickness();
        judge("  perturbl_thickness X2 ", running);
    }
    if (fit_settings.fit_comp == 1) {
        perturbl_comp();
        screen(list_line("save_sl_ta"));
        judge("  perturbl_comp      X2 ", running);
        // The stoichiometry and group-fraction moves depend on fit_comp as well as on their own
        // counts, so both are skipped when the layer compositions are not fitted.
        if (molecule_settings.nmols_comp > 0) {
            perturbl_molcomp();
            judge("  perturbl_molcomp      X2 ", running);
        }
        if (molecule_settings.nmols_subcomp > 0) {
            perturbl_molsubcomp();
            judge("  perturbl_molsubcomp      X2 ", running);
        }
    }
    if (fit_state.fit_moldens) {
        perturbl_moldens();
        judge("  perturbl_moldens      X2 ", running);
    }
    if (structure_settings.flag_rough_model) {
        perturbl_rough();
        judge("  perturbl_rough     X2 ", running);
    }
    perturbl_formula();
    judge("  perturbl_formula       X2 ", running);
    perturbl_par();
    judge("  perturbl_par       X2 ", running);
    perturbl_mspoly();
    judge("  perturbl_mspoly    X2 ", running);
    perturbl_charge();
    judge("  perturbl_charge    X2 ", running);
}

}  // namespace vyk
