// The keyword section of a geometry file: the free lines after the fixed head, each beginning
// with a keyword that switches on or parameterises one option of the geometry (foils and
// detector layers, detector electronics, pile-up, double scattering, screening and cross
// sections, stopping and straggling models, depth-resolution programs, output switches).
//
// read_geo_options reads the section of geometry run_state.iong from the open geometry file:
// it sets the entry defaults, reads line after line (lower-cased; words that begin after
// column 132 are no part of a line, a word that begins before is read whole; a line that the
// shared line cannot hold ends the run; backslash lines are comments of any length), matches
// each line against the keyword table below and runs the keyword's handler; a blank line, a Ctrl-Z line or the end of the file ends the section.
// A line whose first word neither begins with a keyword nor is an element or isotope name
// ends the run naming the file, the line and the word ("not a keyword, nor an element").
// Afterwards the switch files ("pileoff" with its lines pileoff, dsoff, msoff) are applied to
// every geometry of the sample.
//
// The handlers live beside this file, one file per family (keywords_foils, keywords_detector,
// keywords_ms, keywords_stopping, keywords_xsection, keywords_depthres); this header gives
// them the line context they share.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "input/keyword_line.hpp"
#include "util/value_domain.hpp"

namespace vyk {

class TextReader;

// ---- Run-wide state of the geometry readers ------------------------------------------------

struct GeoKeywordState {
    // The element slots in use (nels_running), the fitted stopping (flag_fit_stop,
    // fit_stop_geo, fit_stop_kind, fit_stop_slot), the molecule-stopping and charge-state
    // switches per geometry live in stopping_options (stopping/stopping_tables.hpp), which
    // the stopping tables read.
    int n_fitsc = 0;  // points of the measured stopping curve ("fitsc")
    int fitsc_geometry = 0;  // the geometry whose "fitsc" line gave the curve and its coefficients

    // Fitted non-Rutherford cross section ("cros").
    bool flag_fit_sigma = false;
    int sigma_fit_element = 0;
    int sigma_fit_geometry = 0;
    float sigma_fit_emin = 0.0f;  // energy window of the fitted points (0 and 0: not given)
    float sigma_fit_emax = 0.0f;

    bool xml_output_flag = false;  // XML output asked for ("xml")
    bool depth_prog_used = false;  // a geometry uses a depth program or a DEPTH result file
                                   // (run-wide: not cleared per sample)
    // The pile line that gave the pulse width of each (sample, geometry), the last one read,
    // for the messages on that width once the spectrum is read.
    std::map<std::pair<int, int>, InputPlace> pile_lines;
};
extern GeoKeywordState geo_keys;

// Initial values (start of a run, tests).
void reset_geo_keywords();

// ---- The keyword table ---------------------------------------------------------------------

// What a line of the keyword section is, once matched.
enum class KeywordId {
    none,  // no keyword and a word count other than 1..4: ignored when the first word names an
           // element
    ndpback, ebsfiles, tschalar, path_sigma, path_data, cha_eff, dperror, eff, flagvar, strag,
    f_as, k_as, x_as, s_as, low_e, xml, lld, scre, nores, allres, ngr, dsms, npl, nco, co,
    wdep, mdep, dept, ds, mstar, zbl00, srim, sr03, zbl90, molfit, elfit, molstop, elstop,
    fitsc, cros, bohr, chu, beamfoil, foil, dead, active, nil, autol, pile,
    // The four keyword-less line forms, chosen by the word count.
    element_block,   // (element)                           1 word
    element_file,    // (element) (file)                     2 words
    stopping_scale,  // (ion) (element) (factor)             3 words
    thin_film,       // (element) (value) (value) (value)    4 words
};

// Extra condition of a row besides its spelling and word count.
enum class RowGate {
    none,
    ndp_geometry,  // only in a geometry whose particles line made it NDP
    whole_word,    // the first word must be the keyword itself, not only begin with it
    number_word2,  // word 2 must read as a number ("Co co.r33" is cobalt's file line)
};

struct KeywordRow {
    int row;         // row of the matching order (rows sharing a number share one handler)
    KeywordId id;
    std::array<std::string_view, 3> spellings;  // lower case, upper case, capitalised ("" none)
    int words;       // a keyword's line must have at least this many words, a keyword-less form's
                     // exactly this many (the form of more words is keyword_line_form's); 0 = any
    RowGate gate;
    // Values after the keyword that a matched line must hold (most -1: no bound); a line of
    // another count ends the run (require_row_values).
    int least_values = 0;
    int most_values = -1;
};

// The rows in matching order; the keyword-less forms come last with no spelling.
std::span<const KeywordRow> keyword_table();

// The row that the line in the shared word table matches in geometry g: the first keyword row
// whose spelling begins the first word (the first N characters, N the keyword's length) and
// whose word count and gate hold; else the keyword-less form of its word count; nullptr when
// the line is to be ignored.
const KeywordRow* match_keyword_line(int g);
// The same for a line of nwords words whose lower-cased first word is w1, held in the shared
// word table (the co row reads its word 2), in a geometry that is NDP when ndp is set. The
// pre-scans match their lines through it, before the geometry's kind is known: they pass
// ndp = true, since an ndpback line is one that they pass over in any geometry.
const KeywordRow* match_keyword_words(std::string_view w1, int nwords, bool ndp);

// The form by which a matched line is read. A line may hold more words than the longest form
// of its keyword reads; its leading words then choose the form, and the words after them are a
// note, in which a number is said (util/unread_numbers). Where an added word would make the
// line another form, or no form reads its leading words as they were meant (the composition of
// a foil on the foil line), the line is refused.
struct KeywordLineForm {
    int words = 0;        // the words the form reads, the keyword or first word counted
    std::string line;     // what the note calls the line ("lld", "stopping-scale")
    std::string holds;    // what the form reads, for the note ("the discriminator channel")
    std::string refusal;  // not empty: why the line ends the run
};
// The form of the line in the shared word table (its first word lower-cased), matched to `row`
// in a geometry that is PIXE when `pixe` is set.
KeywordLineForm keyword_line_form(const KeywordRow& row, bool pixe);
// The lower-cased word names a mode of automatic double scattering (full, precise, normal, fast).
bool is_ds_mode_word(std::string_view w);
// The shared line cut to the words its form reads, so that the pre-scans and the readers see
// the line alike; the words after them are not looked at.
void cut_to_form(const KeywordRow& row, bool pixe);
// The same for the keyword section: a number after the form's words is said once (screen and
// log, naming the file, the line and the word), a refused line ends the run naming it.
void read_by_form(const KeywordRow& row, bool pixe);

// Reads the keyword section of geometry run_state.iong from geo (open, positioned after the
// head) and applies the switch files afterwards. On return geo is positioned after the line
// that ended the section, or at its end.
void read_geo_options(TextReader& geo);

// Entry defaults of geometry g (the first step of read_geo_options).
void set_keyword_defaults(int g);

// ---- What the handlers share -----------------------------------------------------------------

// How a handler leaves the line loop.
enum class KeywordOutcome {
    next_line,  // read the next line of the file
    hand_back,  // the shared line (already split) is to be matched as a keyword line
    end_section,
};

// Result of reading a continuation line.
enum class LineRead { line, blank, ctrl_z, end };

// The geometry file being read and the geometry it belongs to.
struct GeoKeywordFile {
    TextReader& in;
    int g;
    // Reads the next line of the file into the shared line buffer (geo_keyword_line: up to the
    // last word that begins by column 132; not lower-cased) and splits it when it is a line;
    // blank: empty after trailing blanks; ctrl_z: the line begins with Ctrl-Z; end: end of the
    // file or a read error.
    LineRead next_line();
};

// The geometry file name of geometry g of the current sample, trailing blanks removed.
std::string geo_name(int g);

// A line written to the sample's log and then to the screen.
void log_and_screen(std::string_view line);
// The message, followed by the first `width` characters of the geometry file name (blank-padded;
// width 0: the trimmed name), to the log and the screen; then the run stops with stop_text.
[[noreturn]] void geo_key_error(std::string_view message, int g, int width,
                                std::string_view stop_text = "");
// A value that cannot be converted where the program has no message of its own.
[[noreturn]] void geo_conversion_error(int g, int word);

// Word k of the shared line (empty when k is outside 1..nwords).
std::string word_text(int k);
// Word k of the last line read from the geometry file as it is written there, whole: file and
// folder names keep their letter case although the line is matched lower-cased (empty when the
// line has fewer words).
std::string word_as_written(int k);
// The note that word k, a file name, was cut by the comma rule from the word the line writes
// (comma_cut_note of util/value_words); empty when it was not.
std::string comma_cut_name(int k);
// Word k as written, as a file name of geometry g: blank-padded to the file-name length; a
// longer name ends the run naming the geometry file and what the name is for ("efficiency
// file name").
std::string file_name_as_written(int k, int g, std::string_view what);
// Free-format reads of word k alone; the value changes only on success.
bool word_real(int k, float& v);
bool word_int(int k, int& v);
// Value v of word k of the `keyword` line: when it lies outside its domain the run ends naming
// the geometry file, the line, what the value is ("pile-up factor"), the word, the keyword and
// the value, before anything is computed from it.
void check_key_value(std::string_view keyword, int k, std::string_view what, double v,
                     const ValueDomain& domain);
// The switch that word k of the `keyword` line gives: true for a word that begins with on,
// false for one that begins with off; any other word, or none, ends the run naming the
// geometry file, the line and the word.
bool geo_switch_word(int k, std::string_view keyword);
// The choice (index into choices) that word k of the line gives, by require_choice: what it
// chooses is named in the refusal ("the way of the cha_eff line").
std::size_t geo_choice_word(int k, std::span<const std::string_view> choices, std::string_view what);
// Word k of the line as an element or isotope the program knows (require_element).
ElementWord geo_element_word(int k, std::string_view what);
// The line in the shared word table, matched to the row of `id` with its keyword written
// `written`, must hold the values that the row takes; any other count ends the run naming the
// line.
void require_row_values(KeywordId id, std::string_view written);
// The first key.size() characters of text equal key in lower case, upper case or capitalised.
bool begins_spelled(std::string_view text, std::string_view key);

// The last slot in first..last whose atomic number, mass and alias equal those of e; 0 none.
int find_element_slot(const ElementWord& e, int first, int last);
// The same for a word and the structure's elements 1..nels.
int sample_element(std::string_view word);

}  // namespace vyk
