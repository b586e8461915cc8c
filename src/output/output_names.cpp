#include "output/output_names.hpp"

#include <algorithm>
#include <functional>

#include "model/dimension_counts.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "input/profile_file.hpp"
#include "mcmc/mcmc_names.hpp"
#include "util/ftext.hpp"

namespace vyk {

ResultsState results_state;

namespace {

std::string code_of(int n) {
    std::string c = "  ";
    int_to_suffix2(n, c);
    return c;
}

// The number 0..359 of a two-character code ("00".."99", "a0".."z9"); -1 for any other text.
int code_value(char a, char b) {
    if (b < '0' || b > '9') return -1;
    if (a >= '0' && a <= '9') return (a - '0') * 10 + (b - '0');
    if (a >= 'a' && a <= 'z') return (a - 87) * 10 + (b - '0');
    return -1;
}

// Whether name is what make(n) gives for a code n (0..359), and which: the code stands where
// make(0) and make(11) differ, is read back from name, and the name is made anew from it.
bool made_by(std::string_view name, const std::function<std::string(int)>& make, int& n) {
    const std::string a(trim(make(0))), b(trim(make(11)));
    if (a.size() != b.size() || a.size() != name.size()) return false;
    std::size_t at = 0;
    while (at < a.size() && a[at] == b[at]) ++at;
    if (at + 1 >= a.size()) return false;
    n = code_value(name[at], name[at + 1]);
    return n >= 0 && trim(make(n)) == name;
}

// 0-based position of the first "." of a name, npos when there is none.
std::size_t first_dot(std::string_view name) { return name.find('.'); }

}  // namespace

std::string profile_element_table_name(std::string_view profile_table_name) {
    const std::string_view name = trim_right(profile_table_name);
    const std::size_t dot = first_dot(name);
    // The "e" goes before the two characters of the sample code, after at least one character.
    if (dot == std::string_view::npos || dot < 3) return {};
    const std::size_t cut = dot - 2;
    return fixed(std::string(name.substr(0, cut)) + "e" + std::string(name.substr(cut)),
                 sample_file_name_length);
}

std::string fitted_geometry_name(std::string_view fit_name) {
    std::string name = fixed(fit_name, sample_file_name_length);
    const std::size_t dot = first_dot(name);
    if (dot == std::string::npos || dot < 5 || dot + 3 >= name.size()) return name;
    name[dot - 5] = 'g';
    name.replace(dot + 1, 3, "geo");
    return fixed(name, sample_file_name_length);
}

std::string fitted_structure_name(std::string_view prf_name) {
    const std::string name = fixed(prf_name, sample_file_name_length);
    const std::size_t dot = first_dot(name);
    if (dot == std::string::npos || dot < 2) return name;
    return fixed(name.substr(0, dot - 2) + "s" + name.substr(dot - 2, 3) + "str",
                 sample_file_name_length);
}

std::string fitted_structure_stem(std::string_view batch_file, int sample) {
    return run_prefix(batch_file) + "s" + code_of(sample);
}

std::string fitted_geometry_stem(std::string_view batch_file, int sample, int geometry) {
    return run_prefix(batch_file) + "g" + code_of(sample) + code_of(geometry);
}

std::string cross_section_file_name(std::string_view batch_file, int sample, int geometry,
                                    int element, int isotope) {
    return fixed(run_prefix(batch_file) + "c" + code_of(sample) + code_of(geometry) +
                     code_of(element) + code_of(isotope) + ".dat",
                 16);
}

std::string nonruth_correction_name(std::string_view base_name, int sample, int geometry) {
    return fixed(std::string(trim(base_name)) + code_of(sample) + code_of(geometry) + ".dat", 20);
}

std::vector<SampleOutputFile> sample_output_files(std::string_view batch_file, int sample, int ngeom) {
    std::vector<SampleOutputFile> r;
    const std::string of_sample = " of sample " + std::to_string(sample);
    auto add = [&r, &of_sample](std::string_view name, const std::string& what, const std::string& more = {}) {
        const std::string_view n = trim(name);
        if (!n.empty()) r.push_back({std::string(n), what + of_sample + more});
    };
    const std::string prf = profile_file_name(batch_file, sample);
    const std::string table = profile_table_name(batch_file, sample);
    add(log_file_name(batch_file, sample), "the log");
    add(prf, "the depth profile");
    add(results_file_name(batch_file, sample), "the results report");
    add(table, "the depth-profile table");
    add(profile_element_table_name(table), "the element depth-profile table");
    add(fitted_structure_name(prf), "the fitted structure");
    for (int g = 1; g <= ngeom; ++g) {
        const std::string fit = fit_file_name(batch_file, sample, g);
        const std::string spectrum = ", spectrum " + std::to_string(g);
        add(fit, "the fitted spectrum", spectrum);
        add(fitted_geometry_name(fit), "the fitted geometry", spectrum);
    }
    return r;
}

std::string sample_output_named(std::string_view batch_file, int sample, int ngeom, std::string_view name) {
    for (const SampleOutputFile& f : sample_output_files(batch_file, sample, ngeom))
        if (f.name == name) return f.what;
    const std::string of_sample = " of sample " + std::to_string(sample);
    int n = 0;
    if (trim(peak_file_name(batch_file, sample)) == name) return "the peaks and edges" + of_sample;
    for (int g = 1; g <= ngeom; ++g) {
        const std::string of_spectrum = of_sample + ", spectrum " + std::to_string(g);
        if (trim(dat_file_name(batch_file, sample, g)) == name) return "the element spectra" + of_spectrum;
        if (made_by(name, [&](int e) { return element_profile_name(batch_file, sample, g, e); }, n))
            return "the profile of element " + std::to_string(n) + of_spectrum;
        const auto cross_section = [&](int e) {
            int isotope = 0;
            made_by(name, [&](int i) { return cross_section_file_name(batch_file, sample, g, e, i); }, isotope);
            return cross_section_file_name(batch_file, sample, g, e, isotope);
        };
        if (made_by(name, cross_section, n)) return "the cross sections used" + of_spectrum;
        if (!trim(options.nonruth_file).empty() &&
            trim(nonruth_correction_name(options.nonruth_file, sample, g)) == name)
            return "the non-Rutherford correction" + of_spectrum;
    }
    if (name == profile_options_file) return "the profile options";
    for (const bool main : {false, true})
        for (const char kind : {'c', 'e', 'h'}) {
            const auto chain = [&](int part) { return chain_file_name(main, kind, sample, main ? part : -1); };
            if (main ? made_by(name, chain, n) : chain(-1) == name)
                return std::string("a file of the ") + (main ? "main chain" : "burn-in") + of_sample;
        }
    for (const char* stem : {"mcmc", "stop"})
        if (mcmc_sample_file_name(stem, sample) == name) return "a result of the Bayesian analysis" + of_sample;
    for (const char* stem : {"mcmc", "cros", "se", "sm"})
        if (made_by(name, [&](int c) { return mcmc_sample_file_name(stem, sample, c); }, n))
            return "a result of the Bayesian analysis" + of_sample;
    return {};
}

void make_results_names() {
    ResultsState& r = results_state;
    const int s = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom.allocated() && s >= 1 &&
                              s <= dimension_counts.ngeom.ubound(1)
                          ? dimension_counts.ngeom(s)
                          : 0;
    if (!r.fit_names.allocated() || r.fit_names.extent(1) != std::max(ngeom, 0))
        r.fit_names.allocate("fit_names", ngeom);
    if (!r.layer_thickness_nm.allocated() || r.layer_thickness_nm.extent(1) != limits.max_layers)
        r.layer_thickness_nm.allocate("layer_thickness_nm", limits.max_layers);
    make_output_names(r.prf_name, r.res_name, r.prftable_name, r.fit_names);
}

void reset_results_state() { results_state = ResultsState{}; }

}  // namespace vyk
