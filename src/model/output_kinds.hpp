// Every kind of file a run may write in the working folder, each named by one pattern. The
// writers build their names from it (output_name) and the check before a run's first write
// reads names back through it (OutputNameParser), so that a name is never made in two places.
//
// A pattern is text in which these stand for a field:
//   %p  the run prefix (run_prefix of the batch list)      %q  the run prefix cut to 2 characters
//   %b  the base name of the non-Rutherford correction files (options.nonruth_file, trimmed)
//   %s  the sample's two-character code                    %g  a spectrum's code
//   %c  any other code 0..359 (element, isotope, layer, molecule)
//   %5  five digits (a state of a chain)
//   %n  a part of the main chain: two digits, all its digits from part 100 on
// Codes are those of int_to_suffix2 ("00".."99", "a0".."z9").
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vyk {

enum class OutputKind {
    log, depth_profile, results, profile_table, element_profile_table, fitted_structure,
    fitted_spectrum, fitted_geometry, peaks, element_spectra, element_profile, cross_sections_used,
    nonruth_correction, element_layer_spectrum, pileup_cache, ds_cache, ds_extended_cache,
    converted_cross_section, d3he_cross_section, sigmacalc_cross_section, erda_h_cross_section,
    erda_d_cross_section, roughness_distribution, fitted_cross_section, fitted_cross_section_geometry,
    bayes_results, bayes_layer_results, bayes_stopping, bayes_cross_section, bayes_element_stopping,
    bayes_molecule_stopping, burn_in_c, burn_in_e, burn_in_h, main_chain_c, main_chain_e, main_chain_h,
    burn_in_state, main_chain_state, profile_options, companion_scratch, pixe_exchange, scratch,
    stopping_grid_low, stopping_grid_high,
    count
};

// What the first %c code of a name stands for when it is an element: an entry of the sample's
// element list (its structure's elements, then those its foils and layers add), or one of the
// elements of its structure file only.
enum class ElementCode { none, listed, structure };

struct OutputKindInfo {
    const char* pattern;
    // "the fitted spectrum"; %1 and %2 stand for the first and second %c code ("the profile of
    // element %1"); " of sample N" and ", spectrum G" are added for a sample's file.
    const char* what;
    // The spectrum code is that of the spectrum after the sample's last (written as "00" from
    // 360 on), not one of its spectra.
    bool spectrum_after_last = false;
    ElementCode element = ElementCode::none;
};

const OutputKindInfo& output_kind_info(OutputKind k);

// The name of a file of kind k, the numbers given in the order of the pattern's fields (%s, %g,
// %c, %5, %n), not padded. base is the %b text.
std::string output_name(OutputKind k, std::string_view batch_file, std::initializer_list<int> numbers,
                        std::string_view base = {});

// A name read back: its kind and numbers (in the order of the pattern's fields); sample and
// spectrum are -1 where the pattern has none.
struct OutputNameParts {
    OutputKind kind = OutputKind::count;
    std::array<int, 4> numbers{};
    int count = 0;
    int sample = -1, spectrum = -1;
    std::array<int, 2> codes{-1, -1};  // the %c codes
};

// The patterns of one batch, with its prefixes filled in once.
class OutputNameParser {
public:
    OutputNameParser(std::string_view batch_file, std::string_view nonruth_base);
    // Calls take(parts) for each kind whose pattern the name (without folder) fits, until take
    // returns true; true when it did.
    template <class Take>
    bool each_match(std::string_view name, Take&& take) const {
        for (int k = 0; k < int(OutputKind::count); ++k) {
            OutputNameParts p;
            if (fits(OutputKind(k), name, p) && take(p)) return true;
        }
        return false;
    }

private:
    bool fits(OutputKind k, std::string_view name, OutputNameParts& parts) const;
    std::string prefix_, prefix2_, base_;
};

}  // namespace vyk
