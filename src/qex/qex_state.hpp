// The whole state of the exchange-format library, once per process: the result of the last
// call, the vocabulary tables, the scanner's buffers and open-tag stack, the count variables
// and the sample tree. Members carry the names the format's library uses, so that callers and
// the later export layer can find them.
//
// The library never stops the program and lets no exception out of its routines: each routine
// reports in QEX_OK and QEX_ERROR.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qex/qex_lists.hpp"
#include "qex/qex_text.hpp"
#include "qex/qex_tree.hpp"
#include "qex/usersnotes_places.hpp"

namespace vyk {

// Length of QEX_ERROR: a longer message is cut, a shorter one padded with blanks.
inline constexpr std::size_t qex_error_length = 300;
// Longest entry (a line, or the lines of one entry joined) the scanner holds.
inline constexpr std::size_t qex_max_entry_length = std::size_t(16) << 20;
// An opening tag whose attributes continue on further lines is joined over at most this
// many lines.
inline constexpr int qex_max_joined_lines = 20;
// Attribute slots of one tag.
inline constexpr int qex_max_attributes = 8;

// One entry of the tag table.
struct QexTagEntry {
    QexText<72> qex_tag_name;
    bool qex_tag_is_group = false;
    std::int32_t qex_tag_nchildren = 0;
    std::vector<QexText<72>> qex_tag_children;  // qex_max_children slots
    QexText<2> qex_tag_content_type;
    QexText<1> qex_tag_kind;
    QexText<72> qex_tag_quantity;
    std::int32_t qex_tag_nvalues = 0;
    std::vector<QexText<72>> qex_tag_values;  // qex_max_values slots
    bool qex_tag_ambiguous = false;
    QexText<72> qex_tag_parent;
    std::int32_t qex_tag_nattributes = 0;
    std::array<QexText<72>, 8> qex_tag_attributes;
    std::int32_t qex_tag_occurrences = 0;
};

// One quantity of the units table.
struct QexQuantity {
    QexText<72> qex_quantity_name;
    std::int32_t qex_quantity_nunits = 0;
    std::vector<QexText<72>> qex_quantity_units;  // qex_max_units slots
};

struct QexAttributeSlot {
    QexText<72> name;
    std::string value;
};

// Kind of the last line classified.
struct QexEntryKind {
    bool complete = false;
    bool opening = false;
    bool closing = false;
    bool plain = false;
};

// The group counters of the reader's entry loop: the index of the record being filled in each
// repeated group.
struct QexReadCounters {
    std::int32_t nuser_qex_counter = 0;
    std::int32_t nnote_qex_counter = 0;
    std::int32_t nelement_qex_counter = 0;
    std::int32_t nmolecule_qex_counter = 0;
    std::int32_t nspectra_qex_counter = 0;
    std::int32_t nlayer_qex_counter = 0;
    std::int32_t npbpelement_qex_counter = 0;
    std::int32_t npbp_qex_counter = 0;
    std::int32_t nslit_qex_counter = 0;
    std::int32_t nfoillayer_qex_counter = 0;
    std::int32_t nfoilelement_qex_counter = 0;
    std::int32_t ndetectorefficiency_qex_counter = 0;
    std::int32_t ndetectorresolution_qex_counter = 0;
    std::int32_t nparameter_qex_counter = 0;
    std::int32_t nenergycalibration_qex_counter = 0;
    std::int32_t nreaction_qex_counter = 0;
    std::int32_t ndataentry_qex_counter = 0;
    std::int32_t naxis_qex_counter = 0;
    std::int32_t nsimulation_qex_counter = 0;
    std::int32_t ncrosssection_qex_counter = 0;
    std::int32_t nstoppingpower_qex_counter = 0;
    std::int32_t nenergyspread_qex_counter = 0;
    long layer_line_qex = 0;  // the line of the open layer of the layered structure
};

struct QexCom {
    // Result of the last call.
    bool QEX_OK = false;
    std::string QEX_ERROR = std::string(qex_error_length, ' ');
    std::int32_t QEX_NSAMPLES = 0;

    // Scalar counts.
    std::int32_t QEXNSPECTRA = 1000;
    std::int32_t QEXNELEMENTS = 92;
    std::int32_t QEXNMOLECULES = 92;
    std::int32_t NLAYERS_QEX = 0;
    std::int32_t NPBP_ELEMENT_QEX = 0;
    std::int32_t NLAYERFOIL_AUX_QEX = 0;
    std::int32_t nlayerspbpmax_qex = 0;
    std::int32_t qexnfoillayers = 20;
    std::int32_t qexndetectorefficiencies = 20;

    // The unit number on which the library opens the files it reads itself.
    static constexpr std::int32_t qex_unit = 90;

    // Tag table.
    std::vector<QexTagEntry> qex_tags;  // entry i is qex_tags[i - 1]
    bool qex_tags_defined = false;
    std::int32_t qex_ntags = 0;
    std::int32_t qex_max_children = 0;
    std::int32_t qex_max_values = 0;
    static constexpr std::int32_t qex_max_depth = 20;
    static constexpr std::int32_t qex_max_namespaces = 20;
    std::vector<QexText<72>> qex_open_tags;            // levels -2 .. qex_max_depth
    std::vector<QexText<72>> qex_open_namespaces;      // levels 1 .. qex_max_depth
    std::vector<QexText<72>> qex_declared_namespaces;  // 1 .. qex_max_namespaces
    std::int32_t qex_ndeclared_namespaces = 0;

    // Units table.
    std::vector<QexQuantity> qex_units;  // quantity i is qex_units[i - 1]
    bool qex_units_defined = false;
    std::int32_t qex_nquantities = 0;
    std::int32_t qex_max_units = 0;

    // Scanner. Texts are held without trailing blanks; they grow up to qex_max_entry_length.
    std::FILE* qex_file = nullptr;  // the file open on qex_unit
    std::string qex_file_name;
    std::string qex_open_problem;      // why the last open failed
    long qex_line_number = 0;          // records read from the open file
    long qex_entry_line_number = 0;    // the line on which the current entry began
    long qex_pending_line_number = 0;  // the line of the pending text
    long qex_content_line_number = 0;  // the first line of plain text after the entry's tag
    // Where entries start, so that a pass can begin at a sample the validator found: the
    // bytes read from the open file, and the offset and first record of the current line, of
    // the current entry and of the pending text (a line whose comment spans records starts at
    // the record that opens the comment).
    long long qex_offset = 0;
    long long qex_line_offset = 0;
    long qex_line_first_record = 0;
    long long qex_entry_offset = 0;
    long qex_entry_first_record = 0;
    long long qex_pending_offset = 0;
    long qex_pending_first_record = 0;
    // The sample groups of the file the validator last took: where each one's entry starts,
    // and the file's identity then (device, inode, size, modification time), so that a pass
    // seeks to them only while the file is unchanged.
    struct SamplePlace {
        long long offset;
        long first_record;
    };
    std::vector<SamplePlace> qex_sample_places;
    std::string qex_places_file;
    std::array<long long, 5> qex_places_identity{};
    // The file of the last validation that succeeded, as READ_FILE_QEX takes it without
    // validating it again: its identity when the file was the same from the validation's start
    // to its end (zeros when not), and the time of the file system's clock at that start. A
    // file last modified before that time and of the same identity is the file validated; one
    // modified at that time or later may have changed unseen (its modification time moves only
    // with the clock's ticks), and is validated again.
    std::array<long long, 5> qex_valid_identity{};
    std::array<long long, 2> qex_valid_since{};
    std::string qex_line;
    std::string qex_pending_text;
    std::string qex_entry_text;
    QexText<72> qex_current_tag;
    std::string qex_current_content;
    bool qex_entry_complete = false;
    bool qex_entry_opening = false;
    bool qex_entry_closing = false;
    std::int32_t qex_tag_index = 0;
    QexText<72> qex_work_tag;
    std::string qex_work_text;
    QexEntryKind qex_entry_kind;
    std::int32_t qex_attribute_count = 0;
    std::array<QexAttributeSlot, qex_max_attributes> qex_attribute_table;
    QexText<72> qex_attribute_name;
    std::string qex_attribute_value;
    std::int32_t qex_depth = 0;
    std::int32_t qex_parent_index = 0;
    QexText<72> qex_current_prefix;

    // Count arrays (created by ALLOCATE_SECONDARY_VARIABLES_QEX).
    QexCountArray<std::int32_t, 1> NBEAMFOILLAYERS_QEX;
    QexCountArray<std::int32_t, 1> NSTOPPINGFOILLAYERS_QEX;
    QexCountArray<std::int32_t, 1> nbeamchargestate_qex;
    QexCountArray<std::int32_t, 2> NBEAMFOILELS_QEX;
    QexCountArray<std::int32_t, 2> NSTOPPINGFOILELS_QEX;
    QexCountArray<std::int32_t, 1> NPBP_QEX;
    QexCountArray<std::int32_t, 2> NLAYERSPBP_QEX;
    QexCountArray<std::int32_t, 1> NSLITSAFTERSAMPLE_QEX;
    QexCountArray<std::int32_t, 1> NSLITSBEFORESAMPLE_QEX;
    QexCountArray<std::int32_t, 1> NDEADLAYER_QEX;
    QexCountArray<std::int32_t, 1> NDEADLAYERELS_QEX;
    QexCountArray<std::int32_t, 1> NENTRANCEWINDOW_QEX;
    QexCountArray<std::int32_t, 2> NENTRANCEWINDOWELS_QEX;
    QexCountArray<std::int32_t, 1> NDETECTORLAYERS_QEX;
    QexCountArray<std::int32_t, 2> NDETECTORLAYERSELS_QEX;
    QexCountArray<std::int32_t, 1> NTOFSTARTFOIL_QEX;
    QexCountArray<std::int32_t, 2> NTOFSTARTFOILELS_QEX;
    QexCountArray<std::int32_t, 1> NTOFSTOPFOIL_QEX;
    QexCountArray<std::int32_t, 2> NTOFSTOPFOILELS_QEX;
    QexCountArray<std::int32_t, 1> NDETECTOREFFICIENCY_QEX;
    QexCountArray<std::int32_t, 2> NDETECTOREFFICIENCYENTRIES_QEX;
    QexCountArray<QexText<6>, 2> efficiencymode_qex;
    QexCountArray<std::int32_t, 1> NDETECTORRESOLUTION_QEX;
    QexCountArray<std::int32_t, 2> NRESOLUTIONPARAMETER_QEX;
    QexCountArray<std::int32_t, 1> NENERGYCALIBRATION_QEX;
    QexCountArray<std::int32_t, 2> NCALIBRATIONPARAMETER_QEX;
    QexCountArray<std::int32_t, 1> NREACTION_QEX;
    QexCountArray<std::int32_t, 1> NDATAPOINTS_QEX;
    QexCountArray<std::int32_t, 1> NDATATIMESTAMP_QEX;
    QexCountArray<std::int32_t, 1> NDATALINE_QEX;
    QexCountArray<std::int32_t, 1> DATADIMENSIONX_QEX;
    QexCountArray<std::int32_t, 1> DATADIMENSIONY_QEX;
    QexCountArray<QexText<8>, 1> datamode_qex;
    QexCountArray<std::int32_t, 1> NSIMULATION_QEX;
    QexCountArray<std::int32_t, 2> NCROSSSECTION_QEX;
    QexCountArray<std::int32_t, 3> NCROSSSECTIONPOINTS_QEX;
    QexCountArray<std::int32_t, 2> NSTOPPINGPOWER_QEX;
    QexCountArray<std::int32_t, 3> NSTOPPINGPOWERPOINTS_QEX;
    QexCountArray<std::int32_t, 2> NENERGYSPREAD_QEX;
    QexCountArray<std::int32_t, 3> NENERGYSPREADPOINTS_QEX;
    QexCountArray<QexText<8>, 2> simdatamode_qex;
    QexCountArray<std::int32_t, 2> SIMDIMENSIONX_QEX;
    QexCountArray<std::int32_t, 2> SIMDIMENSIONY_QEX;
    QexCountArray<std::int32_t, 2> NSIMPOINTS_QEX;

    // The reader: group counters of the entry loop, open flags of the group tags (one per
    // entry of the tag table), the item count of the last list read, the last quantity read.
    QexReadCounters qex_counters;
    std::vector<std::int32_t> qex_tag_open_flag;
    bool foillayer_counted_qex = false;
    std::int32_t qex_item_count = 0;
    qex_realquantity_or_spread realquantity_qex;

    // Why no sample tree is there to write (blank while one is): set by a READ_FILE_QEX that
    // failed and by the release of the tree, until a read succeeds or ALLOCATE_QEX_TAGS
    // creates a tree anew. The writer refuses meanwhile, naming it.
    std::string qex_no_tree;
    // The notes of the last read on the layers whose concentrations do not sum to a whole
    // (1 as fractions, 100 in percent), one line per layer with the sum found.
    std::vector<std::string> qex_concentration_notes;

    // The users and notes of the groups below the sample: the keys of the groups open in a
    // pass, the counts of the sizing pass by group, and the records the fill pass stores into
    // (set by the allocation, cleared when the read ends).
    QexGroupKeys qex_group_keys;
    QexUsersNotesCounts qex_usersnotes_counts;
    std::unordered_map<std::string, qex_usersnotes*> qex_usersnotes_records;

    // What the header pass of READ_FILE_QEX read last, with the file's name and identity
    // (device, inode, size, modification time) then, and the file system's clock when the pass
    // began: a later read of the same file, unchanged and modified before that time, takes them
    // without walking the file again.
    struct HeaderRead {
        std::string file;
        std::array<long long, 5> identity{};
        std::array<long long, 2> since{};
        qex_usersnotes usersnotes;
        qex_attributes attributes;
    };
    HeaderRead qex_header_read;

    // The sample tree and the file-level records.
    qex_sample SAMPLE;
    qex_usersnotes USERSNOTES;
    qex_attributes ATTRIBUTES;
    qex_simpledata qex_pbp_work;
};

extern QexCom QEXCOM;

// Puts the library back into its state at load (closing a file it holds open). For tests.
void reset_qex_state();

// QEX_ERROR = message, cut to or padded to 300 characters.
void set_qex_error(std::string_view message);
// QEX_ERROR without trailing blanks.
std::string qex_error_text();
// The entry convention of the routines that can fail: QEX_OK false, QEX_ERROR blank.
void begin_qex_call();

// Entry i of the tag table (1-based); the caller has checked 1 <= i <= qex_ntags.
inline QexTagEntry& qex_tag(std::int32_t i) { return QEXCOM.qex_tags[static_cast<std::size_t>(i - 1)]; }
// The open tag at level (from -2 to qex_max_depth).
QexText<72>& qex_open_tag(std::int32_t level);

// Thrown inside the library by a step that refuses (a list that cannot be created, a count
// outside the count arrays); the exported routine reports its message.
struct QexRefusal {
    std::string message;
};
[[noreturn]] void qex_refuse(std::string message);

// Runs the body of an exported routine: a refusal, and any exception that escapes the body
// (memory exhausted, a failed index check), is turned into QEX_OK false and a message.
template <class F>
void qex_guarded(std::string_view routine, F&& body) noexcept {
    try {
        body();
    } catch (const QexRefusal& r) {
        QEXCOM.QEX_OK = false;
        set_qex_error(r.message);
    } catch (const std::bad_alloc&) {
        QEXCOM.QEX_OK = false;
        set_qex_error(std::string("problem allocating memory in ") + std::string(routine));
    } catch (const std::exception& e) {
        QEXCOM.QEX_OK = false;
        set_qex_error(std::string(routine) + " failed: " + e.what());
    } catch (...) {
        QEXCOM.QEX_OK = false;
        set_qex_error(std::string(routine) + " failed");
    }
}

}  // namespace vyk
