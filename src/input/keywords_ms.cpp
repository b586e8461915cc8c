#include "input/keywords_ms.hpp"

#include <string>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "util/decimal_comma.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"
#include "util/value_words.hpp"

namespace vyk {

namespace {

[[noreturn]] void number_error(int g) {
    // This message goes to the screen only.
    screen(" There is something wrong with the non-R/plural scatt in geometry file " +
           fixed(geo_name(g), 40));
    stop_run("");
}

// A digit, a sign or a point: the first character of a number.
bool begins_with_number_sign(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string_view number_line() {
    return shared_line.line_buffer;
}

// Reads the windows of the 8- and 7-number forms (three rows of a low and a high channel).
void store_windows(int g, const int w[6]) {
    for (int r = 1; r <= 3; ++r) {
        model.pile.roi_mstov(r, 1, g) = w[2 * (r - 1)];
        model.pile.roi_mstov(r, 2, g) = w[2 * (r - 1) + 1];
    }
}

}  // namespace

KeywordOutcome geo_key_element_block(GeoKeywordFile& f) {
    const int g = f.g;
    PileupArrays& p = model.pile;
    const std::string word = word_text(1);
    const ElementWord el = decode_element(word);
    if (el.z == -1) {
        log_and_screen(" Something wrong with geometry file " + geo_name(g) + ":" + word +
                       " element not recognised");
        stop_run("");
    }
    const int e = find_element_slot(el, 1, dimension_counts.nels);
    if (e == 0) {
        log_and_screen(" There is something wrong with PS corr geo file " + fixed(geo_name(g), 20) +
                       ": iel=0");
        // The line that message is about, and what becomes of it.
        log_and_screen(input_place_text(shared_line.origin) + ": " + word_as_written(1) +
                       " is no element of the sample, so the multiple-scattering block it begins is "
                       "passed over; the next line is read as a keyword line of its own");
        return KeywordOutcome::next_line;
    }

    // A blank or Ctrl-Z line ends the section here; the end of the file leaves the block
    // without its number line, as a file cut after its last element word.
    const InputPlace element_line = shared_line.origin;
    const std::string written = word_as_written(1);
    const LineRead next = f.next_line();
    if (next == LineRead::end)
        refuse_at(element_line, "the element line " + written +
                                    " has no number line after it (the file ends)");
    if (next != LineRead::line) return KeywordOutcome::end_section;
    lowercase_line();
    // A line that begins with a number: its numbers as a list read separates them ("500, 1.5,
    // 0, 0, 0" and "500 , 1.5 , 0 , 0 , 0" are five). Any other line, and a number line of
    // another form, is handed back split as a keyword line.
    split_keyword_words();
    if (const std::string_view first = line_word(1); !first.empty() && begins_with_number_sign(first.front()))
        split_value_words();
    const int nw = shared_line.nwords;
    if (nw == 5 || nw == 3) {
        if (p.readgeo_mspoly(e)) return KeywordOutcome::next_line;  // the override file's stays
        int x = 0;
        float c[4] = {};
        if (nw == 5) {
            if (read_list_str_items(number_line(), {ListTarget(x), list_array(c, 4)}) != io_ok)
                number_error(g);
            refuse_decimal_comma(number_line(), shared_line.origin);
            const float xf = static_cast<float>(x);
            p.val_cutoff(e, g) = ((c[3] * xf + c[2]) * xf + c[1]) * xf + c[0];
        } else {
            float v = 0;
            if (read_list_str(number_line(), x, c[0], v) != io_ok) number_error(g);
            refuse_decimal_comma(number_line(), shared_line.origin);
            // The derived coefficients divide by the pinning channel.
            if (x == 0) number_error(g);
            const float xf = static_cast<float>(x);
            p.val_cutoff(e, g) = v;
            p.type_mspoly(e, g) = v != 1.0f ? 2 : 1;
            c[3] = -5e-9f;
            c[2] = (c[0] - v) / (xf * xf) + 7.5e-9f * xf;
            fit_settings.extra_step_default = 1000.0f;
            c[1] = (v - c[0]) / xf - c[2] * xf - c[3] * xf * xf;
        }
        p.ch_cutoff(e, g) = x;
        for (int k = 1; k <= 4; ++k) p.mspoly(e, k, g) = c[k - 1];
        if (fit_settings.extra_fit_default == 1) p.fit_mspoly(e, g) = 1;
        return KeywordOutcome::next_line;
    }
    if (nw == 8 || nw == 7) {
        int x = 0;
        int w[6] = {};
        float v = 1.0f;
        const int st = nw == 8
            ? read_list_str_items(number_line(), {ListTarget(x), ListTarget(v), list_array(w, 6)})
            : read_list_str_items(number_line(), {ListTarget(x), list_array(w, 6)});
        if (st != io_ok) number_error(g);
        refuse_decimal_comma(number_line(), shared_line.origin);
        p.ch_cutoff(e, g) = x;
        store_windows(g, w);
        p.ms_roi_element(g) = e;
        p.flag_ms_recalc(g) = true;
        if (nw == 8) {
            p.val_cutoff(e, g) = v;
            p.type_mspoly(e, g) = v != 1.0f ? 2 : 1;
            p.flag_val_cutoff(g) = true;
            p.mspoly(e, 1, g) = v;
        } else {
            p.type_mspoly(e, g) = 2;
            p.flag_val_cutoff(g) = false;
            p.mspoly(e, 1, g) = 1.0f;
        }
        p.mspoly(e, 2, g) = 0.0f;
        p.mspoly(e, 3, g) = 0.0f;
        return KeywordOutcome::next_line;
    }
    split_keyword_words();
    return KeywordOutcome::hand_back;
}

}  // namespace vyk
