// Rules of the fill pass for a spectrum's reactions and measured data.
#include "qex/count_variables.hpp"
#include "qex/fill_support.hpp"

namespace vyk::fill {

namespace {

// The refusal of a list of the measured data whose length is not the number of points (the
// length of its y list).
std::string points_message(const char* group, std::int32_t points) {
    // The tag and the item count come from the shared reader state when the function is called, so
    // it must run after the list was read. The callers therefore wrap it in a lambda instead of
    // building the text beforehand. With 10 points, an xerror list of 9 in spectrum 2 gives "tag
    // xerror of simpledata of spectrum 2 holds 9 values, but its y list holds 10".
    return "tag " + std::string(trim(QEXCOM.qex_current_tag.str())) + " of " + group + " of spectrum " +
           std::to_string(counters().nspectra_qex_counter) + " holds " + std::to_string(QEXCOM.qex_item_count) +
           " values, but its y list holds " + std::to_string(points) + ": every list holds one value per point";
}

// The reaction entries of a reaction record (the four particles and, with Q, reactionQ).
// The data mode of the measured data, from its datamode entry and from the data group that
// holds the values: the two must agree, or the file says two things and is refused.
void set_data_mode(QexText<8>& mode, const std::string& word, const char* group = nullptr) {
    const std::string held(trim(mode.str()));
    // An empty mode accepts whichever word comes first; after that each further word must equal
    // it. If datamode said "simple", an entry inside linedata arrives here with "line" and is
    // refused.
    if (!held.empty() && held != word)
        qex_refuse("tag " + tag() + (group ? std::string(" of ") + group : std::string()) + " gives the data mode " +
                   word + ", but the spectrum's data mode is " + held + qex_entry_place());
    mode = word;
}

// The form "return read, true" runs the read for its effect and reports the entry as taken. False
// means that r was not touched and the caller may try other rules.
bool reaction_entry(qex_reaction& r, bool with_q) {
    if (is("initialtargetparticle")) return text(r.initialtargetparticle), true;
    if (is("incidentparticle")) return text(r.incidentparticle), true;
    if (is("exitparticle")) return text(r.exitparticle), true;
    if (is("finaltargetparticle")) return text(r.finaltargetparticle), true;
    if (with_q && is("reactionQ")) return quantity(r.reactionQ), true;
    return false;
}

}  // namespace

// The entries of a complex-data group (measured or simulated), with its axis and item checks.
// axes_level is the level of xaxes / yaxes. Sets the timestamp and line flags when flags.
bool complex_entry(qex_complexdata& cd, std::int32_t axes_level, QexCountArray<std::int32_t, 1>* timestamp_flag,
                   QexCountArray<std::int32_t, 1>* line_flag, const std::string& path) {
    QexReadCounters& c = counters();
    qex_datadimensions& dims = cd.datadimensions;
    if (is("datadimensionx")) return integer(dims.datadimensionx), true;
    if (is("datadimensiony")) return integer(dims.datadimensiony), true;
    // The level differs because the group sits deeper in a simulation: xaxes is level 6 under
    // spectrum/data/complexdata and level 8 under process/simulations/simulation/complexdata.
    const bool x_axes = P(axes_level) == "xaxes";
    if ((x_axes || P(axes_level) == "yaxes") && (is("axisname") || is("axisunit"))) {
        // The limit is the dimension stored so far, so datadimensionx and datadimensiony have to
        // come before the axes in the file. The axis counter is only read here: with
        // datadimensionx 1, a name or unit met while it stands at 2 is refused.
        if (x_axes && c.naxis_qex_counter > dims.datadimensionx)
            qex_refuse("More xaxes entries than specified in datadimensionx in a complexdata" + qex_entry_place());
        if (!x_axes && c.naxis_qex_counter > dims.datadimensiony)
            qex_refuse("More yaxes entries than specified in datadimensiony in a complexdata" + qex_entry_place());
        QexList<qex_axis>& axes = x_axes ? cd.xaxes.axis : cd.yaxes.axis;
        return axis_entry(at(axes, c.naxis_qex_counter, path + (x_axes ? "xaxes%axis" : "yaxes%axis")));
    }
    const std::string entry_path = path + "dataentries%dataentry";
    if (is("timestamp")) {
        qex_dataentry& e = at(cd.dataentries.dataentry, c.ndataentry_qex_counter, entry_path);
        text_with_units(e.timestamp, e.timestamp_units);
        // The flag is kept per spectrum and records that at least one data entry has a timestamp.
        // Simulated data pass null, since the tables handed in for measured data have no index for
        // a simulation.
        if (timestamp_flag)
            qex_count(*timestamp_flag, "NDATATIMESTAMP_QEX", entry_path, c.nspectra_qex_counter) = 1;
        return true;
    }
    if (is("line")) {
        text(at(cd.dataentries.dataentry, c.ndataentry_qex_counter, entry_path).line);
        if (line_flag) qex_count(*line_flag, "NDATALINE_QEX", entry_path, c.nspectra_qex_counter) = 1;
        return true;
    }
    if (is("dataitem")) {
        qex_dataentry& e = at(cd.dataentries.dataentry, c.ndataentry_qex_counter, entry_path);
        // Data items use the same counter as the axes, but here it is advanced first and then
        // serves as the item's place. It must have been set back before each data entry, which
        // this function does not do. With dimensions 1 and 2, items 1 to 3 are stored and a fourth
        // is refused.
        ++c.naxis_qex_counter;
        if (c.naxis_qex_counter > dims.datadimensionx + dims.datadimensiony)
            qex_refuse("More dataitem than specified in datadimensionx+datadimensiony in a complexdata" +
                       qex_entry_place());
        at(e.dataitem, c.naxis_qex_counter, entry_path + "%dataitem") = read_content_real_qex();
        return true;
    }
    return false;
}

bool fill_reactions_and_data() {
    if (P(2) != "spectra") return false;
    const std::int32_t D = depth();
    QexReadCounters& c = counters();
    if (P(4) == "reactions") {
        qex_reactions& r = spectrum().reactions;
        if (is("technique")) return text(r.technique), true;
        if (P(6) == "reaction" &&
            (is("initialtargetparticle") || is("incidentparticle") || is("exitparticle") ||
             is("finaltargetparticle") || is("reactionQ")))
            return reaction_entry(at(r.reactionlist.reaction, c.nreaction_qex_counter,
                                     "sample%spectra%spectrum(nspectra_qex_counter)%reactions%reactionlist%reaction"),
                                  true);
    }
    // An entry under reactions that matched no rule above also ends here, so it is handed on to
    // the next rules as not taken.
    if (P(4) != "data") return false;
    qex_data& d = spectrum().data;
    // The expected length comes from the count table of the current spectrum, not from the lists
    // being filled, so it must be known before the first list is stored.
    const std::int32_t n = qex_count(QEXCOM.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", "sample%spectra%spectrum%data",
                                     c.nspectra_qex_counter);
    if (is("datamode")) return set_data_mode(d.datamode, content_text_qex(8)), true;
    if (is("channelmode")) return text(d.channelmode), true;
    if (is("filename") || is("fileformat") || is("filesource")) {
        // File entries need the mode to be "datafile" already and do not set it themselves, unlike
        // the data groups below. A datamode entry must therefore come first; an empty mode is
        // refused too.
        if (trim(d.datamode.str()) != "datafile")
            qex_refuse("datafile entry with datamode " + std::string(trim(d.datamode.str())) + qex_entry_place());
        text(is("filename") ? d.datafile.filename : is("fileformat") ? d.datafile.fileformat : d.datafile.filesource);
        return true;
    }
    if (P(5) == "simpledata") {
        // This runs for every entry inside the group, so the group sets the mode even when the
        // file has no datamode entry, and a contradicting one is found at the first entry.
        set_data_mode(d.datamode, "simple", "simpledata");
        qex_simpledata& s = d.simpledata;
        if (D == 6 && (is("axisname") || is("axisunit"))) {
            if (qex_axis* a = axis_named(s, P(6), false)) return axis_entry(*a);
            // An axis that this kind of data does not have, such as lineaxis in simpledata, is
            // taken without being stored.
            return true;
        }
        if (D == 5) {
            if (is("x")) return counted_numbers(s.x, n, [&] { return points_message("simpledata", n); }), true;
            if (is("xerror"))
                return counted_numbers(s.xerror, n, [&] { return points_message("simpledata", n); }), true;
            if (is("y")) return counted_numbers(s.y, n, [&] { return points_message("simpledata", n); }), true;
            if (is("yerror"))
                return counted_numbers(s.yerror, n, [&] { return points_message("simpledata", n); }), true;
        }
        return true;
    }
    if (P(5) == "linedata") {
        set_data_mode(d.datamode, "line", "linedata");
        // Line data use the same record type as simple data, with the word list line in the place
        // of x.
        qex_simpledata& s = d.linedata;
        if (D == 6 && (is("axisname") || is("axisunit"))) {
            if (qex_axis* a = axis_named(s, P(6), true)) return axis_entry(*a);
            return true;
        }
        if (D == 5) {
            if (is("line"))
                return counted_words(s.line, n, [&] { return points_message("linedata", n); }), true;
            if (is("y")) return counted_numbers(s.y, n, [&] { return points_message("linedata", n); }), true;
            if (is("yerror"))
                return counted_numbers(s.yerror, n, [&] { return points_message("linedata", n); }), true;
        }
        return true;
    }
    if (P(5) == "complexdata") {
        set_data_mode(d.datamode, "complex", "complexdata");
        // The result is not used: whatever stands inside complexdata counts as taken.
        complex_entry(d.complexdata, 6, &QEXCOM.NDATATIMESTAMP_QEX, &QEXCOM.NDATALINE_QEX,
                      "sample%spectra%spectrum(nspectra_qex_counter)%data%complexdata%");
        return true;
    }
    return false;
}

}  // namespace vyk::fill
