// The sample tree: one sample of an exchange-format file in memory, beside the file-level
// users, notes and attributes. A group tag is a record, a data tag a component of its
// parent's record; every list record keeps the number of entries in use in `count`.
//
// Records are in their empty state when default-constructed: texts blank, numbers 0, every
// list absent. Records compare equal when every component does.
//
// Every record of a group has its usersnotes, since the format allows users and notes in every
// group (the element, molecule, layer-element and data-entry groups included); the reader keeps
// them where they stand and the writer writes them there (usersnotes_places.hpp).
#pragma once

#include <array>
#include <cstdint>

#include "qex/qex_lists.hpp"
#include "qex/qex_text.hpp"

namespace vyk {

// A measured number together with what qualifies it. The same record also serves as the reader's
// work area, QEXCOM.realquantity_qex, for the last quantity read, so a change of its members
// reaches both the tree and the reader. An untouched record has value 0 and blank texts, so a zero
// alone does not show whether a quantity was given.
struct qex_realquantity_or_spread {
    // The compiler writes this comparison member by member in declaration order, so a new member
    // joins it without further work, provided its type has an equality of its own. Floats are
    // compared exactly: a record holding a NaN is unequal even to its own copy.
    bool operator==(const qex_realquantity_or_spread&) const = default;
    // Single precision keeps about seven significant digits: 16777217 is stored as 16777216. Text
    // written from this value need not repeat the digits that were read.
    float value = 0;
    QexText<100> units;
    QexText<20> mode;
    QexText<100> quantity;
    float uncertainty = 0;
    float uncertaintyA = 0;
    float uncertaintyB = 0;
    float uncertaintyplus = 0;
    float uncertaintyminus = 0;
};

// The count and the list are separate members and nothing in the record ties them together, so
// code that creates, fills or drops the list has to set the count too. Both take part in the
// comparison.
struct qex_users {
    bool operator==(const qex_users&) const = default;
    std::int32_t count = 0;
    // Each text is cut to 100 characters when assigned, without any report, so two entries that
    // differ only after the 100th character become equal.
    QexList<QexText<100>> user;
};
struct qex_notes {
    bool operator==(const qex_notes&) const = default;
    std::int32_t count = 0;
    QexList<QexText<100>> note;
};
// During a read, QEXCOM.qex_usersnotes_records holds plain pointers to records of this type, keyed
// by group. A record must therefore stay at its address until that map is cleared: recreating the
// list that contains it would leave the pointer dangling.
struct qex_usersnotes {
    bool operator==(const qex_usersnotes&) const = default;
    qex_users users;
    qex_notes notes;
};

// Quantity tags whose value the tree holds as text (times and dates) keep the units they were
// read with in a companion `<name>_units`, so that they are written back with them.
struct qex_updatetimes {
    bool operator==(const qex_updatetimes&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    // A fixed array, unlike the lists elsewhere in the tree, so at most 100 times fit and count
    // must stay within 0 to 100. The comparison covers all 100 slots whatever count says: after
    // lowering count from 3 to 2, text left at index 2 still makes the record unequal to one that
    // never had a third time.
    std::array<QexText<100>, 100> updatetime;
    // Runs parallel to updatetime: index i here holds the units of the time at index i, so an
    // entry added, moved or cleared in one array needs the same done in the other.
    std::array<QexText<100>, 100> updatetime_units;
};
// File-level data rather than part of a sample: QEXCOM.ATTRIBUTES holds the current one, and
// QEXCOM.qex_header_read keeps a second copy from the last header pass for reuse while the file is
// unchanged.
struct qex_attributes {
    bool operator==(const qex_attributes&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> qexversion;
    QexText<1000> filename;
    QexText<100> createtime;
    QexText<100> createtime_units;
    qex_updatetimes updatetimes;
    QexText<100> code;
    QexText<100> version;
};

struct qex_element {
    bool operator==(const qex_element&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> name;
    qex_realquantity_or_spread density;
};
using qex_molecule = qex_element;
// Carries no count of its own. The number of entries in use stands one level up, in nelements of
// qex_elementsandmolecules, so code handed just this record cannot learn it from a member here.
struct qex_elements {
    bool operator==(const qex_elements&) const = default;
    qex_usersnotes usersnotes;
    QexList<qex_element> element;
};
struct qex_molecules {
    bool operator==(const qex_molecules&) const = default;
    qex_usersnotes usersnotes;
    // The entries in use are counted by nmolecules in the enclosing qex_elementsandmolecules, not
    // in this record.
    QexList<qex_molecule> molecule;
};
struct qex_elementsandmolecules {
    bool operator==(const qex_elementsandmolecules&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t nelements = 0;
    std::int32_t nmolecules = 0;
    qex_elements elements;
    qex_molecules molecules;
};

// One constituent of a layer, used for both elements and molecules. The name is text: nothing in
// the record links it to an entry of qex_elements or qex_molecules, so a renamed element has to be
// changed in both places.
struct qex_logicelement_conc {
    bool operator==(const qex_logicelement_conc&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> name;
    qex_realquantity_or_spread concentration;
};
struct qex_layerelements {
    bool operator==(const qex_layerelements&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_logicelement_conc> layerelement;
};
struct qex_layermolecules {
    bool operator==(const qex_layermolecules&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_logicelement_conc> layermolecule;
};
// Also the building block of foils, detector windows and the dead layer, not just of the sample,
// so a change here reaches all of those. Elements and molecules are two independent lists, each
// with its own count, and a layer may hold either or both.
struct qex_layer {
    bool operator==(const qex_layer&) const = default;
    qex_usersnotes usersnotes;
    qex_realquantity_or_spread layerthickness;
    qex_realquantity_or_spread layeruniformity;
    qex_realquantity_or_spread layerdensity;
    qex_layerelements layerelements;
    qex_layermolecules layermolecules;
};
struct qex_layers {
    bool operator==(const qex_layers&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_layer> layer;
};

struct qex_axis {
    bool operator==(const qex_axis&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> axisname;
    QexText<100> axisunit;
};
// One count serves five separate lists, which hold the columns of a table: index i in each belongs
// to the same point. Since each list is absent until created, a positive count does not prove that
// a given column exists; check the column itself before indexing it.
struct qex_simpledata {
    bool operator==(const qex_simpledata&) const = default;
    qex_usersnotes usersnotes;
    qex_axis lineaxis;
    qex_axis xaxis;
    qex_axis xerroraxis;
    qex_axis yaxis;
    qex_axis yerroraxis;
    std::int32_t count = 0;
    QexList<QexText<20>> line;
    QexList<float> x;
    QexList<float> xerror;
    QexList<float> y;
    QexList<float> yerror;
    // Takes part in the defaulted comparison like the other members, so two blocks with the same
    // points but different values here are unequal.
    std::int32_t vyk_iong = 0;
};

// The middle of three nested levels: the structure counts its pbpelement entries, each of these
// counts its pbp tables, and each table counts its points. The count here is the number of tables,
// not of points.
struct qex_pbpelement {
    bool operator==(const qex_pbpelement&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexText<100> elementname;
    QexList<qex_simpledata> pbp;
};
struct qex_pointbypointstructure {
    bool operator==(const qex_pointbypointstructure&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_pbpelement> pbpelement;
};
struct qex_layeredstructure {
    bool operator==(const qex_layeredstructure&) const = default;
    qex_usersnotes usersnotes;
    // A second layer count beside layers.count, and the two are not tied together by the record.
    // Code that changes the number of layers has to keep both in step; the comparison also sees
    // both, so 3 and 3 differs from 0 and 3.
    std::int32_t nlayers = 0;
    qex_layers layers;
    QexText<1000> equationoverlays;
    QexText<1000> roughness;
};
struct qex_structure {
    bool operator==(const qex_structure&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> crystalstructure;
    qex_layeredstructure layeredstructure;
    qex_pointbypointstructure pointbypointstructure;
};

// Times stay as text, so arithmetic on them needs a conversion by the caller. Each has its units
// in the member of the same name ending in _units, and the two should be set and cleared together.
struct qex_log {
    bool operator==(const qex_log&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> realtime;
    QexText<100> livetime;
    QexText<100> deadtime;
    QexText<100> starttime;
    QexText<100> stoptime;
    QexText<100> realtime_units;
    QexText<100> livetime_units;
    QexText<100> deadtime_units;
    QexText<100> starttime_units;
    QexText<100> stoptime_units;
};
struct qex_environment {
    bool operator==(const qex_environment&) const = default;
    qex_usersnotes usersnotes;
    qex_realquantity_or_spread temperature;
    qex_realquantity_or_spread pressure;
};
// Shared by slits, the beam, the beam spot and the detector. The shape text holds 11 characters,
// just enough for a word such as "rectangular"; a longer word is cut and then no longer compares
// equal to its full spelling.
struct qex_shape {
    bool operator==(const qex_shape&) const = default;
    qex_usersnotes usersnotes;
    QexText<11> shape;
    qex_realquantity_or_spread l1;
    qex_realquantity_or_spread l2;
    qex_realquantity_or_spread l3;
};
struct qex_slit {
    bool operator==(const qex_slit&) const = default;
    qex_usersnotes usersnotes;
    qex_shape slitshape;
    qex_realquantity_or_spread slitdistancetosample;
};
struct qex_slits {
    bool operator==(const qex_slits&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_slit> slit;
};
struct qex_foil {
    bool operator==(const qex_foil&) const = default;
    qex_usersnotes usersnotes;
    qex_realquantity_or_spread foildistancetosample;
    qex_layers foillayers;
};
struct qex_beam {
    bool operator==(const qex_beam&) const = default;
    qex_usersnotes usersnotes;
    QexText<10> beamparticle;
    std::int32_t beamZ = 0;
    qex_realquantity_or_spread beammass;
    qex_realquantity_or_spread beamenergy;
    qex_realquantity_or_spread beamenergyspread;
    // A table, not a single quantity, unlike ionchargestate in the stopping-power and
    // energy-spread records, so it has a count and lists to be created before use.
    qex_simpledata beamchargestate;
    qex_realquantity_or_spread beamfluence;
    qex_realquantity_or_spread beamcurrent;
    qex_realquantity_or_spread beamangularspread;
    qex_shape beamshape;
    qex_slits slitsbeforesample;
    qex_foil beamfoil;
};
struct qex_geometry {
    bool operator==(const qex_geometry&) const = default;
    qex_usersnotes usersnotes;
    QexText<10> geometrytype;
    qex_realquantity_or_spread incidenceangle;
    qex_realquantity_or_spread scatteringangle;
    qex_realquantity_or_spread exitangle;
    qex_shape spot;
};
struct qex_instrument {
    bool operator==(const qex_instrument&) const = default;
    qex_usersnotes usersnotes;
    QexText<1000> ionsource;
    QexText<1000> accelerator;
    QexText<1000> beamline;
    QexText<1000> chamber;
    QexText<1000> sampleholder;
};
struct qex_tof {
    bool operator==(const qex_tof&) const = default;
    qex_usersnotes usersnotes;
    qex_realquantity_or_spread toflength;
    qex_realquantity_or_spread toftimeresolution;
    // Both foils here are bare layer lists rather than qex_foil records, so they carry no
    // foildistancetosample; code written for qex_foil can be given its foillayers but not these
    // members' parent.
    qex_layers startfoil;
    qex_layers stopfoil;
    qex_realquantity_or_spread distancedetectortosample;
};
struct qex_detector {
    bool operator==(const qex_detector&) const = default;
    qex_usersnotes usersnotes;
    QexText<10> detectortype;
    qex_realquantity_or_spread solidangle;
    qex_shape detectorshape;
    // A single layer, not a list, so there is no layer count to consult. The counts inside it are
    // those of its elements and molecules.
    qex_layer deadlayer;
    qex_layers entrancewindow;
    qex_layers detectorlayers;
    qex_tof tof;
};
// pulseshape holds 11 characters: its longest allowed value, "trapezoidal", has 11.
struct qex_amplifier {
    bool operator==(const qex_amplifier&) const = default;
    qex_usersnotes usersnotes;
    QexText<10> amplifiertype;
    QexText<11> pulseshape;
    qex_realquantity_or_spread shapingtime;
    qex_realquantity_or_spread risetime;
    qex_realquantity_or_spread flattoptime;
    QexText<10> pur;
    qex_realquantity_or_spread purtime;
};
struct qex_electronics {
    bool operator==(const qex_electronics&) const = default;
    qex_usersnotes usersnotes;
    qex_amplifier amplifier;
};
struct qex_detection {
    bool operator==(const qex_detection&) const = default;
    qex_usersnotes usersnotes;
    qex_slits slitsaftersample;
    qex_foil stoppingfoil;
    qex_detector detector;
    qex_electronics electronics;
};

struct qex_detectorefficiency {
    bool operator==(const qex_detectorefficiency&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> efficiencyion;
    // The same width as the entries of QEXCOM.efficiencymode_qex, so a mode copied between the two
    // is not cut. Widen both together, or a longer word would match in one and not in the other.
    QexText<6> efficiencymode;
    qex_simpledata efficiency;
    qex_simpledata lineefficiency;
};
struct qex_detectorefficiencies {
    bool operator==(const qex_detectorefficiencies&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_detectorefficiency> detectorefficiency;
};
struct qex_resolutionparameters {
    bool operator==(const qex_resolutionparameters&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_realquantity_or_spread> resolutionparameter;
};
struct qex_detectorresolution {
    bool operator==(const qex_detectorresolution&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> resolutionion;
    qex_resolutionparameters resolutionparameters;
};
struct qex_detectorresolutions {
    bool operator==(const qex_detectorresolutions&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_detectorresolution> detectorresolution;
};
struct qex_calibrationparameters {
    bool operator==(const qex_calibrationparameters&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_realquantity_or_spread> calibrationparameter;
};
struct qex_energycalibration {
    bool operator==(const qex_energycalibration&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> calibrationion;
    QexText<6> calibrationmode;
    qex_calibrationparameters calibrationparameters;
};
struct qex_energycalibrations {
    bool operator==(const qex_energycalibrations&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_energycalibration> energycalibration;
};
struct qex_calibrations {
    bool operator==(const qex_calibrations&) const = default;
    qex_usersnotes usersnotes;
    qex_detectorefficiencies detectorefficiencies;
    qex_detectorresolutions detectorresolutions;
    qex_energycalibrations energycalibrations;
};

// Particle names hold 5 characters: "197Au" fits exactly, while "197Au+" would be stored as
// "197Au" and compare equal to it. The record serves the reaction list of a spectrum, each
// simulation and each cross section.
struct qex_reaction {
    bool operator==(const qex_reaction&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> initialtargetparticle;
    QexText<5> incidentparticle;
    QexText<5> exitparticle;
    QexText<5> finaltargetparticle;
    qex_realquantity_or_spread reactionQ;
};
struct qex_reactionlist {
    bool operator==(const qex_reactionlist&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_reaction> reaction;
};
struct qex_reactions {
    bool operator==(const qex_reactions&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> technique;
    qex_reactionlist reactionlist;
};

struct qex_datadimensions {
    bool operator==(const qex_datadimensions&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t datadimensionx = 0;
    std::int32_t datadimensiony = 0;
};
struct qex_axes {
    bool operator==(const qex_axes&) const = default;
    qex_usersnotes usersnotes;
    // No count is kept beside this list, unlike most list records here, so a loop over the axes
    // has to take its bound from elsewhere.
    QexList<qex_axis> axis;
};
struct qex_dataentry {
    bool operator==(const qex_dataentry&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> timestamp;
    QexText<100> timestamp_units;
    QexText<20> line;
    // The number of items is not stored in the entry. The count in qex_dataentries is the number
    // of entries, not the length of this list, so it must not be used as a bound here.
    QexList<float> dataitem;
};
struct qex_dataentries {
    bool operator==(const qex_dataentries&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_dataentry> dataentry;
};
struct qex_complexdata {
    bool operator==(const qex_complexdata&) const = default;
    qex_usersnotes usersnotes;
    qex_datadimensions datadimensions;
    qex_axes xaxes;
    qex_axes yaxes;
    qex_dataentries dataentries;
};
struct qex_datafile {
    bool operator==(const qex_datafile&) const = default;
    qex_usersnotes usersnotes;
    QexText<1000> filename;
    QexText<1000> fileformat;
    QexText<1000> filesource;
};
// The four forms of data stand side by side as full members, not as alternatives sharing storage.
// Nothing here clears one form when another is filled, so code that switches datamode has to deal
// with what the earlier form left behind.
struct qex_data {
    bool operator==(const qex_data&) const = default;
    qex_usersnotes usersnotes;
    // As wide as QEXCOM.datamode_qex and simdatamode_qex, so a mode passes between the tree and
    // the count arrays uncut; the widths have to change together.
    QexText<8> datamode;
    QexText<7> channelmode;
    qex_simpledata simpledata;
    qex_simpledata linedata;
    qex_complexdata complexdata;
    qex_datafile datafile;
};

struct qex_computercode {
    bool operator==(const qex_computercode&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> name;
    QexText<100> version;
    QexText<100> builddate;
    QexText<100> releasedate;
    QexText<100> builddate_units;
    QexText<100> releasedate_units;
};
// Used twice: as the default for a whole process and as the override inside one cross section. Its
// settings are texts, not booleans, so a blank one, which was never set, remains distinct from one
// that says "false".
struct qex_crosssectiondefault {
    bool operator==(const qex_crosssectiondefault&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> Rutherford;
    QexText<11> screening;
    qex_computercode computercode;
};
struct qex_onlycomputercode {
    bool operator==(const qex_onlycomputercode&) const = default;
    qex_usersnotes usersnotes;
    qex_computercode computercode;
};
struct qex_geometricspread {
    bool operator==(const qex_geometricspread&) const = default;
    qex_usersnotes usersnotes;
    QexText<5> beamsize;
    QexText<5> detectoraperture;
};
// Here usersnotes is not the first component.
struct qex_energyspreaddefault {
    bool operator==(const qex_energyspreaddefault&) const = default;
    // One character narrower than the neighbouring settings: a five-letter word such as "false"
    // would be kept as "fals" and no longer compare equal to "false".
    QexText<4> energylossstraggling;
    QexText<5> multiplescattering;
    QexText<5> Dopplereffect;
    // A text setting, despite sharing its name with the quantity in qex_beam, so the two cannot be
    // assigned to each other.
    QexText<5> beamangularspread;
    qex_geometricspread geometricspread;
    QexText<5> Tschalareffect;
    qex_usersnotes usersnotes;
    qex_computercode computercode;
};
struct qex_physicsdefaults {
    bool operator==(const qex_physicsdefaults&) const = default;
    qex_usersnotes usersnotes;
    qex_crosssectiondefault crosssectiondefault;
    qex_onlycomputercode stoppingpowerdefault;
    qex_energyspreaddefault energyspreaddefault;
};

struct qex_crosssection {
    bool operator==(const qex_crosssection&) const = default;
    qex_usersnotes usersnotes;
    QexText<8> source;
    QexText<3> crosssectionframe;
    QexText<12> crosssectiontype;
    qex_realquantity_or_spread energyminimum;
    qex_realquantity_or_spread energymaximum;
    qex_reaction reaction;
    qex_datafile crosssectionfile;
    qex_simpledata crosssectiondata;
    qex_crosssectiondefault crosssectionoverride;
};
struct qex_crosssections {
    bool operator==(const qex_crosssections&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_crosssection> crosssection;
};
struct qex_stoppingpower {
    bool operator==(const qex_stoppingpower&) const = default;
    qex_usersnotes usersnotes;
    QexText<8> source;
    QexText<5> ion;
    qex_realquantity_or_spread ionchargestate;
    QexText<5> targetelement;
    QexText<1000> targetmolecule;
    QexText<10> stoppingmode;
    qex_datafile stoppingpowerfile;
    qex_simpledata stoppingpowerdata;
    qex_onlycomputercode stoppingpoweroverride;
};
struct qex_stoppingpowers {
    bool operator==(const qex_stoppingpowers&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_stoppingpower> stoppingpower;
};
// Close to qex_stoppingpower but a separate type, with no targetmolecule and a different override
// record. A change meant for both has to be made in each.
struct qex_energyspread {
    bool operator==(const qex_energyspread&) const = default;
    qex_usersnotes usersnotes;
    QexText<8> source;
    QexText<5> ion;
    qex_realquantity_or_spread ionchargestate;
    QexText<5> targetelement;
    QexText<10> energyspreadmode;
    qex_datafile energyspreadfile;
    qex_simpledata energyspreaddata;
    qex_energyspreaddefault energyspreadoverride;
};
struct qex_energyspreads {
    bool operator==(const qex_energyspreads&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_energyspread> energyspread;
};
struct qex_physics {
    bool operator==(const qex_physics&) const = default;
    qex_usersnotes usersnotes;
    qex_crosssections crosssections;
    qex_stoppingpowers stoppingpowers;
    qex_energyspreads energyspreads;
};
// Repeats the data members of qex_data, from datamode to datafile, without containing or deriving
// from it, so code that handles measured data does not accept a simulation as it stands, and a new
// form of data has to be added to both records.
struct qex_simulation {
    bool operator==(const qex_simulation&) const = default;
    qex_usersnotes usersnotes;
    qex_physics physics;
    QexText<14> simulationtype;
    QexText<5> initialtargetparticle;
    qex_reaction reaction;
    // The empty state is 0, so a stored 0 cannot be told from a target layer that was never given.
    std::int32_t targetlayer = 0;
    QexText<8> datamode;
    QexText<7> channelmode;
    qex_simpledata simpledata;
    qex_simpledata linedata;
    qex_complexdata complexdata;
    qex_datafile datafile;
};
struct qex_simulations {
    bool operator==(const qex_simulations&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_simulation> simulation;
};
struct qex_process {
    bool operator==(const qex_process&) const = default;
    qex_usersnotes usersnotes;
    qex_physicsdefaults physicsdefaults;
    qex_simulations simulations;
};

struct qex_spectrum {
    bool operator==(const qex_spectrum&) const = default;
    qex_usersnotes usersnotes;
    qex_log log;
    qex_environment environment;
    qex_beam beam;
    qex_geometry geometry;
    qex_instrument instrument;
    qex_detection detection;
    qex_calibrations calibrations;
    qex_reactions reactions;
    qex_data data;
    qex_process process;
};
struct qex_spectra {
    bool operator==(const qex_spectra&) const = default;
    qex_usersnotes usersnotes;
    std::int32_t count = 0;
    QexList<qex_spectrum> spectrum;
};

struct qex_sample {
    bool operator==(const qex_sample&) const = default;
    qex_usersnotes usersnotes;
    QexText<100> description;
    qex_elementsandmolecules elementsandmolecules;
    qex_structure structure;
    qex_spectra spectra;
};

}  // namespace vyk
