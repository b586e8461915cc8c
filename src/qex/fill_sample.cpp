// The fill pass: the chain of rules that stores one data entry of the sample, and its first
// rules (users, notes, description, elements and molecules, layered and point-by-point
// structure).
#include "qex/fill_support.hpp"
#include "qex/reader.hpp"

namespace vyk {

namespace fill {

// The units come from an attribute of the entry being read, so both reads must happen before the
// scanner moves on.
void text_with_units(QexText<100>& target, QexText<100>& units) {
    text(target);
    units = qex_units_attribute(100);
}

// The reader leaves its result and its status in the shared state. The status is tested before the
// copy, and the copy is made at once because the next quantity uses the same place.
void quantity(qex_realquantity_or_spread& target) {
    read_qex_realquantity();
    if (!q().QEX_OK) refuse_with_current_error();
    target = q().realquantity_qex;
}

void integer(std::int32_t& target) { target = read_content_integer_qex(); }

void numbers(QexList<float>& list, const std::string& path) {
    read_number_list_qex(list);
    // Only an upper limit: fewer values than the list has room for are accepted. With room for
    // 100, a list of 120 is refused and one of 80 passes.
    if (q().qex_item_count > list.extent())
        qex_refuse("tag " + tag() + " holds " + std::to_string(q().qex_item_count) + " values, more than the " +
                   std::to_string(list.extent()) + " of " + path + qex_entry_place());
}

// Unlike numbers, this demands the exact count: with 512 expected, both 511 and 513 are refused.
// The message is a function so that its text is built only on a mismatch and after the read, when
// the item count is known.
void counted_numbers(QexList<float>& list, std::int32_t expected, const std::function<std::string()>& message) {
    read_number_list_qex(list);
    if (q().qex_item_count != expected) qex_refuse(message() + qex_entry_place());
}

void counted_words(QexList<QexText<20>>& list, std::int32_t expected, const std::function<std::string()>& message) {
    read_word_list_qex(list);
    if (q().qex_item_count != expected) qex_refuse(message() + qex_entry_place());
}

void words(QexList<QexText<20>>& list, const std::string& path) {
    read_word_list_qex(list);
    if (q().qex_item_count > list.extent())
        qex_refuse("tag " + tag() + " holds " + std::to_string(q().qex_item_count) + " words, more than the " +
                   std::to_string(list.extent()) + " of " + path + qex_entry_place());
}

// Returns a pointer into d, or null when this kind of data has no such axis, so callers must test
// it. The y axes belong to both kinds; xaxis and xerroraxis need line_axes false, lineaxis needs
// it true.
qex_axis* axis_named(qex_simpledata& d, const std::string& level, bool line_axes) {
    if (level == "xaxis" && !line_axes) return &d.xaxis;
    if (level == "xerroraxis" && !line_axes) return &d.xerroraxis;
    if (level == "yaxis") return &d.yaxis;
    if (level == "yerroraxis") return &d.yerroraxis;
    if (level == "lineaxis" && line_axes) return &d.lineaxis;
    return nullptr;
}

bool axis_entry(qex_axis& a) {
    if (is("axisname")) {
        text(a.axisname);
        return true;
    }
    if (is("axisunit")) {
        text(a.axisunit);
        return true;
    }
    return false;
}

// The record the spectrum counter points to; the counter must have been advanced when the spectrum
// was opened.
qex_spectrum& spectrum() {
    return at(q().SAMPLE.spectra.spectrum, counters().nspectra_qex_counter, "sample%spectra%spectrum");
}

bool fill_structure() {
    QexReadCounters& c = counters();
    qex_sample& S = q().SAMPLE;
    const std::int32_t D = depth();
    // Depth counts the groups around the entry, not the entry itself: in sample/users/user it is
    // 2, so P(D - 1) is sample. The counter is advanced here because each user is a single data
    // entry, with no group of its own to count.
    if (is("user") && P(D - 1) == "sample") {
        ++c.nuser_qex_counter;
        text(at(S.usersnotes.users.user, c.nuser_qex_counter, "sample%usersnotes%users%user"));
        return true;
    }
    if (is("note") && P(D - 1) == "sample") {
        ++c.nnote_qex_counter;
        text(at(S.usersnotes.notes.note, c.nnote_qex_counter, "sample%usersnotes%notes%note"));
        return true;
    }
    if (is("description") && P(D) == "sample") {
        text(S.description);
        return true;
    }
    if (is("crystalstructure") && P(D) == "structure" && D == 2) {
        text(S.structure.crystalstructure);
        return true;
    }
    qex_elementsandmolecules& em = S.elementsandmolecules;
    if (P(2) == "elementsandmolecules") {
        // A name is taken at any depth below element, a density only directly inside it.
        if (P(4) == "element" && (is("name") || (is("density") && D == 4))) {
            qex_element& e = at(em.elements.element, c.nelement_qex_counter, "sample%elementsandmolecules%elements%element");
            if (is("name")) nuclide(e.name, "element");
            else quantity(e.density);
            return true;
        }
        if (P(4) == "molecule" && D == 4 && (is("name") || is("density"))) {
            qex_molecule& e =
                at(em.molecules.molecule, c.nmolecule_qex_counter, "sample%elementsandmolecules%molecules%molecule");
            if (is("name")) text(e.name);
            else quantity(e.density);
            return true;
        }
    }
    qex_layeredstructure& ls = S.structure.layeredstructure;
    const std::string layers_path = "sample%structure%layeredstructure%layers%layer";
    if (D == 5 && P(3) == "layeredstructure" && P(2) == "structure" &&
        (is("layerthickness") || is("layeruniformity") || is("layerdensity"))) {
        qex_layer& l = at(ls.layers.layer, c.nlayer_qex_counter, layers_path);
        // The three members have one type, so the choice yields the member itself and quantity
        // writes straight into the layer.
        quantity(is("layerthickness") ? l.layerthickness : is("layeruniformity") ? l.layeruniformity : l.layerdensity);
        return true;
    }
    if (D == 7 && P(3) == "layeredstructure" && (P(7) == "layerelement" || P(7) == "layermolecule") &&
        (is("name") || is("concentration"))) {
        qex_layer& l = at(ls.layers.layer, c.nlayer_qex_counter, layers_path);
        // The place is the list's own count, which must already include the open layer element or
        // molecule; it is not advanced here.
        qex_logicelement_conc& e =
            P(7) == "layerelement"
                ? at(l.layerelements.layerelement, l.layerelements.count, layers_path + "%layerelements%layerelement")
                : at(l.layermolecules.layermolecule, l.layermolecules.count,
                     layers_path + "%layermolecules%layermolecule");
        if (!is("name")) quantity(e.concentration);
        else if (P(7) == "layerelement") nuclide(e.name, "element");
        else text(e.name);
        return true;
    }
    if (P(3) == "layeredstructure" && is("equationoverlays")) {
        text(ls.equationoverlays);
        return true;
    }
    if (P(3) == "layeredstructure" && is("roughness")) {
        text(ls.roughness);
        return true;
    }
    if (P(3) == "pointbypointstructure") {
        // Axes and point lists go into one shared work record, not into pbpelement. They must be
        // moved from there before the next points are read, or they are overwritten.
        qex_simpledata& w = q().qex_pbp_work;
        if (is("elementname")) {
            // An element name starts a new element and sets its point counter back, so it must
            // come before that element's points. The second name makes the element counter 2 and
            // the point counter 0.
            c.npbp_qex_counter = 0;
            ++c.npbpelement_qex_counter;
            nuclide(at(S.structure.pointbypointstructure.pbpelement, c.npbpelement_qex_counter,
                       "sample%structure%pointbypointstructure%pbpelement")
                        .elementname,
                    "element");
            return true;
        }
        if (D == 6 && (is("axisname") || is("axisunit"))) {
            // Unlike in the spectrum data, an unknown axis is not swallowed: the entry goes on
            // through the rules below.
            if (qex_axis* a = axis_named(w, P(6), false)) {
                axis_entry(*a);
                return true;
            }
        }
        if (D == 5 && P(5) == "pbp") {
            const std::string path = "sample%structure%pointbypointstructure%pbpelement%pbp%";
            if (is("x")) {
                numbers(w.x, path + "x");
                // Taken right after x, since the next list read replaces the shared item count.
                // The length of x thus sets the number of points.
                w.count = q().qex_item_count;
                return true;
            }
            if (is("xerror")) return numbers(w.xerror, path + "xerror"), true;
            if (is("y")) return numbers(w.y, path + "y"), true;
            if (is("yerror")) return numbers(w.yerror, path + "yerror"), true;
        }
        if (is("vyk:iong")) {
            integer(w.vyk_iong);
            return true;
        }
    }
    return false;
}

}  // namespace fill

void fill_sample_qex() {
    // Clears the status and message left by the previous entry, so that an old failure is not
    // taken for one of this entry.
    QEXCOM.QEX_OK = true;
    set_qex_error("");
    using namespace fill;
    // The first rule function that returns true ends the chain, so at most one of them takes the
    // entry and their order decides between rules that could both match. An entry under process
    // gets false from fill_reactions_and_data and so reaches fill_process.
    if (fill_structure() || fill_spectrum_head() || fill_detection() || fill_calibrations() ||
        fill_reactions_and_data())
        return;
    fill_process();
}

}  // namespace vyk
