/*
 * Turns the values of the Bayesian switch file into run flags and layer fit switches. The first
 * value decides whether the analysis runs at all; if it does not, the fit switches stay untouched.
 * Otherwise the third and fourth only choose the wording of the report here, and the second
 * selects what the search varies.
 */
#include "input/mcmc_switch.hpp"

#include "model/bayes_switches.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

void read_mcmc_bi_options() {
    if (!read_mcmc_bi_file()) return;
    const FArray<int, 1>& v = bayes_switches.mcmc_bi_values;
    if (v(1) <= 0) {
        bayes_switches.do_bi_mcmc = false;
        return;
    }
    bayes_switches.do_bi_mcmc = true;
    const std::string data = v(3) == 0 ? " Markov Chain raw data, " : " Markov Chain fake data, ";
    const std::string error = v(4) == 0 ? "error from misfit, read from MCMC.BI: "
                                        : "error from data, read from MCMC.BI: ";
    screen_and_log(data + error + fmt_i(v(1), 7));

    FitSettings& f = fit_settings;
    const bool custom = options.run_mode == custom_fit_mode;
    switch (v(2)) {
    case 1:
        screen_and_log(" depth profile search");
        bayes_switches.bi_profile_search = true;
        if (!custom) {
            f.fit_nlayers = 1;
            f.fit_thickness = 1;
            f.fit_comp = 1;
        }
        break;
    case 2:
        screen_and_log(" layer thickness and composition search");
        bayes_switches.bi_profile_search = true;
        // Set in custom fit mode too, unlike the two switches below, which such a run keeps as
        // they were.
        f.fit_nlayers = 0;
        if (!custom) {
            f.fit_thickness = 1;
            f.fit_comp = 1;
        }
        break;
    case 0:
        screen_and_log(" no profile search");
        bayes_switches.bi_profile_search = false;
        f.fit_nlayers = 0;
        f.fit_thickness = 0;
        f.fit_comp = 0;
        break;
    default:
        // Neither bi_profile_search nor the fit switches are changed here, so they keep their
        // earlier values.
        screen(" BI search determined from VYK.TCN, which must exist");
        break;
    }
}

}  // namespace vyk
