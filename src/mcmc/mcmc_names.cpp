/*
 * Builds the names under which the error analysis stores chains, single states and results. A name
 * comes from the table of output kinds where one exists for the requested form and is otherwise
 * put together from its stem and short codes. mcmc_file_name reads the current sample, the fit
 * switches and the element and molecule counts from the run-wide state, so these must be set
 * before it is called.
 */
#include "mcmc/mcmc_names.hpp"

#include "input/keyword_section.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "model/output_kinds.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

std::string code_of(int n) {
    std::string c = "  ";
    int_to_suffix2(n, c);
    return c;
}

// A list that was never allocated is passed over just like an index outside its bounds.
void set_entry(FArray<std::string, 1>& names, long k, const std::string& name, int length) {
    if (!names.allocated() || k < names.lbound(1) || k > names.ubound(1)) return;
    names(k) = fixed(name, static_cast<std::size_t>(length));
}

}  // namespace

std::string mcmc_sample_file_name(const std::string& stem, int sample, int code) {
    using K = OutputKind;
    struct Stem {
        const char* stem;
        K alone, coded;
    };
    // K::count marks a form without an output kind: "stop" has none with a second code, "cros",
    // "se" and "sm" have none without one.
    static const Stem stems[] = {{"mcmc", K::bayes_results, K::bayes_layer_results},
                                 {"stop", K::bayes_stopping, K::count},
                                 {"cros", K::count, K::bayes_cross_section},
                                 {"se", K::count, K::bayes_element_stopping},
                                 {"sm", K::count, K::bayes_molecule_stopping}};
    for (const Stem& st : stems) {
        if (stem != st.stem) continue;
        const K k = code >= 0 ? st.coded : st.alone;
        if (k != K::count) return code >= 0 ? output_name(k, {}, {sample, code}) : output_name(k, {}, {sample});
    }
    // Reached for an unknown stem too. Code 0 is still written; only a negative code is left out.
    return stem + code_of(sample) + (code >= 0 ? code_of(code) : std::string()) + ".dat";
}

std::string chain_file_name(bool main, char kind, int sample, int part) {
    using K = OutputKind;
    // The offsets 0, 1 and 2 are added to burn_in_c and main_chain_c, so in OutputKind each of
    // these must be followed by its e and h kinds in this order.
    const int k = kind == 'c' ? 0 : kind == 'e' ? 1 : kind == 'h' ? 2 : -1;
    if (k >= 0 && !main) return output_name(K(int(K::burn_in_c) + k), {}, {sample});
    if (k >= 0 && part >= 0) return output_name(K(int(K::main_chain_c) + k), {}, {sample, part});
    return std::string(main ? "main" : "burn") + kind + code_of(sample) + ".dat";
}

std::string dump_file_name(char phase, int state) {
    return output_name(phase == 'b' ? OutputKind::burn_in_state : OutputKind::main_chain_state, {}, {state});
}

void mcmc_file_name(FArray<std::string, 1>& names, int kind, int length) {
    const int s = run_state.current_sample;
    const int nmols = dimension_counts.nmols;
    switch (kind) {
    case 1: {
        set_entry(names, 1, mcmc_sample_file_name("mcmc", s), length);
        const int search_type = bayes_switches.mcmc_bi_values(2);
        // The loop starts at entry 1 as well, so the name of molecule 1 replaces the plain one set
        // above whenever nmols is at least 1.
        if (fit_settings.fit_nlayers == 1 || search_type == 1)
            for (int m = 1; m <= nmols; ++m) set_entry(names, m, mcmc_sample_file_name("mcmc", s, m), length);
        break;
    }
    case 2:
        set_entry(names, stopping_options.fit_stop_slot, mcmc_sample_file_name("stop", s), length);
        break;
    case 3: {
        const int e = geo_keys.sigma_fit_element;
        set_entry(names, e, mcmc_sample_file_name("cros", s, e), length);
        break;
    }
    case 5:
        for (int e = 1; e <= dimension_counts.nels; ++e) set_entry(names, e, mcmc_sample_file_name("se", s, e), length);
        break;
    case 6:
        for (int m = 1; m <= nmols; ++m) set_entry(names, m, mcmc_sample_file_name("sm", s, m), length);
        break;
    default:
        break;
    }
}

}  // namespace vyk
