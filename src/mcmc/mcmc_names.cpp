#include "mcmc/mcmc_names.hpp"

#include "input/keyword_section.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

std::string code_of(int n) {
    std::string c = "  ";
    int_to_suffix2(n, c);
    return c;
}

void set_entry(FArray<std::string, 1>& names, long k, const std::string& name, int length) {
    if (!names.allocated() || k < names.lbound(1) || k > names.ubound(1)) return;
    names(k) = fixed(name, static_cast<std::size_t>(length));
}

}  // namespace

void mcmc_file_name(FArray<std::string, 1>& names, int kind, int length) {
    const std::string ss = code_of(run_state.current_sample);
    const int nmols = dimension_counts.nmols;
    switch (kind) {
    case 1: {
        set_entry(names, 1, "mcmc" + ss + ".dat", length);
        const int search_type = bayes_switches.mcmc_bi_values(2);
        if (fit_settings.fit_nlayers == 1 || search_type == 1)
            for (int m = 1; m <= nmols; ++m)
                set_entry(names, m, "mcmc" + ss + code_of(m) + ".dat", length);
        break;
    }
    case 2:
        set_entry(names, stopping_options.fit_stop_slot, "stop" + ss + ".dat", length);
        break;
    case 3: {
        const int e = geo_keys.sigma_fit_element;
        set_entry(names, e, "cros" + ss + code_of(e) + ".dat", length);
        break;
    }
    case 5:
        for (int e = 1; e <= dimension_counts.nels; ++e)
            set_entry(names, e, "se" + ss + code_of(e) + ".dat", length);
        break;
    case 6:
        for (int m = 1; m <= nmols; ++m)
            set_entry(names, m, "sm" + ss + code_of(m) + ".dat", length);
        break;
    default:
        break;
    }
}

}  // namespace vyk
