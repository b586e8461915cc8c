// Where the users and notes of every group are kept. The format allows a users and a notes
// group in every group, and every group record of the tree has its usersnotes for them: this
// is the one list of the tree's groups (each record's group children and lists, under their
// tags), from which the reader's passes name the record of the group that holds a users or
// notes group, the reader sizes the lists its sizing pass counted, and the writer finds what to
// write in each group it opens.
//
// A group record is named by its key: the tags from the file's root down, joined by "%", a
// list entry with its index ("sample%spectra%spectrum(2)%beam"). The file-level records are
// "attributes" and "attributes%updatetimes", the sample is "sample". A group the tree holds
// no record for (a PIXE group, a tag of another vocabulary) has the blank key, and so has
// every group inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qex/qex_tree.hpp"

namespace vyk {

// Every record of ATTRIBUTES and SAMPLE that holds users and notes, with its key; the lists of
// the tree are taken at their extents.
void for_each_usersnotes_qex(const std::function<void(const std::string& key, qex_usersnotes&)>& f);

// The keys of the groups open at each level of a pass that walks a file or writes one: level 0
// is the file's root (the blank key), a group opened at level k is named from the group at
// level k - 1. A list entry takes the next index of its tag under its parent's key, so that a
// list split over two groups of the same record counts on, as the reader's counters do.
class QexGroupKeys {
public:
    // Level 0 only; indices start afresh.
    void start();
    // The group tag opened at level (1 and more).
    void open(std::int32_t level, std::string_view tag);
    // The key of the group open at level; blank when the tree holds no record for it.
    const std::string& key(std::int32_t level) const;
    // The key a group tag opened at level would take, without taking an index (blank for a
    // list entry and for a group without a record).
    std::string peek(std::int32_t level, std::string_view tag) const;

private:
    std::vector<std::string> keys_ = std::vector<std::string>(1);
    std::vector<std::string> generics_ = std::vector<std::string>(1);
    std::unordered_map<std::string, std::int32_t> indices_;
};

// The counts of users and notes the sizing pass found, by the key of the group that holds
// them (the sample's own are counted in the tree, as the format's library does).
struct QexUsersNotesCount {
    std::int32_t users = 0;
    std::int32_t notes = 0;
};
using QexUsersNotesCounts = std::unordered_map<std::string, QexUsersNotesCount>;

// Releases the users and notes lists of every group below the sample (the sample's own and the
// file's stay), their counts 0 unless keep_counts.
void release_group_usersnotes_qex(bool keep_counts);
// The reader's allocation of the users and notes lists of the groups below the sample, sized
// by counts, with their counts 0 (the fill counts them up); records maps each key to its
// record for the fill pass. Refused (qex_refuse) when a list cannot be had.
void allocate_group_usersnotes_qex(const QexUsersNotesCounts& counts,
                                   std::unordered_map<std::string, qex_usersnotes*>& records);

}  // namespace vyk
