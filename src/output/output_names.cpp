/*
 * Builds the names of a sample's result files and, in the other direction, tells which output a
 * given name stands for. The name functions either cut and refill an existing name around its
 * first ".", counting back over the two-character codes, or join the run prefix with codes.
 * BatchOutputs runs a name through the pattern parser and refuses each reading whose sample,
 * spectrum or element number does not fit the batch. make_results_names fills the shared
 * results_state for the sample in run_state, so the current sample has to be set before it is
 * called.
 */
#include "output/output_names.hpp"

#include <algorithm>

#include "model/dimension_counts.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "input/prescan_structure.hpp"
#include "input/profile_file.hpp"
#include "mcmc/mcmc_names.hpp"
#include "platform/platform.hpp"
#include "util/ftext.hpp"
#include "util/open_problem.hpp"

namespace vyk {

ResultsState results_state;

namespace {

std::string code_of(int n) {
    std::string c = "  ";
    int_to_suffix2(n, c);
    return c;
}

// 0-based position of the first "." of a name, npos when there is none.
std::size_t first_dot(std::string_view name) { return name.find('.'); }

}  // namespace

std::string profile_element_table_name(std::string_view profile_table_name) {
    const std::string_view name = trim_right(profile_table_name);
    const std::size_t dot = first_dot(name);
    // The "e" goes before the two characters of the sample code, after at least one character.
    if (dot == std::string_view::npos || dot < 3) return {};
    // For "abp01.dat" the dot is at 5 and the cut at 3, which gives "abpe01.dat".
    const std::size_t cut = dot - 2;
    return fixed(std::string(name.substr(0, cut)) + "e" + std::string(name.substr(cut)),
                 sample_file_name_length);
}

std::string fitted_geometry_name(std::string_view fit_name) {
    std::string name = fixed(fit_name, sample_file_name_length);
    const std::size_t dot = first_dot(name);
    // Five characters must stand before the dot (one letter and two codes) and three after it;
    // otherwise the name comes back unchanged.
    if (dot == std::string::npos || dot < 5 || dot + 3 >= name.size()) return name;
    // In "abf0102.dat" the dot is at 7, so position 2 turns from f to g and the result is
    // "abg0102.geo".
    name[dot - 5] = 'g';
    name.replace(dot + 1, 3, "geo");
    return fixed(name, sample_file_name_length);
}

std::string fitted_structure_name(std::string_view prf_name) {
    const std::string name = fixed(prf_name, sample_file_name_length);
    const std::size_t dot = first_dot(name);
    if (dot == std::string::npos || dot < 2) return name;
    // The three characters kept from dot - 2 are the sample code and the dot itself: "ab01.prf"
    // becomes "ab" + "s" + "01." + "str".
    return fixed(name.substr(0, dot - 2) + "s" + name.substr(dot - 2, 3) + "str",
                 sample_file_name_length);
}

std::string earlier_fitted_file_problem(const std::string& name, std::string_view what) {
    // An empty reason means that no problem was found in opening the file, so the message falls
    // back on "cannot be read".
    const std::string why = open_problem(platform::native_path(name));
    return ": the file " + (why.empty() ? std::string("cannot be read") : why) +
           " (front-end mode, argument 8 f, copies the fitted " + std::string(what) +
           " of an earlier run from it; a fit run of " + std::string(trim(options.batch_file)) +
           " writes it)";
}

std::string fitted_structure_stem(std::string_view batch_file, int sample) {
    return run_prefix(batch_file) + "s" + code_of(sample);
}

std::string fitted_geometry_stem(std::string_view batch_file, int sample, int geometry) {
    return run_prefix(batch_file) + "g" + code_of(sample) + code_of(geometry);
}

std::string cross_section_file_name(std::string_view batch_file, int sample, int geometry,
                                    int element, int isotope) {
    return fixed(output_name(OutputKind::cross_sections_used, batch_file, {sample, geometry, element, isotope}), 16);
}

std::string nonruth_correction_name(std::string_view base_name, int sample, int geometry) {
    return fixed(output_name(OutputKind::nonruth_correction, {}, {sample, geometry}, trim(base_name)), 20);
}

BatchOutputs::BatchOutputs(std::string_view batch_file, std::string_view nonruth_base, std::vector<int> spectra,
                           std::function<int(int)> structure_elements)
    : parser_(batch_file, nonruth_base), spectra_(std::move(spectra)),
      structure_elements_(std::move(structure_elements)) {}

std::optional<OutputNameParts> BatchOutputs::parts(std::string_view name) const {
    std::optional<OutputNameParts> found;
    // Returning false refuses a reading before found is set, so found can hold nothing but a
    // reading that passed all the checks below.
    parser_.each_match(name, [&](const OutputNameParts& p) {
        if (p.sample >= 0) {
            // Sample codes count from 1 while spectra_ counts from 0; a negative sample means the
            // kind has no sample code and skips these checks.
            if (p.sample < 1 || p.sample > static_cast<int>(spectra_.size())) return false;
            const int ng = spectra_[static_cast<std::size_t>(p.sample - 1)];
            if (ng < 1) return false;
            if (output_kind_info(p.kind).spectrum_after_last) {
                // Such a kind carries the number after the last spectrum: 4 for a sample of 3
                // spectra, and 0 from 359 spectra on.
                if (p.spectrum != (ng + 1 >= 360 ? 0 : ng + 1)) return false;
            } else if (p.spectrum >= 0 && (p.spectrum < 1 || p.spectrum > ng)) {
                return false;
            }
        }
        // A short run prefix lets a data file's name read as the file of an element code no
        // sample has ("rs101g1.dat": the profile of element 161 of sample 281).
        const ElementCode element = output_kind_info(p.kind).element;
        if (element != ElementCode::none) {
            const int e = p.codes[0];
            if (e < 1 || e > max_elements) return false;
            // The callback comes last in the condition, so it is called just for a structure
            // element whose code is already within max_elements; without a callback this limit is
            // not applied.
            if (element == ElementCode::structure && structure_elements_ && e > structure_elements_(p.sample))
                return false;
        }
        found = p;
        return true;
    });
    return found;
}

std::string BatchOutputs::what(const OutputNameParts& p) {
    const OutputKindInfo& info = output_kind_info(p.kind);
    std::string w = info.what;
    // The marks %1 and %2 in the kind's text are replaced by the first two codes; a text without a
    // mark is left as it is.
    for (int i = 0; i < 2; ++i) {
        const std::string mark = "%" + std::to_string(i + 1);
        if (const std::size_t at = w.find(mark); at != std::string::npos)
            w.replace(at, mark.size(), std::to_string(p.codes[std::size_t(i)]));
    }
    if (p.sample >= 0) w += " of sample " + std::to_string(p.sample);
    // For a kind numbered after the last spectrum the number is left out, since it names no
    // spectrum of the sample.
    if (p.spectrum >= 0 && !info.spectrum_after_last) w += ", spectrum " + std::to_string(p.spectrum);
    return w;
}

std::string BatchOutputs::what(std::string_view name) const {
    const std::optional<OutputNameParts> p = parts(name);
    return p ? what(*p) : std::string();
}

void make_results_names() {
    ResultsState& r = results_state;
    const int s = run_state.current_sample;
    // Zero geometries when the table is not allocated or the sample lies outside it, so the call
    // also works before the dimensions are read.
    const int ngeom = dimension_counts.ngeom.allocated() && s >= 1 &&
                              s <= dimension_counts.ngeom.ubound(1)
                          ? dimension_counts.ngeom(s)
                          : 0;
    // The arrays are allocated again just when their size changes; layer_thickness_nm therefore
    // keeps its values from call to call while max_layers stays the same.
    if (!r.fit_names.allocated() || r.fit_names.extent(1) != std::max(ngeom, 0))
        r.fit_names.allocate("fit_names", ngeom);
    if (!r.layer_thickness_nm.allocated() || r.layer_thickness_nm.extent(1) != limits.max_layers)
        r.layer_thickness_nm.allocate("layer_thickness_nm", limits.max_layers);
    make_output_names(r.prf_name, r.res_name, r.prftable_name, r.fit_names);
}

void reset_results_state() { results_state = ResultsState{}; }

}  // namespace vyk
