/*
 * Maps the tree of group records to textual keys and back to the records. The children overloads
 * describe the tree once, and RecordWalk follows them either over the live tree in QEXCOM or over
 * empty records, which gives the set of index-free keys. QexGroupKeys tests the tags of a pass
 * against that set and builds indexed keys spelled exactly as the live walk spells them, so counts
 * gathered under one can be looked up by the other. A pass calls start, then open for each group
 * from the outside in, since a level is named from the one above it. Releasing and allocating the
 * users and notes lists are live walks that skip the sample's own record.
 */
#include "qex/usersnotes_places.hpp"

#include <unordered_set>

#include "qex/qex_state.hpp"

namespace vyk {

namespace {

// The group children of each record, under the tags that open them: v(tag, record) for a
// group of one record, v(tag, list) for the entries of a list. A record not listed here has no
// group below it.
template <class R, class V>
void children(R&, V&) {}

// An overload naming a record type is more specialised than the catch-all above, so it wins for
// that type. A record type that gains a group needs its line here: without one the catch-all still
// compiles, and the group silently gets no key and is not walked.
template <class V>
void children(qex_attributes& r, V& v) { v("updatetimes", r.updatetimes); }
// The strings become parts of the keys, and open() looks them up by exact comparison, so a string
// that differs from the file's tag even in case leaves that group with a blank key.
template <class V>
void children(qex_sample& r, V& v) {
    v("elementsandmolecules", r.elementsandmolecules);
    v("structure", r.structure);
    v("spectra", r.spectra);
}
template <class V>
void children(qex_elementsandmolecules& r, V& v) {
    v("elements", r.elements);
    v("molecules", r.molecules);
}
template <class V>
void children(qex_elements& r, V& v) { v("element", r.element); }
template <class V>
void children(qex_molecules& r, V& v) { v("molecule", r.molecule); }
template <class V>
void children(qex_structure& r, V& v) {
    v("layeredstructure", r.layeredstructure);
    v("pointbypointstructure", r.pointbypointstructure);
}
template <class V>
void children(qex_layeredstructure& r, V& v) { v("layers", r.layers); }
template <class V>
void children(qex_layers& r, V& v) { v("layer", r.layer); }
template <class V>
void children(qex_layer& r, V& v) {
    v("layerelements", r.layerelements);
    v("layermolecules", r.layermolecules);
}
template <class V>
void children(qex_layerelements& r, V& v) { v("layerelement", r.layerelement); }
template <class V>
void children(qex_layermolecules& r, V& v) { v("layermolecule", r.layermolecule); }
template <class V>
void children(qex_pointbypointstructure& r, V& v) { v("pbpelement", r.pbpelement); }
template <class V>
void children(qex_pbpelement& r, V& v) { v("pbp", r.pbp); }
template <class V>
void children(qex_simpledata& r, V& v) {
    v("lineaxis", r.lineaxis);
    v("xaxis", r.xaxis);
    v("xerroraxis", r.xerroraxis);
    v("yaxis", r.yaxis);
    v("yerroraxis", r.yerroraxis);
}
// For a list the visitor gets the whole list, not an entry; the indices are added in
// RecordWalk::member.
template <class V>
void children(qex_spectra& r, V& v) { v("spectrum", r.spectrum); }
// The order of these lines is the order in which the live walk visits the groups; the keys do not
// depend on it.
template <class V>
void children(qex_spectrum& r, V& v) {
    v("log", r.log);
    v("environment", r.environment);
    v("beam", r.beam);
    v("geometry", r.geometry);
    v("instrument", r.instrument);
    v("detection", r.detection);
    v("calibrations", r.calibrations);
    v("reactions", r.reactions);
    v("data", r.data);
    v("process", r.process);
}
template <class V>
void children(qex_beam& r, V& v) {
    v("beamchargestate", r.beamchargestate);
    v("beamshape", r.beamshape);
    v("slitsbeforesample", r.slitsbeforesample);
    v("beamfoil", r.beamfoil);
}
template <class V>
void children(qex_slits& r, V& v) { v("slit", r.slit); }
template <class V>
void children(qex_slit& r, V& v) { v("slitshape", r.slitshape); }
template <class V>
void children(qex_foil& r, V& v) { v("foillayers", r.foillayers); }
template <class V>
void children(qex_geometry& r, V& v) { v("spot", r.spot); }
template <class V>
void children(qex_detection& r, V& v) {
    v("slitsaftersample", r.slitsaftersample);
    v("stoppingfoil", r.stoppingfoil);
    v("detector", r.detector);
    v("electronics", r.electronics);
}
template <class V>
void children(qex_detector& r, V& v) {
    v("detectorshape", r.detectorshape);
    v("deadlayer", r.deadlayer);
    v("entrancewindow", r.entrancewindow);
    v("detectorlayers", r.detectorlayers);
    v("tof", r.tof);
}
template <class V>
void children(qex_tof& r, V& v) {
    v("startfoil", r.startfoil);
    v("stopfoil", r.stopfoil);
}
template <class V>
void children(qex_electronics& r, V& v) { v("amplifier", r.amplifier); }
template <class V>
void children(qex_calibrations& r, V& v) {
    v("detectorefficiencies", r.detectorefficiencies);
    v("detectorresolutions", r.detectorresolutions);
    v("energycalibrations", r.energycalibrations);
}
template <class V>
void children(qex_detectorefficiencies& r, V& v) { v("detectorefficiency", r.detectorefficiency); }
template <class V>
void children(qex_detectorefficiency& r, V& v) {
    v("efficiency", r.efficiency);
    v("lineefficiency", r.lineefficiency);
}
template <class V>
void children(qex_detectorresolutions& r, V& v) { v("detectorresolution", r.detectorresolution); }
template <class V>
void children(qex_detectorresolution& r, V& v) { v("resolutionparameters", r.resolutionparameters); }
template <class V>
void children(qex_energycalibrations& r, V& v) { v("energycalibration", r.energycalibration); }
template <class V>
void children(qex_energycalibration& r, V& v) { v("calibrationparameters", r.calibrationparameters); }
template <class V>
void children(qex_reactions& r, V& v) { v("reactionlist", r.reactionlist); }
template <class V>
void children(qex_reactionlist& r, V& v) { v("reaction", r.reaction); }
template <class V>
void children(qex_axes& r, V& v) { v("axis", r.axis); }
template <class V>
void children(qex_dataentries& r, V& v) { v("dataentry", r.dataentry); }
template <class V>
void children(qex_complexdata& r, V& v) {
    v("datadimensions", r.datadimensions);
    v("xaxes", r.xaxes);
    v("yaxes", r.yaxes);
    v("dataentries", r.dataentries);
}
template <class V>
void children(qex_data& r, V& v) {
    v("simpledata", r.simpledata);
    v("linedata", r.linedata);
    v("complexdata", r.complexdata);
    v("datafile", r.datafile);
}
template <class V>
void children(qex_crosssectiondefault& r, V& v) { v("computercode", r.computercode); }
// The tag computercode opens a group below several kinds of record. Nothing clashes, because a key
// carries the whole path and not the last tag alone.
template <class V>
void children(qex_onlycomputercode& r, V& v) { v("computercode", r.computercode); }
template <class V>
void children(qex_energyspreaddefault& r, V& v) {
    v("geometricspread", r.geometricspread);
    v("computercode", r.computercode);
}
template <class V>
void children(qex_physicsdefaults& r, V& v) {
    v("crosssectiondefault", r.crosssectiondefault);
    v("stoppingpowerdefault", r.stoppingpowerdefault);
    v("energyspreaddefault", r.energyspreaddefault);
}
template <class V>
void children(qex_crosssection& r, V& v) {
    v("reaction", r.reaction);
    v("crosssectionfile", r.crosssectionfile);
    v("crosssectiondata", r.crosssectiondata);
    v("crosssectionoverride", r.crosssectionoverride);
}
template <class V>
void children(qex_crosssections& r, V& v) { v("crosssection", r.crosssection); }
template <class V>
void children(qex_stoppingpower& r, V& v) {
    v("stoppingpowerfile", r.stoppingpowerfile);
    v("stoppingpowerdata", r.stoppingpowerdata);
    v("stoppingpoweroverride", r.stoppingpoweroverride);
}
template <class V>
void children(qex_stoppingpowers& r, V& v) { v("stoppingpower", r.stoppingpower); }
template <class V>
void children(qex_energyspread& r, V& v) {
    v("energyspreadfile", r.energyspreadfile);
    v("energyspreaddata", r.energyspreaddata);
    v("energyspreadoverride", r.energyspreadoverride);
}
template <class V>
void children(qex_energyspreads& r, V& v) { v("energyspread", r.energyspread); }
template <class V>
void children(qex_physics& r, V& v) {
    v("crosssections", r.crosssections);
    v("stoppingpowers", r.stoppingpowers);
    v("energyspreads", r.energyspreads);
}
// The tag reaction stands here as well as below qex_crosssection and qex_reactionlist; the path
// before it keeps their keys apart.
template <class V>
void children(qex_simulation& r, V& v) {
    v("physics", r.physics);
    v("reaction", r.reaction);
    v("simpledata", r.simpledata);
    v("linedata", r.linedata);
    v("complexdata", r.complexdata);
    v("datafile", r.datafile);
}
template <class V>
void children(qex_simulations& r, V& v) { v("simulation", r.simulation); }
template <class V>
void children(qex_process& r, V& v) {
    v("physicsdefaults", r.physicsdefaults);
    v("simulations", r.simulations);
}

// A walk of the records below one record, each handed on with its key. schema: the records
// of every kind rather than those of the tree, a list taken as one entry of its own (in its
// empty state), its index written "()".
struct RecordWalk {
    bool schema;
    // Held by reference, so the function must outlive the walk.
    const std::function<void(const std::string& key, qex_usersnotes&)>& on_record;

    // Hands on the record itself before anything below it, so a callback meets a parent ahead of
    // its children.
    template <class R>
    void record(R& r, const std::string& key) {
        on_record(key, r.usersnotes);
        // Overload resolution on the child's type picks the list form of member for a QexList and
        // the plain one otherwise. The visitor is a named variable because children takes it by
        // non-const reference.
        auto each = [&](const char* tag, auto& child) { member(child, key + "%" + tag); };
        children(r, each);
    }
    template <class R>
    void member(R& r, const std::string& key) {
        record(r, key);
    }
    template <class T>
    void member(QexList<T>& list, const std::string& key) {
        if (schema) {
            // A list in its empty state would show nothing of what lies below it, so one default
            // entry stands in for all of them. It is destroyed on return, so a callback must not
            // keep the address of a record in this mode. A record type that contained a list of
            // itself would recurse here without end.
            T entry{};
            record(entry, key + "()");
            return;
        }
        // Entries are numbered from 1 to the extent, not to any count kept beside the list; with
        // extent 0 nothing is visited.
        for (long k = 1; k <= list.extent(); ++k) record(list(k), key + "(" + std::to_string(k) + ")");
    }
};

void walk_records(bool schema, qex_attributes& attributes, qex_sample& sample,
                  const std::function<void(const std::string& key, qex_usersnotes&)>& f) {
    RecordWalk walk{schema, f};
    walk.record(attributes, "attributes");
    walk.record(sample, "sample");
}

// The keys of every kind of record, a list entry's with "()".
const std::unordered_set<std::string>& schema_keys() {
    // Built on the first call and shared afterwards. The walk runs over local empty records, so
    // the tree in QEXCOM is neither read nor changed. A typical member is
    // "sample%spectra%spectrum()%beam".
    static const std::unordered_set<std::string> keys = [] {
        std::unordered_set<std::string> k;
        qex_attributes attributes;
        qex_sample sample;
        walk_records(true, attributes, sample, [&](const std::string& key, qex_usersnotes&) { k.insert(key); });
        return k;
    }();
    return keys;
}

// Lets key() return a reference that stays valid even when the level is out of range.
const std::string no_key;

}  // namespace

void for_each_usersnotes_qex(const std::function<void(const std::string& key, qex_usersnotes&)>& f) {
    walk_records(false, QEXCOM.ATTRIBUTES, QEXCOM.SAMPLE, f);
}

// Clearing the index counters makes the first entry of a list number 1 again; without it a second
// pass would count on and its keys would not match the first pass.
void QexGroupKeys::start() {
    keys_.assign(1, std::string());
    generics_.assign(1, std::string());
    indices_.clear();
}

// Sets the key of this level only. Deeper levels keep what an earlier group left there until they
// are opened again, so key() is meaningful only for levels that are open now.
void QexGroupKeys::open(std::int32_t level, std::string_view tag) {
    if (level < 1) return;
    const auto k = static_cast<std::size_t>(level);
    // The resize must come before the references below are taken, as it may move the strings.
    if (keys_.size() <= k) {
        keys_.resize(k + 1);
        generics_.resize(k + 1);
    }
    std::string& key = keys_[k];
    std::string& generic = generics_[k];
    const std::string& parent = keys_[k - 1];
    // Cleared first, so each way out that assigns nothing leaves the level blank instead of
    // showing the previous group's key.
    key.clear();
    generic.clear();
    // At level 1 the blank parent is the file's root and is normal; deeper down it means the
    // enclosing group has no record, so this one has none either.
    if (level > 1 && parent.empty()) return;
    const std::string& parent_generic = generics_[k - 1];
    // The generic form drops the index, which is what the schema holds: under
    // "sample%spectra%spectrum(2)" the tag beam gives "sample%spectra%spectrum()%beam".
    std::string g = parent_generic.empty() ? std::string(tag) : parent_generic + "%" + std::string(tag);
    const std::unordered_set<std::string>& schema = schema_keys();
    if (schema.contains(g + "()")) {
        const std::string list = parent + "%" + std::string(tag);
        // A counter not seen before starts at 0, so the first entry gets 1 and the next spectrum
        // under "sample%spectra" becomes "sample%spectra%spectrum(2)". The parent needs no blank
        // test, since the level 1 records, attributes and sample, are not lists.
        key = list + "(" + std::to_string(++indices_[list]) + ")";
        generic = g + "()";
    } else if (schema.contains(g)) {
        key = parent.empty() ? std::string(tag) : parent + "%" + std::string(tag);
        generic = std::move(g);
    }
}

// The reference is into the stored keys, so a later open() or start() may change or invalidate it;
// copy the string to keep it longer.
const std::string& QexGroupKeys::key(std::int32_t level) const {
    if (level < 0 || static_cast<std::size_t>(level) >= keys_.size()) return no_key;
    return keys_[static_cast<std::size_t>(level)];
}

std::string QexGroupKeys::peek(std::int32_t level, std::string_view tag) const {
    // Only the parent's level has to exist, so a level equal to keys_.size(), one past the deepest
    // stored, is accepted.
    if (level < 1 || static_cast<std::size_t>(level) > keys_.size()) return {};
    const std::string& parent = keys_[static_cast<std::size_t>(level - 1)];
    if (level > 1 && parent.empty()) return {};
    const std::string& parent_generic = generics_[static_cast<std::size_t>(level - 1)];
    const std::string g = parent_generic.empty() ? std::string(tag) : parent_generic + "%" + std::string(tag);
    // A list entry is in the schema only with "()" at its end, so the bare form fails here and the
    // result is blank.
    if (!schema_keys().contains(g)) return {};
    return parent.empty() ? std::string(tag) : parent + "%" + std::string(tag);
}

namespace {

// The records of the groups below the sample.
void for_each_group_below_sample(const std::function<void(const std::string& key, qex_usersnotes&)>& f) {
    const std::function<void(const std::string&, qex_usersnotes&)> below = [&](const std::string& key,
                                                                                 qex_usersnotes& un) {
        // The walk starts at the sample and hands it on first; the exact comparison drops that one
        // record and lets longer keys through.
        if (key != "sample") f(key, un);
    };
    RecordWalk walk{false, below};
    walk.record(QEXCOM.SAMPLE, "sample");
}

}  // namespace

// Reaches the records through the lists' extents at the time of the call, so entries outside them
// are not touched.
void release_group_usersnotes_qex(bool keep_counts) {
    for_each_group_below_sample([&](const std::string&, qex_usersnotes& un) {
        un.users.user.release();
        un.notes.note.release();
        if (!keep_counts) un.users.count = un.notes.count = 0;
    });
}

// The pointers in records lead into the live tree, so they hold only while the lists containing
// those records stay in place.
void allocate_group_usersnotes_qex(const QexUsersNotesCounts& counts,
                                   std::unordered_map<std::string, qex_usersnotes*>& records) {
    records.clear();
    // With nothing counted, records stays empty as well, and a key lookup in it finds no record.
    if (counts.empty()) return;
    for_each_group_below_sample([&](const std::string& key, qex_usersnotes& un) {
        // Entered before the counts are consulted, so a record without counts is in the map too;
        // its lists and counts are left as they are.
        records[key] = &un;
        const auto it = counts.find(key);
        if (it == counts.end()) return;
        const std::string path = "problem allocating " + key + "%usersnotes%";
        // Once a record is counted, both lists are requested, so one with 2 notes and no users
        // asks for a user list of size 0.
        if (!un.users.user.create(it->second.users, path + "users%user")) qex_refuse(path + "users%user");
        if (!un.notes.note.create(it->second.notes, path + "notes%note")) qex_refuse(path + "notes%note");
        un.users.count = 0;
        un.notes.count = 0;
    });
}

}  // namespace vyk
