#include "input/keywords_xsection.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "input/geometry_record.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "platform/platform.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/value_words.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

constexpr float ds_reject_element_line = 0.001834f;

// A correction of a double-scattering value, to the log and the screen.
void ds_note(const char* text) { log_and_screen(list_line(text)); }

[[noreturn]] void ds_explicit_error(int g) {
    // This message goes to the screen only.
    screen(" There is something wrong with the non-R/plural scatt in geometry file " +
           fixed(geo_name(g), 40));
    stop_run("");
}

[[noreturn]] void ds_factor_error(int g) {
    geo_key_error(" There is something wrong with the DS correction in geometry file ", g, 40);
}

// Word k of the ds line: the factor that scales the double-scattering spectrum or the
// background file.
void ds_factor(int g, int k) {
    float& f = model.ds.ds_corr(g);
    if (!word_real(k, f)) ds_factor_error(g);
    check_key_value("ds", k, "scaling factor", f, at_least(0));
}

// No element line after an explicit ds line: the elements are chosen automatically, each with
// code 1.
void automatic_ds_elements(int g) {
    DsSettings& ds = model.ds;
    ds.flag_ds_auto(g) = true;
    ds.ds_reject(g) = ds_reject_element_line;
    for (int j = 1; j <= 92; ++j) ds.calc_ds(g, j) = 1;
}

// The code of an element word of the line after an explicit ds line; -2 when the word does not
// begin with one of the markers.
int ds_marker_code(char c) {
    switch (c) {
    case '+': return 1;
    case '-': return 0;
    case '0': return -1;
    case '/': return 2;
    case '\\': return 3;
    case '=': return 4;
    default: return -2;
    }
}

KeywordOutcome ds_explicit(GeoKeywordFile& f) {
    const int g = f.g;
    DsSettings& ds = model.ds;
    ds.flag_ds_nolow(g) = false;
    ds.flag_ds_recalc(g) = true;

    int np = 0;
    if (!word_int(2, np)) ds_explicit_error(g);
    if (np < 100) {
        ds_note("N. points for double scattering corrected to 100");
        np = 100;
    } else if (np > 5000) {
        ds_note("N. points for double scattering corrected to 5000");
        np = 5000;
    } else if (np % 2 != 0) {
        ds_note("N. points corrected to an even value");
        np -= 1;
    }
    ds.np(g) = np;

    float a = 0;
    if (!word_real(3, a)) ds_explicit_error(g);
    check_key_value("ds", 3, "cut-off angle", a, finite_number());
    if (a < 0.1f) {
        ds_note("Cutoff angle for double scattering corrected to 0.1 degrees");
        a = 0.1f;
    } else if (a > 80.0f) {
        ds_note("Cutoff angle for double scattering corrected to 80 degrees");
        a = 80.0f;
    }
    const float alpha = model.geo.exp_par(ExpPar::alpha, g),
                beta = model.geo.exp_par(ExpPar::beta, g);
    ds.ds_cutoff_angle(g) = std::max(std::fabs(alpha), std::fabs(beta)) + a >= 90.0f;
    ds.a_cutoff(g) = a * constants.pi_single / 180.0f;

    float p = 0;
    if (!word_real(4, p)) ds_explicit_error(g);
    check_key_value("ds", 4, "cut-off path ratio", p, finite_number());
    if (p <= 1.0f) {
        ds_note("Cutoff path ratio for double scattering corrected to 1.");
        p = 1.0f;
    }
    ds.p_cutoff(g) = p;

    float x = 0;
    if (!word_real(5, x)) ds_explicit_error(g);
    check_key_value("ds", 5, "coarseness", x, finite_number());
    if (x < 0.5f) {
        ds_note("Coarseness for double scattering corrected to 0.5");
        x = 0.5f;
    } else if (x > 5.0f) {
        ds_note("Coarseness for double scattering corrected to 5.0");
        x = 5.0f;
    }
    ds.xdmin_ds(g) = x;

    // The element line. It is read as it stands: a backslash line is not a comment here.
    const LineRead r = f.next_line();
    if (r == LineRead::end) return KeywordOutcome::end_section;
    if (r == LineRead::blank || r == LineRead::ctrl_z) {
        ds.flag_ds_auto(g) = true;
        ds.ds_reject(g) = ds_reject_element_line;
        return KeywordOutcome::end_section;
    }
    lowercase_line();
    split_keyword_words();
    if (shared_line.nwords == 0) {
        // Blanks and tabs only: no element line, so the choice is automatic as after a blank line;
        // the section goes on past the line, as the keyword loop passes over such a line.
        automatic_ds_elements(g);
        return KeywordOutcome::next_line;
    }
    std::vector<std::string> words;
    for (int k = 1; k <= shared_line.nwords; ++k) words.push_back(word_text(k));
    for (const std::string& w : words) {
        const int code = ds_marker_code(w[0]);
        if (code == -2) {
            // Not an element line after all: automatic choice, and the line is a keyword line.
            automatic_ds_elements(g);
            set_line_buffer(shared_line.line_buffer);
            split_keyword_words();
            return KeywordOutcome::hand_back;
        }
        ds.flag_ds_auto(g) = false;
        if (const int j = sample_element(w.substr(1)); j > 0) ds.calc_ds(g, j) = code;
    }
    // An element line: each name after its marker is an element the program knows (one the
    // sample does not hold is passed over). A line that begins with a backslash may be a
    // comment the file puts after the ds line ("\old settings"), and is passed over as before.
    if (words.front()[0] != '\\')
        for (std::size_t k = 0; k < words.size(); ++k)
            if (words[k].size() > 1)
                require_element(std::string_view(words[k]).substr(1), word_as_written(static_cast<int>(k) + 1),
                                "an element of the element line after the ds line", shared_line.origin);
    return KeywordOutcome::next_line;
}

void ds_automatic(int g, const std::string& mode) {
    DsSettings& ds = model.ds;
    const float pi = constants.pi_single;
    ds.a_cutoff(g) = 20.0f * pi / 180.0f;
    ds.flag_ds_auto(g) = true;
    ds.flag_ds_recalc(g) = true;
    ds.p_cutoff(g) = 2.0f;
    ds.ds_cutoff_angle(g) = true;

    const float theta = model.geo.exp_par(ExpPar::theta, g);
    const float alpha = model.geo.exp_par(ExpPar::alpha, g);
    const float beta = model.geo.exp_par(ExpPar::beta, g);
    const int z1z2 = model.kin.z1(g, 1) * model.kin.z1(g, 2);
    if (theta >= 160.0f && alpha <= 20.0f) {
        if (z1z2 <= 2)
            ds.xdmin_ds(g) = 1.5f * (0.95f - (theta - 160.0f) * 0.05f / 20.0f) *
                             (alpha * 0.05f / 20.0f + 0.9f);
        else
            ds.xdmin_ds(g) = 1.5f * (0.975f - (theta - 160.0f) * 0.1f / 20.0f) *
                             (alpha * 0.05f / 20.0f + 0.925f);
    } else {
        ds.xdmin_ds(g) = 1.5f;
    }

    const float m = std::max(std::fabs(alpha), std::fabs(beta));
    int np = 0;
    if (m < 45.0f) np = 500;
    else if (m < 60.0f) np = 500 + static_cast<int>((m - 45.0f) * 500.0f / 10.0f);
    else if (m < 70.0f) np = 1000 + static_cast<int>((m - 60.0f) * 500.0f / 10.0f);
    else if (m < 80.0f) np = 1500 + static_cast<int>((m - 70.0f) * 1000.0f / 10.0f);
    else np = std::min(2500 + static_cast<int>(std::min((m - 80.0f) * 2500.0f / 5.0f, 1e6f)), 5000);
    if (np % 2 != 0) np -= 1;
    ds.np(g) = np;

    if (begins_spelled(mode, "full")) {
        ds.ds_reject(g) = 1e-5f;
    } else if (begins_spelled(mode, "precise")) {
        ds.ds_reject(g) = 0.01f;
    } else if (begins_spelled(mode, "normal")) {
        ds.ds_reject(g) = 0.03f;
    } else {
        ds.ds_reject(g) = 0.03f;
        ds.flag_ds_from_file(g) = true;
    }

    const int nw = shared_line.nwords;
    if (nw == 2) {
        ds.flag_ds_nolow(g) = false;
    } else if (begins_spelled(word_text(3), "nolow")) {
        ds.flag_ds_nolow(g) = true;
        if (nw == 4) ds_factor(g, 4);
    } else if (nw == 3) {
        ds_factor(g, 3);
    }
}

bool is_ds_mode(const std::string& w) {
    return begins_spelled(w, "full") || begins_spelled(w, "precise") ||
           begins_spelled(w, "normal") || begins_spelled(w, "fast");
}

// Words 2.. of the line that name elements of the sample set their flag.
void flag_listed_elements(FArray<bool, 2>& flags, int g) {
    // Each word names an element the program knows; one the sample does not hold is passed
    // over.
    std::vector<std::string> words;
    for (int k = 2; k <= shared_line.nwords; ++k) {
        geo_element_word(k, "an element of the " + word_text(1) + " line");
        words.push_back(word_text(k));
    }
    for (const std::string& w : words)
        if (const int j = sample_element(w); j > 0) flags(j, g) = true;
}

}  // namespace

KeywordOutcome geo_key_ds(GeoKeywordFile& f) {
    const int g = f.g;
    if (shared_line.nwords == 5) return ds_explicit(f);
    const std::string w2 = word_text(2);
    if (is_ds_mode(w2)) {
        ds_automatic(g, w2);
        return KeywordOutcome::next_line;
    }
    DsSettings& ds = model.ds;
    ds.flag_ds_file(g) = true;
    ds.flag_ds_recalc(g) = false;
    ds.ds_file(g) = file_name_as_written(2, g, "double-scattering file name");
    if (shared_line.nwords == 3) ds_factor(g, 3);
    // A word that is no mode names the file of the double-scattering spectrum: a misspelt mode
    // ("norml") names no file, and the run ends here naming the line.
    const std::string file(trim(ds.ds_file(g)));
    if (file.empty())
        refuse_at(shared_line.origin, "the ds line names neither a double-scattering mode (full, precise, "
                                      "normal or fast) nor the file of a double-scattering spectrum");
    if (!TextReader().open(platform::native_path(file)))
        refuse_at(shared_line.origin,
                  "the word " + file + " is no double-scattering mode (full, precise, normal or fast), "
                  "and no background file " + file + " can be opened (a word after ds that is no "
                  "mode names the file of the double-scattering spectrum)" + comma_cut_name(2));
    return KeywordOutcome::next_line;
}

void geo_key_co(int g) {
    word_real(2, model.ds.ds_co(g));
    check_key_value("co", 2, "path-ratio weight", model.ds.ds_co(g), finite_number());
}

void geo_key_ds_switch(int g, KeywordId id) {
    DsSettings& ds = model.ds;
    switch (id) {
    case KeywordId::nco: ds.flag_ds_no_path_cutoff(g) = true; break;
    case KeywordId::npl: ds.flag_ds_no_particle_loss(g) = true; break;
    case KeywordId::dsms: ds.flag_ds_ms_thin_film(g) = true; break;
    case KeywordId::ngr: ds.flag_ds_no_small_angles(g) = true; break;
    default: break;
    }
}

void geo_key_scre(int g) {
    const std::string w = word_text(2);
    const char c = w.empty() ? ' ' : w[0];
    model.text.screening_option(g) = std::string(1, c);
    if (std::string_view("aenumlb").find(c) == std::string_view::npos)
        refuse_at(shared_line.origin,
                  "Something wrong with a screening option: " +
                      (w.empty() ? std::string("the line gives no option") : "word 2 (" + word_as_written(2) + ") begins with no option") +
                      "; the word after scre must begin with a (Andersen), e (L'Ecuyer), n (none), u (universal), "
                      "m (Moliere), l (Lenz-Jensen) or b (Bohr)");
}

void geo_key_nores(int g) {
    XsecArrays& xs = model.xs;
    if (shared_line.nwords == 1) {
        xs.flag_nores(g) = true;
        for (int j = 1; j <= dimension_counts.nels; ++j) xs.flag_nores_el(j, g) = true;
    } else {
        flag_listed_elements(xs.flag_nores_el, g);
    }
}

void geo_key_allres(int g) {
    XsecArrays& xs = model.xs;
    model.kind.flag_autolayer(g) = false;
    if (shared_line.nwords == 1) {
        xs.flag_allres(g) = true;
        for (int j = 1; j <= dimension_counts.nels; ++j) xs.flag_allres_el(j, g) = true;
    } else {
        flag_listed_elements(xs.flag_allres_el, g);
    }
}

void geo_key_cros(int g) {
    const int nw = shared_line.nwords;
    if (nw != 2 && nw != 4) {
        // Other lines are not read: the screen and the log say so, since no cross section is
        // then fitted.
        screen_and_log(input_place_text(shared_line.origin) + ": the cros line holds " +
                       std::to_string(nw - 1) + " words after cros, where it takes an element, or an element and the energies of the "
                       "fitted points (cros EL [EMIN EMAX]): the line is not read");
        return;
    }
    const ElementWord e = decode_element(word_text(2));
    if (e.z == -1)
        refuse_at(shared_line.origin,
                  "There is something wrong with the MCMC non-R in some geometry file: the word " +
                      word_as_written(2) + " is not an element or isotope (the element of the cros line)");
    if (const int j = find_element_slot(e, 1, dimension_counts.nels); j > 0) {
        geo_keys.flag_fit_sigma = true;
        geo_keys.sigma_fit_element = j;
        geo_keys.sigma_fit_geometry = g;
    } else {
        screen_and_log(input_place_text(shared_line.origin) + ": " + word_as_written(2) +
                       " is no element of the sample: the line asks for the fit of no cross section");
    }
    if (nw == 4) {
        if (!word_real(3, geo_keys.sigma_fit_emin) || !word_real(4, geo_keys.sigma_fit_emax))
            geo_key_error(" There is something wrong with the foil in geometry file ", g, 12);
    }
}

void geo_key_path_sigma(int g) {
    model.text.path_sigma(g) = file_name_as_written(2, g, "cross-section folder name");
}

void geo_key_path_data(int g) {
    model.text.path_data(g) = file_name_as_written(2, g, "data folder name");
}

void geo_key_ebsfiles(int g) {
    model.xs.f_ebsfiles(g) = true;
    model.text.file_ebsfiles(g) = file_name_as_written(2, g, "cross-section list name");
}

void geo_key_ndpback() {
    word_real(2, model.fitv.ndpback(1));
    word_real(3, model.fitv.ndpback(2));
}

void geo_key_element_file(int g) {
    const std::string w1 = word_text(1);
    if (const int j = sample_element(w1); j > 0) {
        model.text.nonruth_files(j, g, 1) = file_name_as_written(2, g, "cross-section file name");
        return;
    }
    log_and_screen(" Element " + fixed(w1, std::max(w1.size(), element_word_length)) +
                   " is not in STR file " +
                   fixed(batch_tables.structure_files(run_state.current_sample), 12) +
                   " but is in GEO file " + fixed(geo_name(g), 12) + structure_holds());
}

void geo_key_thin_film(int g) {
    const ElementWord e = decode_element(word_text(1));
    float c1 = 0;
    int c2 = 0, c3 = 0;
    if (e.z == -1 || !word_real(2, c1) || !word_int(3, c2) || !word_int(4, c3))
        geo_key_error(" Something wrong with the thin film PS correction in geometry file ", g, 40);
    const int j = find_element_slot(e, 1, dimension_counts.nels);
    if (j == 0)
        geo_key_error(" There is something wrong with the thin film PS correction in geometry file ",
                      g, 40);
    model.pile.cpstf(j, g) = c1;
    model.pile.ch_flat_cpstf(j, g) = c2;
    model.pile.ch_zero_cpstf(j, g) = c3;
}

}  // namespace vyk
