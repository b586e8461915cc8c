// Names of the result files of a sample that are derived from the names of model/file_names.hpp
// (the fitted geometry and structure files, the per-element depth-profile table, the names the
// batch list gives the fitted files, the cross-section and non-Rutherford correction files),
// and the state that the results writer keeps between its calls: its name fields and the
// layer thicknesses in nm.
//
// Every name is built from the run prefix (the first characters of the batch list's file name)
// and two-character codes, and names a file in the working folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "model/output_kinds.hpp"

#include "util/farray.hpp"

namespace vyk {

// The per-element depth-profile table from the per-molecule one: "e" inserted before the sample
// code (<p>p<SS>.dat -> <p>pe<SS>.dat), 12 characters. Empty when the first "." of the name does
// not stand after its third character (no room for the insertion).
std::string profile_element_table_name(std::string_view profile_table_name);

// The fitted geometry file from the fitted-spectrum name: <p>f<SS><GG>.dat -> <p>g<SS><GG>.geo.
std::string fitted_geometry_name(std::string_view fit_name);

// The fitted structure file from the profile name: <p><SS>.prf -> <p>s<SS>.str.
std::string fitted_structure_name(std::string_view prf_name);

// The end of the message on a fitted file of an earlier run that front-end mode (argument 8 f)
// copies and cannot read, `what` naming its kind ("geometry", "structure"): ": the file does not
// exist (front-end mode, argument 8 f, copies the fitted geometry of an earlier run from it;
// a fit run of demo.spc writes it)".
std::string earlier_fitted_file_problem(const std::string& name, std::string_view what);

// The names a rewritten batch list gives the fitted files (no extension): <p>s<SS> and
// <p>g<SS><GG>.
std::string fitted_structure_stem(std::string_view batch_file, int sample);
std::string fitted_geometry_stem(std::string_view batch_file, int sample, int geometry);

// Cross sections used: <p>c<SS><GG><EE><II>.dat, 16 characters.
std::string cross_section_file_name(std::string_view batch_file, int sample, int geometry,
                                    int element, int isotope);

// Non-Rutherford correction file: <b><SS><GG>.dat with b the trimmed base name, 20 characters.
std::string nonruth_correction_name(std::string_view base_name, int sample, int geometry);

// The files a run writes in the working folder for a batch, asked by name: every kind of
// model/output_kinds.hpp, for the samples that are run. A name is read once against the
// patterns; the sample and spectrum codes it holds must be those of a sample run and of one of
// its spectra, and an element code that of an element the sample can have: one of its element
// list (at most max_elements), and for the files of a structure's elements one of those of its
// structure file.
class BatchOutputs {
public:
    // spectra(s - 1): the spectra of sample s, 0 for a sample that is not run.
    // structure_elements(s): the elements of sample s's structure file, asked only for a name
    // that would otherwise be the file of one of them.
    BatchOutputs(std::string_view batch_file, std::string_view nonruth_base, std::vector<int> spectra,
                 std::function<int(int)> structure_elements = {});
    // The kind and numbers of the output that the name (without folder) is; nullopt when the
    // run writes no file of that name.
    std::optional<OutputNameParts> parts(std::string_view name) const;
    // What it is: "the fitted spectrum of sample 1, spectrum 2"; empty when it is none.
    std::string what(std::string_view name) const;
    static std::string what(const OutputNameParts& p);

private:
    OutputNameParser parser_;
    std::vector<int> spectra_;
    std::function<int(int)> structure_elements_;
};

// What the results writer keeps between its calls.
struct ResultsState {
    // Name fields, 12 characters each, built at every call (make_results_names).
    std::string prf_name;       // <p><SS>.prf
    std::string res_name;       // <p><SS>.res
    std::string prftable_name;  // <p>p<SS>.dat
    FArray<std::string, 1> fit_names;  // (g) <p>f<SS><GG>.dat
    // (1..max_layers) thickness of each layer in nm.
    FArray<float, 1> layer_thickness_nm;
};

extern ResultsState results_state;

// Fills the name fields for the current sample (make_output_names), sizing fit_names to its
// geometries.
void make_results_names();

// Empty names, no arrays (tests, and the end of a sample).
void reset_results_state();

}  // namespace vyk
