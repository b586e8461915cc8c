/*
 * Walks the sample tree in QEXCOM and fills the count arrays with the sizes of its lists. The
 * scalar counts come first, because the extents of the arrays are computed from them; then
 * list_room scans the tree without changing it, and the arrays are allocated to fit. After that
 * derive visits the point-by-point elements and the spectra, where measure picks a size and writes
 * it back into the tree, qex_count finds the slot for it, and visitable guards the loops that
 * index a list. A failure at any of these steps is a refusal carrying the tree path, which leaves
 * derive at once.
 */
#include "qex/derived_counts.hpp"

#include <algorithm>
#include <string>

#include "qex/count_variables.hpp"
#include "qex/qex_state.hpp"

namespace vyk {

namespace {

// The paths serve messages: the letters i, j and k stay as letters, and qex_count adds the actual
// indices. Both end in % so that a member name can be appended directly. simulation_path is built
// from spectrum_path, so it must stay defined after it.
const std::string spectrum_path = "sample%spectra%spectrum(i)%";
const std::string simulation_path = spectrum_path + "process%simulations%simulation(j)%";

// The measuring rule: a positive stored count is the size; otherwise the extent of the first
// list of the group that exists, which is written back into the stored count; otherwise 0.
template <class... L>
std::int32_t measure(std::int32_t& count, const L&... lists) {
    // A positive stored count wins without a look at the lists, so 5 stays 5 even when the list
    // has 12 entries. A stored 0 or a negative value falls through to the lists; with an extent of
    // 12 the count becomes 12 and 12 is returned.
    if (count > 0) return count;
    bool found = false;
    // The fold below calls this from left to right, so the order of the arguments decides which
    // list gives the size. A list that is present but has no entries still ends the search, with
    // size 0.
    auto take = [&](const auto& list) {
        if (!found && list.present()) {
            found = true;
            count = static_cast<std::int32_t>(list.extent());
        }
    };
    (take(lists), ...);
    // When no list exists the stored count is left as it was, so a stored -1 stays in the tree
    // while 0 is returned.
    return found ? count : 0;
}

// A size whose entries the derivation visits must not pass the list's extent.
template <class T>
void visitable(std::int32_t size, const QexList<T>& list, const std::string& path) {
    // Must run before a loop that indexes the list: a stored count of 7 on a list of 5 is refused
    // here instead of reading entry 6. A count below the extent passes, and the loop then visits
    // just that many entries.
    if (size > list.extent())
        qex_refuse("stored count " + std::to_string(size) + " of " + path + " is larger than its list of " +
                   std::to_string(list.extent()) + " entries");
}

// Layers of a foil-like list of spectrum i, and the elements of each layer.
void measure_foil(qex_layers& layers, long i, QexCountArray<std::int32_t, 1>& nlayers, const char* nlayers_name,
                  QexCountArray<std::int32_t, 2>& nels, const char* nels_name, const std::string& where) {
    // For the beam foil this gives sample%spectra%spectrum(i)%beam%beamfoil%foillayers%layer, the
    // path a refusal shows.
    const std::string path = spectrum_path + where + "%layer";
    const std::int32_t n = measure(layers.count, layers.layer);
    qex_count(nlayers, nlayers_name, path, i) = n;
    visitable(n, layers.layer, path);
    for (long k = 1; k <= n; ++k) {
        qex_layerelements& e = layers.layer(k).layerelements;
        // The layer number k is the second index of nels, whose extent is the foil-layer count
        // that derive sets to 20. A foil with 21 layers is therefore refused by qex_count at
        // (i,21), with this path.
        qex_count(nels, nels_name, path + "(k)%layerelements%layerelement", i, k) = measure(e.count, e.layerelement);
    }
}

// A physics list of simulation j of spectrum i and the points of each entry's data.
template <class Item>
void measure_physics(std::int32_t& count, QexList<Item>& list, qex_simpledata Item::*data,
                     QexCountArray<std::int32_t, 2>& n, const char* n_name, QexCountArray<std::int32_t, 3>& points,
                     const char* points_name, const std::string& path, const char* data_name, long i, long j) {
    // The list and its count are passed in and data points to the member holding the curve, so one
    // body serves cross sections, stopping powers and energy spreads.
    const std::int32_t m = measure(count, list);
    qex_count(n, n_name, path, i, j) = m;
    visitable(m, list, path);
    for (long k = 1; k <= m; ++k) {
        qex_simpledata& v = list(k).*data;
        // The number of points is taken from the stored count or from x; the other columns of the
        // curve are not consulted. The index k fits because list_room has already taken the
        // longest of these lists into account.
        qex_count(points, points_name, path + data_name, i, j, k) = measure(v.count, v.x);
    }
}

// The detector resolutions or the energy calibrations of spectrum i, and the parameters of
// each.
template <class Item, class Params>
void measure_parameter_lists(std::int32_t& count, QexList<Item>& list, Params Item::*params,
                             QexList<qex_realquantity_or_spread> Params::*values, QexCountArray<std::int32_t, 1>& n,
                             const char* n_name, QexCountArray<std::int32_t, 2>& np, const char* np_name,
                             const std::string& where, const char* params_where, long i) {
    // Two member pointers are followed in turn: params leads from an entry to its parameter group,
    // and values from that group to its list. This lets resolutions and calibrations, whose types
    // differ, share the code.
    const std::string path = spectrum_path + where;
    const std::int32_t m = measure(count, list);
    qex_count(n, n_name, path, i) = m;
    visitable(m, list, path);
    for (long j = 1; j <= m; ++j) {
        Params& p = list(j).*params;
        // The number of parameters is a stored value, not an index, so it may exceed the array's
        // extent C; the entry number j may not.
        qex_count(np, np_name, path + params_where, i, j) = measure(p.count, p.*values);
    }
}

// The outcome of data_size. An assignment from a shorter brace list resets the members left out to
// their defaults, so the dimensions go back to 0 unless they are filled in afterwards.
struct DataSize {
    QexText<8> mode;
    bool mode_in_tree = false;  // cases 1 to 4: the mode is written into the tree as well
    std::int32_t points = 0;
    std::int32_t dimx = 0;
    std::int32_t dimy = 0;
};

// Has to be called after d has been assigned its mode and points, since that assignment would set
// both dimensions back to 0. The axis lengths are also written back into the tree where they were
// unset.
void dimensions(qex_complexdata& c, DataSize& d) {
    d.dimx = measure(c.datadimensions.datadimensionx, c.xaxes.axis);
    d.dimy = measure(c.datadimensions.datadimensiony, c.yaxes.axis);
}

// The data-mode decision of a spectrum's data or of a simulation.
template <class Rec>
DataSize data_size(Rec& r) {
    // Stored counts are tried before anything else, in the order simple, line, complex; then comes
    // a named data file, and last the arrays themselves in the same order. With a line count of
    // 40, no simple count and a file name present, the result is "line" with 40 points.
    DataSize d;
    if (r.simpledata.count > 0) {
        d = {"simple", true, r.simpledata.count};
    } else if (r.linedata.count > 0) {
        d = {"line", true, r.linedata.count};
    } else if (r.complexdata.dataentries.count > 0) {
        d = {"complex", true, r.complexdata.dataentries.count};
        dimensions(r.complexdata, d);
    } else if (!r.datafile.filename.blank()) {
        // A named file is preferred to arrays without stored counts, so in this case those arrays
        // are not measured and their counts stay unset. The points are 0 because the data are not
        // read here.
        d = {"datafile", true, 0};
    } else if (std::int32_t n = measure(r.simpledata.count, r.simpledata.x, r.simpledata.xerror, r.simpledata.y,
                                        r.simpledata.yerror);
               n > 0 || r.simpledata.x.present() || r.simpledata.xerror.present() || r.simpledata.y.present() ||
               r.simpledata.yerror.present()) {
        // Presence alone is enough for this mode: an x list that exists with no entries gives
        // "simple" with 0 points. The four lists are tried in the order x, xerror, y, yerror, so a
        // record holding y alone takes its size from y.
        d = {"simple", false, n};
    } else if (n = measure(r.linedata.count, r.linedata.line, r.linedata.y, r.linedata.yerror);
               n > 0 || r.linedata.line.present() || r.linedata.y.present() || r.linedata.yerror.present()) {
        d = {"line", false, n};
    } else if (r.complexdata.dataentries.dataentry.present()) {
        // Reached when the stored entry count is not positive, so measure takes the size from the
        // entry list and writes it back.
        d = {"complex", false, measure(r.complexdata.dataentries.count, r.complexdata.dataentries.dataentry)};
        dimensions(r.complexdata, d);
    }
    // A mode inferred from the arrays is handed to the caller in d but leaves the record's own
    // datamode as it was.
    if (d.mode_in_tree) r.datamode = d.mode.str();
    return d;
}

// Fills row i of the spectrum arrays, which must already be allocated. The groups are measured
// independently of one another; within a group the outer size is checked before its entries are
// visited.
void derive_spectrum(QexCom& q, long i, qex_spectrum& s) {
    measure_foil(s.detection.stoppingfoil.foillayers, i, q.NSTOPPINGFOILLAYERS_QEX, "NSTOPPINGFOILLAYERS_QEX",
                 q.NSTOPPINGFOILELS_QEX, "NSTOPPINGFOILELS_QEX", "detection%stoppingfoil%foillayers");
    qex_simpledata& charge = s.beam.beamchargestate;
    // The right side of the assignment is evaluated first, so measure has already updated the
    // tree's count when qex_count looks up the slot.
    qex_count(q.nbeamchargestate_qex, "nbeamchargestate_qex", spectrum_path + "beam%beamchargestate", i) =
        measure(charge.count, charge.x);
    measure_foil(s.beam.beamfoil.foillayers, i, q.NBEAMFOILLAYERS_QEX, "NBEAMFOILLAYERS_QEX", q.NBEAMFOILELS_QEX,
                 "NBEAMFOILELS_QEX", "beam%beamfoil%foillayers");
    qex_detector& det = s.detection.detector;
    measure_foil(det.entrancewindow, i, q.NENTRANCEWINDOW_QEX, "NENTRANCEWINDOW_QEX", q.NENTRANCEWINDOWELS_QEX,
                 "NENTRANCEWINDOWELS_QEX", "detection%detector%entrancewindow");
    measure_foil(det.detectorlayers, i, q.NDETECTORLAYERS_QEX, "NDETECTORLAYERS_QEX", q.NDETECTORLAYERSELS_QEX,
                 "NDETECTORLAYERSELS_QEX", "detection%detector%detectorlayers");
    measure_foil(det.tof.startfoil, i, q.NTOFSTARTFOIL_QEX, "NTOFSTARTFOIL_QEX", q.NTOFSTARTFOILELS_QEX,
                 "NTOFSTARTFOILELS_QEX", "detection%detector%tof%startfoil");
    measure_foil(det.tof.stopfoil, i, q.NTOFSTOPFOIL_QEX, "NTOFSTOPFOIL_QEX", q.NTOFSTOPFOILELS_QEX,
                 "NTOFSTOPFOILELS_QEX", "detection%detector%tof%stopfoil");
    const std::string after = spectrum_path + "detection%slitsaftersample%slit";
    // The slits are counted but not visited here, so no visitable check follows.
    qex_count(q.NSLITSAFTERSAMPLE_QEX, "NSLITSAFTERSAMPLE_QEX", after, i) =
        measure(s.detection.slitsaftersample.count, s.detection.slitsaftersample.slit);
    const std::string before = spectrum_path + "beam%slitsbeforesample%slit";
    qex_count(q.NSLITSBEFORESAMPLE_QEX, "NSLITSBEFORESAMPLE_QEX", before, i) =
        measure(s.beam.slitsbeforesample.count, s.beam.slitsbeforesample.slit);

    const std::string dead = spectrum_path + "detection%detector%deadlayer%layerelements%layerelement";
    qex_layerelements& dl = det.deadlayer.layerelements;
    // The dead layer is a single layer, so NDEADLAYER_QEX is a flag of 0 or 1 and its element
    // count is kept apart. An element list that is present but empty gives the flag 1 with 0
    // elements.
    const bool has_dead = dl.count > 0 || dl.layerelement.present();
    qex_count(q.NDEADLAYERELS_QEX, "NDEADLAYERELS_QEX", dead, i) = measure(dl.count, dl.layerelement);
    qex_count(q.NDEADLAYER_QEX, "NDEADLAYER_QEX", dead, i) = has_dead ? 1 : 0;

    qex_calibrations& cal = s.calibrations;
    const std::string eff_path = spectrum_path + "calibrations%detectorefficiencies%detectorefficiency";
    const std::int32_t neff = measure(cal.detectorefficiencies.count, cal.detectorefficiencies.detectorefficiency);
    qex_count(q.NDETECTOREFFICIENCY_QEX, "NDETECTOREFFICIENCY_QEX", eff_path, i) = neff;
    // Guards the loop against reading past the list. The number of efficiencies is also bounded by
    // the 20 that derive sets for the second index, so a 21st is refused by qex_count.
    visitable(neff, cal.detectorefficiencies.detectorefficiency, eff_path);
    for (long j = 1; j <= neff; ++j) {
        qex_detectorefficiency& e = cal.detectorefficiencies.detectorefficiency(j);
        // Both stored counts are tried before either array. With no energy count, a line count of
        // 8 and an energy x array present, the entry becomes "line" with 8 points. If nothing is
        // found, the size stays 0.
        std::int32_t n = 0;
        const char* mode = "";
        if (e.efficiency.count > 0) {
            n = e.efficiency.count;
            mode = "energy";
        } else if (e.lineefficiency.count > 0) {
            n = e.lineefficiency.count;
            mode = "line";
        } else if (e.efficiency.x.present()) {
            n = measure(e.efficiency.count, e.efficiency.x);
            mode = "energy";
        } else if (e.lineefficiency.line.present()) {
            n = measure(e.lineefficiency.count, e.lineefficiency.line);
            mode = "line";
        }
        qex_count(q.NDETECTOREFFICIENCYENTRIES_QEX, "NDETECTOREFFICIENCYENTRIES_QEX", eff_path + "(j)", i, j) = n;
        qex_count(q.efficiencymode_qex, "efficiencymode_qex", eff_path + "(j)", i, j) = mode;
    }

    // Resolutions and the calibrations below share the extent C, which is why list_room takes the
    // larger of the two lists.
    measure_parameter_lists(cal.detectorresolutions.count, cal.detectorresolutions.detectorresolution,
                            &qex_detectorresolution::resolutionparameters,
                            &qex_resolutionparameters::resolutionparameter, q.NDETECTORRESOLUTION_QEX,
                            "NDETECTORRESOLUTION_QEX", q.NRESOLUTIONPARAMETER_QEX, "NRESOLUTIONPARAMETER_QEX",
                            "calibrations%detectorresolutions%detectorresolution",
                            "(j)%resolutionparameters%resolutionparameter", i);
    measure_parameter_lists(cal.energycalibrations.count, cal.energycalibrations.energycalibration,
                            &qex_energycalibration::calibrationparameters,
                            &qex_calibrationparameters::calibrationparameter, q.NENERGYCALIBRATION_QEX,
                            "NENERGYCALIBRATION_QEX", q.NCALIBRATIONPARAMETER_QEX, "NCALIBRATIONPARAMETER_QEX",
                            "calibrations%energycalibrations%energycalibration",
                            "(j)%calibrationparameters%calibrationparameter", i);

    const std::string reac_path = spectrum_path + "reactions%reactionlist%reaction";
    qex_count(q.NREACTION_QEX, "NREACTION_QEX", reac_path, i) =
        measure(s.reactions.reactionlist.count, s.reactions.reactionlist.reaction);

    const std::string data_path = spectrum_path + "data";
    // May write the mode and the sizes it finds into s.data, so the tree and the count arrays
    // agree on them.
    const DataSize d = data_size(s.data);
    qex_count(q.NDATAPOINTS_QEX, "NDATAPOINTS_QEX", data_path, i) = d.points;
    qex_count(q.DATADIMENSIONX_QEX, "DATADIMENSIONX_QEX", data_path, i) = d.dimx;
    qex_count(q.DATADIMENSIONY_QEX, "DATADIMENSIONY_QEX", data_path, i) = d.dimy;
    // A mode found only from the arrays is not the spectrum's.
    if (d.mode_in_tree) qex_count(q.datamode_qex, "datamode_qex", data_path, i) = d.mode;

    const std::string sim_path = spectrum_path + "process%simulations%simulation";
    const std::int32_t nsim = measure(s.process.simulations.count, s.process.simulations.simulation);
    qex_count(q.NSIMULATION_QEX, "NSIMULATION_QEX", sim_path, i) = nsim;
    // The simulation list is indexed by j below, so its stored size is checked before the loop;
    // list_room has already made the second index long enough for it.
    visitable(nsim, s.process.simulations.simulation, sim_path);
    for (long j = 1; j <= nsim; ++j) {
        qex_simulation& sim = s.process.simulations.simulation(j);
        const std::string phys = simulation_path + "physics%";

        // The three calls differ in the lists, members and arrays they name. Cross sections have
        // an extent of their own, while stopping powers and energy spreads share one.
        measure_physics(sim.physics.crosssections.count, sim.physics.crosssections.crosssection,
                        &qex_crosssection::crosssectiondata, q.NCROSSSECTION_QEX, "NCROSSSECTION_QEX",
                        q.NCROSSSECTIONPOINTS_QEX, "NCROSSSECTIONPOINTS_QEX", phys + "crosssections%crosssection",
                        "(k)%crosssectiondata", i, j);
        measure_physics(sim.physics.stoppingpowers.count, sim.physics.stoppingpowers.stoppingpower,
                        &qex_stoppingpower::stoppingpowerdata, q.NSTOPPINGPOWER_QEX, "NSTOPPINGPOWER_QEX",
                        q.NSTOPPINGPOWERPOINTS_QEX, "NSTOPPINGPOWERPOINTS_QEX", phys + "stoppingpowers%stoppingpower",
                        "(k)%stoppingpowerdata", i, j);
        measure_physics(sim.physics.energyspreads.count, sim.physics.energyspreads.energyspread,
                        &qex_energyspread::energyspreaddata, q.NENERGYSPREAD_QEX, "NENERGYSPREAD_QEX",
                        q.NENERGYSPREADPOINTS_QEX, "NENERGYSPREADPOINTS_QEX", phys + "energyspreads%energyspread",
                        "(k)%energyspreaddata", i, j);

        const DataSize sd = data_size(sim);
        // Drops the trailing %, because here the simulation itself is named and not a member of
        // it.
        const std::string where = simulation_path.substr(0, simulation_path.size() - 1);
        qex_count(q.NSIMPOINTS_QEX, "NSIMPOINTS_QEX", where, i, j) = sd.points;
        qex_count(q.SIMDIMENSIONX_QEX, "SIMDIMENSIONX_QEX", where, i, j) = sd.dimx;
        qex_count(q.SIMDIMENSIONY_QEX, "SIMDIMENSIONY_QEX", where, i, j) = sd.dimy;
        // Unlike the spectrum's data mode, a simulation's mode is recorded even when it was found
        // only from the arrays.
        qex_count(q.simdatamode_qex, "simdatamode_qex", where, i, j) = sd.mode;
    }

    // Whether the entries of the complex data carry timestamps and line labels: from the
    // first entry.
    QexList<qex_dataentry>& entries = s.data.complexdata.dataentries.dataentry;
    const std::string entry_path = spectrum_path + "data%complexdata%dataentries%dataentry";
    std::int32_t& stamp = qex_count(q.NDATATIMESTAMP_QEX, "NDATATIMESTAMP_QEX", entry_path, i);
    std::int32_t& line = qex_count(q.NDATALINE_QEX, "NDATALINE_QEX", entry_path, i);
    // Both flags are cleared first, so a spectrum without complex entries ends with 0 in each.
    stamp = line = 0;
    // Entry 1 is read below, so the list must exist and hold at least one entry. Later entries are
    // not looked at: a timestamp that first appears on entry 2 leaves the flag at 0.
    if (entries.present() && entries.extent() >= 1) {
        stamp = entries(1).timestamp.blank() ? 0 : 1;
        line = entries(1).line.blank() ? 0 : 1;
    }
}

// A list's size as derive will measure it, on a copy of the stored count (derive writes the
// count back itself), and no more than the list holds: a larger stored count is refused by
// derive with its path, not met by making room for it.
template <class T>
std::int32_t size_of(std::int32_t count, const QexList<T>& list) {
    // The count is passed by value, so measure writes to the copy and the tree is unchanged. With
    // a list of 6, a stored 0 gives 6 and a stored 9 is cut to 6; derive later meets the 9 itself
    // and refuses it.
    return static_cast<std::int32_t>(std::min<long>(measure(count, list), list.extent()));
}

// The room the count arrays need for the tree's lists, measured as derive will measure them.
QexListRoom list_room(const qex_sample& s, std::int32_t nspectra, std::int32_t npbpelements) {
    // Starts at 0 throughout and keeps the largest size met, because one extent has to serve all
    // rows: spectra with 2 and 7 simulations give room for 7.
    QexListRoom room;
    const QexList<qex_pbpelement>& els = s.structure.pointbypointstructure.pbpelement;
    // The counts have not been checked against their lists at this point, since visitable runs
    // after allocation, so the loops here are bounded by the lists' own extents.
    for (long i = 1; i <= std::min<long>(npbpelements, els.extent()); ++i)
        room.pbp = std::max(room.pbp, size_of(els(i).count, els(i).pbp));
    for (long i = 1; i <= std::min<long>(nspectra, s.spectra.spectrum.extent()); ++i) {
        const qex_spectrum& sp = s.spectra.spectrum(i);
        const qex_detectorresolutions& res = sp.calibrations.detectorresolutions;
        const qex_energycalibrations& cal = sp.calibrations.energycalibrations;
        // Takes the larger of the two lists because their arrays share one extent: 2 resolutions
        // and 5 calibrations ask for 5.
        room.calibrations = std::max({room.calibrations, size_of(res.count, res.detectorresolution),
                                      size_of(cal.count, cal.energycalibration)});
        const qex_simulations& sims = sp.process.simulations;
        const std::int32_t nsim = size_of(sims.count, sims.simulation);
        room.simulations = std::max(room.simulations, nsim);
        for (long j = 1; j <= std::min<long>(nsim, sims.simulation.extent()); ++j) {
            const qex_physics& ph = sims.simulation(j).physics;
            room.crosssections =
                std::max(room.crosssections, size_of(ph.crosssections.count, ph.crosssections.crosssection));
            // Stopping powers and energy spreads likewise share one extent, across the simulations
            // visited.
            room.physics = std::max({room.physics, size_of(ph.stoppingpowers.count, ph.stoppingpowers.stoppingpower),
                                     size_of(ph.energyspreads.count, ph.energyspreads.energyspread)});
        }
    }
    return room;
}

// The order matters: the scalar counts are set first, the arrays are then allocated from them, and
// the tree is visited last. The point-by-point part and the spectra do not depend on each other.
void derive(QexCom& q) {
    qex_sample& s = q.SAMPLE;
    q.QEXNSPECTRA = measure(s.spectra.count, s.spectra.spectrum);
    // Element and molecule counts are taken as stored, with no list to measure, and give the lower
    // bounds for several extents.
    q.QEXNELEMENTS = s.elementsandmolecules.nelements;
    q.QEXNMOLECULES = s.elementsandmolecules.nmolecules;
    // Fixed limits for the second index of the foil and efficiency arrays. Longer lists are
    // refused when their entry 21 is stored, since list_room asks no room for them.
    q.qexnfoillayers = 20;
    q.qexndetectorefficiencies = 20;
    // Measured before the count arrays are made: it gives NPBP_QEX its rows.
    qex_pointbypointstructure& pbs = s.structure.pointbypointstructure;
    q.NPBP_ELEMENT_QEX = measure(pbs.count, pbs.pbpelement);
    // Uses the scalars just stored in QEXCOM. The inner allocation routine is called so that a
    // failure leaves derive as a refusal instead of being turned into a status here.
    allocate_count_arrays_qex(list_room(s, q.QEXNSPECTRA, q.NPBP_ELEMENT_QEX));

    const std::string pbp_path = "sample%structure%pointbypointstructure%pbpelement";
    visitable(q.NPBP_ELEMENT_QEX, pbs.pbpelement, pbp_path);
    for (long i = 1; i <= q.NPBP_ELEMENT_QEX; ++i) {
        qex_pbpelement& el = pbs.pbpelement(i);
        // The entry count n is stored in row i and then checked, because the loop below reads
        // el.pbp(j) up to n.
        const std::int32_t n = measure(el.count, el.pbp);
        qex_count(q.NPBP_QEX, "NPBP_QEX", pbp_path + "(i)%pbp", i) = n;
        visitable(n, el.pbp, pbp_path + "(i)%pbp");
        for (long j = 1; j <= n; ++j)
            qex_count(q.NLAYERSPBP_QEX, "NLAYERSPBP_QEX", pbp_path + "(i)%pbp(j)", i, j) =
                measure(el.pbp(j).count, el.pbp(j).x);
    }
    // Checked just before the loop that indexes the spectra; list_room needed no such check
    // because it stops at the end of the list.
    visitable(q.QEXNSPECTRA, s.spectra.spectrum, "sample%spectra%spectrum");
    for (long i = 1; i <= q.QEXNSPECTRA; ++i) derive_spectrum(q, i, s.spectra.spectrum(i));
}

}  // namespace

// The status is set and the message cleared after derive has returned, so a refusal skips both
// lines and its message is not wiped here.
void GET_AUXILIARY_VARIABLES_QEX() noexcept {
    qex_guarded("GET_AUXILIARY_VARIABLES_QEX", [] {
        derive(QEXCOM);
        QEXCOM.QEX_OK = true;
        set_qex_error("");
    });
}

}  // namespace vyk
