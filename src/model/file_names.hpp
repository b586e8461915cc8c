// Names of the files written per sample and per spectrum: a run prefix taken from the batch
// name, two-character codes of the sample, geometry and element numbers ("00".."99", then a
// letter and a digit: "a0" = 100 .. "z9" = 359), and the fixed parts of each kind of file.
// Every name is 12 characters, blank-padded, and names a file in the working folder.
#pragma once

#include <string>
#include <string_view>

#include "util/farray.hpp"

namespace vyk {

constexpr std::size_t sample_file_name_length = 12;

// Two-character code of n (0..359) written into code (resized to 2 characters if shorter).
// For n of 360 or more only the digit is written; a negative n writes nothing.
void int_to_suffix2(int n, std::string& code);
// The digit character of n (0..9).
void digit_char(int n, char& c);

// The run prefix: at most the first three characters of the batch list's file name (the part
// after its last folder separator), cut before the first "." among them.
std::string run_prefix(std::string_view batch_file);

// The batch list that the exchange-format converter writes for an .xml batch, in the working
// folder: the .xml's file name without its folder and its ".xml", every dot, blank or control
// character made "_" (the batch list's words hold no blank, its names no dot), and ".spc".
// The program reads the batch list of this name after the conversion.
std::string converted_batch_name(std::string_view xml_file);

// The names, built from an explicit batch name and numbers.
std::string log_file_name(std::string_view batch_file, int sample);
std::string profile_file_name(std::string_view batch_file, int sample);
std::string results_file_name(std::string_view batch_file, int sample);
std::string profile_table_name(std::string_view batch_file, int sample);
std::string fit_file_name(std::string_view batch_file, int sample, int geometry);
std::string peak_file_name(std::string_view batch_file, int sample);
std::string dat_file_name(std::string_view batch_file, int sample, int geometry);
std::string element_profile_name(std::string_view batch_file, int sample, int geometry,
                                 int element);

// The same for the running batch (options.batch_file) and run_state.current_sample.
//
// make_log_names also fills element_profile_names(g, e) for every geometry g of the current
// sample (dimension_counts.ngeom) and element e (1..nels), running run_state.iong over the
// geometries: iong ends at ngeom + 1, or at 1 for a sample without geometries.
void make_log_names(std::string& log_name, FArray<std::string, 2>& element_profile_names);
// Profile, results and profile-table names, and the fit name of every geometry (entries 1..ngeom).
void make_output_names(std::string& prf_name, std::string& res_name, std::string& prftable_name,
                       FArray<std::string, 1>& fit_names);
void make_peak_name(std::string& peak_name);
// Table of element contributions per channel of geometry run_state.iong.
void make_dat_name(std::string& dat_name);

}  // namespace vyk
