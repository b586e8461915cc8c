// The sizing pass: walks the wanted sample and counts what the tree's lists need, with the
// data mode of each spectrum and simulation and the mode of each detector efficiency.
//
// Every count is written through qex_count, which refuses an index outside its count array
// (a group before the spectrum, simulation or foil layer it belongs to, or more of them than
// the arrays hold) with the list it sizes.
#include <string>

#include "qex/content_readers.hpp"
#include "qex/count_variables.hpp"
#include "qex/entry_scanner.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/reader_stack.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

bool is_open(const char* name) { return (tag_is_open_qex(name) & 1) != 0; }

template <int R>
void zero(QexCountArray<std::int32_t, R>& a) {
    for (std::size_t k = 0; k < a.size(); ++k) a.data()[k] = 0;
}
template <int R>
void blank(QexCountArray<QexText<8>, R>& a) {
    for (std::size_t k = 0; k < a.size(); ++k) a.data()[k] = "";
}

std::int32_t items() {
    count_content_words_qex();
    return QEXCOM.qex_item_count;
}

// The content's first value as an integer; a content that is no integer is refused.
std::int32_t integer_content() { return read_content_integer_qex(); }

void start_sample_counts(QexCom& q) {
    q.SAMPLE.usersnotes.users.count = 0;
    q.SAMPLE.usersnotes.notes.count = 0;
    q.qex_usersnotes_counts.clear();
    q.QEXNSPECTRA = 0;
    q.NLAYERS_QEX = 0;
    q.NPBP_ELEMENT_QEX = 0;
    q.NLAYERFOIL_AUX_QEX = 0;
    q.qex_item_count = 0;
    zero(q.nbeamchargestate_qex);
    zero(q.NDATAPOINTS_QEX);
    zero(q.DATADIMENSIONX_QEX);
    zero(q.DATADIMENSIONY_QEX);
    zero(q.NPBP_QEX);
    zero(q.NLAYERSPBP_QEX);
    zero(q.NSLITSBEFORESAMPLE_QEX);
    zero(q.NSLITSAFTERSAMPLE_QEX);
    zero(q.NBEAMFOILLAYERS_QEX);
    zero(q.NBEAMFOILELS_QEX);
    zero(q.NSTOPPINGFOILLAYERS_QEX);
    zero(q.NSTOPPINGFOILELS_QEX);
    zero(q.NDEADLAYER_QEX);
    zero(q.NDEADLAYERELS_QEX);
    zero(q.NENTRANCEWINDOW_QEX);
    zero(q.NENTRANCEWINDOWELS_QEX);
    zero(q.NDETECTORLAYERS_QEX);
    zero(q.NDETECTORLAYERSELS_QEX);
    zero(q.NTOFSTARTFOIL_QEX);
    zero(q.NTOFSTARTFOILELS_QEX);
    zero(q.NTOFSTOPFOIL_QEX);
    zero(q.NTOFSTOPFOILELS_QEX);
    zero(q.NDETECTOREFFICIENCY_QEX);
    zero(q.NDETECTORRESOLUTION_QEX);
    zero(q.NRESOLUTIONPARAMETER_QEX);
    zero(q.NREACTION_QEX);
    zero(q.NSIMULATION_QEX);
    zero(q.NCROSSSECTION_QEX);
    zero(q.NCROSSSECTIONPOINTS_QEX);
    zero(q.NSTOPPINGPOWER_QEX);
    zero(q.NSTOPPINGPOWERPOINTS_QEX);
    zero(q.NENERGYSPREAD_QEX);
    zero(q.NENERGYSPREADPOINTS_QEX);
    blank(q.datamode_qex);
    blank(q.simdatamode_qex);
    q.foillayer_counted_qex = false;
}

const char* group_word(const std::string& tag) {
    if (tag == "simpledata") return "simple";
    if (tag == "linedata") return "line";
    if (tag == "complexdata") return "complex";
    if (tag == "datafile") return "datafile";
    return nullptr;
}

// A count tag of the sample (nelements, nmolecules, nlayers): its value and line, to be held
// against what it counts once the sample is walked.
struct GivenCount {
    const char* tag;
    std::int32_t value = 0;
    long line = 0;  // 0: not given
};
GivenCount given_elements{"nelements"}, given_molecules{"nmolecules"}, given_layers{"nlayers"};

void note_count(GivenCount& c) {
    c.value = integer_content();
    c.line = QEXCOM.qex_entry_line_number;
}

// A given count that disagrees with the groups it counts is refused: which of the two the
// file means would be a guess.
void check_count(const GivenCount& c, std::int32_t counted, const char* groups) {
    if (c.line == 0 || c.value == counted) return;
    qex_refuse("tag " + std::string(c.tag) + " holds " + std::to_string(c.value) + ", but the sample holds " +
               std::to_string(counted) + " " + groups + " at line " + std::to_string(c.line) + " of file " +
               QEXCOM.qex_file_name);
}

// One opening or complete entry of a listed tag, with the spectrum it belongs to.
struct Entry {
    QexCom& q;
    const std::string& tag;
    long s;          // the spectrum being counted
    std::string sp;  // its path, for the messages of qex_count
    bool opening;

    bool is(const char* name) const { return tag == name; }
    bool point_list() const { return tag == "x" || tag == "xerror" || tag == "y" || tag == "yerror"; }
    // The simulation being counted in the current spectrum.
    std::int32_t simulation() const {
        return qex_count(q.NSIMULATION_QEX, "NSIMULATION_QEX", sp + "%process%simulations", s);
    }
};

// Spectra, users, notes and the sample's structure.
void count_sample_entry(const Entry& e) {
    QexCom& q = e.q;
    if (e.is("spectrum") && is_open("spectra")) ++q.QEXNSPECTRA;
    if (e.is("user") && is_open("sample") && is_open("users") && q.qex_depth == 2) ++q.SAMPLE.usersnotes.users.count;
    if (e.is("note") && is_open("sample") && is_open("notes") && q.qex_depth == 2) ++q.SAMPLE.usersnotes.notes.count;
    // Those of a group below the sample, by the key of that group (none when the tree keeps no
    // record for it).
    if (q.qex_depth >= 3 && ((e.is("user") && qex_level(q.qex_depth) == "users") ||
                             (e.is("note") && qex_level(q.qex_depth) == "notes"))) {
        const std::string& key = q.qex_group_keys.key(q.qex_depth - 1);
        if (!key.empty()) {
            QexUsersNotesCount& n = q.qex_usersnotes_counts[key];
            ++(e.is("user") ? n.users : n.notes);
        }
    }
    // The layers of the layered structure are counted as their groups open; the count tags
    // size nothing, but must hold the number of what they count.
    if (e.is("nlayers") && is_open("structure") && is_open("layeredstructure")) note_count(given_layers);
    if (e.is("nelements") && is_open("elementsandmolecules") && is_open("elements")) note_count(given_elements);
    if (e.is("nmolecules") && is_open("elementsandmolecules") && is_open("molecules")) note_count(given_molecules);
    if (e.is("layer") && is_open("structure") && is_open("layeredstructure")) ++q.NLAYERS_QEX;
    if (e.is("pbpelement") && e.opening && is_open("pointbypointstructure")) ++q.NPBP_ELEMENT_QEX;
    // A pbp entry is counted as its group opens; its lists are as long as the longest of them.
    if (e.is("pbp") && is_open("pbpelement") && is_open("pointbypointstructure")) {
        const long b = q.NPBP_ELEMENT_QEX;
        ++qex_count(q.NPBP_QEX, "NPBP_QEX", "sample%structure%pointbypointstructure%pbpelement", b);
    }
    if (e.point_list() && is_open("pbp") && is_open("pbpelement") && is_open("pointbypointstructure")) {
        const long b = q.NPBP_ELEMENT_QEX;
        const long j = qex_count(q.NPBP_QEX, "NPBP_QEX", "sample%structure%pointbypointstructure%pbpelement", b);
        std::int32_t& n = qex_count(q.NLAYERSPBP_QEX, "NLAYERSPBP_QEX",
                                    "sample%structure%pointbypointstructure%pbpelement%pbp", b, j);
        n = std::max(n, items());
    }
}

// The beam's charge states, the measured and simulated data points, and the slits.
void count_data_entry(const Entry& e) {
    QexCom& q = e.q;
    const long s = e.s;
    const std::string& sp = e.sp;
    if (e.point_list() && is_open("beamchargestate") && is_open("beam")) {
        std::int32_t& n = qex_count(q.nbeamchargestate_qex, "nbeamchargestate_qex", sp + "%beam%beamchargestate", s);
        n = std::max(n, items());
    }
    if (e.is("foillayers") || e.is("entrancewindow") || e.is("detectorlayers") || e.is("startfoil") ||
        e.is("stopfoil"))
        q.foillayer_counted_qex = false;
    if (e.is("y") && is_open("data") && (is_open("simpledata") || is_open("linedata")))
        qex_count(q.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", sp + "%data", s) = items();
    // The measured dataentries are counted as their groups open.
    if (e.is("complexdata") && e.opening && is_open("spectrum") && is_open("data"))
        qex_count(q.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", sp + "%data", s) = 0;
    if (e.is("dataentry") && (e.opening || q.qex_entry_complete) && is_open("complexdata") && is_open("data"))
        ++qex_count(q.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", sp + "%data", s);
    if (e.is("datadimensionx") && is_open("complexdata") && is_open("data"))
        qex_count(q.DATADIMENSIONX_QEX, "DATADIMENSIONX_QEX", sp + "%data", s) = integer_content();
    if (e.is("datadimensiony") && is_open("complexdata") && is_open("data"))
        qex_count(q.DATADIMENSIONY_QEX, "DATADIMENSIONY_QEX", sp + "%data", s) = integer_content();
    const std::string sim = sp + "%process%simulations%simulation";
    if (e.is("y") && is_open("simulation") && is_open("simulations") && (is_open("simpledata") || is_open("linedata")))
        qex_count(q.NSIMPOINTS_QEX, "NSIMPOINTS_QEX", sim, s, e.simulation()) = items();
    if (e.is("datadimensionx") && is_open("complexdata") && is_open("simulation"))
        qex_count(q.SIMDIMENSIONX_QEX, "SIMDIMENSIONX_QEX", sim, s, e.simulation()) = integer_content();
    if (e.is("datadimensiony") && is_open("complexdata") && is_open("simulation"))
        qex_count(q.SIMDIMENSIONY_QEX, "SIMDIMENSIONY_QEX", sim, s, e.simulation()) = integer_content();
    if (e.is("dataentry") && is_open("complexdata") && is_open("simulation"))
        ++qex_count(q.NSIMPOINTS_QEX, "NSIMPOINTS_QEX", sim, s, e.simulation());
    if (e.is("slit") && is_open("slitsbeforesample") && is_open("spectrum"))
        ++qex_count(q.NSLITSBEFORESAMPLE_QEX, "NSLITSBEFORESAMPLE_QEX", sp + "%beam%slitsbeforesample", s);
    if (e.is("slit") && is_open("slitsaftersample") && is_open("spectrum"))
        ++qex_count(q.NSLITSAFTERSAMPLE_QEX, "NSLITSAFTERSAMPLE_QEX", sp + "%detection%slitsaftersample", s);
}

// Foil layers and their elements, of the first foil that is open.
void count_foil_entry(const Entry& e) {
    QexCom& q = e.q;
    const long s = e.s;
    const std::string& sp = e.sp;
    struct Foil {
        const char* group;
        const char* parent;
        QexCountArray<std::int32_t, 1>* layers;
        QexCountArray<std::int32_t, 2>* elements;
        const char* name;
    };
    const Foil foils[] = {
        {"beamfoil", "beam", &q.NBEAMFOILLAYERS_QEX, &q.NBEAMFOILELS_QEX, "%beam%beamfoil%foillayers"},
        {"stoppingfoil", "detection", &q.NSTOPPINGFOILLAYERS_QEX, &q.NSTOPPINGFOILELS_QEX,
         "%detection%stoppingfoil%foillayers"},
        {"deadlayer", "detection", nullptr, nullptr, "%detection%detector%deadlayer"},
        {"entrancewindow", "detection", &q.NENTRANCEWINDOW_QEX, &q.NENTRANCEWINDOWELS_QEX,
         "%detection%detector%entrancewindow"},
        {"detectorlayers", "detection", &q.NDETECTORLAYERS_QEX, &q.NDETECTORLAYERSELS_QEX,
         "%detection%detector%detectorlayers"},
        {"startfoil", "detection", &q.NTOFSTARTFOIL_QEX, &q.NTOFSTARTFOILELS_QEX, "%detection%detector%tof%startfoil"},
        {"stopfoil", "detection", &q.NTOFSTOPFOIL_QEX, &q.NTOFSTOPFOILELS_QEX, "%detection%detector%tof%stopfoil"},
    };
    if (e.is("layer")) {
        for (const Foil& f : foils) {
            if (!f.layers || !is_open(f.group) || !is_open(f.parent)) continue;
            ++qex_count(*f.layers, f.name, sp + f.name + "%layer", s);
            if (q.foillayer_counted_qex) {
                ++q.NLAYERFOIL_AUX_QEX;
            } else {
                q.NLAYERFOIL_AUX_QEX = 1;
                q.foillayer_counted_qex = true;
            }
            break;
        }
    }
    if (e.is("deadlayer"))
        qex_count(q.NDEADLAYER_QEX, "NDEADLAYER_QEX", sp + "%detection%detector%deadlayer", s) = 1;
    if (e.is("layerelement")) {
        for (const Foil& f : foils) {
            if (!is_open(f.group) || !is_open(f.parent)) continue;
            const std::string path = sp + f.name + "%layerelements%layerelement";
            if (!f.elements)
                ++qex_count(q.NDEADLAYERELS_QEX, "NDEADLAYERELS_QEX", path, s);
            else
                ++qex_count(*f.elements, f.name, path, s, q.NLAYERFOIL_AUX_QEX);
            break;
        }
    }
}

// Detector efficiencies and resolutions, energy calibrations and reactions.
void count_calibration_entry(const Entry& e) {
    QexCom& q = e.q;
    const long s = e.s;
    const std::string cal = e.sp + "%calibrations";
    if (e.is("detectorefficiency") && is_open("calibrations"))
        ++qex_count(q.NDETECTOREFFICIENCY_QEX, "NDETECTOREFFICIENCY_QEX", cal + "%detectorefficiencies", s);
    auto efficiency = [&] { return qex_count(q.NDETECTOREFFICIENCY_QEX, "NDETECTOREFFICIENCY_QEX", cal, s); };
    if ((e.point_list() || e.is("line") || e.is("xline")) && is_open("detectorefficiency")) {
        // The lists of an efficiency are as long as the longest of them.
        std::int32_t& n = qex_count(q.NDETECTOREFFICIENCYENTRIES_QEX, "NDETECTOREFFICIENCYENTRIES_QEX",
                                    cal + "%detectorefficiencies%detectorefficiency", s, efficiency());
        n = std::max(n, items());
    }
    if (e.is("efficiencymode") && is_open("detectorefficiency"))
        qex_count(q.efficiencymode_qex, "efficiencymode_qex", cal + "%detectorefficiencies%detectorefficiency", s,
                  efficiency()) = content_text_qex();
    if (e.is("detectorresolution") && is_open("calibrations"))
        ++qex_count(q.NDETECTORRESOLUTION_QEX, "NDETECTORRESOLUTION_QEX", cal + "%detectorresolutions", s);
    if (e.is("resolutionparameter") && is_open("calibrations"))
        ++qex_count(q.NRESOLUTIONPARAMETER_QEX, "NRESOLUTIONPARAMETER_QEX",
                    cal + "%detectorresolutions%detectorresolution%resolutionparameters", s,
                    qex_count(q.NDETECTORRESOLUTION_QEX, "NDETECTORRESOLUTION_QEX", cal, s));
    if (e.is("energycalibration") && is_open("calibrations"))
        ++qex_count(q.NENERGYCALIBRATION_QEX, "NENERGYCALIBRATION_QEX", cal + "%energycalibrations", s);
    if (e.is("calibrationparameter") && is_open("calibrations"))
        ++qex_count(q.NCALIBRATIONPARAMETER_QEX, "NCALIBRATIONPARAMETER_QEX",
                    cal + "%energycalibrations%energycalibration%calibrationparameters", s,
                    qex_count(q.NENERGYCALIBRATION_QEX, "NENERGYCALIBRATION_QEX", cal, s));
    if (e.is("reaction") && is_open("reactions"))
        ++qex_count(q.NREACTION_QEX, "NREACTION_QEX", e.sp + "%reactions%reactionlist", s);
}

// The data group met last, with the data it belongs to and its line: a second group of
// another kind in the same data is refused, as the data hold one group (the other's values
// would otherwise be counted as this one's).
struct DataGroupSeen {
    std::string data;
    std::string word;
    long line = 0;
};
DataGroupSeen data_group_seen;

void note_data_group(const std::string& data, const char* word) {
    DataGroupSeen& d = data_group_seen;
    if (d.data == data && d.word != word)
        qex_refuse("tag " + QEXCOM.qex_current_tag.str() + " stands in the same data as the " + d.word +
                   " data group at line " + std::to_string(d.line) + " (" + data +
                   "): the data of a spectrum or a simulation hold one data group" + qex_entry_place());
    d = {data, word, QEXCOM.qex_entry_line_number};
}

// Data modes: the later of a datamode entry and the opening of a data group wins.
void count_data_mode(const Entry& e) {
    QexCom& q = e.q;
    const std::string sim = e.sp + "%process%simulations%simulation";
    if (const char* word = group_word(e.tag)) {
        if (is_open("data")) note_data_group(e.sp + "%data", word);
        else if (is_open("simulation")) note_data_group(sim + "(" + std::to_string(e.simulation()) + ")", word);
    }
    if (e.is("datamode")) {
        if (is_open("data"))
            qex_count(q.datamode_qex, "datamode_qex", e.sp + "%data", e.s) = content_text_qex();
        else if (is_open("simulation"))
            qex_count(q.simdatamode_qex, "simdatamode_qex", sim, e.s, e.simulation()) = content_text_qex();
    }
    if (const char* word = group_word(e.tag)) {
        if (is_open("data"))
            qex_count(q.datamode_qex, "datamode_qex", e.sp + "%data", e.s) = word;
        else if (is_open("simulation"))
            qex_count(q.simdatamode_qex, "simdatamode_qex", sim, e.s, e.simulation()) = word;
    }
}

// Simulations and their physics.
void count_simulation_entry(const Entry& e) {
    QexCom& q = e.q;
    const long s = e.s;
    if (e.is("simulation") && is_open("process") && is_open("simulations"))
        ++qex_count(q.NSIMULATION_QEX, "NSIMULATION_QEX", e.sp + "%process%simulations", s);
    const std::string phys = e.sp + "%process%simulations%simulation%physics";
    auto m = [&] { return e.simulation(); };
    if (e.is("crosssection") && is_open("process") && is_open("physics"))
        ++qex_count(q.NCROSSSECTION_QEX, "NCROSSSECTION_QEX", phys + "%crosssections", s, m());
    if (e.is("y") && is_open("physics") && is_open("crosssectiondata"))
        qex_count(q.NCROSSSECTIONPOINTS_QEX, "NCROSSSECTIONPOINTS_QEX", phys + "%crosssections%crosssection", s, m(),
                  qex_count(q.NCROSSSECTION_QEX, "NCROSSSECTION_QEX", phys, s, m())) = items();
    if (e.is("stoppingpower") && is_open("process") && is_open("physics"))
        ++qex_count(q.NSTOPPINGPOWER_QEX, "NSTOPPINGPOWER_QEX", phys + "%stoppingpowers", s, m());
    if (e.is("y") && is_open("physics") && is_open("stoppingpowerdata"))
        qex_count(q.NSTOPPINGPOWERPOINTS_QEX, "NSTOPPINGPOWERPOINTS_QEX", phys + "%stoppingpowers%stoppingpower", s,
                  m(), qex_count(q.NSTOPPINGPOWER_QEX, "NSTOPPINGPOWER_QEX", phys, s, m())) = items();
    if (e.is("energyspread") && is_open("process") && is_open("physics"))
        ++qex_count(q.NENERGYSPREAD_QEX, "NENERGYSPREAD_QEX", phys + "%energyspreads", s, m());
    if (e.is("y") && is_open("physics") && is_open("energyspreaddata"))
        qex_count(q.NENERGYSPREADPOINTS_QEX, "NENERGYSPREADPOINTS_QEX", phys + "%energyspreads%energyspread", s, m(),
                  qex_count(q.NENERGYSPREAD_QEX, "NENERGYSPREAD_QEX", phys, s, m())) = items();
}

// The counting rules for one opening or complete entry of a listed tag, in this order: the
// spectrum an entry belongs to is the one counted before the entry.
void count_entry(QexCom& q, const std::string& tag) {
    const long s = q.QEXNSPECTRA;
    const Entry e{q, tag, s, "sample%spectra%spectrum(" + std::to_string(s) + ")", q.qex_entry_opening};
    count_sample_entry(e);
    count_data_entry(e);
    count_foil_entry(e);
    count_calibration_entry(e);
    count_data_mode(e);
    count_simulation_entry(e);
}

}  // namespace

void count_sample_qex(std::string_view filename, std::int32_t isample) noexcept {
    QexCom& q = QEXCOM;
    start_sample_counts(q);
    given_elements.line = given_molecules.line = given_layers.line = 0;
    data_group_seen = {};
    walk_sample_qex("count_sample_qex", filename, isample, [&] {
        if (q.qex_tag_index > 0 && (q.qex_entry_opening || q.qex_entry_complete))
            count_entry(q, q.qex_current_tag.str());
    });
    if (!q.QEX_OK) return;
    qex_guarded("count_sample_qex", [&] {
        check_count(given_elements, q.QEXNELEMENTS, "element groups");
        check_count(given_molecules, q.QEXNMOLECULES, "molecule groups");
        check_count(given_layers, q.NLAYERS_QEX, "layer groups");
        q.QEX_OK = true;
    });
}

}  // namespace vyk
