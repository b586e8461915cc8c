/*
 * Builds the sample tree in QEXCOM from the count variables, working from the outside in: a list
 * is created first, then the lists inside its new records. ALLOCATE_QEX_TAGS checks the counts and
 * calls allocate_tree, which makes the sample-wide lists and then hands the spectra one by one to
 * make_spectrum. The helpers above them cover shapes that recur in the tree, such as foil layers,
 * value lists and physics data. They share one pattern: look up a count with qex_count, store it
 * in the record, create the list through make. Indices run from 1, and the paths passed along
 * serve as texts for messages.
 */
#include "qex/tree_allocation.hpp"

#include <string>

#include "qex/count_variables.hpp"
#include "qex/qex_state.hpp"
#include "qex/usersnotes_places.hpp"

namespace vyk {

namespace {

const std::string problem = "problem allocating ";
// The "(i)" and "(j)" are literal text in the messages; no index is put in. simulation_path is
// built from spectrum_path and so has to be defined after it.
const std::string spectrum_path = "sample%spectra%spectrum(i)%";
const std::string simulation_path = spectrum_path + "process%simulations%simulation(j)%";

// Keeps the count stored in a record at zero or more, while the raw number still goes to make,
// which treats zero and below as no list.
std::int32_t clamp0(std::int32_t n) { return n > 0 ? n : 0; }

// Creates list with n entries (absent for n <= 0); refused with message when it cannot.
template <class T>
void make(QexList<T>& list, long n, const std::string& message, bool keep_empty = false) {
    // The one place where a failed creation turns into a refusal, so callers need no check of
    // their own. keep_empty is handed on for a list that must exist even with no entries.
    if (!list.create(n, message, keep_empty)) qex_refuse(message);
}

// The value lists x, xerror, y, yerror of a data record, with their count.
void make_values(qex_simpledata& d, std::int32_t n, const std::string& message_base) {
    // The four lists get the same length, so one count and one index serve them all. message_base
    // must end with "%", because the list's name is added straight to it.
    d.count = clamp0(n);
    make(d.x, n, message_base + "x");
    make(d.xerror, n, message_base + "xerror");
    make(d.y, n, message_base + "y");
    make(d.yerror, n, message_base + "yerror");
}

// The lists line, y, yerror of line data, with their count.
void make_lines(qex_simpledata& d, std::int32_t n, const std::string& message_base) {
    d.count = clamp0(n);
    make(d.line, n, message_base + "line");
    make(d.y, n, message_base + "y");
    make(d.yerror, n, message_base + "yerror");
}

// A foil-like layer list of spectrum i and the element list of each of its layers.
void make_foil_layers(qex_layers& layers, long i, QexCountArray<std::int32_t, 1>& nlayers, const char* nlayers_name,
                      QexCountArray<std::int32_t, 2>& nels, const char* nels_name, const std::string& where,
                      const std::string& elements_where) {
    // The two paths are passed separately because the element path differs between callers: the
    // beam foil's contains "%layer" before "%layerelements", the entrance window's does not.
    const std::string layer_path = spectrum_path + where + "%layer";
    const std::int32_t n = qex_count(nlayers, nlayers_name, layer_path, i);
    layers.count = clamp0(n);
    make(layers.layer, n, problem + layer_path);
    const std::string els_path = spectrum_path + elements_where + "%layerelements%layerelement";
    // Bounded by the list as created and not by n, so the loop touches no layer that does not
    // exist.
    for (long k = 1; k <= layers.layer.extent(); ++k) {
        qex_layerelements& e = layers.layer(k).layerelements;
        // Element counts are indexed by spectrum and layer: nels(2, 3) sizes the element list of
        // the third layer in spectrum 2.
        const std::int32_t m = qex_count(nels, nels_name, els_path, i, k);
        e.count = clamp0(m);
        make(e.layerelement, m, problem + els_path);
    }
}

// The data records of a spectrum's data or of a simulation, by its mode.
template <class Rec>
void make_data(Rec& d, const QexText<8>& mode, std::int32_t points, std::int32_t dimx, std::int32_t dimy,
               const std::string& base, const std::string& item_message) {
    // Works for both a spectrum's data and a simulation because the two records have members named
    // simpledata, linedata and complexdata. One branch at most runs, so the lists of the other
    // modes are not created.
    if (mode == "simple") {
        make_values(d.simpledata, points, problem + base + "simpledata%");
    } else if (mode == "line") {
        make_lines(d.linedata, points, problem + base + "linedata%");
    } else if (mode == "complex") {
        make(d.complexdata.xaxes.axis, dimx, problem + base + "complexdata%xaxes%axis");
        make(d.complexdata.yaxes.axis, dimy, problem + base + "complexdata%yaxes%axis");
        d.complexdata.dataentries.count = clamp0(points);
        make(d.complexdata.dataentries.dataentry, points, problem + base + "complexdata%dataentries%dataentry");
        // An entry holds one item per axis of either direction: dimx = 2 and dimy = 1 give three
        // items. The sum is formed in long, and with no axes at all the item lists are left alone.
        for (qex_dataentry& e : d.complexdata.dataentries.dataentry.items())
            if (long(dimx) + dimy > 0) make(e.dataitem, long(dimx) + dimy, item_message);
    }
    // "datafile" and any other mode: no list; the records are new and so blank.
}

// A physics list of simulation j of spectrum i (cross sections, stopping powers or energy
// spreads) and the value lists of each entry's data; the data lists' messages are bare paths.
template <class Rec, class Item>
void make_physics(Rec& rec, QexList<Item>& list, qex_simpledata Item::*data, QexCountArray<std::int32_t, 2>& n,
                  const char* n_name, QexCountArray<std::int32_t, 3>& points, const char* points_name,
                  const std::string& path, const char* data_name, long i, long j) {
    // The pointer to member, data, tells which qex_simpledata of an entry to size, so one body
    // serves three record types. The number of entries depends on spectrum and simulation, the
    // number of points also on the entry k.
    const std::int32_t m = qex_count(n, n_name, path, i, j);
    rec.count = clamp0(m);
    make(list, m, problem + path);
    for (long k = 1; k <= list.extent(); ++k)
        make_values(list(k).*data, qex_count(points, points_name, path, i, j, k), path + data_name);
}

// The detector resolutions or the energy calibrations of spectrum i, and the parameter list
// of each.
template <class Rec, class Item, class Params>
void make_parameter_lists(Rec& rec, QexList<Item>& list, Params Item::*params,
                          QexList<qex_realquantity_or_spread> Params::*values, QexCountArray<std::int32_t, 1>& n,
                          const char* n_name, QexCountArray<std::int32_t, 2>& np, const char* np_name,
                          const std::string& where, const char* params_where, long i) {
    const std::string path = spectrum_path + where;
    const std::int32_t m = qex_count(n, n_name, path, i);
    rec.count = clamp0(m);
    make(list, m, problem + path);
    // Here "(j)" stands for the resolution or calibration, not for a simulation as in
    // simulation_path.
    const std::string par_path = path + "(j)" + params_where;
    for (long j = 1; j <= list.extent(); ++j) {
        // Two pointers to members lead from the entry to its parameter record and from there to
        // the list, which lets two unrelated pairs of types share this code.
        Params& p = list(j).*params;
        const std::int32_t k = qex_count(np, np_name, par_path, i, j);
        p.count = clamp0(k);
        make(p.*values, k, problem + par_path);
    }
}

// s must be the record of spectrum i in the list just created: i picks the counts, s receives the
// lists. The parts do not depend on one another, but within a part the outer list comes before the
// inner ones, since the inner records live in it.
void make_spectrum(QexCom& q, long i, qex_spectrum& s) {
    // Beam.
    qex_beam& beam = s.beam;
    const std::int32_t ncharge = qex_count(q.nbeamchargestate_qex, "nbeamchargestate_qex",
                                           spectrum_path + "beam%beamchargestate", i);
    make_values(beam.beamchargestate, ncharge, problem + spectrum_path + "beam%beamchargestate%");
    // Replaces the clamped count that make_values stored with the raw one; the two differ only
    // when ncharge is negative.
    beam.beamchargestate.count = ncharge;
    const std::string slits_before = spectrum_path + "beam%slitsbeforesample%slit";
    const std::int32_t nsb = qex_count(q.NSLITSBEFORESAMPLE_QEX, "NSLITSBEFORESAMPLE_QEX", slits_before, i);
    beam.slitsbeforesample.count = clamp0(nsb);
    make(beam.slitsbeforesample.slit, nsb, problem + slits_before);
    // The first path names the record that holds the layer list, the second the layer itself, as
    // "%layerelements" is added to it. The calls for the stopping foil follow the same form.
    make_foil_layers(beam.beamfoil.foillayers, i, q.NBEAMFOILLAYERS_QEX, "NBEAMFOILLAYERS_QEX", q.NBEAMFOILELS_QEX,
                     "NBEAMFOILELS_QEX", "beam%beamfoil%foillayers", "beam%beamfoil%foillayers%layer");

    // Detection.
    qex_detection& det = s.detection;
    const std::string slits_after = spectrum_path + "detection%slitsaftersample%slit";
    const std::int32_t nsa = qex_count(q.NSLITSAFTERSAMPLE_QEX, "NSLITSAFTERSAMPLE_QEX", slits_after, i);
    det.slitsaftersample.count = clamp0(nsa);
    make(det.slitsaftersample.slit, nsa, problem + slits_after);
    make_foil_layers(det.stoppingfoil.foillayers, i, q.NSTOPPINGFOILLAYERS_QEX, "NSTOPPINGFOILLAYERS_QEX",
                     q.NSTOPPINGFOILELS_QEX, "NSTOPPINGFOILELS_QEX", "detection%stoppingfoil%foillayers",
                     "detection%stoppingfoil%foillayers%layer");
    const std::string dead = spectrum_path + "detection%detector%deadlayer%layerelements%layerelement";
    // NDEADLAYER_QEX only tells whether there is a dead layer; the length of the list comes from
    // NDEADLAYERELS_QEX. One dead layer with zero elements therefore gives a list that exists and
    // is empty, while no dead layer leaves the list untouched.
    if (qex_count(q.NDEADLAYER_QEX, "NDEADLAYER_QEX", dead, i) > 0) {
        // Present whenever the spectrum has a dead layer, even without elements.
        const std::int32_t nd = qex_count(q.NDEADLAYERELS_QEX, "NDEADLAYERELS_QEX", dead, i);
        make(det.detector.deadlayer.layerelements.layerelement, clamp0(nd), problem + dead, true);
        det.detector.deadlayer.layerelements.count = nd;
    }
    // For the window, the detector layers and the two time-of-flight foils, both paths are the
    // same, so the element messages have no "%layer" part.
    make_foil_layers(det.detector.entrancewindow, i, q.NENTRANCEWINDOW_QEX, "NENTRANCEWINDOW_QEX",
                     q.NENTRANCEWINDOWELS_QEX, "NENTRANCEWINDOWELS_QEX", "detection%detector%entrancewindow",
                     "detection%detector%entrancewindow");
    make_foil_layers(det.detector.detectorlayers, i, q.NDETECTORLAYERS_QEX, "NDETECTORLAYERS_QEX",
                     q.NDETECTORLAYERSELS_QEX, "NDETECTORLAYERSELS_QEX", "detection%detector%detectorlayers",
                     "detection%detector%detectorlayers");
    make_foil_layers(det.detector.tof.startfoil, i, q.NTOFSTARTFOIL_QEX, "NTOFSTARTFOIL_QEX", q.NTOFSTARTFOILELS_QEX,
                     "NTOFSTARTFOILELS_QEX", "detection%detector%tof%startfoil", "detection%detector%tof%startfoil");
    make_foil_layers(det.detector.tof.stopfoil, i, q.NTOFSTOPFOIL_QEX, "NTOFSTOPFOIL_QEX", q.NTOFSTOPFOILELS_QEX,
                     "NTOFSTOPFOILELS_QEX", "detection%detector%tof%stopfoil", "detection%detector%tof%stopfoil");

    // Calibrations.
    qex_calibrations& cal = s.calibrations;
    const std::string eff_path = spectrum_path + "calibrations%detectorefficiencies%detectorefficiency";
    const std::int32_t neff = qex_count(q.NDETECTOREFFICIENCY_QEX, "NDETECTOREFFICIENCY_QEX", eff_path, i);
    cal.detectorefficiencies.count = clamp0(neff);
    make(cal.detectorefficiencies.detectorefficiency, neff, problem + eff_path);
    for (long j = 1; j <= cal.detectorefficiencies.detectorefficiency.extent(); ++j) {
        qex_detectorefficiency& e = cal.detectorefficiencies.detectorefficiency(j);
        // The mode picks which of the two value records of an efficiency gets lists: "energy"
        // fills efficiency, "line" fills lineefficiency. With another mode both stay as they were
        // created, although the entry count is still looked up.
        const QexText<6>& mode = qex_count(q.efficiencymode_qex, "efficiencymode_qex", eff_path, i, j);
        const std::int32_t n =
            qex_count(q.NDETECTOREFFICIENCYENTRIES_QEX, "NDETECTOREFFICIENCYENTRIES_QEX", eff_path, i, j);
        if (mode == "energy")
            make_values(e.efficiency, n, problem + eff_path + "%efficiency%");
        else if (mode == "line")
            make_lines(e.lineefficiency, n, problem + eff_path + "%lineefficiency%");
    }
    // The arguments come in pairs that must match: the counter of the entries with its name, then
    // the counter of the parameters with its name. The names are plain text, so the compiler does
    // not notice a name that belongs to another counter.
    make_parameter_lists(cal.detectorresolutions, cal.detectorresolutions.detectorresolution,
                         &qex_detectorresolution::resolutionparameters, &qex_resolutionparameters::resolutionparameter,
                         q.NDETECTORRESOLUTION_QEX, "NDETECTORRESOLUTION_QEX", q.NRESOLUTIONPARAMETER_QEX,
                         "NRESOLUTIONPARAMETER_QEX", "calibrations%detectorresolutions%detectorresolution",
                         "%resolutionparameters%resolutionparameter", i);
    make_parameter_lists(cal.energycalibrations, cal.energycalibrations.energycalibration,
                         &qex_energycalibration::calibrationparameters,
                         &qex_calibrationparameters::calibrationparameter, q.NENERGYCALIBRATION_QEX,
                         "NENERGYCALIBRATION_QEX", q.NCALIBRATIONPARAMETER_QEX, "NCALIBRATIONPARAMETER_QEX",
                         "calibrations%energycalibrations%energycalibration",
                         "%calibrationparameters%calibrationparameter", i);

    // Reactions and data.
    const std::string reac_path = spectrum_path + "reactions%reactionlist%reaction";
    const std::int32_t nreac = qex_count(q.NREACTION_QEX, "NREACTION_QEX", reac_path, i);
    s.reactions.reactionlist.count = clamp0(nreac);
    make(s.reactions.reactionlist.reaction, nreac, problem + reac_path);
    const std::string data_path = spectrum_path + "data%";
    // The mode and the three counts are looked up before make_data starts, so the two dimensions
    // are read even when the mode is "simple" or "line" and does not use them.
    make_data(s.data, qex_count(q.datamode_qex, "datamode_qex", data_path, i),
              qex_count(q.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", data_path, i),
              qex_count(q.DATADIMENSIONX_QEX, "DATADIMENSIONX_QEX", data_path, i),
              qex_count(q.DATADIMENSIONY_QEX, "DATADIMENSIONY_QEX", data_path, i), data_path,
              problem + data_path + "complexdata%dataentries%dataentry(j)%dataitem");

    // Process: the simulations with their physics and data.
    const std::string sim_list = spectrum_path + "process%simulations%simulation";
    const std::int32_t nsim = qex_count(q.NSIMULATION_QEX, "NSIMULATION_QEX", sim_list, i);
    s.process.simulations.count = clamp0(nsim);
    // Has to precede the loop, which takes references into this list. Creating the list again
    // later would replace the records and lose the physics and data lists made inside them.
    make(s.process.simulations.simulation, nsim, problem + sim_list);
    for (long j = 1; j <= s.process.simulations.simulation.extent(); ++j) {
        qex_simulation& sim = s.process.simulations.simulation(j);
        const std::string phys = simulation_path + "physics%";

        // Three calls of one form: the owning record, its list, the data member, the two counters
        // with their names, then the path. The data name begins and ends with "%" because it
        // stands between the path and a list name such as "xerror".
        make_physics(sim.physics.crosssections, sim.physics.crosssections.crosssection,
                     &qex_crosssection::crosssectiondata, q.NCROSSSECTION_QEX, "NCROSSSECTION_QEX",
                     q.NCROSSSECTIONPOINTS_QEX, "NCROSSSECTIONPOINTS_QEX", phys + "crosssections%crosssection",
                     "%crosssectiondata%", i, j);
        make_physics(sim.physics.stoppingpowers, sim.physics.stoppingpowers.stoppingpower,
                     &qex_stoppingpower::stoppingpowerdata, q.NSTOPPINGPOWER_QEX, "NSTOPPINGPOWER_QEX",
                     q.NSTOPPINGPOWERPOINTS_QEX, "NSTOPPINGPOWERPOINTS_QEX", phys + "stoppingpowers%stoppingpower",
                     "%stoppingpowerdata%", i, j);
        make_physics(sim.physics.energyspreads, sim.physics.energyspreads.energyspread,
                     &qex_energyspread::energyspreaddata, q.NENERGYSPREAD_QEX, "NENERGYSPREAD_QEX",
                     q.NENERGYSPREADPOINTS_QEX, "NENERGYSPREADPOINTS_QEX", phys + "energyspreads%energyspread",
                     "%energyspreaddata%", i, j);

        // A simulation has its lists directly in its own record, so sim itself is passed where a
        // spectrum passes s.data. The item message is spelled out because its path leaves out the
        // "(j)" that simulation_path carries.
        make_data(sim, qex_count(q.simdatamode_qex, "simdatamode_qex", simulation_path, i, j),
                  qex_count(q.NSIMPOINTS_QEX, "NSIMPOINTS_QEX", simulation_path, i, j),
                  qex_count(q.SIMDIMENSIONX_QEX, "SIMDIMENSIONX_QEX", simulation_path, i, j),
                  qex_count(q.SIMDIMENSIONY_QEX, "SIMDIMENSIONY_QEX", simulation_path, i, j), simulation_path,
                  problem + spectrum_path +
                      "process%simulations%simulation%complexdata%dataentries%dataentry%dataitem");
    }
}

void allocate_tree(QexCom& q) {
    qex_sample& s = q.SAMPLE;
    // The users and notes of the groups are the reader's (or a caller's) to create.
    release_group_usersnotes_qex(false);
    // Unlike the lists below, these two take their sizes from the count fields in the tree itself,
    // so a caller sets those before the call. They are read here and not changed.
    make(s.usersnotes.notes.note, s.usersnotes.notes.count, problem + "sample%usersnotes%notes%note");
    make(s.usersnotes.users.user, s.usersnotes.users.count, problem + "sample%usersnotes%users%user");
    s.description = "";

    qex_elementsandmolecules& em = s.elementsandmolecules;
    // These two counts are stored as given, without the clamp; the lists below are still absent
    // for zero.
    em.nelements = q.QEXNELEMENTS;
    em.nmolecules = q.QEXNMOLECULES;
    make(em.elements.element, q.QEXNELEMENTS, problem + "sample%elementsandmolecules%elements%element");
    make(em.molecules.molecule, q.QEXNMOLECULES, problem + "sample%elementsandmolecules%molecules%molecule");

    qex_structure& st = s.structure;
    st.crystalstructure = "";
    qex_layeredstructure& ls = st.layeredstructure;
    // The number of layers is kept in two places, in the structure and in its layer list, and both
    // are set from the same variable.
    ls.nlayers = q.NLAYERS_QEX;
    ls.layers.count = q.NLAYERS_QEX;
    const std::string layer_path = "sample%structure%layeredstructure%layers%layer";
    make(ls.layers.layer, q.NLAYERS_QEX, problem + layer_path);
    // A layer gets one entry for each element and each molecule of the sample, whether it contains
    // them or not: with 3 layers, 5 elements and 2 molecules that makes 15 element and 6 molecule
    // entries.
    for (qex_layer& layer : ls.layers.layer.items()) {
        make(layer.layerelements.layerelement, q.QEXNELEMENTS, problem + layer_path + "%layerelements%layerelement");
        make(layer.layermolecules.layermolecule, q.QEXNMOLECULES,
             problem + layer_path + "%layermolecules%layermolecule");
    }
    ls.equationoverlays = "";
    ls.roughness = "";

    // The point-by-point work record, outside the sample.
    q.qex_pbp_work = qex_simpledata{};
    make(q.qex_pbp_work.x, q.nlayerspbpmax_qex, problem + "qex_pbp_work%x");
    make(q.qex_pbp_work.xerror, q.nlayerspbpmax_qex, problem + "qex_pbp_work%xerror");
    make(q.qex_pbp_work.y, q.nlayerspbpmax_qex, problem + "qex_pbp_work%y");
    make(q.qex_pbp_work.yerror, q.nlayerspbpmax_qex, problem + "qex_pbp_work%yerror");

    qex_pointbypointstructure& pbs = st.pointbypointstructure;
    const std::string pbpel_path = "sample%structure%pointbypointstructure%pbpelement";
    pbs.count = clamp0(q.NPBP_ELEMENT_QEX);
    make(pbs.pbpelement, q.NPBP_ELEMENT_QEX, problem + pbpel_path);
    // Three levels deep: NPBP_QEX(i) gives the number of pbp records of element i, and
    // NLAYERSPBP_QEX(i, j) the length of the four value lists in record j.
    for (long i = 1; i <= pbs.pbpelement.extent(); ++i) {
        qex_pbpelement& el = pbs.pbpelement(i);
        const std::int32_t n = qex_count(q.NPBP_QEX, "NPBP_QEX", pbpel_path + "(i)%pbp", i);
        el.count = clamp0(n);
        make(el.pbp, n, problem + pbpel_path + "(i)%pbp");
        for (long j = 1; j <= el.pbp.extent(); ++j)
            make_values(el.pbp(j),
                        qex_count(q.NLAYERSPBP_QEX, "NLAYERSPBP_QEX", pbpel_path + "(i)%pbp(j)", i, j),
                        problem + pbpel_path + "(i)%pbp(j)%");
    }

    s.spectra.count = clamp0(q.QEXNSPECTRA);
    make(s.spectra.spectrum, q.QEXNSPECTRA, problem + "sample%spectra%spectrum");
    // Runs after the spectrum list exists, since make_spectrum works on a reference into it.
    for (long i = 1; i <= s.spectra.spectrum.extent(); ++i) make_spectrum(q, i, s.spectra.spectrum(i));
}

}  // namespace

void ALLOCATE_QEX_TAGS() noexcept {
    qex_guarded("ALLOCATE_QEX_TAGS", [] {
        begin_qex_call();
        // Checked before allocate_tree begins to replace the lists, as the clamps would otherwise
        // turn a negative count into zero without a word.
        refuse_negative_counts_qex("ALLOCATE_QEX_TAGS");
        allocate_tree(QEXCOM);
        // Reached only after the whole tree has been built; the success flag is set last.
        QEXCOM.qex_no_tree.clear();
        QEXCOM.QEX_OK = true;
    });
}

}  // namespace vyk
