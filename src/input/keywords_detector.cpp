/*
 * Turns the split words of detector and electronics keyword lines into settings of one geometry.
 * The handlers read the shared line, so it must still hold the keyword's own line when they run,
 * and they store their results in the global model, stopping options or key records. The pile
 * handler does the most: it resets its parameters, picks a method, reads the words that method
 * takes and records where the line stood, which pile_line_place later looks up. Two results depend
 * on what is already set: eff reads its word by the NRP flag and autol off picks its flag by the
 * NRP resonance width.
 */
#include "input/keywords_detector.hpp"

#include <algorithm>
#include <string>

#include "input/keyword_section.hpp"
#include "model/sample_model.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/model_codes.hpp"
#include "platform/platform.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

#if __has_include("input/structure_file.hpp")
#include "input/structure_file.hpp"
// Decided when compiling: without the structure header the rough-model test below is constantly
// false, and low_e then gives no roughness message.
#define VYK_HAVE_STRUCTURE_SETTINGS 1
#endif

namespace vyk {

namespace {

// The structure has a roughness or inclusion model.
bool structure_has_rough_model() {
#ifdef VYK_HAVE_STRUCTURE_SETTINGS
    return structure_settings.flag_rough_model;
#else
    return false;
#endif
}

[[noreturn]] void pile_error(int g) {
    geo_key_error(" Something wrong with the pileup correction in geometry file ", g, 40);
}

// Word k of the pile line as a real that must keep the rule.
void pile_real(int g, int k, float& v, std::string_view what, const ValueDomain& domain) {
    // v is normally the model's own entry, so the value is already stored when the domain check
    // sees it.
    if (!word_real(k, v)) pile_error(g);
    check_key_value("pile", k, what, v, domain);
}
void pile_int(int g, int k, int& v) {
    if (!word_int(k, v)) pile_error(g);
}

}  // namespace

void geo_key_low_e(int g) {
    log_and_screen(" Low energy correction applied in geometry " + fixed(geo_name(g), 40));
    if (structure_has_rough_model()) {
        log_and_screen(" Roughness or inclusions in geometry " + fixed(geo_name(g), 40));
        log_and_screen(" not consistent with low_e option. Low_e disabled.  NOT NOT NOT");
    }
    model.strag.flag_lowe(g) = true;
}

void geo_key_lld(int g) {
    // The word off has to be tested before the number is read, since it would fail as a channel.
    // It sets a flag of its own and leaves flag_lld and the channel as they were.
    if (begins_spelled(word_text(2), "off")) {
        model.kind.flag_lld_off(g) = true;
        return;
    }
    model.kind.flag_lld(g) = true;
    if (!word_int(2, model.pile.ch_lld(g))) geo_conversion_error(g, 2);
}

void geo_key_eff(int g) {
    // The NRP flag decides what word 2 means, a number or a file name, so it must have its final
    // value before the eff line is handled.
    if (model.kind.flag_nrp(g)) {
        if (!word_real(2, secondary_arrays.effi(1, g))) geo_conversion_error(g, 2);
        // 0 stands for no efficiency given (it becomes 1); below 0 no detector counts, and above
        // 1 it would count more than reaches it (a percentage: 50 for 0.5 makes the yields 100
        // times too high).
        const float eff = secondary_arrays.effi(1, g);
        check_key_value("eff", 2, "detector efficiency", eff, at_least(0));
        if (eff > 1.0f)
            refuse_value(shared_line.origin, "detector efficiency (word 2 of the eff line)", eff,
                         "it is the fraction of what reaches the detector that it counts, from 0 to 1, 0 "
                         "standing for none given (taken as 1): an efficiency of 50 % is 0.5");
    } else {
        if (shared_line.nwords < 2)
            refuse_at(shared_line.origin, "the eff line names no efficiency file (eff FILE)");
        model.text.effi_file(g) = file_name_as_written(2, g, "efficiency file name");
        // A file that is not there would leave the efficiency table empty and the spectrum
        // without counts: the run ends here, naming the line.
        const std::string file(trim(model.text.effi_file(g)));
        // Only the opening is tested here, on a temporary reader; the table's contents are not
        // looked at.
        if (!TextReader().open(platform::native_path(file)))
            refuse_at(shared_line.origin,
                      "the efficiency file " + file + " cannot be opened for reading" + comma_cut_name(2));
    }
    model.xs.effi_flag(g) = true;
}

void geo_key_cha_eff(int g) {
    static constexpr std::string_view ways[] = {"in", "out"};
    if (geo_choice_word(2, ways, "the way of the cha_eff line") == 0) {
        // Index 1 is the way in, both in this flag and in the file name's second index.
        stopping_options.charge_state_flag[std::size_t(g)][1] = true;
        model.text.cha_eff_file(g, 1) = file_name_as_written(3, g, "charge-state file name");
    } else {
        // The way out is only reported: no flag or file name changes, and the handler returns
        // normally.
        log_and_screen(" Way out charge state in geometry " + fmt_i(g, 2) + " " + geo_name(g) +
                       " not valid. Only way in in VYK " +
                       std::string(trim(identity.version_string)) + " " +
                       std::string(trim(identity.build_date)) + " rev " +
                       std::string(trim(identity.revision_date)));
    }
}

void geo_key_dperror(int g) {
    if (!word_real(2, model.mdp.dperror(g))) geo_conversion_error(g, 2);
}

void geo_key_pile(int g) {
    PileupArrays& p = model.pile;
    // Each pile line starts from these defaults, so optional words of an earlier line do not carry
    // over. The pulse width pilupfct and the time pur are not reset; pur counts again only when
    // word 4 switches flag_pur on.
    p.flag_pur(g) = false;
    p.purco(g) = 1.2f;
    p.shaper_filter(g) = 2;
    p.r_molodtsov(g) = 1000.0f;
    p.flag_first_pulse_lost(g) = false;
    p.flag_blr(g) = false;
    p.TpTw(g) = 1.9f;
    p.gamma_amsel(g) = 0.2f;
    p.blr(g) = 0.0f;
    const int nw = shared_line.nwords;
    const std::string code = word_text(2);
    // 0 means the code matched no method; such a line is still accepted and runs as the fast
    // method.
    int method = 0;
    if (begins_spelled(code, "dn")) method = 1;
    else if (begins_spelled(code, "ga")) method = 2;
    else if (begins_spelled(code, "wg")) method = 3;
    else if (begins_spelled(code, "mg")) method = 4;
    const std::string no_method =
        method == 0 && nw >= 2 ? word_as_written(2) + " is no pile-up method (dn, ga, wg or mg)" : "";
    if (nw < 3) {
        // Without its pulse width the line sets no pile-up factor: the screen and the log say
        // what the spectrum then gets.
        p.pileup_method(g) = 0;
        // Example: "pile mg" after "pile dn 1e-6" keeps the width 1e-6 but gets method 0, not 4.
        // The recorded place also stays that of the earlier line, which is the one that gave the
        // width.
        screen_and_log(input_place_text(shared_line.origin) + ": " +
                       (nw < 2 ? "the pile line gives no method and no pulse width Tw"
                               : (no_method.empty() ? "" : no_method + ", and ") +
                                     "the pile line gives no pulse width Tw") +
                       " (pile CODE Tw ...): " +
                       (p.pilupfct(g) > 0.0f
                            ? "the pulse width " + value_text(p.pilupfct(g)) +
                                  " s of the pile line before is kept, with the fast method"
                            : std::string("the spectrum gets no pile-up correction")));
        return;
    }
    if (!no_method.empty())
        screen_and_log(input_place_text(shared_line.origin) + ": " + no_method +
                       ": the fast method (as dn) is used");
    p.pileup_method(g) = method;

    pile_real(g, 3, p.pilupfct(g), "pile-up factor", at_least(0));
    // A width of 0 is raised to 1e-15, so that a pile line with a width leaves a factor above 0,
    // which is what the message for a line without width tests.
    p.pilupfct(g) = std::max(p.pilupfct(g), 1e-15f);
    // Keyed by sample and geometry; a later pile line with a width replaces the entry.
    geo_keys.pile_lines[{run_state.current_sample, g}] = shared_line.origin;
    if (nw >= 4) {
        // A time of 0 or less keeps its value and switches the rejector off.
        pile_real(g, 4, p.pur(g), "pile-up rejection time", finite_number());
        p.flag_pur(g) = p.pur(g) > 0.0f;
    }
    // Words from 5 on change meaning with the method. For dn and an unknown code they are not
    // read.
    switch (method) {
    case 2:
        if (nw >= 5) {
            pile_real(g, 5, p.gamma_amsel(g), "overlap range", finite_number());
            if (p.gamma_amsel(g) < 0.0f) {
                log_and_screen(list_line("gamma_amsel corrected to 0"));
                p.gamma_amsel(g) = 0.0f;
            } else if (p.gamma_amsel(g) > 1.0f) {
                log_and_screen(list_line("gamma_amsel corrected to 1"));
                p.gamma_amsel(g) = 1.0f;
            }
        }
        break;
    case 3:
        if (nw >= 5) {
            pile_real(g, 5, p.TpTw(g), "pulse time factor", finite_number());
            // A negative factor returns to the default 1.9; 0 is kept.
            if (p.TpTw(g) < 0.0f) p.TpTw(g) = 1.9f;
        }
        if (nw >= 6) pile_real(g, 6, p.purco(g), "rejector factor", finite_number());
        break;
    case 4:
        if (nw >= 5) pile_int(g, 5, p.shaper_filter(g));
        // The 2009 method's pile-up time is known for the two shapers only.
        if (p.shaper_filter(g) != 1 && p.shaper_filter(g) != 2) pile_error(g);
        // Its logarithm enters the pile-up time, which must come out above 0.
        if (nw >= 6) {
            pile_real(g, 6, p.r_molodtsov(g), "shaper parameter", above(0));
            // With a pile-up factor of 1 the result is the pile-up time as a multiple of that
            // factor, so the check does not depend on the width given. The negated comparison also
            // refuses a result that is not a number.
            const float tau = shaper_time(p.shaper_filter(g), 1.0f, p.r_molodtsov(g));
            if (!(tau > 0.0f))
                refuse_at(shared_line.origin,
                          "shaper parameter (word 6 of the pile line) " +
                              value_text(p.r_molodtsov(g)) + " cannot be used (with shaper " +
                              std::to_string(p.shaper_filter(g)) + " it gives a pile-up time of " +
                              value_text(tau) +
                              " times the pile-up factor; the time must be above 0)");
        }
        if (nw >= 7) {
            pile_real(g, 7, p.blr(g), "baseline-restorer threshold", finite_number());
            // A threshold of 0 or less is stored but leaves the restorer off.
            p.flag_blr(g) = p.blr(g) > 0.0f;
        }
        if (nw >= 8) {
            // 1 clears the late-pair switch, 2 sets it, any other code leaves it.
            int lost = 0;
            pile_int(g, 8, lost);
            if (lost == 1) p.flag_first_pulse_lost(g) = false;
            if (lost == 2) p.flag_first_pulse_lost(g) = true;
        }
        break;
    default: break;
    }
}

// Depends on the current sample, so it must be called while that sample is still the one being
// handled. The fallback carries line number 0.
InputPlace pile_line_place(int g) {
    const auto at = geo_keys.pile_lines.find({run_state.current_sample, g});
    if (at != geo_keys.pile_lines.end()) return at->second;
    return InputPlace{geo_name(g), 0, ""};
}

void geo_key_flagvar(int g) {
    const std::string w1 = word_text(1);
    // Characters 9 and 10 pick the parameter and character 8 is free: flagvar_co and flagvar-co
    // both give "co".
    const std::string code = substr_f(w1, 9, 10);
    int k = 0;
    std::string label;
    std::string name = fixed(geo_name(g), 20);
    if (begins_spelled(code, "co")) {
        k = ExpPar::calib_gain;
        label = " Gain in geometry ";
    } else if (begins_spelled(code, "of")) {
        k = ExpPar::calib_offset;
        label = " Offset in geometry ";
    } else if (begins_spelled(code, "ch")) {
        k = ExpPar::yield_factor;
        label = " Charge in geometry ";
        name = geo_name(g);
    } else if (begins_spelled(code, "qu")) {
        k = ExpPar::calib_quadratic;
        label = " Quad term in geometry ";
    } else {
        refuse_at(shared_line.origin,
                  "the word " + word_as_written(1) +
                      " is not a keyword of the geometry file (flagvar, one character and co, of, "
                      "ch or qu: flagvar_co, flagvar_of, flagvar_ch, flagvar_qu)");
    }
    const bool on = geo_switch_word(2, w1);
    require_row_values(KeywordId::flagvar, word_as_written(1));
    // Stored only after the switch word and the row's values have been checked.
    model.rough.fit_par(k, g) = on;
    log_and_screen(label + fmt_i(g, 2) + " " + name + " changes: " +
                   fmt_l(model.rough.fit_par(k, g)));
}

void geo_key_xml() {
    screen(list_line(" XML output not supported: no agreement between different code developers"));
    geo_keys.xml_output_flag = true;
}

void geo_key_autol(int g) {
    const int nw = shared_line.nwords;
    if (nw == 1) {
        model.kind.flag_autolayer(g) = true;
    } else if (nw == 2 && begins_spelled(word_text(2), "off")) {
        // The resonance width must be set before this line is read, because it chooses which of
        // the two off flags is raised. flag_autolayer itself is not cleared here.
        if (model.reac.nrp_reswidth(g) > 0.0f) model.kind.flag_autolayer_off_nrp(g) = true;
        else model.kind.flag_autolayer_off(g) = true;
    } else {
        // Any other form of the line also undoes an earlier plain autol of this geometry.
        model.kind.flag_autolayer(g) = false;
        screen(list_line("autolayer command disabled for VYK 10.0"));
    }
}

}  // namespace vyk
