// Rules of the fill pass for a spectrum's log, environment, beam, geometry, instrument,
// detection, electronics and calibrations.
#include "qex/fill_support.hpp"

namespace vyk::fill {

namespace {

// Leads the list paths that at() and numbers() are given for their refusals. The counter's name in
// it is literal text; at() adds the actual entry number and the list's extent itself.
const std::string spectrum_path = "sample%spectra%spectrum(nspectra_qex_counter)%";

// The shape record's entries: shape, l1, l2 and (when with_l3) l3.
bool shape_entry(qex_shape& s, bool with_l3) {
    // The comma form, used throughout these rules, runs the store and then yields true. The store
    // itself returns nothing, so content that is not accepted leaves through a refusal, not
    // through false.
    if (is("shape")) return text(s.shape), true;
    if (is("l1")) return quantity(s.l1), true;
    if (is("l2")) return quantity(s.l2), true;
    // With with_l3 false an l3 tag is not taken here, and the caller goes on to its remaining
    // tests.
    if (with_l3 && is("l3")) return quantity(s.l3), true;
    return false;
}

// The three quantities of a layer.
bool layer_quantity(qex_layer& l) {
    if (is("layerthickness")) return quantity(l.layerthickness), true;
    if (is("layeruniformity")) return quantity(l.layeruniformity), true;
    if (is("layerdensity")) return quantity(l.layerdensity), true;
    return false;
}

// Lets a caller test the tag before it calls at(). Arguments are evaluated first, so
// layer_quantity(at(...)) on an unrelated tag would already refuse the file for a bad index before
// layer_quantity could answer false.
bool is_layer_quantity() { return is("layerthickness") || is("layeruniformity") || is("layerdensity"); }

// An element entry (name or concentration) of a foil layer's or the dead layer's element
// list, at the foil element counter.
bool foil_element_entry(qex_layer& l, const std::string& path) {
    // Tested before at() so that another tag falls through to later rules and is not refused for
    // its index.
    if (!is("name") && !is("concentration")) return false;
    // The counter is only read here, so a name and a concentration that arrive under the same
    // count land in the same element. Entries count from 1; a counter of 0 or beyond the list's
    // extent is refused.
    qex_logicelement_conc& e =
        at(l.layerelements.layerelement, counters().nfoilelement_qex_counter, path + "%layerelements%layerelement");
    if (is("name")) nuclide(e.name, "element");
    else quantity(e.concentration);
    return true;
}

// A foil-like layer list whose layer quantities stand at depth d_layer under level
// layer_level ("layer") and whose elements stand at depth d_layer + 2.
bool foil_entry(qex_layers& layers, std::int32_t d_layer, const std::string& path) {
    // The depth counts the tags open around the entry, so P(D) is its direct parent. With d_layer
    // 7, a layerthickness is taken at depth 7 inside "layer", and a concentration at depth 9
    // inside "layerelement". Level 8 between them is not tested.
    const std::int32_t D = depth();
    // The foil layer counter serves every foil-like list handled in these rules, so it must
    // already count within the list being read. This code neither advances nor resets it.
    if (D == d_layer && P(d_layer) == "layer" && is_layer_quantity())
        return layer_quantity(at(layers.layer, counters().nfoillayer_qex_counter, path + "%layer"));
    // The entry names are checked here as well as in foil_element_entry, because the layer's own
    // at() runs before that function is entered.
    if (D == d_layer + 2 && P(d_layer + 2) == "layerelement" && (is("name") || is("concentration")))
        return foil_element_entry(at(layers.layer, counters().nfoillayer_qex_counter, path + "%layer"),
                                  path + "%layer");
    return false;
}

}  // namespace

// Takes entries under "spectra" that belong to the log, environment, beam, geometry or instrument.
// Each rule tests level and tag before it stores; false means that nothing was stored and the next
// rule chain may try the entry.
bool fill_spectrum_head() {
    if (P(2) != "spectra") return false;
    const std::int32_t D = depth();
    QexReadCounters& c = counters();
    if (P(4) == "log" && D == 4) {
        // Rejecting other tags first is what lets the last else below stand for stoptime alone. A
        // new log tag needs both this test and a branch of its own, or its text would end up in
        // stoptime.
        if (!is("realtime") && !is("livetime") && !is("deadtime") && !is("starttime") && !is("stoptime")) return false;
        qex_log& l = spectrum().log;
        if (is("realtime")) text_with_units(l.realtime, l.realtime_units);
        else if (is("livetime")) text_with_units(l.livetime, l.livetime_units);
        else if (is("deadtime")) text_with_units(l.deadtime, l.deadtime_units);
        else if (is("starttime")) text_with_units(l.starttime, l.starttime_units);
        else text_with_units(l.stoptime, l.stoptime_units);
        return true;
    }
    if (P(4) == "environment" && D == 4) {
        if (is("temperature")) return quantity(spectrum().environment.temperature), true;
        if (is("pressure")) return quantity(spectrum().environment.pressure), true;
    }
    // This and the next four beam tags are matched by name alone, at any depth under "spectra".
    // The three after them must also stand directly inside "beam".
    if (is("beamparticle")) return nuclide(spectrum().beam.beamparticle, "beam particle"), true;
    if (is("beamZ")) return integer(spectrum().beam.beamZ), true;
    if (is("beammass")) return quantity(spectrum().beam.beammass), true;
    if (is("beamenergy")) return quantity(spectrum().beam.beamenergy), true;
    if (is("beamenergyspread")) return quantity(spectrum().beam.beamenergyspread), true;
    // The writer writes these three; they are read back from the beam group.
    if (P(4) == "beam" && D == 4) {
        if (is("beamfluence")) return quantity(spectrum().beam.beamfluence), true;
        if (is("beamcurrent")) return quantity(spectrum().beam.beamcurrent), true;
        if (is("beamangularspread")) return quantity(spectrum().beam.beamangularspread), true;
    }
    if (P(5) == "beamchargestate" && D == 5) {
        qex_simpledata& b = spectrum().beam.beamchargestate;
        const std::string path = spectrum_path + "beam%beamchargestate%";
        // The item count is taken right after the x list is read, before another read can change
        // it. So x alone sets the number of points; xerror, y and yerror leave count as it is.
        if (is("x")) {
            numbers(b.x, path + "x");
            b.count = q().qex_item_count;
            return true;
        }
        if (is("xerror")) return numbers(b.xerror, path + "xerror"), true;
        if (is("y")) return numbers(b.y, path + "y"), true;
        if (is("yerror")) return numbers(b.yerror, path + "yerror"), true;
    }
    // The level tests come first, so shape_entry stores only for a beamshape. If it answers false,
    // the entry goes on to the rules below.
    if (P(5) == "beamshape" && D == 5 && shape_entry(spectrum().beam.beamshape, true)) return true;
    if (P(5) == "slitsbeforesample") {
        qex_slits& slits = spectrum().beam.slitsbeforesample;
        const std::string path = spectrum_path + "beam%slitsbeforesample%slit";
        // The four names are listed although shape_entry tests them again: at() is evaluated
        // before the call and would refuse an unrelated tag whenever the slit counter is outside
        // the list.
        if (D == 7 && P(7) == "slitshape" && (is("shape") || is("l1") || is("l2") || is("l3")))
            return shape_entry(at(slits.slit, c.nslit_qex_counter, path).slitshape, true);
        if (is("slitdistancetosample"))
            return quantity(at(slits.slit, c.nslit_qex_counter, path).slitdistancetosample), true;
    }
    if (P(5) == "beamfoil") {
        qex_foil& f = spectrum().beam.beamfoil;
        if (is("foildistancetosample")) return quantity(f.foildistancetosample), true;
        // The 7 is the level of "layer": beam is level 4, beamfoil 5, foillayers 6 and layer 7,
        // which puts the element entries at depth 9.
        if (foil_entry(f.foillayers, 7, spectrum_path + "beam%beamfoil%foillayers")) return true;
    }
    if (P(4) == "geometry") {
        qex_geometry& g = spectrum().geometry;
        if (is("geometrytype")) return text(g.geometrytype), true;
        if (is("incidenceangle")) return quantity(g.incidenceangle), true;
        if (is("scatteringangle")) return quantity(g.scatteringangle), true;
        if (is("exitangle")) return quantity(g.exitangle), true;
        // The spot has no l3, hence the false. Its entries are matched by name under "geometry",
        // without a test for the spot's own level.
        if (shape_entry(g.spot, false)) return true;
    }
    if (P(4) == "instrument") {
        qex_instrument& in = spectrum().instrument;
        if (is("ionsource")) return text(in.ionsource), true;
        if (is("accelerator")) return text(in.accelerator), true;
        if (is("beamline")) return text(in.beamline), true;
        if (is("chamber")) return text(in.chamber), true;
        if (is("sampleholder")) return text(in.sampleholder), true;
    }
    return false;
}

// Takes entries of the slits after the sample, the stopping foil, the detector and the amplifier.
// It works as fill_spectrum_head does and shares the slit and foil counters with it, so those must
// have been restarted for the lists on this side.
bool fill_detection() {
    if (P(2) != "spectra") return false;
    const std::int32_t D = depth();
    QexReadCounters& c = counters();
    const std::string det_path = spectrum_path + "detection%";
    if (P(5) == "slitsaftersample") {
        qex_slits& slits = spectrum().detection.slitsaftersample;
        if (D == 7 && P(7) == "slitshape" && (is("shape") || is("l1") || is("l2") || is("l3")))
            return shape_entry(at(slits.slit, c.nslit_qex_counter, det_path + "slitsaftersample%slit").slitshape, true);
        if (is("slitdistancetosample"))
            return quantity(at(slits.slit, c.nslit_qex_counter, det_path + "slitsaftersample%slit").slitdistancetosample),
                   true;
    }
    if (P(5) == "stoppingfoil") {
        qex_foil& f = spectrum().detection.stoppingfoil;
        if (is("foildistancetosample")) return quantity(f.foildistancetosample), true;
        if (foil_entry(f.foillayers, 7, det_path + "stoppingfoil%foillayers")) return true;
    }
    if (P(5) == "detector") {
        qex_detector& d = spectrum().detection.detector;
        const std::string path = det_path + "detector%";
        if (is("detectortype")) return text(d.detectortype), true;
        if (is("solidangle")) return quantity(d.solidangle), true;
        if (P(6) == "detectorshape" && shape_entry(d.detectorshape, true)) return true;
        // The dead layer is a single record and not a list, so no counter or index check is
        // involved. The name test guarantees that layer_quantity returns true here.
        if (P(6) == "deadlayer" && is_layer_quantity()) return layer_quantity(d.deadlayer);
        // Without a layer list the dead layer's elements stand one level higher than a window's:
        // detector 5, deadlayer 6, layerelements 7, layerelement 8. In entrancewindow and
        // detectorlayers the layerelement is at level 9, so depth 8 tells them apart.
        if (D == 8 && P(8) == "layerelement" && foil_element_entry(d.deadlayer, path + "deadlayer")) return true;
        if (P(6) == "entrancewindow" && foil_entry(d.entrancewindow, 7, path + "entrancewindow")) return true;
        if (P(6) == "detectorlayers" && foil_entry(d.detectorlayers, 7, path + "detectorlayers")) return true;
        if (P(6) == "tof" && is("toflength")) return quantity(d.tof.toflength), true;
        if (P(6) == "tof" && is("toftimeresolution")) return quantity(d.tof.toftimeresolution), true;
        // Inside tof the foils sit one level deeper: tof 6, startfoil 7, layer 8. The layer
        // quantities are therefore expected at depth 8 and the elements at depth 10.
        if (P(7) == "startfoil" && foil_entry(d.tof.startfoil, 8, path + "tof%startfoil")) return true;
        if (P(7) == "stopfoil" && foil_entry(d.tof.stopfoil, 8, path + "tof%stopfoil")) return true;
        // The writer writes the detector's distance; it is read back as a child of the detector.
        if (D == 5 && is("distancedetectortosample")) return quantity(d.tof.distancedetectortosample), true;
    }
    if (P(5) == "electronics" && P(6) == "amplifier") {
        qex_amplifier& a = spectrum().detection.electronics.amplifier;
        if (is("amplifiertype")) return text(a.amplifiertype), true;
        if (is("pulseshape")) return text(a.pulseshape), true;
        if (is("shapingtime")) return quantity(a.shapingtime), true;
        if (is("risetime")) return quantity(a.risetime), true;
        if (is("flattoptime")) return quantity(a.flattoptime), true;
        if (is("pur")) return text(a.pur), true;
        if (is("purtime")) return quantity(a.purtime), true;
    }
    return false;
}

// Takes entries of the detector efficiencies, resolutions and energy calibrations. Each of the
// three blocks picks its current record by a counter that this function only reads, while the
// parameter counter is advanced here.
bool fill_calibrations() {
    if (P(2) != "spectra") return false;
    const std::int32_t D = depth();
    QexReadCounters& c = counters();
    const std::string cal_path = spectrum_path + "calibrations%";
    if (P(5) == "detectorefficiencies") {
        const std::string path = cal_path + "detectorefficiencies%detectorefficiency";
        // Looking the record up through a lambda delays the index check until a tag has matched,
        // so a tag with no rule here returns false and is not refused.
        auto record = [&]() -> qex_detectorefficiency& {
            return at(spectrum().calibrations.detectorefficiencies.detectorefficiency,
                      c.ndetectorefficiency_qex_counter, path);
        };
        if (is("efficiencyion")) return text(record().efficiencyion), true;
        if (is("efficiencymode")) return text(record().efficiencymode), true;
        const bool energy = P(7) == "efficiency";
        const bool line = P(7) == "lineefficiency";
        // Axis entries lie one level below the data: efficiency at level 7, the axis at level 8.
        // When level 8 names no axis, axis_named gives nullptr and the entry falls through
        // untaken, since the blocks below need depth 7.
        if ((energy || line) && D == 8 && (is("axisname") || is("axisunit"))) {
            qex_simpledata& data = energy ? record().efficiency : record().lineefficiency;
            if (qex_axis* a = axis_named(data, P(8), false)) return axis_entry(*a);
        }
        if (energy && D == 7) {
            qex_simpledata& e = record().efficiency;
            const std::string p = path + "%efficiency%";
            if (is("x")) {
                numbers(e.x, p + "x");
                e.count = q().qex_item_count;
                return true;
            }
            if (is("xerror")) return numbers(e.xerror, p + "xerror"), true;
            if (is("y")) return numbers(e.y, p + "y"), true;
            if (is("yerror")) return numbers(e.yerror, p + "yerror"), true;
        }
        // Positions are words here and not numbers, so this block has no x list and sets no count.
        if (line && D == 7) {
            qex_simpledata& e = record().lineefficiency;
            const std::string p = path + "%lineefficiency%";
            if (is("y")) return numbers(e.y, p + "y"), true;
            if (is("yerror")) return numbers(e.yerror, p + "yerror"), true;
            // The word list is written as xline, the name the vocabulary gives it; line is read too.
            if (is("line") || is("xline")) return words(e.line, p + "line"), true;
        }
    }
    if (P(5) == "detectorresolutions") {
        const std::string path = cal_path + "detectorresolutions%detectorresolution";
        auto record = [&]() -> qex_detectorresolution& {
            return at(spectrum().calibrations.detectorresolutions.detectorresolution,
                      c.ndetectorresolution_qex_counter, path);
        };
        // The ion passes the nuclide check: p is kept as 1H, and a name that is no nuclide is
        // refused.
        if (is("resolutionion")) return nuclide(record().resolutionion, "ion"), true;
        // The counter moves only once both tests hold, and before the store. Starting from 0, the
        // first parameter goes to entry 1; a third one in a list of two is refused as entry 3 of
        // 2.
        if (is("resolutionparameter") && P(D) == "resolutionparameters") {
            ++c.nparameter_qex_counter;
            quantity(at(record().resolutionparameters.resolutionparameter, c.nparameter_qex_counter,
                        path + "%resolutionparameters%resolutionparameter"));
            return true;
        }
    }
    if (P(5) == "energycalibrations") {
        const std::string path = cal_path + "energycalibrations%energycalibration";
        auto record = [&]() -> qex_energycalibration& {
            return at(spectrum().calibrations.energycalibrations.energycalibration,
                      c.nenergycalibration_qex_counter, path);
        };
        if (is("calibrationion")) return nuclide(record().calibrationion, "ion"), true;
        if (is("calibrationmode")) return text(record().calibrationmode), true;
        if (is("calibrationparameter") && P(D) == "calibrationparameters") {
            // The same counter numbers the resolution parameters above. It must be back at 0 when
            // a new parameter list begins, and nothing in this function resets it.
            ++c.nparameter_qex_counter;
            quantity(at(record().calibrationparameters.calibrationparameter, c.nparameter_qex_counter,
                        path + "%calibrationparameters%calibrationparameter"));
            return true;
        }
    }
    return false;
}

}  // namespace vyk::fill
