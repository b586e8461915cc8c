#include "input/keywords_stopping.hpp"

#include <array>
#include <string>
#include <vector>

#include "input/stopping_definitions.hpp"
#include "input/stopping_parameter_file.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "model/sample_model.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

struct ModelKeyword {
    int code;
    const char* all_message;
    const char* ion_message;
};

ModelKeyword model_keyword(KeywordId id) {
    switch (id) {
    case KeywordId::zbl90:
        return {StopModel::zbl1990, "ZBL1990 stopping override all elements",
                " ZBL1990 stopping for ion "};
    case KeywordId::mstar:
        return {StopModel::mstar, "MSTAR stopping override for all elements",
                " MSTAR stopping for ion "};
    case KeywordId::srim:
    case KeywordId::sr03:
        return {StopModel::srim, "SRIM stopping override for all elements",
                " SR2003 stopping for ion "};
    default:
        return {StopModel::zbl2000, "ZBL2000 stopping override for all elements",
                " ZBL2000 stopping for ion "};
    }
}

// Particle kind k of geometry g has the ion's atomic number and mass.
bool ion_is_kind(const ElementWord& ion, int g, int k) {
    return ion.z >= 0 && model.kin.z1(g, k) == ion.z && model.kin.m1(g, k) == ion.mass;
}

}  // namespace

void geo_key_stop_model(int g, KeywordId id) {
    SecondaryArrays& sec = secondary_arrays;
    const ModelKeyword mk = model_keyword(id);
    const int nw = shared_line.nwords;
    if (nw == 1) {
        sec.stop_override(g) = mk.code;
        for (int k = 1; k <= 2; ++k)
            for (int j = 1; j <= dimension_counts.nelstot_final; ++j) sec.stop_model(g, k, j) = mk.code;
        log_and_screen(list_line(mk.all_message));
        return;
    }
    if (nw != 3) return;
    if (shared_line.word_lengths[2] > 5) return;
    if (id == KeywordId::mstar && shared_line.word_lengths[3] > 5) return;
    const std::string ion_word = word_text(2);
    // Ion and target name elements the program knows, whether the geometry and the sample
    // hold them or not (the target is read by its first 5 characters).
    const ElementWord ion = geo_element_word(2, "the ion of the stopping-model line");
    const ElementWord target = decode_element(word_text(3));
    if (target.z < 0)
        refuse_at(shared_line.origin, "the word " + word_as_written(3) +
                                          " is not an element or isotope (the target of the "
                                          "stopping-model line)");
    const int j = find_element_slot(target, 1, dimension_counts.nels);
    if (j == 0) return;
    for (int k = 1; k <= 2; ++k) {
        if (!ion_is_kind(ion, g, k)) continue;
        sec.stop_model(g, k, j) = mk.code;
        log_and_screen(std::string(mk.ion_message) + fixed(ion_word, 5) + " in target Z=" +
                       fmt_i(model.elem.z2(j), 2));
    }
}

void geo_key_stopping_scale(int g) {
    if (shared_line.word_lengths[1] > 5 || shared_line.word_lengths[2] > 5) return;
    const ElementWord ion = decode_element(word_text(1));
    int kind = 0;
    if (ion_is_kind(ion, g, 1)) kind = 1;
    if (ion_is_kind(ion, g, 2)) kind = 2;
    // Other three-word lines reach this form too (a keyword line its row does not take, as
    // "co 2.0 3", or a comment the ds line hands back): only a line of the geometry's ion is a
    // scale line. Its target names an element the program knows, whether the sample holds it
    // or not: a misspelt one ("Sj") would leave the stopping unscaled without a word.
    if (kind == 0) return;
    geo_element_word(2, "the target of the stopping-scale line");
    const int j = find_element_slot(decode_element(word_text(2)), 1, dimension_counts.nels);
    if (j == 0) return;
    SecondaryArrays& sec = secondary_arrays;
    if (!word_real(3, sec.scalese(g, j, kind)))
        geo_key_error(" There is something wrong with a stopping correction in geometry file ", g, 40);
    require_value(above(0), sec.scalese(g, j, kind), "stopping factor", shared_line.origin);
    if (kind == 2 && model.kin.z1(g, 1) == model.kin.z1(g, 2) && model.kin.m1(g, 1) == model.kin.m1(g, 2))
        sec.scalese(g, j, 1) = sec.scalese(g, j, 2);
}

void geo_key_fitsc(int g) {
    // The line names the two files and nothing else. Any other line would be passed over, and
    // the run would fit the sample's layers instead of the stopping curve: it ends the run at
    // its line, which says what it holds.
    if (shared_line.nwords != 3)
        refuse_at(shared_line.origin,
                  "the fitsc line holds " + std::to_string(shared_line.nwords - 1) + " word" +
                      (shared_line.nwords == 2 ? "" : "s") + " after its keyword " + word_as_written(1) +
                      ", where it takes two and nothing after them, not even a note: the stopping-curve "
                      "file and the file of the 8 starting coefficients (fitsc CURVE COEFFICIENTS)");
    SecondaryArrays& sec = secondary_arrays;
    StoppingArrays& st = model.stop;
    // The fitted stopping is that of molecule 1, kept under its pseudo-element, the slot after
    // every element the geometry files add (foils, absorbers, detector layers).
    const int slot = dimension_counts.nelstot_final + 1;
    const std::string curve(trim_right(file_name_as_written(2, g, "stopping curve file name")));
    const std::string coef(trim_right(file_name_as_written(3, g, "stopping coefficient file name")));

    stopping_options.flag_fit_stop = true;
    geometry_scan.flag_fitsc = true;
    stopping_options.fit_stop_geo = 1;
    stopping_options.fit_stop_kind = 1;
    stopping_options.fit_stop_slot = slot;
    if (dimension_counts.nmols >= 1) molecule_stopping(1);

    auto missing = [g](const std::string& file) {
        log_and_screen(" File for stopping power parameter " + file + " given in geo file " +
                       geo_name(g) + " does not exist");
        stop_run("Please correct this");
    };

    sec.elem_stop_files(g, 1, 1) = fixed(curve, 132);
    TextReader in;
    if (!in.open(platform::native_path(curve))) missing(curve);
    // The measured curve: one point a line, an energy, a stopping and its uncertainty (each 0
    // or more; an uncertainty of 0 counts as 1), read as util/table_reader.hpp reads a table;
    // words after a point's numbers are a note, text after the last point ends it, and the
    // points after the 1000th are not read.
    TableLayout curve_layout{"stopping curve",
                             {{"energy", at_least(0)}, {"stopping", at_least(0)}, {"uncertainty", at_least(0)}}};
    curve_layout.comment_after = true;
    TableReader table(in);
    std::vector<double> point;
    int n = 0;
    while (n < 1000 && table.next(curve_layout, point)) {
        ++n;
        st.e_fitsc(n) = static_cast<float>(point[0]);
        st.s_fitsc(n) = static_cast<float>(point[1]);
        st.error_fitsc(n) = point[2] == 0.0 ? 1.0f : static_cast<float>(point[2]);
    }
    in.close();
    geo_keys.n_fitsc = n;
    geo_keys.fitsc_geometry = g;

    sec.elem_stop_files(g, 1, 2) = fixed(coef, 132);
    if (!in.open(platform::native_path(coef))) missing(coef);
    const std::array<float, 8> a = read_stopping_coefficients(in);
    in.close();
    for (int c = 1; c <= 8; ++c) sec.mcoeff(1, 1, slot, c) = a[c - 1];
}

void geo_key_straggling(int g, bool bohr) {
    if (options.fwhm_convolution_flag == 0) return;
    StragglingSettings& s = model.strag;
    if (shared_line.nwords < 2) {
        // Without its factor the line is not read, and the screen and the log say what the
        // straggling stays (words after the factor are a note, keyword_line_form).
        const std::string keyword = word_as_written(1);
        const int mode = s.convolution_mode(g);
        const std::string now =
            mode == ConvolutionMode::straggling || mode == ConvolutionMode::outside_program
                ? std::string(s.flag_bohr_strag(g) == 1 ? "Bohr's model" : "the corrected (Chu) model") +
                      " with the factor " + value_text(s.f_strag(g))
                : std::string("off");
        screen_and_log(input_place_text(shared_line.origin) + ": " + keyword + " gives no straggling factor (" +
                       lower_ascii(keyword) + " FACTOR): the line is not read, the straggling stays " + now);
        return;
    }
    // The message the program has always given names a foil; the line that ends the run names
    // the line and the word.
    if (!word_real(2, s.f_strag(g)))
        geo_key_error(" There is something wrong with the foil in geometry file ", g, 12,
                      input_place_text(shared_line.origin) + ": the word " + word_as_written(2) +
                          " is not a number, the straggling factor the " + lower_ascii(word_as_written(1)) +
                          " line gives (" + lower_ascii(word_as_written(1)) + " FACTOR)");
    const int nels = dimension_counts.nels;
    if (s.f_strag(g) > 0.0f) {
        s.convolution_mode(g) = ConvolutionMode::straggling;
        s.flag_bohr_strag(g) = bohr ? 1 : 0;
        for (int j = 1; j <= nels; ++j)
            if (s.convolution_mode_el(g, j) != ElementConvolution::file_table &&
                s.convolution_mode_el(g, j) != ElementConvolution::outside_program)
                s.convolution_mode_el(g, j) = ElementConvolution::straggling;
    } else {
        s.convolution_mode(g) = ConvolutionMode::detector;
        s.flag_bohr_strag(g) = 0;
        for (int j = 1; j <= nels; ++j) s.convolution_mode_el(g, j) = ElementConvolution::detector;
    }
}

void geo_key_strag(int g) {
    static constexpr std::string_view shapes[] = {"gauss", "gamma"};
    model.strag.strag_shape(g) = geo_choice_word(2, shapes, "a shape of the strag line") == 0
                                     ? StragShape::gaussian
                                     : StragShape::gamma;
}

void geo_key_tschalar(int g) {
    // On is the entry default: "on" leaves the switch as it is.
    const bool on = geo_switch_word(2, word_text(1));
    require_row_values(KeywordId::tschalar, word_as_written(1));
    if (!on) secondary_arrays.geo_stop_switch(g) = false;
}

}  // namespace vyk
