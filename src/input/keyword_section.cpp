#include "input/keyword_section.hpp"

#include <algorithm>
#include <cmath>

#include "input/keywords_depthres.hpp"
#include "input/mdepth_input.hpp"
#include "input/keywords_detector.hpp"
#include "input/keywords_foils.hpp"
#include "input/keywords_ms.hpp"
#include "input/keywords_stopping.hpp"
#include "input/keywords_xsection.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/geometry_record.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_table.hpp"
#include "util/decimal_comma.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/unread_numbers.hpp"
#include "util/value_words.hpp"

namespace vyk {

GeoKeywordState geo_keys;

void reset_geo_keywords() { geo_keys = GeoKeywordState{}; }

namespace {

constexpr char ctrl_z = 26;

// The last line read from the geometry file, as written.
std::string raw_line;

using K = KeywordId;
using G = RowGate;

// The matching order. A keyword that begins another one's first word comes after it
// (dsms before ds, beamfoil before foil); srim has its lower-case spelling only, and low_e and
// path_sigma keep the odd upper-case spellings the program has always accepted.
constexpr KeywordRow rows[] = {
    {1, K::ndpback, {"ndpback", "", ""}, 0, G::ndp_geometry},
    {2, K::ebsfiles, {"ebsfiles", "", ""}, 0, G::none},
    {3, K::tschalar, {"tschalar", "TSCHALAR", "Tschalar"}, 0, G::none, 1, 1},
    {4, K::path_sigma, {"path_sigma", "PATH_sigma", "Path_sigma"}, 0, G::none},
    {5, K::path_data, {"path_data", "PATH_DATA", "Path_data"}, 0, G::none},
    {6, K::cha_eff, {"cha_eff", "CHA_EFF", "Cha_eff"}, 0, G::none},
    {7, K::dperror, {"dperror", "DPERROR", "Dperror"}, 0, G::none},
    {8, K::eff, {"eff", "EFF", "Eff"}, 0, G::none},
    {9, K::flagvar, {"flagvar", "FLAGVAR", "Flagvar"}, 0, G::none, 1, 1},
    {10, K::strag, {"strag", "STRAG", "Strag"}, 2, G::none},
    {11, K::f_as, {"f_as", "F_AS", "F_as"}, 0, G::none},
    {11, K::k_as, {"k_as", "K_AS", "K_as"}, 0, G::none},
    {11, K::x_as, {"x_as", "X_AS", "X_as"}, 0, G::none},
    {11, K::s_as, {"s_as", "S_AS", "S_as"}, 0, G::none},
    {12, K::low_e, {"low_e", "loW_E", "Low_e"}, 0, G::none},
    {13, K::xml, {"xml", "XML", "Xml"}, 0, G::none},
    {14, K::lld, {"lld", "LLD", "Lld"}, 0, G::none},
    {15, K::scre, {"scre", "SCRE", "Scre"}, 0, G::none},
    {16, K::nores, {"nores", "NORES", "Nores"}, 0, G::none},
    {17, K::allres, {"allres", "ALLRES", "Allres"}, 0, G::none},
    {18, K::ngr, {"ngr", "", ""}, 0, G::none},
    {18, K::dsms, {"dsms", "", ""}, 0, G::none},
    {18, K::npl, {"npl", "", ""}, 0, G::none},
    {18, K::nco, {"nco", "", ""}, 0, G::none},
    {19, K::co, {"co", "", ""}, 2, G::number_word2},
    {20, K::wdep, {"wdep", "WDEP", "Wdep"}, 0, G::none},
    {20, K::mdep, {"mdep", "MDEP", "Mdep"}, 0, G::none},
    {20, K::dept, {"dept", "DEPT", "Dept"}, 0, G::none},
    {21, K::ds, {"ds", "DS", "Ds"}, 0, G::none},
    {22, K::mstar, {"mstar", "MSTAR", "Mstar"}, 0, G::none},
    {22, K::zbl00, {"zbl00", "ZBL00", "Zbl00"}, 0, G::none},
    {22, K::srim, {"srim", "", ""}, 0, G::none},
    {22, K::sr03, {"sr03", "SR03", "Sr03"}, 0, G::none},
    {22, K::zbl90, {"zbl90", "ZBL90", "Zbl90"}, 0, G::none},
    {23, K::molfit, {"molfit", "MOLFIT", "Molfit"}, 0, G::none, 3, 3},
    {23, K::elfit, {"elfit", "ELFIT", "Elfit"}, 0, G::none, 3, 3},
    {23, K::molstop, {"molstop", "MOLSTOP", "Molstop"}, 0, G::none, 3, 3},
    {23, K::elstop, {"elstop", "ELSTOP", "Elstop"}, 0, G::none, 3, 3},
    {24, K::fitsc, {"fitsc", "FITSC", "Fitsc"}, 0, G::none},
    {25, K::cros, {"cros", "CROS", "Cros"}, 0, G::none},
    {26, K::bohr, {"bohr", "BOHR", "Bohr"}, 0, G::none},
    {26, K::chu, {"chu", "CHU", "Chu"}, 0, G::none},
    {27, K::beamfoil, {"beamfoil", "BEAMFOIL", "Beamfoil"}, 0, G::none},
    {28, K::foil, {"foil", "FOIL", "Foil"}, 0, G::none},
    {29, K::dead, {"dead", "DEAD", "Dead"}, 0, G::none},
    {30, K::active, {"active", "ACTIVE", "Active"}, 0, G::whole_word},
    {31, K::nil, {"nil", "NIL", "Nil"}, 0, G::none},
    {32, K::autol, {"autol", "AUTOL", "Autol"}, 0, G::none},
    {33, K::pile, {"pile", "PILE", "Pile"}, 0, G::none},
    {34, K::element_block, {"", "", ""}, 1, G::none},
    {35, K::element_file, {"", "", ""}, 2, G::none},
    {36, K::stopping_scale, {"", "", ""}, 3, G::none},
    {37, K::thin_film, {"", "", ""}, 4, G::none},
};

KeyMatch match_of(const KeywordRow& r) {
    return r.gate == G::whole_word ? KeyMatch::whole : KeyMatch::begins;
}

bool number_word(std::string_view w) {
    float v = 0;
    return !w.empty() && read_list_str(w, v) == io_ok;
}

// A word that can only be a file name: longer than an element name, or holding a point, a
// folder separator or a drive colon.
bool looks_like_file_name(std::string_view w) {
    return w.size() > element_word_length || w.find_first_of("./\\:") != std::string_view::npos;
}

// An element or isotope name that is no file name: a cross-section file such as o.r33 may
// begin with what the element-name parser takes for an element. An element or an isotope is
// told by its symbol alone; the parser (which reads the isotope data) is asked for aliases.
bool element_name_word(std::string_view w) {
    if (w.empty() || looks_like_file_name(w)) return false;
    return element_z_of_name(w) >= 0 || names_element(w);
}

// The keyword-less form of a line whose lower-cased first word w1 no keyword takes. One word is
// an element block, two words an element and its cross-section file. A line of more words that
// begins with an element is read by its second word: a file name (o16aa.r33, not a number)
// makes it the file's line, an element (4He Si 1.05 7) a stopping-scale line, the words after
// what the form reads a note (keyword_line_form). Any other line is read by its word count: three words a stopping-
// scale line (ion, target, factor: a misspelt target is refused as such), four a plural-
// scattering correction, none of more.
KeywordId keywordless_form(std::string_view w1, int nwords) {
    if (nwords == 1) return K::element_block;
    if (nwords == 2) return K::element_file;
    if (element_name_word(w1)) {
        if (!number_word(line_word(2)) && looks_like_file_name(line_word(2)))
            return K::element_file;
        if (nwords >= 4 && element_name_word(line_word(2))) return K::stopping_scale;
    }
    return nwords == 3 ? K::stopping_scale : nwords == 4 ? K::thin_film : K::none;
}

bool row_matches(const KeywordRow& r, bool ndp, std::string_view w1, int nwords) {
    if (r.spellings[0].empty()) return false;  // keyword-less forms: keywordless_form
    if (r.words != 0 && nwords < r.words) return false;
    bool spelled = false;
    for (std::string_view s : r.spellings)
        if (spelling_takes(w1, s, match_of(r))) spelled = true;
    if (!spelled) return false;
    switch (r.gate) {
    case G::ndp_geometry: return ndp;
    case G::number_word2:
        // Only whether word 2 is a number picks the row; its handler reads it. A line of four
        // words is cobalt's plural-scattering correction.
        return nwords <= 3 && number_word(line_word(2));
    case G::none:
    case G::whole_word: return true;
    }
    return true;
}

// Runs the handler of the matched row.
KeywordOutcome dispatch(KeywordId id, GeoKeywordFile& f) {
    const int g = f.g;
    switch (id) {
    case K::none: break;
    case K::ndpback: geo_key_ndpback(); break;
    case K::ebsfiles: geo_key_ebsfiles(g); break;
    case K::tschalar: geo_key_tschalar(g); break;
    case K::path_sigma: geo_key_path_sigma(g); break;
    case K::path_data: geo_key_path_data(g); break;
    case K::cha_eff: geo_key_cha_eff(g); break;
    case K::dperror: geo_key_dperror(g); break;
    case K::eff: geo_key_eff(g); break;
    case K::flagvar: geo_key_flagvar(g); break;
    case K::strag: geo_key_strag(g); break;
    case K::f_as:
    case K::k_as:
    case K::x_as:
    case K::s_as: geo_key_angular_spread(g, id); break;
    case K::low_e: geo_key_low_e(g); break;
    case K::xml: geo_key_xml(); break;
    case K::lld: geo_key_lld(g); break;
    case K::scre: geo_key_scre(g); break;
    case K::nores: geo_key_nores(g); break;
    case K::allres: geo_key_allres(g); break;
    case K::ngr:
    case K::dsms:
    case K::npl:
    case K::nco: geo_key_ds_switch(g, id); break;
    case K::co: geo_key_co(g); break;
    case K::wdep: geo_key_depth_program(g, true); break;
    case K::mdep: geo_key_depth_program(g, false); break;
    case K::dept: geo_key_dept(g); break;
    case K::ds: return geo_key_ds(f);
    case K::mstar:
    case K::zbl00:
    case K::srim:
    case K::sr03:
    case K::zbl90: geo_key_stop_model(g, id); break;
    case K::molfit:
    case K::elfit:
    case K::molstop:
    case K::elstop: break;  // read by the second pass over the file (read_geo_stopping)
    case K::fitsc: geo_key_fitsc(g); break;
    case K::cros: geo_key_cros(g); break;
    case K::bohr: geo_key_straggling(g, true); break;
    case K::chu: geo_key_straggling(g, false); break;
    case K::beamfoil: return geo_key_beamfoil(f);
    case K::foil: return geo_key_foil(f);
    case K::dead: return geo_key_dead(f);
    case K::active: geo_key_active(g); break;
    case K::nil: geo_key_nil(g); break;
    case K::autol: geo_key_autol(g); break;
    case K::pile: geo_key_pile(g); break;
    case K::element_block: return geo_key_element_block(f);
    case K::element_file: geo_key_element_file(g); break;
    case K::stopping_scale: geo_key_stopping_scale(g); break;
    case K::thin_film: geo_key_thin_film(g); break;
    }
    return KeywordOutcome::next_line;
}

// The switch-file lines act on every geometry of the sample after each section.
void apply_switch_files() {
    SampleModel& sm = model;
    const int ng = dimension_counts.ngeom(run_state.current_sample);
    const int nels = dimension_counts.nels;
    for (int g = 1; g <= ng; ++g) {
        if (switches.pileoff_flag) sm.pile.pilupfct(g) = 0.0f;
        if (switches.dsoff_flag) sm.ds.flag_ds_recalc(g) = false;
        if (switches.msoff_flag) {
            for (int e = 1; e <= nels; ++e) {
                sm.pile.ch_cutoff(e, g) = 0;
                for (int k = 1; k <= 4; ++k) sm.pile.mspoly(e, k, g) = 0.0f;
            }
            for (int w = 1; w <= 3; ++w)
                for (int k = 1; k <= 2; ++k) sm.pile.roi_mstov(w, k, g) = 0;
            sm.pile.ms_roi_element(g) = 0;
            sm.pile.flag_ms_recalc(g) = false;
        }
    }
}

// True when the first word begins with a keyword's spelling, whatever the word count or the
// gate of its row: a keyword line that its row does not take is read as a keyword-less form
// ("strag gauss x", a three-word "co" line), as it always was.
bool begins_with_keyword(std::string_view w1) {
    for (const KeywordRow& r : rows)
        for (std::string_view s : r.spellings)
            if (spelling_takes(w1, s, match_of(r))) return true;
    return false;
}

// A line that no keyword takes is one of the keyword-less forms, which all begin with an
// element or isotope name. A first word that is neither (a mistyped keyword such as "fiol" or
// "scrn") ends the run at its line: taken as an element's line it would be dropped with a
// message and the run would go on without what the line was meant to give. A comment line
// that a handler hands back (the line after a ds line is read as an element line first) is
// passed over as before.
void require_keyword_or_element() {
    const std::string w1 = word_text(1);
    if (w1.empty() || w1[0] == '\\' || begins_with_keyword(w1) || names_element(w1)) return;
    refuse_at(shared_line.origin,
              "the word " + word_as_written(1) + " is not a keyword, nor an element");
}

// A line that no keyword takes and that begins with an element or isotope is one of the four
// keyword-less forms, of 1 to 4 words. One of more words (an element block joined with its
// number line, "Au 500 1.5 0 0 0"; a file name with a note after it) would be passed over, and
// the run would go on without what it was meant to give: it ends the run at its line.
void require_element_line_form() {
    const int n = shared_line.nwords;
    // A line the double-scattering handler hands back begins with one of its markers
    // ("0si /c \\o xx yy"), which no element name does.
    const std::string w1 = word_text(1);
    if (n <= 4 || w1.empty() || std::string_view("+-0/\\=").find(w1.front()) != std::string_view::npos ||
        !names_element(w1))
        return;
    refuse_at(shared_line.origin,
              "the line matches no keyword, begins with the element or isotope " + word_as_written(1) +
                  " and holds " + std::to_string(n) +
                  " words, where such a line holds 1 to 4: the element of a multiple-scattering block "
                  "alone (its numbers on the next line), an element and its cross-section file, an ion, an "
                  "element and a stopping factor, or an element and the three values of its plural-"
                  "scattering correction");
}

}  // namespace

std::span<const KeywordRow> keyword_table() { return rows; }

const KeywordRow* match_keyword_words(std::string_view w1, int nwords, bool ndp) {
    for (const KeywordRow& r : rows)
        if (row_matches(r, ndp, w1, nwords)) return &r;
    if (nwords < 1) return nullptr;
    const KeywordId form = keywordless_form(w1, nwords);
    for (const KeywordRow& r : rows)
        if (r.spellings[0].empty() && r.id == form) return &r;
    return nullptr;
}

namespace {

std::string lower_word(int k) { return lower_ascii(line_word(k)); }

// The first word from `first` on that names an element and has a number after it (an element
// and its amount, as a composition holds them); 0 when none does.
int composition_word(int first) {
    for (int k = std::max(first, 1); k < shared_line.nwords; ++k)
        if (element_name_word(line_word(k)) && number_word(line_word(k + 1))) return k;
    return 0;
}

// The line holds pairs of an element and a number and nothing else.
bool composition_pairs() {
    const int n = shared_line.nwords;
    if (n < 2 || n % 2 != 0) return false;
    for (int k = 1; k < n; k += 2)
        if (!element_name_word(line_word(k)) || !number_word(line_word(k + 1))) return false;
    return true;
}

}  // namespace

bool is_ds_mode_word(std::string_view w) {
    for (std::string_view m : {"full", "precise", "normal", "fast"})
        if (w.starts_with(m)) return true;
    return false;
}

KeywordLineForm keyword_line_form(const KeywordRow& row, bool pixe) {
    KeywordLineForm f;
    const int n = shared_line.nwords;
    f.words = n;
    f.line = lower_word(1);
    int most = -1;  // the words the form reads; -1: the handler reads every word
    const std::string w2 = lower_word(2);
    // A material line that holds its composition: the run would read its elements as a keyword
    // line, or not at all.
    const auto composition_on_line = [&](std::string_view after, std::string_view where) {
        if (const int k = composition_word(3); k > 0)
            f.refusal = "word " + std::to_string(k) + " (" + std::string(line_word(k)) +
                        ") and the number after it are an element and its amount, where the " + f.line +
                        " line holds " + std::string(after) + " alone: " + std::string(where);
    };
    switch (row.id) {
    case K::ndpback: most = 3; f.holds = "the two values of the background"; break;
    case K::ebsfiles: most = 2; f.holds = "the name of the list of cross-section files"; break;
    case K::path_sigma:
    case K::path_data: most = 2; f.holds = "the folder"; break;
    case K::cha_eff:
        if (w2.starts_with("in")) {
            most = 3;
            f.holds = "the way in and the charge-state file";
        } else if (w2.starts_with("out")) {
            most = 2;
            f.holds = "the way out";
        }
        break;
    case K::dperror: most = 2; f.holds = "the acceptance limit of the depth-program results"; break;
    case K::eff: most = 2; f.holds = "the efficiency file, or in an NRP geometry the efficiency"; break;
    case K::strag: most = 2; f.holds = "the shape of the energy spread"; break;
    case K::f_as:
    case K::k_as:
    case K::x_as:
    case K::s_as: most = 2; f.holds = "the factor of the angular spread"; break;
    case K::low_e:
    case K::ngr:
    case K::dsms:
    case K::npl:
    case K::nco: most = 1; f.holds = "its keyword alone"; break;
    case K::xml: most = 2; f.holds = "one word after its keyword"; break;
    case K::lld: most = 2; f.holds = "the channel of the lower-level discriminator, or off"; break;
    case K::scre: most = 2; f.holds = "the letter of the screening"; break;
    case K::co: most = 2; f.holds = "the path-ratio weight"; break;
    case K::dept: most = 5; f.holds = "the element, the DEPTH file, a multiplier and a constant"; break;
    case K::ds:
        if (is_ds_mode_word(w2)) {
            most = n >= 3 && lower_word(3).starts_with("nolow") ? 4 : 3;
            f.holds = "the mode, nolow and the scaling factor";
        } else if (number_word(w2)) {
            most = 5;
            f.holds = "the number of directions, the cut-off angle, the path ratio and the coarseness";
        } else {
            most = 3;
            f.holds = "the double-scattering file and its scaling factor";
        }
        break;
    case K::mstar:
    case K::zbl00:
    case K::srim:
    case K::sr03:
    case K::zbl90:
        // One word after the keyword is neither form: the model for every element would be
        // read where one ion in one target was meant, or no model at all.
        if (n == 2)
            f.refusal = "the " + f.line + " line holds one word after its keyword, where it takes none (the model "
                        "for every element) or two, the ion and the target (" + f.line + " ION TARGET)";
        most = 3;
        f.holds = "the ion and the target";
        break;
    case K::cros: most = 4; f.holds = "the element and the energies of the fitted points"; break;
    case K::bohr:
    case K::chu: most = 2; f.holds = "the straggling factor"; break;
    case K::beamfoil:
    case K::dead:
        if (n >= 2) {
            most = 2;
            f.holds = row.id == K::dead ? "the thickness of the dead layer" : "the thickness of the beam foil";
            composition_on_line("its thickness", "the elements and their amounts go on the line after it");
        }
        break;
    case K::foil:
        if (n >= 2) {
            most = pixe ? 2 : 3;
            f.holds = pixe ? "the count of the absorber's layers" : "the thickness and its inhomogeneity";
            if (pixe)
                composition_on_line("the count of the absorber's layers",
                                    "each layer (its thickness, then its elements and their amounts) goes on a line "
                                    "of its own after it");
            else
                composition_on_line("the thickness and its inhomogeneity",
                                    "the elements and their amounts go on the line after it");
        }
        break;
    case K::active:
        if (n == 3) {
            most = 2;
            f.holds = "the thickness of the active layer, or the file of its thicknesses";
        } else if (n >= 5) {
            most = 4;
            f.holds = "the first and the last thickness and their count";
        }
        break;
    case K::nil: most = 2; f.holds = "the non-ionising-loss factor"; break;
    case K::autol:
        if (w2.starts_with("off")) {
            most = 2;
            f.holds = "off";
        }
        break;
    case K::pile:
        most = 8;
        f.holds = "the method, the pulse width, the rejection time and four values of the methods";
        break;
    case K::element_block: most = 1; break;
    case K::element_file:
    case K::thin_film:
        most = row.id == K::element_file ? 2 : 4;
        f.line = row.id == K::element_file ? "cross-section file" : "plural-scattering correction";
        f.holds = row.id == K::element_file ? "the element and its cross-section file"
                                            : "the element and the three values of its correction";
        // An element and its amount, or two: a composition's last pairs on a line of their own
        // would be taken for an element's cross-section file or its plural-scattering correction.
        if (composition_pairs())
            f.refusal = "the line holds an element and its amount" + std::string(n > 2 ? "s" : "") +
                        ", as a composition does, where a line of " + std::to_string(n) +
                        " words that no keyword begins " +
                        (n == 2 ? "names an element and its cross-section file"
                                : "gives an element's plural-scattering correction") +
                        ": the composition of a foil, a beam foil or a dead layer stands whole on the line after "
                        "its keyword line";
        break;
    case K::stopping_scale:
        most = 3;
        f.line = "stopping-scale";
        f.holds = "the ion, the target and the factor";
        break;
    default: break;
    }
    if (most >= 0 && n > most) f.words = most;
    return f;
}

void cut_to_form(const KeywordRow& row, bool pixe) {
    shared_line.nwords = keyword_line_form(row, pixe).words;
}

void read_by_form(const KeywordRow& row, bool pixe) {
    const KeywordLineForm f = keyword_line_form(row, pixe);
    if (!f.refusal.empty()) refuse_at(shared_line.origin, f.refusal);
    if (f.words < shared_line.nwords) say_unread_number(f.words + 1, f.line, f.holds);
    shared_line.nwords = f.words;
}

const KeywordRow* match_keyword_line(int g) {
    const std::string w1 = word_text(1);
    // The geometry's kind is asked only for a line that its gated row could take.
    bool ndp = false;
    for (const KeywordRow& r : rows)
        if (r.gate == G::ndp_geometry && spelling_takes(w1, r.spellings[0], match_of(r)))
            ndp = model.kind.flag_ndp(g);
    return match_keyword_words(w1, shared_line.nwords, ndp);
}

// ---- Shared helpers ------------------------------------------------------------------------

LineRead GeoKeywordFile::next_line() {
    std::string raw;
    const int st = read_input_line(in, raw, geo_keyword_line);
    if (st != io_ok) {
        raw_line.clear();
        set_line_buffer("");
        split_words();
        return in.ended_at_ctrl_z() ? LineRead::ctrl_z : LineRead::end;
    }
    raw_line = raw;
    set_line_buffer(raw);
    if (!raw.empty() && raw[0] == ctrl_z) return LineRead::ctrl_z;
    if (len_trim(raw) == 0) return LineRead::blank;
    split_keyword_words();
    return LineRead::line;
}

std::string geo_name(int g) {
    return std::string(trim_right(batch_tables.geo_files(run_state.current_sample, g)));
}

void log_and_screen(std::string_view line) {
    log_line(line);
    screen(line);
}

void geo_key_error(std::string_view message, int g, int width, std::string_view stop_text) {
    const std::string name = width > 0 ? fixed(geo_name(g), std::size_t(width)) : geo_name(g);
    log_and_screen(std::string(message) + name);
    stop_run(std::string(stop_text));
}

void geo_conversion_error(int g, int word) {
    stop_run(" Input conversion error in geometry file " + geo_name(g) + ": word " +
             std::to_string(word) + " (" + word_text(word) + ") of the line " +
             std::string(trim_right(shared_line.line_buffer)));
}

void check_key_value(std::string_view keyword, int k, std::string_view what, double v,
                     const ValueDomain& domain) {
    require_value(domain, v,
                  std::string(what) + " (word " + std::to_string(k) + " of the " +
                      std::string(keyword) + " line)",
                  shared_line.origin);
}

std::string word_text(int k) {
    require_line_value(k);
    if (k < 1 || k > shared_line.nwords) return {};
    return std::string(line_word(k));
}

std::string word_as_written(int k) {
    require_line_value(k);
    return line_word_in(raw_line, k);
}

std::string comma_cut_name(int k) { return comma_cut_note(raw_line, k); }

std::string file_name_as_written(int k, int g, std::string_view what) {
    return whole_file_name(word_as_written(k), geo_name(g), what);
}

namespace {

// Word k read alone into v. The split leaves a comma inside a word only where no blank is beside
// it: between two digits a decimal comma, otherwise two values joined ("1,-5", "0.5,x"), of which
// the read would take the first alone; either ends the run naming the word.
template <class T>
bool read_key_word(int k, T& v) {
    require_line_value(k);
    if (k < 1 || k > shared_line.nwords) return false;
    T x = v;
    if (read_list_str(line_word(k), x) != io_ok) return false;
    refuse_decimal_comma(line_word(k), shared_line.origin);
    if (line_word(k).find(',') != std::string_view::npos)
        refuse_at(shared_line.origin, "the word " + word_as_written(k) +
                                          " holds a comma inside it, where the number would be cut (values "
                                          "are separated by blanks, or by a comma with a blank after it)");
    v = x;
    return true;
}

}  // namespace

bool word_real(int k, float& v) { return read_key_word(k, v); }

bool word_int(int k, int& v) { return read_key_word(k, v); }

bool geo_switch_word(int k, std::string_view keyword) {
    static constexpr std::string_view on[] = {"on"};
    static constexpr std::string_view off[] = {"off"};
    return require_switch(SwitchWords{on, off}, word_text(k), word_as_written(k),
                          "the " + std::string(keyword) + " line", shared_line.origin);
}

std::size_t geo_choice_word(int k, std::span<const std::string_view> choices, std::string_view what) {
    return require_choice(choices, word_text(k), word_as_written(k), what, shared_line.origin);
}

ElementWord geo_element_word(int k, std::string_view what) {
    return require_element(word_text(k), word_as_written(k), what, shared_line.origin);
}

void require_row_values(KeywordId id, std::string_view written) {
    for (const KeywordRow& r : rows)
        if (r.id == id) {
            require_value_count(lower_ascii(written), written, shared_line.nwords - 1,
                                r.least_values, r.most_values, shared_line.origin);
            return;
        }
}

bool begins_spelled(std::string_view text, std::string_view key) {
    if (text.size() < key.size()) return false;
    const std::string head(text.substr(0, key.size()));
    std::string cap = lower_ascii(key);
    capitalise_word(cap);
    return head == lower_ascii(key) || head == upper_ascii(key) || head == cap;
}

int find_element_slot(const ElementWord& e, int first, int last) {
    if (e.z < 0) return 0;
    int slot = 0;
    for (int j = first; j <= last; ++j)
        if (model.elem.z2(j) == e.z && model.elem.m(j) == e.mass && model.elem.imol_alias(j) == e.alias)
            slot = j;
    return slot;
}

int sample_element(std::string_view word) {
    return find_element_slot(decode_element(word), 1, dimension_counts.nels);
}

// ---- The section -----------------------------------------------------------------------------

void set_keyword_defaults(int g) {
    SampleModel& sm = model;
    SecondaryArrays& sec = secondary_arrays;
    const int nels = dimension_counts.nels;

    for (int k = 1; k <= 4; ++k) sm.rough.fit_par(k, g) = fit_settings.geo_fit_default(k) == 1;
    if (fit_settings.geo_fit_default(5) != 1) sm.rough.fit_par(ExpPar::calib_quadratic, g) = false;
    else if (sm.geo.exp_par(ExpPar::calib_quadratic, g) != 0.0f)
        sm.rough.fit_par(ExpPar::calib_quadratic, g) = true;

    sm.xs.factor_x_as(g) = 1.0f;
    sm.xs.factor_s_as(g) = 1.0f;
    sm.xs.flag_s_as(g) = false;
    sm.xs.flag_x_as(g) = false;
    sm.xs.flag_k_as(g) = false;
    sm.mdp.dperror(g) = 3.0f;
    sm.strag.flag_lowe(g) = false;
    sm.xs.flag_nores(g) = false;
    sm.xs.flag_allres(g) = false;
    for (int e = 1; e <= nels; ++e) {
        sm.xs.flag_nores_el(e, g) = false;
        sm.xs.flag_allres_el(e, g) = false;
    }
    sm.kind.flag_lld(g) = false;
    sm.kind.flag_lld_off(g) = false;
    sm.text.screening_option(g) = "a";
    sm.ds.flag_ds_recalc(g) = false;
    sm.ds.flag_ds_no_small_angles(g) = false;
    sm.ds.flag_ds_ms_thin_film(g) = false;
    sm.ds.flag_ds_no_particle_loss(g) = false;
    sm.ds.flag_ds_no_path_cutoff(g) = false;
    sm.ds.flag_ds_file(g) = false;
    sm.ds.ds_co(g) = 1.5f;
    for (int e = 1; e <= 92; ++e) sm.ds.calc_ds(g, e) = 1;
    sm.ds.ds_corr(g) = 1.0f;
    sm.ds.flag_ds_from_file(g) = false;
    sm.ds.flag_foil_recoils(g) = false;
    for (int l = 1; l <= limits.max_foil_layers; ++l) sm.geo.nelsfoil(g, l) = 0;
    sm.kind.flag_depthprog(g) = false;
    sm.kind.flag_depthres(g) = false;
    sm.kind.flag_wdepth(g) = false;
    for (int e = 1; e <= nels; ++e) {
        sm.strag.f_depth(g, e) = 0.0f;
        sm.strag.cte_depth(g, e) = 0.0f;
    }
    sm.kind.flag_nil(g) = false;
    sm.kind.flag_foil(g) = false;
    sm.kind.flag_dead(g) = false;
    sm.kind.flag_active(g) = false;
    sm.kind.flag_autolayer(g) = false;
    sm.kind.flag_autolayer_off(g) = false;
    sm.pile.pilupfct(g) = 0.0f;
    sm.strag.factornil(g) = -1.0f;
    geometry_scan.flag_fitsc = false;
    sec.stop_override(g) = StopModel::zbl2000;  // the geometry\'s default stopping model
    for (int k = 1; k <= 2; ++k)
        for (int e = 1; e <= dimension_counts.nelstot_final; ++e)
            sec.stop_model(g, k, e) = StopModel::zbl2000;
    stopping_options.charge_state_flag[std::size_t(g)][1] = false;  // charge-state files of the
    stopping_options.charge_state_flag[std::size_t(g)][2] = false;  // way in and out
    sm.text.path_sigma(g) = fixed("", file_name_length);
    sm.text.path_data(g) = fixed("", file_name_length);
    sec.geo_stop_switch(g) = true;  // the Tschalar effect is on
    sm.geo.loop_function(g) = false;
    sm.geo.loop_deltfoil_n(g) = 1;
    sm.geo.flag_thick_active(g) = false;
}

void read_geo_options(TextReader& geo) {
    const int g = run_state.iong;
    set_keyword_defaults(g);

    GeoKeywordFile f{geo, g};
    bool have_line = false;  // a handler handed a line back to the matching
    for (;;) {
        if (!have_line) {
            const LineRead r = f.next_line();
            if (r != LineRead::line) break;  // end of file, read error, blank or Ctrl-Z line
            lowercase_line();
            if (shared_line.line_buffer[0] == '\\') continue;
        }
        // A line handed back was split as the line after a keyword line; as a keyword line its
        // first word ends at a comma.
        split_keyword_line();
        have_line = false;
        const KeywordRow* row = match_keyword_line(g);
        if (row == nullptr || row->spellings[0].empty()) require_keyword_or_element();
        if (row == nullptr) require_element_line_form();
        if (row != nullptr) read_by_form(*row, model.kind.flag_pixe(g));
        const KeywordOutcome out = dispatch(row ? row->id : KeywordId::none, f);
        if (out == KeywordOutcome::end_section) break;
        have_line = out == KeywordOutcome::hand_back;
    }

    // A depth program switched on by wdep or mdep: its input file is read now.
    if (model.kind.flag_depthprog(g)) read_mdepth_file();
    apply_switch_files();
}

}  // namespace vyk
