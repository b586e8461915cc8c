// The geometry parameter record and what travels with it while a geometry file is read.
//
// Every spectrum of a sample has a geometry: eleven parameters per geometry in
// model.geo.exp_par(k, g), with their steps model.fitv.chpar(k, g), fit switches
// model.rough.fit_par(k, g) and bounds model.fitv.xparx(g, k, 1..3); the slot k of each is
// named in model/model_codes.hpp (ExpPar::calib_gain .. ExpPar::fwhm_slope). The angles are
// degrees as read and radians after check_geo_angles; their steps are stored in radians from
// the start. The energy calibration is E(ch) = offset + gain ch + quadratic ch^2 on the
// compressed channel scale.
//
// This header also holds the run-wide state of the geometry readers: the last calibration line
// read (before its conversion to the compressed scale) and the NDP geometry, and the small
// word readers that the head and the override file share.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "util/line_reader.hpp"

namespace vyk {

constexpr int n_geo_params = 11;

// Lines of a geometry file: one that begins with a backslash is a comment, where the reader
// skips comments. On a keyword line the words that begin after column 132 are no part of the
// line (a stored file may hold notes there); a word that begins before is read whole.
constexpr LineForm geo_line{'\\'};
constexpr LineForm geo_keyword_line{'\\', 132};

struct GeometryReadState {
    // The last calibration line read, in data-file channels; shared by all geometries.
    float cal_conv = 2.0f;  // gain, keV per channel
    float cal_off = 50.0f;  // offset, keV
    float cal_quad = 0.0f;  // quadratic term, keV per channel^2
    int iong_ndp = 0;       // the geometry of a neutron depth profile (0: none)
    // The file and line of the region-of-interest line (head or override file) that gave the
    // current geometry its regions: "demo.geo, line 3 ()".
    std::string roi_place;
    InputPlace particles_line;  // where the particles line of the last head was read
    // Per geometry of the current sample, the line that named its PIXE efficiency file (the
    // head's last line or the override file's calib line), and the note that the comma rule cut
    // the name there (util/value_words comma_cut_note; empty when it did not), for the message
    // when the file cannot be opened.
    std::map<int, std::pair<InputPlace, std::string>> efficiency_lines;
};
extern GeometryReadState geometry_read;

// Initial values (start of a run, tests), the value places included.
void reset_geometry_read();

// The file and the line last read from it, for the messages on that line: "g1.geo, line 3 (4He)".
std::string line_place(const std::string& file);

// True when the first word of a geometry file's first line names its override file: "readgeo"
// in any letter case, as the head reader takes the line lower-cased. Every reader of the head
// (the pre-scans, the head reader, the re-read) tells that line by this one rule.
bool is_readgeo_word(std::string_view word);

// The geometry file name of geometry g of the current sample, without trailing blanks.
std::string geo_file_name(int g);

// The yield factor of spectrum g of the current sample: its charge times its solid angle times
// the live-time correction. A product that is not a finite number (a charge of 3e38, a solid
// angle of 1e30) ends the run naming the batch file, the geometry file and the three values.
float yield_factor_of(int g, float charge, float solid_angle, float live_real);

// What the structure of the current sample holds, for the messages on an element word of a
// geometry file that names none of its elements: " (the structure holds 7Li, Au and Si)".
std::string structure_holds();

// Where the values of the geometry being read were given: read_word and read_word_or_stop
// note the line of each value they read, keyed by the value's place in memory, so that the
// checks made once the head, the keywords and the override file are read name the line a value
// came from. clear_value_places starts a geometry; note_value_place notes the line of the
// shared line for a value set from it otherwise.
void clear_value_places();
void note_value_place(const void* value);
// The line the value was last read from, or the file alone (a value not read: a default).
InputPlace value_place(const void* value, const std::string& file);

// Free-format reads of one word of the shared word table (1..nwords): true when the word holds
// a value of that type; the target is changed only then. A word past nwords is empty and does
// not read.
bool read_word(int k, float& value);
bool read_word(int k, int& value);

// Reads word k into value, or ends the run naming the file and the word when it is no number
// of that type (or missing).
void read_word_or_stop(int k, float& value, std::string_view file);
void read_word_or_stop(int k, int& value, std::string_view file);

// The relative error of the line areas on the calibration line of a PIXE geometry, word k of
// the shared word table (the word after the efficiency file): read into error when it is a
// number (`read`); the words after it are a note, whose first word must be no number (a
// further number, which the line would not read, ends the run naming the line). A line that
// ends before word k gives `none`; a word k that is no number gives `no_number` when it is the
// line's last word (the caller names it), and otherwise `none`, the words from k on being a
// note, unless one of them is a number: the relative error after a note, which the line would
// not read, ends the run naming the line.
enum class PixeErrorWord { none, read, no_number };
PixeErrorWord read_pixe_error_word(int k, float& error);

// A file name read from a file, kept whole: blank-padded to the program's file-name length
// (file_name_length). A longer name ends the run, naming the file it was read from and what the
// name is for, rather than being cut to another file's name.
std::string whole_file_name(std::string_view name, std::string_view file, std::string_view what);
// The same for word k of the shared word table, whose entries hold only the first
// word_length characters of a longer word.
std::string file_name_word(int k, std::string_view file, std::string_view what);

// Reads the energy calibration of a calibration line into geometry_read, `values` words from word
// `first` on: gain and offset when there are two; quadratic term, gain and offset when there are
// three. The quadratic term is 0 unless read. False for any other count (the caller names the
// fault); a word that is no number ends the run naming the file.
bool read_calibration_words(int first, int values, std::string_view file);

}  // namespace vyk
