// Rules of the fill pass for a spectrum's process: physics defaults, the cross sections,
// stopping powers and energy spreads of each simulation, and the simulation's own settings
// and simulated data.
#include "qex/count_variables.hpp"
#include "qex/fill_support.hpp"

namespace vyk::fill {

// The definition is in fill_data.cpp, outside its unnamed namespace. The parameter list here must
// stay the same as there: a differing one declares another overload, and the program no longer
// links.
bool complex_entry(qex_complexdata& cd, std::int32_t axes_level, QexCountArray<std::int32_t, 1>* timestamp_flag,
                   QexCountArray<std::int32_t, 1>* line_flag, const std::string& path);

namespace {

// These strings are built at start-up in the order of their definitions. The second is made from
// the first, so the two must not change places. The counter names in brackets are plain text of
// the path, not values.
const std::string process_path = "sample%spectra%spectrum(nspectra_qex_counter)%process%";
const std::string simulation_path = process_path + "simulations%simulation(nsimulation_qex_counter)%";

// Tags are matched by name alone, without a look at the level. The caller must therefore have made
// sure that the entry lies in the group whose computercode it passes.
bool computercode_entry(qex_computercode& cc) {
    if (is("name")) return text(cc.name), true;
    if (is("version")) return text(cc.version), true;
    if (is("builddate")) return text_with_units(cc.builddate, cc.builddate_units), true;
    if (is("releasedate")) return text_with_units(cc.releasedate, cc.releasedate_units), true;
    return false;
}

// Serves both the default spreads of the process and the override of one energy spread, so a
// switch added here is accepted in both places. Tags that are no switch are tried last as entries
// of the computer code.
bool spread_switches_entry(qex_energyspreaddefault& e) {
    if (is("energylossstraggling")) return text(e.energylossstraggling), true;
    if (is("multiplescattering")) return text(e.multiplescattering), true;
    if (is("Dopplereffect")) return text(e.Dopplereffect), true;
    if (is("beamangularspread")) return text(e.beamangularspread), true;
    // Beam size and detector aperture are stored one record deeper, in geometricspread; the tag
    // name alone decides this, not the enclosing group.
    if (is("beamsize")) return text(e.geometricspread.beamsize), true;
    if (is("detectoraperture")) return text(e.geometricspread.detectoraperture), true;
    if (is("Tschalareffect")) return text(e.Tschalareffect), true;
    return computercode_entry(e.computercode);
}

bool file_entry(qex_datafile& f, QexText<8>& source) {
    if (is("filename")) text(f.filename);
    else if (is("fileformat")) text(f.fileformat);
    else if (is("filesource")) text(f.filesource);
    else return false;
    // Reached only after one of the three tags was stored; any other tag returns earlier and
    // leaves source as it was.
    source = "file";
    return true;
}

// The data group of a cross section, stopping power or energy spread (level 10).
bool physics_data_entry(qex_simpledata& d, std::int32_t expected, const std::string& message) {
    const std::int32_t D = depth();
    // P(D) is the innermost group around the entry, here the axis that the name or unit belongs
    // to. An axis unknown to the group is skipped, yet the entry still counts as taken.
    if (is("axisname") || is("axisunit")) {
        if (qex_axis* a = axis_named(d, P(D), false)) axis_entry(*a);
        return true;
    }
    // Each list must hold exactly the expected number of values. The caller looks that number up
    // for its own record, so two cross sections of one simulation may differ in length.
    if (is("x")) {
        counted_numbers(d.x, expected, message);
        return true;
    }
    if (is("xerror")) return counted_numbers(d.xerror, expected, message), true;
    if (is("y")) return counted_numbers(d.y, expected, message), true;
    if (is("yerror")) return counted_numbers(d.yerror, expected, message), true;
    return false;
}

// Finds the record anew for each entry from the spectrum and simulation counters. Both must
// already point to the open groups, as no rule in this file advances them.
qex_simulation& simulation() {
    return at(spectrum().process.simulations.simulation, counters().nsimulation_qex_counter,
              process_path + "simulations%simulation");
}

bool cross_section_rules() {
    QexReadCounters& c = counters();
    const std::string path = simulation_path + "physics%crosssections%crosssection";
    // The record is fetched before the tag is looked at, so this function may be called only for
    // an entry inside a cross section.
    qex_crosssection& r = at(simulation().physics.crosssections.crosssection, c.ncrosssection_qex_counter, path);
    if (is("crosssectionframe")) return text(r.crosssectionframe), true;
    if (is("crosssectiontype")) return text(r.crosssectiontype), true;
    if (is("energyminimum")) return quantity(r.energyminimum), true;
    if (is("energymaximum")) return quantity(r.energymaximum), true;
    if (is("initialtargetparticle") || is("incidentparticle") || is("exitparticle") || is("finaltargetparticle")) {
        qex_reaction& re = r.reaction;
        if (is("initialtargetparticle")) text(re.initialtargetparticle);
        else if (is("incidentparticle")) text(re.incidentparticle);
        else if (is("exitparticle")) text(re.exitparticle);
        else text(re.finaltargetparticle);
        return true;
    }
    if (is("reactionQ")) return quantity(r.reaction.reactionQ), true;
    // source tells which form gave the values: "file", "override" or "data". When several forms
    // occur in one record, the last one read stays.
    if (file_entry(r.crosssectionfile, r.source)) return true;
    if (P(10) == "crosssectionoverride") {
        // Set before the tag is tested, so entering the group is enough to mark the source, even
        // when the entry matches none of the tags below.
        r.source = "override";
        if (is("Rutherford")) return text(r.crosssectionoverride.Rutherford), true;
        if (is("screening")) return text(r.crosssectionoverride.screening), true;
        return computercode_entry(r.crosssectionoverride.computercode);
    }
    if (P(10) == "crosssectiondata") {
        r.source = "data";
        // The point count has three indices: spectrum, simulation and cross section. All three
        // counters must belong to the open groups, or the lists would be checked against the
        // length of another record.
        const std::int32_t n =
            qex_count(QEXCOM.NCROSSSECTIONPOINTS_QEX, "NCROSSSECTIONPOINTS_QEX", path, c.nspectra_qex_counter,
                      c.nsimulation_qex_counter, c.ncrosssection_qex_counter);
        return physics_data_entry(r.crosssectiondata, n,
                                  "Number of points in cross section not equal to ncrosssectionpoints_qex");
    }
    return false;
}

bool stopping_power_rules() {
    QexReadCounters& c = counters();
    const std::string path = simulation_path + "physics%stoppingpowers%stoppingpower";
    // Works like the cross section rules: record first, then single values, then the file,
    // override and data forms. A false result passes the entry on to the general simulation rules.
    qex_stoppingpower& r = at(simulation().physics.stoppingpowers.stoppingpower, c.nstoppingpower_qex_counter, path);
    if (is("ion")) return text(r.ion), true;
    if (is("ionchargestate")) return quantity(r.ionchargestate), true;
    if (is("targetelement")) return text(r.targetelement), true;
    if (is("targetmolecule")) return text(r.targetmolecule), true;
    if (is("stoppingmode")) return text(r.stoppingmode), true;
    if (file_entry(r.stoppingpowerfile, r.source)) return true;
    if (P(10) == "stoppingpoweroverride") {
        r.source = "override";
        // The override of a stopping power accepts the computer code entries only; it has no
        // switches of its own.
        return computercode_entry(r.stoppingpoweroverride.computercode);
    }
    if (P(10) == "stoppingpowerdata") {
        r.source = "data";
        const std::int32_t n =
            qex_count(QEXCOM.NSTOPPINGPOWERPOINTS_QEX, "NSTOPPINGPOWERPOINTS_QEX", path, c.nspectra_qex_counter,
                      c.nsimulation_qex_counter, c.nstoppingpower_qex_counter);
        return physics_data_entry(r.stoppingpowerdata, n,
                                  "Number of points in cross section not equal to nstoppingpowerpoints_qex");
    }
    return false;
}

bool energy_spread_rules() {
    QexReadCounters& c = counters();
    const std::string path = simulation_path + "physics%energyspreads%energyspread";
    // The index is the energy spread counter, separate from those of cross sections and stopping
    // powers, so the three lists of one simulation grow independently.
    qex_energyspread& r = at(simulation().physics.energyspreads.energyspread, c.nenergyspread_qex_counter, path);
    if (is("ion")) return text(r.ion), true;
    if (is("ionchargestate")) return quantity(r.ionchargestate), true;
    if (is("targetelement")) return text(r.targetelement), true;
    if (is("energyspreadmode")) return text(r.energyspreadmode), true;
    if (file_entry(r.energyspreadfile, r.source)) return true;
    if (P(10) == "energyspreadoverride") {
        r.source = "override";
        // The override takes the same switches as the process-wide default, here stored for a
        // single energy spread.
        return spread_switches_entry(r.energyspreadoverride);
    }
    if (P(10) == "energyspreaddata") {
        r.source = "data";
        const std::int32_t n =
            qex_count(QEXCOM.NENERGYSPREADPOINTS_QEX, "NENERGYSPREADPOINTS_QEX", path, c.nspectra_qex_counter,
                      c.nsimulation_qex_counter, c.nenergyspread_qex_counter);
        return physics_data_entry(r.energyspreaddata, n,
                                  "Number of points in cross section not equal to nenergyspreadpoints_qex");
    }
    return false;
}

// The data mode check of a simulated data group or data-file entry.
void require_mode(const qex_simulation& s, const char* word, const char* stem) {
    // Compares only and never sets the mode, so datamode must come before the data in a
    // simulation, and an empty mode is refused. With mode "simple", an entry of linedata gives
    // "linedata entry with datamode simple" and the place.
    if (trim(s.datamode.str()) != word)
        qex_refuse(std::string(stem) + std::string(trim(s.datamode.str())) + qex_entry_place());
}

void simulation_rules() {
    QexReadCounters& c = counters();
    const std::int32_t D = depth();
    qex_simulation& S = simulation();
    if (is("simulationtype")) return text(S.simulationtype);
    if (is("targetlayer")) return integer(S.targetlayer);
    if (is("datamode")) return text(S.datamode);
    if (is("channelmode")) return text(S.channelmode);
    // Level 6 means directly inside simulation. The same tag inside the simulation's reaction
    // group has depth 7 and goes to the reaction record below.
    if (is("initialtargetparticle") && D == 6) return text(S.initialtargetparticle);
    if (P(7) == "reaction" && (is("initialtargetparticle") || is("incidentparticle") || is("exitparticle") ||
                               is("finaltargetparticle"))) {
        qex_reaction& re = S.reaction;
        if (is("initialtargetparticle")) text(re.initialtargetparticle);
        else if (is("incidentparticle")) text(re.incidentparticle);
        else if (is("exitparticle")) text(re.exitparticle);
        else text(re.finaltargetparticle);
        return;
    }
    // No level is tested here, so a filename from anywhere in the simulation would be taken as its
    // data file. Those of cross sections, stopping powers and energy spreads must have been caught
    // by their own rules before.
    if (is("filename") || is("fileformat") || is("filesource")) {
        require_mode(S, "datafile", "datafile entry with datamode ");
        text(is("filename") ? S.datafile.filename : is("fileformat") ? S.datafile.fileformat : S.datafile.filesource);
        S.datamode = "datafile";
        return;
    }
    // One count per simulation of each spectrum; the simple and the line data below are both
    // checked against it.
    const std::int32_t n = qex_count(QEXCOM.NSIMPOINTS_QEX, "NSIMPOINTS_QEX", simulation_path, c.nspectra_qex_counter,
                                     c.nsimulation_qex_counter);
    // The common start of the refusals below; each list adds its own name, so the message tells
    // which one has the wrong length.
    const std::string message = "Number of points in sample%spectra%spectrum(nspectra_qex_counter)%process%simulations%"
                                "    simulation(nsimulation_qex_counter)%";
    if (P(7) == "simpledata") {
        require_mode(S, "simple", "simpledata entry with datamode ");
        qex_simpledata& s = S.simpledata;
        if (D == 8 && (is("axisname") || is("axisunit"))) {
            if (qex_axis* a = axis_named(s, P(8), false)) axis_entry(*a);
            return;
        }
        // At depth 7 the entry stands directly in simpledata. Entries at other depths are passed
        // over without a refusal.
        if (D != 7) return;
        if (is("x")) return counted_numbers(s.x, n, message + "simpledata%x not equal to nsimpoints_qex");
        if (is("xerror")) return counted_numbers(s.xerror, n, message + "simpledata%xerror not equal to nsimpoints_qex");
        if (is("y")) return counted_numbers(s.y, n, message + "simpledata%y not equal to nsimpoints_qex");
        if (is("yerror")) return counted_numbers(s.yerror, n, message + "simpledata%yerror not equal to nsimpoints_qex");
        return;
    }
    if (P(7) == "linedata") {
        require_mode(S, "line", "linedata entry with datamode ");
        qex_simpledata& s = S.linedata;
        if (D == 8 && (is("axisname") || is("axisunit"))) {
            // The flag true admits lineaxis and shuts out xaxis and xerroraxis, which line data do
            // not have.
            if (qex_axis* a = axis_named(s, P(8), true)) axis_entry(*a);
            return;
        }
        if (D != 7) return;
        if (is("line")) return counted_words(s.line, n, message + "linedata%line not equal to nsimpoints_qex");
        if (is("y")) return counted_numbers(s.y, n, message + "linedata%y not equal to nsimpoints_qex");
        if (is("yerror")) return counted_numbers(s.yerror, n, message + "linedata%yerror not equal to nsimpoints_qex");
        return;
    }
    if (P(7) == "complexdata") {
        require_mode(S, "complex", "complexdata entry with datamode ");
        // The axes are at level 8 here. The null flags leave the timestamp and line tables of the
        // measured data untouched.
        complex_entry(S.complexdata, 8, nullptr, nullptr, simulation_path + "complexdata%");
    }
}

}  // namespace

// The last link of the chain, so it returns nothing: an entry that no rule here matches leaves the
// sample as it is.
void fill_process() {
    if (P(4) != "process") return;
    if (P(5) == "physicsdefaults") {
        qex_physicsdefaults& pd = spectrum().process.physicsdefaults;
        if (P(6) == "crosssectiondefault") {
            if (is("Rutherford")) return text(pd.crosssectiondefault.Rutherford);
            if (is("screening")) return text(pd.crosssectiondefault.screening);
            // A false result does not end the function, but the tests on levels 6 and 8 below then
            // decide whether another rule applies.
            if (computercode_entry(pd.crosssectiondefault.computercode)) return;
        }
        if (P(6) == "stoppingpowerdefault" && computercode_entry(pd.stoppingpowerdefault.computercode)) return;
        if (P(6) == "energyspreaddefault" && spread_switches_entry(pd.energyspreaddefault)) return;
    }
    // The level test must stand before the call, because the rules fetch their record at once. The
    // levels are sample 1, spectra 2, spectrum 3, process 4, simulations 5, simulation 6, physics
    // 7, crosssections 8, crosssection 9 and its data group 10.
    if (P(8) == "crosssections" && cross_section_rules()) return;
    if (P(8) == "stoppingpowers" && stopping_power_rules()) return;
    if (P(8) == "energyspreads" && energy_spread_rules()) return;
    // Must stay last: entries of the physics groups are also inside simulation, and its rules
    // match some tags, such as filename, by name alone.
    if (P(6) == "simulation") simulation_rules();
}

}  // namespace vyk::fill
