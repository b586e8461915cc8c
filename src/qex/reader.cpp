#include "qex/reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qex/content_readers.hpp"
#include "qex/count_variables.hpp"
#include "qex/entry_scanner.hpp"
#include "qex/fill_support.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader_stack.hpp"
#include "qex/release.hpp"
#include "qex/tree_allocation.hpp"
#include "qex/validator.hpp"
#include "util/ftext.hpp"

namespace vyk {

// ---------------------------------------------------------------------------------------------
// The pieces the passes share.

void refuse_with_current_error() { qex_refuse(qex_error_text()); }

QexFileCloser::~QexFileCloser() { close_qex_file(); }

void push_level_qex(const std::string& tag) {
    QexCom& q = QEXCOM;
    if (q.qex_depth >= QexCom::qex_max_depth)
        qex_refuse("tag " + tag + " nested deeper than " + std::to_string(QexCom::qex_max_depth) +
                   " levels inside the sample" + qex_entry_place());
    ++q.qex_depth;
    qex_open_tag(q.qex_depth) = tag;
    q.qex_group_keys.open(q.qex_depth, tag);
}

void pop_level_qex() {
    QexCom& q = QEXCOM;
    if (q.qex_depth < 1) return;
    qex_open_tag(q.qex_depth) = "";
    --q.qex_depth;
}

void set_open_flag_qex(std::int32_t i, bool open) {
    QexCom& q = QEXCOM;
    if (i >= 1 && static_cast<std::size_t>(i) <= q.qex_tag_open_flag.size())
        q.qex_tag_open_flag[static_cast<std::size_t>(i - 1)] = open ? -1 : 0;
}

std::int32_t tag_is_open_qex(std::string_view name) {
    const QexCom& q = QEXCOM;
    const std::string_view n = trim(name);
    for (std::int32_t i = 1; i <= q.qex_ntags && static_cast<std::size_t>(i) <= q.qex_tag_open_flag.size(); ++i)
        if (trim(q.qex_tags[static_cast<std::size_t>(i - 1)].qex_tag_name.str()) == n)
            return q.qex_tag_open_flag[static_cast<std::size_t>(i - 1)];
    return 0;
}

void start_pass_qex(std::string_view filename) {
    QexCom& q = QEXCOM;
    begin_qex_call();
    q.qex_pending_text.clear();
    q.qex_tag_open_flag.assign(static_cast<std::size_t>(q.qex_ntags > 0 ? q.qex_ntags : 0), 0);
    if (!qex_tables_ready()) refuse_with_current_error();
    if (!open_qex_file(filename))
        qex_refuse(qex_open_problem());
}

void next_entry_qex() {
    read_next_entry_qex();
    if (!QEXCOM.QEX_OK) refuse_with_current_error();
}

bool find_sample_qex(std::int32_t isample) {
    QexCom& q = QEXCOM;
    const std::string file(trim(q.qex_file_name));
    if (isample < 1)
        qex_refuse("sample " + std::to_string(isample) + " is not in file " + file +
                   ": samples are numbered from 1");
    // The file validated has changed since: what is read now was not validated.
    if (q.qex_places_file == q.qex_file_name && q.qex_places_identity != qex_file_identity())
        qex_refuse("file " + file + " changed while it was read; read it again");
    // Straight to the sample when the validator recorded where it starts; else entry by entry.
    std::int32_t count = qex_seek_to_sample(isample) ? isample - 1 : 0;
    for (;;) {
        next_entry_qex();
        if (q.qex_current_tag == "sample" && (q.qex_entry_opening || q.qex_entry_complete) && ++count == isample)
            break;
        // The root closed first: the file holds fewer samples.
        if (q.qex_current_tag == "qex" && q.qex_entry_closing)
            qex_refuse("sample " + std::to_string(isample) + " is not in file " + file + ", which holds " +
                       std::to_string(count) + (count == 1 ? " sample" : " samples"));
    }
    // Sample start.
    for (QexText<72>& t : q.qex_open_tags) t = "";
    q.qex_depth = 1;
    qex_open_tag(1) = "sample";
    q.qex_group_keys.start();
    q.qex_group_keys.open(1, "sample");
    set_open_flag_qex(find_tag_qex("sample"), true);
    return q.qex_entry_complete;
}

bool step_open_tags_qex() {
    QexCom& q = QEXCOM;
    const std::int32_t idx = q.qex_tag_index;
    if (q.qex_entry_complete) {
        // A group written as one entry takes its place among the groups' keys, as in the fill
        // pass, which opens and closes it.
        if (idx > 0 && qex_tag(idx).qex_tag_is_group) q.qex_group_keys.open(q.qex_depth + 1, q.qex_current_tag.str());
        return false;
    }
    if (idx > 0 && !qex_tag(idx).qex_tag_is_group) return false;
    const std::string& tag = q.qex_current_tag.str();
    if (q.qex_entry_opening) {
        push_level_qex(tag);
        set_open_flag_qex(idx, true);
    } else if (q.qex_entry_closing && tag == qex_level(q.qex_depth)) {
        pop_level_qex();
        set_open_flag_qex(idx, false);
        return idx > 0 && tag == "sample";
    }
    return false;
}

void walk_sample_qex(std::string_view routine, std::string_view filename, std::int32_t isample,
                     const std::function<void()>& on_entry) noexcept {
    qex_guarded(routine, [&] {
        QexFileCloser closer;
        QexCom& q = QEXCOM;
        start_pass_qex(filename);
        if (find_sample_qex(isample)) {
            // An empty sample written as one entry.
            pop_level_qex();
            q.QEX_OK = true;
            return;
        }
        for (;;) {
            next_entry_qex();
            if (step_open_tags_qex()) {
                q.QEX_OK = true;
                return;
            }
            on_entry();
            check_root_end_qex();
        }
    });
}

void check_root_end_qex() {
    if (QEXCOM.qex_current_tag == "qex" && QEXCOM.qex_entry_closing)
        qex_refuse("tag qex closed before the sample did" + qex_entry_place());
}

// ---------------------------------------------------------------------------------------------
// GET_NSAMPLES_QEX.

// The samples are counted entry by entry, as the validator and the reader meet them: every
// sample tag that opens a group or is one complete entry, whatever its attributes, and none
// inside a comment. The tables are not needed; a file the scanner cannot read is refused
// with its message.
void GET_NSAMPLES_QEX(std::string_view filename) noexcept {
    qex_guarded("GET_NSAMPLES_QEX", [&] {
        QexFileCloser closer;
        QexCom& q = QEXCOM;
        begin_qex_call();
        q.qex_pending_text.clear();
        if (trim(filename).empty()) qex_refuse("no file name given (the file-name argument is blank)");
        if (!open_qex_file(filename)) qex_refuse(qex_open_problem());
        std::int32_t count = 0;
        for (;;) {
            next_entry_qex();
            if (q.qex_current_tag == "sample" && (q.qex_entry_opening || q.qex_entry_complete)) ++count;
            if (q.qex_current_tag == "qex" && q.qex_entry_closing) break;
        }
        q.QEX_NSAMPLES = count;
        set_qex_error("");
        q.QEX_OK = true;
    });
}

// ---------------------------------------------------------------------------------------------
// The header pass: the file-level users, notes and attributes, before the first sample.

namespace {

// The units attribute of the current entry (blank when it has none).
std::string entry_units() {
    parse_entry_attributes_qex();
    if (!QEXCOM.QEX_OK) refuse_with_current_error();
    return qex_units_attribute(100);
}

// Walks the file outside its samples and repositories, to the root's end, and hands on_entry
// every data entry there with the groups open around it (the root first). The groups are those
// the fill pass opens: a known group, or an unknown tag, opened and not closed in the same entry.
void walk_outside_samples(const std::function<void(const std::vector<std::string>& open)>& on_entry) {
    QexCom& q = QEXCOM;
    std::vector<std::string> open;
    int depth_inside = 0;  // levels open inside a sample or a repository
    for (;;) {
        next_entry_qex();
        const std::string& tag = q.qex_current_tag.str();
        if (tag == "qex" && q.qex_entry_closing && !q.qex_entry_complete && depth_inside == 0) break;
        const std::int32_t idx = q.qex_tag_index;
        const bool group = idx <= 0 || qex_tag(idx).qex_tag_is_group;
        if (group && !q.qex_entry_complete && q.qex_entry_opening) {
            if (depth_inside > 0 || tag == "sample" || tag == "repository") ++depth_inside;
            else open.push_back(tag);
        } else if (group && !q.qex_entry_complete && q.qex_entry_closing) {
            if (depth_inside > 0) --depth_inside;
            else if (!open.empty() && open.back() == tag) open.pop_back();
        } else if (!group && depth_inside == 0) {
            on_entry(open);
        }
    }
}

// The file-level record of users and notes held by the group open[k] (the root first), or
// nullptr when the tree keeps none there.
qex_usersnotes* file_level_usersnotes(const std::vector<std::string>& open, std::size_t k) {
    QexCom& q = QEXCOM;
    if (k == 0) return &q.USERSNOTES;
    if (k == 1 && open[1] == "attributes") return &q.ATTRIBUTES.usersnotes;
    if (k == 2 && open[1] == "attributes" && open[2] == "updatetimes") return &q.ATTRIBUTES.updatetimes.usersnotes;
    return nullptr;
}

// What is wrong with a user (a note) that stands directly in group in, not in a users (notes) group.
std::string misplaced_text(const std::string& tag, const std::string& in) {
    const std::string group = tag + "s";
    return "stands directly in group " + in + ", outside a " + group + " group: a " + tag + " is read only inside <" +
           group + ">...</" + group + ">, so it would be lost; put it in one";
}

}  // namespace

std::string misplaced_user_or_note_qex() {
    const QexCom& q = QEXCOM;
    const std::string& tag = q.qex_current_tag.str();
    if ((tag != "user" && tag != "note") || qex_level(q.qex_depth) == tag + "s") return {};
    return misplaced_text(tag, q.qex_depth >= 1 ? qex_level(q.qex_depth) : std::string("qex"));
}

[[noreturn]] void refuse_unkept_user_or_note_qex(const std::string& group) {
    qex_refuse("tag " + std::string(QEXCOM.qex_current_tag.str()) + qex_entry_place() + " stands in group " + group +
               ", which the library's tree does not keep, so a file it writes would lose it; move it to a group "
               "the tree keeps");
}

void read_file_header_qex(std::string_view filename) noexcept {
    qex_guarded("read_file_header_qex", [&] {
        QexFileCloser closer;
        QexCom& q = QEXCOM;
        start_pass_qex(filename);
        // The same file as the last whole read, unchanged: its records as read then.
        QexCom::HeaderRead& last = q.qex_header_read;
        const std::array<long long, 2> since = qex_file_clock();
        const std::array<long long, 5> identity = qex_file_identity();
        if (last.file == q.qex_file_name && qex_same_file_since(identity, last.identity, last.since)) {
            q.USERSNOTES = last.usersnotes;
            q.ATTRIBUTES = last.attributes;
            set_qex_error("");
            q.QEX_OK = true;
            return;
        }
        last.file.clear();
        // The users and notes of the file's own groups where they stand outside the samples
        // (before the first, between them and after the last), counted and then read. One
        // outside a users or notes group, or in a group the tree keeps none for, is refused.
        auto file_level = [&](const std::vector<std::string>& open) -> qex_usersnotes* {
            const std::string& tag = q.qex_current_tag.str();
            if (tag != "user" && tag != "note") return nullptr;
            if (open.size() < 2 || open.back() != tag + "s")
                qex_refuse("tag " + tag + qex_entry_place() + " " +
                           misplaced_text(tag, open.empty() ? std::string("qex") : open.back()));
            qex_usersnotes* un = file_level_usersnotes(open, open.size() - 2);
            if (!un) refuse_unkept_user_or_note_qex(open[open.size() - 2]);
            return un;
        };
        std::vector<QexUsersNotesCount> counts(3);
        qex_usersnotes* const records[] = {&q.USERSNOTES, &q.ATTRIBUTES.usersnotes,
                                           &q.ATTRIBUTES.updatetimes.usersnotes};
        auto slot = [&](const qex_usersnotes* un) {
            std::size_t k = 0;
            while (records[k] != un) ++k;
            return k;
        };
        walk_outside_samples([&](const std::vector<std::string>& open) {
            const qex_usersnotes* un = file_level(open);
            if (!un) return;
            if (q.qex_current_tag == "user") ++counts[slot(un)].users;
            else ++counts[slot(un)].notes;
        });
        close_qex_file();
        if (!open_qex_file(filename)) qex_refuse(qex_open_problem());
        const bool unchanged = identity != std::array<long long, 5>{} && qex_file_identity() == identity;
        qex_attributes& at = q.ATTRIBUTES;
        at = qex_attributes{};
        for (std::size_t k = 0; k < counts.size(); ++k) {
            qex_usersnotes& un = *records[k];
            const std::string path = k == 0 ? "usersnotes" : k == 1 ? "attributes%usersnotes" : "attributes%updatetimes%usersnotes";
            if (!un.notes.note.create(counts[k].notes, path + "%notes%note"))
                qex_refuse("problem allocating " + path + "%notes%note");
            if (!un.users.user.create(counts[k].users, path + "%users%user"))
                qex_refuse("problem allocating " + path + "%users%user");
            un.users.count = 0;
            un.notes.count = 0;
        }
        walk_outside_samples([&](const std::vector<std::string>& open) {
            const std::string& tag = q.qex_current_tag.str();
            if (tag == "user" || tag == "note") {
                qex_usersnotes* un = file_level(open);
                if (!un) return;
                // The file changed between the two walks: more than were counted.
                QexList<QexText<100>>& list = tag == "user" ? un->users.user : un->notes.note;
                std::int32_t& count = tag == "user" ? un->users.count : un->notes.count;
                if (count >= list.extent())
                    qex_refuse("tag " + tag + qex_entry_place() + " was not there when the file's " + tag +
                               "s were counted: the file changed while it was read");
                list(++count) = content_text_qex(100);
            } else if (tag == "qexversion") {
                at.qexversion = content_text_qex(100);
            } else if (tag == "filename") {
                at.filename = content_text_qex(1000);
            } else if (tag == "createtime") {
                at.createtime = content_text_qex(100);
                at.createtime_units = entry_units();
            } else if (tag == "code") {
                at.code = content_text_qex(100);
            } else if (tag == "version") {
                at.version = content_text_qex(100);
            } else if (tag == "updatetime") {
                if (at.updatetimes.count >= static_cast<std::int32_t>(at.updatetimes.updatetime.size()))
                    qex_refuse("more than " + std::to_string(at.updatetimes.updatetime.size()) +
                               " updatetime entries" + qex_entry_place());
                const auto k = static_cast<std::size_t>(at.updatetimes.count++);
                at.updatetimes.updatetime[k] = content_text_qex(100);
                at.updatetimes.updatetime_units[k] = entry_units();
            }
        });
        if (unchanged) {
            last.file = q.qex_file_name;
            last.identity = identity;
            last.since = since;
            last.usersnotes = q.USERSNOTES;
            last.attributes = at;
        }
        set_qex_error("");
        q.QEX_OK = true;
    });
}

// ---------------------------------------------------------------------------------------------
// The element pass: elements, molecules, spectra and point-by-point elements of the sample,
// the longest point-by-point list, and the room the count arrays need (counted by the rules
// of the sizing pass, so that every index it forms has its entry).

void count_elements_qex(std::string_view filename, std::int32_t isample, QexListRoom& room) noexcept {
    QexCom& q = QEXCOM;
    q.QEXNELEMENTS = q.QEXNMOLECULES = q.QEXNSPECTRA = q.NPBP_ELEMENT_QEX = 0;
    room = {};
    // Entries of the current point-by-point element, spectrum and simulation.
    std::int32_t npbp = 0, nresolution = 0, ncalibration = 0, nsimulation = 0;
    std::int32_t ncrosssection = 0, nstoppingpower = 0, nenergyspread = 0;
    auto open = [](const char* name) { return (tag_is_open_qex(name) & 1) != 0; };
    walk_sample_qex("count_elements_qex", filename, isample, [&] {
        if (q.qex_tag_index <= 0 || !(q.qex_entry_opening || q.qex_entry_complete)) return;
        const std::string& tag = q.qex_current_tag.str();
        if (tag == "element" && open("elementsandmolecules") && open("elements")) ++q.QEXNELEMENTS;
        if (tag == "molecule" && open("elementsandmolecules") && open("molecules")) ++q.QEXNMOLECULES;
        if (tag == "pbpelement" && open("pointbypointstructure") && q.qex_entry_opening) {
            ++q.NPBP_ELEMENT_QEX;
            npbp = 0;
        }
        if (tag == "pbp" && open("pbpelement") && open("pointbypointstructure")) ++npbp;
        if ((tag == "x" || tag == "xerror" || tag == "y" || tag == "yerror") && open("pbpelement") &&
            open("pointbypointstructure")) {
            count_content_words_qex();
            q.nlayerspbpmax_qex = std::max(q.nlayerspbpmax_qex, q.qex_item_count);
        }
        if (tag == "spectrum" && open("spectra")) {
            ++q.QEXNSPECTRA;
            nresolution = ncalibration = nsimulation = 0;
            ncrosssection = nstoppingpower = nenergyspread = 0;
        }
        if (tag == "detectorresolution" && open("calibrations")) ++nresolution;
        if (tag == "energycalibration" && open("calibrations")) ++ncalibration;
        if (tag == "simulation" && open("process") && open("simulations")) {
            ++nsimulation;
            ncrosssection = nstoppingpower = nenergyspread = 0;
        }
        if (open("process") && open("physics")) {
            if (tag == "crosssection") ++ncrosssection;
            if (tag == "stoppingpower") ++nstoppingpower;
            if (tag == "energyspread") ++nenergyspread;
        }
        room.pbp = std::max(room.pbp, npbp);
        room.calibrations = std::max({room.calibrations, nresolution, ncalibration});
        room.simulations = std::max(room.simulations, nsimulation);
        room.crosssections = std::max(room.crosssections, ncrosssection);
        room.physics = std::max({room.physics, nstoppingpower, nenergyspread});
    });
}

// ---------------------------------------------------------------------------------------------
// READ_FILE_QEX and its entry loop.

namespace {

// The effects of an opening listed group tag, after its push.
void on_opening(const std::string& tag) {
    QexCom& q = QEXCOM;
    QexReadCounters& c = q.qex_counters;
    const std::int32_t d = q.qex_depth;
    const std::string& P = qex_level(d - 1);
    const std::string& G = qex_level(d - 2);
    const std::string& G3 = qex_level(d - 3);
    const std::string& G4 = qex_level(d - 4);
    auto foil = [](const std::string& s) {
        return s == "beamfoil" || s == "stoppingfoil" || s == "detector" || s == "tof";
    };
    if (tag == "pbp" && qex_level(3) == "pointbypointstructure") {
        ++c.npbp_qex_counter;
        qex_simpledata& w = q.qex_pbp_work;
        for (qex_axis* a : {&w.xaxis, &w.xerroraxis, &w.yaxis, &w.yerroraxis}) a->axisname = a->axisunit = "";
        w.count = 0;
        w.vyk_iong = 0;
        for (QexList<float>* l : {&w.x, &w.xerror, &w.y, &w.yerror})
            for (float& v : l->items()) v = 0;
    }
    // Elements, molecules, layers and layer entries of the sample start when their group opens.
    if (tag == "element" && P == "elements" && G == "elementsandmolecules") ++c.nelement_qex_counter;
    if (tag == "molecule" && P == "molecules" && G == "elementsandmolecules") ++c.nmolecule_qex_counter;
    if (tag == "layer" && P == "layers" && G == "layeredstructure") {
        ++c.nlayer_qex_counter;
        c.layer_line_qex = q.qex_entry_line_number;
        QexList<qex_layer>& layers = q.SAMPLE.structure.layeredstructure.layers.layer;
        if (c.nlayer_qex_counter >= 1 && c.nlayer_qex_counter <= layers.extent()) {
            layers(c.nlayer_qex_counter).layerelements.count = 0;
            layers(c.nlayer_qex_counter).layermolecules.count = 0;
        }
    }
    if ((tag == "layerelement" || tag == "layermolecule") && qex_level(3) == "layeredstructure" &&
        (P == "layerelements" || P == "layermolecules")) {
        QexList<qex_layer>& layers = q.SAMPLE.structure.layeredstructure.layers.layer;
        if (c.nlayer_qex_counter < 1 || c.nlayer_qex_counter > layers.extent())
            qex_refuse("tag " + tag + " outside a layer of the layered structure" + qex_entry_place());
        qex_layer& l = layers(c.nlayer_qex_counter);
        if (tag == "layerelement") ++l.layerelements.count;
        else ++l.layermolecules.count;
    }
    if (tag == "spectrum") {
        ++c.nspectra_qex_counter;
        c.nsimulation_qex_counter = 0;
    }
    if (tag == "slitsbeforesample" || tag == "slitsaftersample") c.nslit_qex_counter = 0;
    if (tag == "slit" && (P == "slitsbeforesample" || P == "slitsaftersample")) ++c.nslit_qex_counter;
    if ((tag == "foillayers" || tag == "entrancewindow" || tag == "detectorlayers" || tag == "startfoil" ||
         tag == "stopfoil") &&
        foil(P))
        c.nfoillayer_qex_counter = 0;
    if (tag == "layer" && foil(G)) ++c.nfoillayer_qex_counter;
    if (tag == "layerelements" && (foil(G3) || G == "detector")) c.nfoilelement_qex_counter = 0;
    if (tag == "layerelement" && (foil(G4) || G3 == "detector")) ++c.nfoilelement_qex_counter;
    if (tag == "detectorefficiencies") c.ndetectorefficiency_qex_counter = 0;
    if (tag == "detectorefficiency" && P == "detectorefficiencies") ++c.ndetectorefficiency_qex_counter;
    if (tag == "detectorresolutions") c.ndetectorresolution_qex_counter = 0;
    if (tag == "detectorresolution" && P == "detectorresolutions") ++c.ndetectorresolution_qex_counter;
    if (tag == "resolutionparameters") c.nparameter_qex_counter = 0;
    if (tag == "energycalibrations") c.nenergycalibration_qex_counter = 0;
    if (tag == "energycalibration" && P == "energycalibrations") ++c.nenergycalibration_qex_counter;
    if (tag == "calibrationparameters") c.nparameter_qex_counter = 0;
    if (tag == "reactionlist" && P == "reactions") c.nreaction_qex_counter = 0;
    if (tag == "reaction" && G == "reactions") ++c.nreaction_qex_counter;
    if (tag == "complexdata" && (P == "data" || P == "simulation")) c.ndataentry_qex_counter = 0;
    if (tag == "dataentry" && G == "complexdata" && (G3 == "data" || G3 == "simulation")) ++c.ndataentry_qex_counter;
    if ((tag == "xaxes" || tag == "yaxes") && (G == "data" || G == "simulation")) c.naxis_qex_counter = 0;
    if (tag == "dataentry" && (G3 == "data" || G3 == "simulation")) c.naxis_qex_counter = 0;
    if (tag == "axis" && G == "complexdata" && (G3 == "data" || G3 == "simulation")) ++c.naxis_qex_counter;
    if (tag == "simulation" && P == "simulations") {
        ++c.nsimulation_qex_counter;
        c.ncrosssection_qex_counter = c.nstoppingpower_qex_counter = c.nenergyspread_qex_counter = 0;
    }
    if (tag == "crosssection" && G4 == "simulations") ++c.ncrosssection_qex_counter;
    if (tag == "stoppingpower" && G4 == "simulations") ++c.nstoppingpower_qex_counter;
    if (tag == "energyspread" && G4 == "simulations") ++c.nenergyspread_qex_counter;
}

// A pbp group closed in the point-by-point structure: the work record goes into its place.
void store_pbp_entry() {
    QexCom& q = QEXCOM;
    const QexReadCounters& c = q.qex_counters;
    QexList<qex_pbpelement>& els = q.SAMPLE.structure.pointbypointstructure.pbpelement;
    if (c.npbpelement_qex_counter < 1 || c.npbpelement_qex_counter > els.extent())
        qex_refuse("pbp group without the elementname of its pbpelement" + qex_entry_place());
    QexList<qex_simpledata>& pbp = els(c.npbpelement_qex_counter).pbp;
    if (c.npbp_qex_counter < 1 || c.npbp_qex_counter > pbp.extent())
        qex_refuse("pbp group " + std::to_string(c.npbp_qex_counter) + " has no place in pbpelement " +
                   std::to_string(c.npbpelement_qex_counter) + qex_entry_place());
    // The users and notes of the pbp group and of its axes were stored into the tree itself.
    qex_simpledata& entry = pbp(c.npbp_qex_counter);
    qex_simpledata kept = std::move(entry);
    entry = q.qex_pbp_work;
    entry.usersnotes = std::move(kept.usersnotes);
    for (qex_axis qex_simpledata::*axis :
         {&qex_simpledata::lineaxis, &qex_simpledata::xaxis, &qex_simpledata::xerroraxis, &qex_simpledata::yaxis,
          &qex_simpledata::yerroraxis})
        (entry.*axis).usersnotes = std::move((kept.*axis).usersnotes);
}

// The fraction of a whole that one of a concentration's units stands for (0 when the unit
// gives no whole: "relative", or a unit the table does not know).
double concentration_unit_part(std::string_view unit) {
    if (unit == "fraction") return 1.0;
    if (unit == "at%" || unit == "mol%" || unit == "wt%") return 0.01;
    if (unit == "ug/g") return 1e-6;
    return 0.0;
}

// A layer of the layered structure, when it closes: refused when it holds no element or
// molecule, or when their concentrations sum to 0 (no composition is made up for it); noted
// when they do not sum to a whole, which its readers then take as parts of their sum.
void check_layer_composition() {
    QexCom& q = QEXCOM;
    const QexReadCounters& c = q.qex_counters;
    const QexList<qex_layer>& layers = q.SAMPLE.structure.layeredstructure.layers.layer;
    if (c.nlayer_qex_counter < 1 || c.nlayer_qex_counter > layers.extent()) return;
    const qex_layer& l = layers(c.nlayer_qex_counter);
    const std::string where = "layer " + std::to_string(c.nlayer_qex_counter) + " of the layered structure at line " +
                              std::to_string(c.layer_line_qex) + " of file " + q.qex_file_name;
    if (l.layerelements.count <= 0 && l.layermolecules.count <= 0)
        qex_refuse(where + " holds no layerelement and no layermolecule: its composition is not given");
    double sum = 0.0, whole = 0.0;
    bool wholes = true;
    std::string units;
    auto add = [&](const QexList<qex_logicelement_conc>& list, std::int32_t n) {
        for (std::int32_t k = 1; k <= n && k <= list.extent(); ++k) {
            const qex_realquantity_or_spread& v = list(k).concentration;
            const std::string unit(trim(v.units.str()));
            const double part = concentration_unit_part(unit);
            sum += v.value;
            whole += part != 0.0 ? v.value * part : 0.0;
            wholes = wholes && part != 0.0;
            units = units.empty() || units == unit ? unit : "mixed";
        }
    };
    add(l.layerelements.layerelement, l.layerelements.count);
    add(l.layermolecules.layermolecule, l.layermolecules.count);
    if (sum == 0.0)
        qex_refuse(where + ": the concentrations of its elements and molecules sum to 0, so its composition is not given");
    if (!wholes || std::fabs(whole - 1.0) <= 1e-5) return;
    char text[64];
    if (units != "mixed") {
        std::snprintf(text, sizeof text, "%.7g %s, not %.7g %s", sum, units.c_str(), 1.0 / concentration_unit_part(units),
                      units.c_str());
    } else {
        std::snprintf(text, sizeof text, "%.7g as fractions, not 1", whole);
    }
    q.qex_concentration_notes.push_back(where + ": its concentrations sum to " + text +
                                        "; they are taken as parts of their sum");
}

// Pops a closing listed group; true when it closed the sample.
bool on_closing(const std::string& tag) {
    if (tag != qex_level(QEXCOM.qex_depth)) return false;
    if (tag == "layer" && qex_level(QEXCOM.qex_depth - 1) == "layers" &&
        qex_level(QEXCOM.qex_depth - 2) == "layeredstructure")
        check_layer_composition();
    pop_level_qex();
    if (tag == "pbp" && qex_level(3) == "pointbypointstructure") store_pbp_entry();
    return tag == "sample";
}

}  // namespace

namespace {

void fill_tree(std::string_view filename, std::int32_t isample, bool report);

// The passes of READ_FILE_QEX; false, with the message, at the first that fails. validated:
// the caller has just validated this file, which is then not validated again. report:
// READ_FILE_QEX itself, which writes its report line; the converter's reads do not. Both refuse
// alike the users and notes the tree cannot keep: one outside a users or notes group, or in a
// group the tree keeps no record for.
bool read_sample(std::string_view filename, std::int32_t isample, bool validated, bool report) {
    QexCom& q = QEXCOM;
    if (!qex_tables_ready()) return false;
    // The tree is read only from a file the validator takes: a group out of its place would
    // otherwise be read as if sound, into a tree that does not hold what the file says. A file
    // is validated once while it stays the same, so that reading sample k costs the same in a
    // file of any number of samples.
    if (!(validated && q.qex_places_file == trim_right(filename)) && !qex_file_unchanged_since_validation(filename)) {
        const std::int32_t nsamples = q.QEX_NSAMPLES;
        const bool valid = qex_file_is_valid(filename);
        q.QEX_NSAMPLES = nsamples;
        if (!valid) return false;
    }
    // A pass that fails ends the read with its message: a later pass that succeeds must not
    // hide it (the header pass refuses what the element and sizing passes never look at).
    read_file_header_qex(filename);
    if (!q.QEX_OK) return false;
    QexListRoom room;
    count_elements_qex(filename, isample, room);
    if (!q.QEX_OK) return false;
    allocate_secondary_variables_qex(room);
    if (!q.QEX_OK) return false;
    count_sample_qex(filename, isample);
    if (!q.QEX_OK) return false;
    ALLOCATE_QEX_TAGS();
    if (!q.QEX_OK) return false;
    qex_guarded("ALLOCATE_QEX_TAGS", [&] {
        allocate_group_usersnotes_qex(q.qex_usersnotes_counts, q.qex_usersnotes_records);
        q.QEX_OK = true;
    });
    if (!q.QEX_OK) return false;
    fill_tree(filename, isample, report);
    q.qex_usersnotes_records.clear();
    return q.QEX_OK;
}

void read_file(std::string_view filename, std::int32_t isample, bool validated, bool report) noexcept {
    QexCom& q = QEXCOM;
    begin_qex_call();
    q.qex_pending_text.clear();
    if (!read_sample(filename, isample, validated, report)) {
        discard_sample_tree_qex(qex_error_text());
        return;
    }
    q.qex_no_tree.clear();
}

}  // namespace

void discard_sample_tree_qex(std::string message) noexcept {
    QexCom& q = QEXCOM;
    // No partial tree, nor the tree of an earlier read, is left for a caller to take as the
    // file's: the lists are released and the writer refuses until a read succeeds.
    DEALLOCATE_QEX_TAGS();
    // Nor any count of it: the scalar counts are 0 and the count arrays released.
    q.QEXNSPECTRA = q.QEXNELEMENTS = q.QEXNMOLECULES = q.NLAYERS_QEX = 0;
    q.NPBP_ELEMENT_QEX = q.NLAYERFOIL_AUX_QEX = q.nlayerspbpmax_qex = 0;
    release_count_arrays_qex();
    q.qex_no_tree = "the last READ_FILE_QEX failed";
    q.qex_concentration_notes.clear();
    q.qex_usersnotes_records.clear();
    q.QEX_OK = false;
    set_qex_error(message);
}

void READ_FILE_QEX(std::string_view filename, std::int32_t isample) noexcept { read_file(filename, isample, false, true); }

void read_sample_of_valid_file_qex(std::string_view filename, std::int32_t isample) noexcept {
    read_file(filename, isample, true, false);
}

namespace {

// A user or note entry, before the fill rules: refused outside a users or notes group, and in
// a group the tree keeps no record for; stored into the record of the group that holds its
// group when that is a group below the sample (true). The sample's own are the fill rules'
// (false).
bool fill_group_user_or_note() {
    QexCom& q = QEXCOM;
    const std::string& tag = q.qex_current_tag.str();
    const std::string misplaced = misplaced_user_or_note_qex();
    if (!misplaced.empty()) qex_refuse("tag " + tag + qex_entry_place() + " " + misplaced);
    const std::int32_t holder = q.qex_depth - 1;
    if (holder <= 1) return false;
    const auto it = q.qex_usersnotes_records.find(q.qex_group_keys.key(holder));
    if (it == q.qex_usersnotes_records.end()) refuse_unkept_user_or_note_qex(qex_level(holder));
    const bool user = tag == "user";
    QexList<QexText<100>>& list = user ? it->second->users.user : it->second->notes.note;
    std::int32_t& count = user ? it->second->users.count : it->second->notes.count;
    ++count;
    fill::text(fill::at(list, count, it->first + (user ? "%usersnotes%users%user" : "%usersnotes%notes%note")));
    return true;
}

void fill_tree(std::string_view filename, std::int32_t isample, bool report) {
    QexCom& q = QEXCOM;
    qex_guarded("READ_FILE_QEX", [&] {
        QexFileCloser closer;
        begin_qex_call();
        if (!open_qex_file(filename)) qex_refuse(qex_open_problem());
        q.qex_tag_open_flag.assign(static_cast<std::size_t>(q.qex_ntags > 0 ? q.qex_ntags : 0), 0);
        const bool empty = find_sample_qex(isample);
        q.qex_counters = QexReadCounters{};
        q.qex_concentration_notes.clear();
        for (std::size_t k = 0; k < q.NDATATIMESTAMP_QEX.size(); ++k) q.NDATATIMESTAMP_QEX.data()[k] = 0;
        for (std::size_t k = 0; k < q.NDATALINE_QEX.size(); ++k) q.NDATALINE_QEX.data()[k] = 0;
        bool done = empty;
        if (empty) pop_level_qex();
        while (!done) {
            next_entry_qex();
            const std::int32_t idx = q.qex_tag_index;
            const std::string tag = q.qex_current_tag.str();
            if (idx > 0) {
                parse_entry_attributes_qex();
                if (!q.QEX_OK) refuse_with_current_error();
                if (!qex_tag(idx).qex_tag_is_group) {
                    if ((tag == "user" || tag == "note") && fill_group_user_or_note()) continue;
                    fill_sample_qex();
                    if (!q.QEX_OK) refuse_with_current_error();
                } else if (q.qex_entry_complete) {
                    // A group opened and closed in one entry: an opening and a closing.
                    push_level_qex(tag);
                    on_opening(tag);
                    done = on_closing(tag);
                } else if (q.qex_entry_opening) {
                    push_level_qex(tag);
                    on_opening(tag);
                } else if (q.qex_entry_closing) {
                    done = on_closing(tag);
                }
            } else if (!q.qex_entry_complete) {
                if (q.qex_entry_opening)
                    push_level_qex(tag);
                else if (q.qex_entry_closing && tag == qex_level(q.qex_depth))
                    pop_level_qex();
            }
            if (!done) check_root_end_qex();
        }
        if (report) {
            char line[64];
            std::snprintf(line, sizeof line, " successfully read file, sample %12d\n", static_cast<int>(isample));
            std::fputs(line, stdout);
        }
        set_qex_error("");
        q.QEX_OK = true;
    });
}

}  // namespace

}  // namespace vyk
