/*
 * Builds the output file names of a run from the batch name and the sample, geometry and element
 * numbers. The name builders hand an output kind and its numbers to output_name and bring the
 * result to one fixed length. The make_ functions call them with the running batch and the current
 * sample from the shared run state, so options.batch_file and run_state.current_sample must be set
 * first. The prefix, the two-character codes and the converted batch name are worked out here
 * without any shared state.
 */
#include "model/file_names.hpp"

#include <algorithm>

#include "model/dimension_counts.hpp"
#include "model/output_kinds.hpp"
#include "model/run_settings.hpp"
#include "util/ftext.hpp"

namespace vyk {

void int_to_suffix2(int n, std::string& code) {
    // The resize comes before the range check, so a short code is blank-filled to two characters
    // even when n is negative.
    if (code.size() < 2) code.resize(2, ' ');
    if (n < 0) return;
    const int q = n / 10;
    const int r = n - 10 * q;
    code[1] = char('0' + r);
    if (n < 100) {
        code[0] = char('0' + q);
    } else if (n < 360) {
        // 87 is the code of "a" less 10, because q starts at 10 here: n = 127 gives q = 12, r = 7
        // and the code "c7".
        code[0] = char(87 + q);  // "a" for 100..109 .. "z" for 350..359
    }
}

void digit_char(int n, char& c) { c = char(48 + n); }

std::string run_prefix(std::string_view batch_file) {
    // Only the file name counts: a folder in front of it must not send the outputs elsewhere.
    const std::string_view name = trim_right(batch_file);
    // Both separators are searched, so the last one of either kind ends the folder part; a name
    // ending in a separator leaves an empty prefix.
    const std::size_t sep = name.find_last_of("/\\");
    const std::string_view file = sep == std::string_view::npos ? name : name.substr(sep + 1);
    std::string prefix(file.substr(0, std::min<std::size_t>(file.size(), 3)));
    // The dot is sought only within the characters already cut: "ab.spc" gives "ab." and then
    // "ab", while "abcd.spc" stays "abc".
    const std::size_t dot = prefix.find('.');
    if (dot != std::string::npos) prefix.resize(dot);
    return prefix;
}

std::string converted_batch_name(std::string_view xml_file) {
    const std::string_view name = trim_right(xml_file);
    const std::size_t sep = name.find_last_of("/\\");
    std::string stem(sep == std::string_view::npos ? name : name.substr(sep + 1));
    // The ending must go before the dots are replaced, or it would no longer be found. The
    // comparison is case-sensitive: "my run.v2.xml" becomes "my_run_v2.spc", but "a.XML" becomes
    // "a_XML.spc".
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".xml") == 0) stem.resize(stem.size() - 4);
    // The cast keeps bytes above 127 from counting as negative, and so as control characters,
    // where char is signed.
    for (char& c : stem)
        if (c == '.' || static_cast<unsigned char>(c) <= ' ') c = '_';
    return stem + ".spc";
}

// Each name from its pattern, blank-padded to 12 characters.
std::string log_file_name(std::string_view batch_file, int sample) {
    return fixed(output_name(OutputKind::log, batch_file, {sample}), sample_file_name_length);
}

std::string profile_file_name(std::string_view batch_file, int sample) {
    return fixed(output_name(OutputKind::depth_profile, batch_file, {sample}), sample_file_name_length);
}

std::string results_file_name(std::string_view batch_file, int sample) {
    return fixed(output_name(OutputKind::results, batch_file, {sample}), sample_file_name_length);
}

std::string profile_table_name(std::string_view batch_file, int sample) {
    return fixed(output_name(OutputKind::profile_table, batch_file, {sample}), sample_file_name_length);
}

std::string fit_file_name(std::string_view batch_file, int sample, int geometry) {
    return fixed(output_name(OutputKind::fitted_spectrum, batch_file, {sample, geometry}), sample_file_name_length);
}

std::string peak_file_name(std::string_view batch_file, int sample) {
    return fixed(output_name(OutputKind::peaks, batch_file, {sample}), sample_file_name_length);
}

std::string dat_file_name(std::string_view batch_file, int sample, int geometry) {
    return fixed(output_name(OutputKind::element_spectra, batch_file, {sample, geometry}), sample_file_name_length);
}

std::string element_profile_name(std::string_view batch_file, int sample, int geometry,
                                 int element) {
    // Two prefix characters at most, so that three codes fit in 12 characters.
    return fixed(output_name(OutputKind::element_profile, batch_file, {sample, geometry, element}),
                 sample_file_name_length);
}

void make_log_names(std::string& log_name, FArray<std::string, 2>& element_profile_names) {
    const int s = run_state.current_sample;
    log_name = log_file_name(options.batch_file, s);
    run_state.iong = 1;
    const int ngeom = dimension_counts.ngeom(s);
    if (ngeom < 1) return;
    // The shared iong is itself the loop counter, so with three geometries it is left at 4; set it
    // again before calling make_dat_name, which reads it.
    for (run_state.iong = 1; run_state.iong <= ngeom; ++run_state.iong)
        for (int e = 1; e <= dimension_counts.nels; ++e)
            element_profile_names(run_state.iong, e) =
                element_profile_name(options.batch_file, s, run_state.iong, e);
}

void make_output_names(std::string& prf_name, std::string& res_name, std::string& prftable_name,
                       FArray<std::string, 1>& fit_names) {
    const int s = run_state.current_sample;
    prf_name = profile_file_name(options.batch_file, s);
    res_name = results_file_name(options.batch_file, s);
    prftable_name = profile_table_name(options.batch_file, s);
    const int ngeom = dimension_counts.ngeom(s);
    // A local counter is used here, so run_state.iong keeps its value.
    for (int g = 1; g <= ngeom; ++g) fit_names(g) = fit_file_name(options.batch_file, s, g);
}

void make_peak_name(std::string& peak_name) {
    peak_name = peak_file_name(options.batch_file, run_state.current_sample);
}

void make_dat_name(std::string& dat_name) {
    dat_name = dat_file_name(options.batch_file, run_state.current_sample, run_state.iong);
}

}  // namespace vyk
