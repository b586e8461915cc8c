#include "qex/validator.hpp"

#include <array>
#include <cstdio>

#include "qex/content_readers.hpp"
#include "qex/entry_scanner.hpp"
#include "qex/qex_state.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

bool refuse(std::string_view message) {
    QEXCOM.QEX_OK = false;
    set_qex_error(message);
    return false;
}

// The first attribute of the current tag with this name, or nullptr.
const QexAttributeSlot* attribute(std::string_view name) {
    for (std::int32_t k = 0; k < QEXCOM.qex_attribute_count && k < qex_max_attributes; ++k)
        if (qex_match(QEXCOM.qex_attribute_table[static_cast<std::size_t>(k)].name.str(), name))
            return &QEXCOM.qex_attribute_table[static_cast<std::size_t>(k)];
    return nullptr;
}

// Counts a sample group and records where its entry starts.
void note_sample() {
    QexCom& q = QEXCOM;
    ++q.QEX_NSAMPLES;
    q.qex_sample_places.push_back({q.qex_entry_offset, q.qex_entry_first_record});
}

// Opens a new level of the open-tag stack for tag x with namespace prefix ns; refuses
// nesting deeper than the stack holds.
bool open_level(const std::string& x, std::string_view ns) {
    QexCom& q = QEXCOM;
    if (q.qex_depth >= QexCom::qex_max_depth)
        return refuse("tag " + x + " nested deeper than " + std::to_string(QexCom::qex_max_depth) + " levels" +
                      qex_place_of_entry());
    ++q.qex_depth;
    qex_open_tag(q.qex_depth) = x;
    q.qex_open_namespaces[static_cast<std::size_t>(q.qex_depth - 1)] = ns;
    return true;
}

// Closes the level at the top of the stack, which must hold x.
bool close_level(const std::string& x, std::string_view prefix_of_message) {
    QexCom& q = QEXCOM;
    const std::string open = q.qex_depth >= 1 ? qex_open_tag(q.qex_depth).str() : std::string();
    if (q.qex_depth < 1 || !qex_match(x, open))
        return refuse(std::string(prefix_of_message) + x + " closed but tag " + open + " was open");
    qex_open_tag(q.qex_depth) = "";
    q.qex_open_namespaces[static_cast<std::size_t>(q.qex_depth - 1)] = "";
    --q.qex_depth;
    return true;
}

// The units check of a quantity or spread tag.
bool units_ok(const QexTagEntry& t, const std::string& x) {
    const QexAttributeSlot* u = attribute("units");
    if (!u) return refuse("tag " + x + " does not have units attribute");
    // The text the value stands for, as the reader takes it.
    const std::string value = qex_text_of(u->value);
    if (value.empty()) return refuse("tag " + x + " has empty units attribute");
    if (t.qex_tag_quantity.blank()) return true;
    const std::string quantity(trim(t.qex_tag_quantity.str()));
    for (const QexQuantity& qu : QEXCOM.qex_units) {
        if (!qex_match(qu.qex_quantity_name.str(), quantity)) continue;
        for (std::int32_t k = 0; k < qu.qex_quantity_nunits; ++k) {
            const std::string& unit = qu.qex_quantity_units[static_cast<std::size_t>(k)].str();
            if (qex_match(unit, "0") || qex_match(unit, value)) return true;
        }
        return refuse("tag " + x + " in file qex_tags has quantity " + quantity + " with units " + value +
                      " which is not in qex_units file");
    }
    return refuse("tag " + x + " is in file qex_tags has quantity " + quantity + " which is not in qex_units file");
}

// The child check of group t inside the group of tag-table entry p (0: a tag of another
// namespace); any group may stand directly inside the root.
bool placed_in_parent(const QexTagEntry& t, std::int32_t p) {
    set_qex_error("");
    if (p == 0) return refuse("non-qex tag cannot have as child an qex tag");
    const QexTagEntry& parent = qex_tag(p);
    if (qex_match(parent.qex_tag_name.str(), "qex")) return true;
    for (std::int32_t k = 0; k < parent.qex_tag_nchildren; ++k)
        if (qex_match(parent.qex_tag_children[static_cast<std::size_t>(k)].str(), t.qex_tag_name.str())) return true;
    return refuse("tag " + parent.qex_tag_name.str() + " cannot have as child tag " + t.qex_tag_name.str());
}

// Checks of a tag of the format.
bool check_format_tag(const std::string& x, const std::string& c) {
    QexCom& q = QEXCOM;
    const QexTagEntry& t = qex_tag(q.qex_tag_index);
    parse_entry_attributes_qex();
    if (!q.QEX_OK) return false;
    if (t.qex_tag_nvalues > 0) {
        // The text the content stands for, as the reader takes it (references and CDATA read).
        const std::string text = qex_text_of(c);
        bool allowed = false;
        for (std::int32_t k = 0; k < t.qex_tag_nvalues && !allowed; ++k)
            allowed = qex_match(t.qex_tag_values[static_cast<std::size_t>(k)].str(), text);
        if (!allowed) return refuse("tag " + x + " has content " + c + " which is not in the allowed content list");
    }
    const std::string& kind = t.qex_tag_kind.str();
    if ((kind == "q" || kind == "s") && !units_ok(t, x)) return false;
    if (kind == "s") {
        const QexAttributeSlot* m = attribute("mode");
        if (!m) return refuse("tag " + x + " does not have mode attribute");
        if (trim(m->value).empty()) return refuse("tag " + x + " has empty mode attribute");
    }
    if (!t.qex_tag_is_group) {
        if (!q.qex_entry_complete) return refuse("group tag " + x + " does not open and close in entry " + qex_first_characters(c, 100));
        return true;
    }
    // A sample group is counted also when it is one complete entry (an empty sample, written
    // on one line or two), as the reader finds it.
    if (x == "sample" && q.qex_entry_complete) note_sample();
    if (q.qex_entry_complete) {
        if (!qex_first_characters(c, 100).empty()) return refuse("group tag " + x + " has content " + qex_first_characters(c, 100));
        // An empty group, on one line or two, stands where its parent allows it as any group.
        return placed_in_parent(t, q.qex_parent_index);
    }
    if (q.qex_entry_opening) {
        const std::int32_t p = q.qex_parent_index;
        if (!open_level(x, "qex")) return false;
        if (x == "sample") note_sample();
        set_qex_error("");
        if (!placed_in_parent(t, p)) return false;
        q.qex_parent_index = find_tag_qex(qex_open_tag(q.qex_depth).str());
        return true;
    }
    if (q.qex_entry_closing) {
        if (!close_level(x, "group tag ")) return false;
        if (q.qex_depth >= 1) q.qex_parent_index = find_tag_qex(qex_open_tag(q.qex_depth).str());
        return true;
    }
    return refuse("group tag " + x + " with content " + qex_first_characters(c, 100) + " has a problem");
}

// Checks of a tag of another namespace.
bool check_foreign_tag(const std::string& x, const std::string& c) {
    QexCom& q = QEXCOM;
    set_qex_error("");
    q.qex_current_prefix = "";
    const std::size_t colon = x.find(':');
    if (colon == std::string::npos) return refuse("no namespace in non-qex tag:" + x);
    const std::string prefix = x.substr(0, colon);
    for (std::int32_t k = 2; k <= q.qex_ndeclared_namespaces && k <= QexCom::qex_max_namespaces; ++k)
        if (qex_match(q.qex_declared_namespaces[static_cast<std::size_t>(k - 1)].str(), prefix)) {
            q.qex_current_prefix = prefix;
            break;
        }
    if (q.qex_current_prefix.blank()) return refuse("namespace in non-qex tag not declared:" + x);
    const std::string& enclosing = q.qex_open_namespaces[static_cast<std::size_t>(q.qex_depth - 1)].str();
    if (!qex_match(enclosing, "qex") && !qex_match(enclosing, prefix))
        return refuse("namespace in non-qex tag not a valid child of previous namespace:" + prefix);
    if (q.qex_entry_complete) return true;
    if (q.qex_entry_opening) {
        if (!open_level(x, prefix)) return false;
        q.qex_parent_index = find_tag_qex(x);
        return true;
    }
    if (q.qex_entry_closing) {
        if (!close_level(x, "tag ")) return false;
        if (q.qex_depth >= 1) q.qex_parent_index = find_tag_qex(qex_open_tag(q.qex_depth).str());
        return true;
    }
    return refuse("tag " + x + " with content " + qex_first_characters(c, 100) + " has a problem");
}

// The declaration, the root and its attributes; the root's level opened. False with the
// message when the file fails there.
bool check_head() {
    QexCom& q = QEXCOM;
    read_next_entry_qex();
    if (!q.QEX_OK) return false;
    if (!(q.qex_current_tag == "?xml")) return refuse("first entry in file is not the xml version");
    read_next_entry_qex();
    if (!q.QEX_OK) return false;
    if (!(q.qex_current_tag == "qex")) return refuse("second entry in file is not the qex tag");
    parse_entry_attributes_qex();
    if (!q.QEX_OK) return false;
    for (const char* name : {"xmlns:xsi", "xmlns", "xsi:schemaLocation"}) {
        q.qex_attribute_name = name;
        get_qex_attribute();
        if (!q.QEX_OK) return false;
    }
    set_qex_error("");
    q.qex_declared_namespaces[0] = "qex";
    q.qex_ndeclared_namespaces = 1;
    for (std::int32_t k = 0; k < q.qex_attribute_count && k < qex_max_attributes; ++k) {
        const std::string& name = q.qex_attribute_table[static_cast<std::size_t>(k)].name.str();
        const std::size_t at = name.find("xmlns:");
        if (at == std::string::npos) continue;
        // A declaration beyond the last slot is not recorded; a tag that uses it fails later
        // as undeclared.
        if (q.qex_ndeclared_namespaces == QexCom::qex_max_namespaces) continue;
        q.qex_declared_namespaces[static_cast<std::size_t>(q.qex_ndeclared_namespaces++)] =
            trim(std::string_view(name).substr(at + 6));
    }
    q.qex_depth = 1;
    qex_open_tag(1) = "qex";
    // Tags of another namespace may stand directly inside the root, as inside any other tag
    // of the format.
    q.qex_open_namespaces[0] = "qex";
    q.qex_parent_index = find_tag_qex("qex");
    q.QEX_NSAMPLES = 0;
    q.QEX_OK = true;
    return true;
}

// True once the file of the current validation was opened.
bool file_read = false;

bool validate(std::string_view filename) {
    QexCom& q = QEXCOM;
    q.qex_current_tag = "";
    q.qex_current_content.clear();
    q.qex_pending_text.clear();
    begin_qex_call();
    if (!qex_tables_ready()) return false;
    q.qex_depth = 0;
    if (trim(filename).empty()) {
        set_qex_error("no file name given (the file-name argument is blank)");
        return false;
    }
    file_read = false;
    q.qex_sample_places.clear();
    q.qex_places_file.clear();
    q.qex_valid_identity = {};
    std::array<long long, 2> since{};
    std::array<long long, 5> opened{};
    if (!open_qex_file(filename)) {
        set_qex_error(qex_open_problem());
    } else if ((file_read = true, since = qex_file_clock(), opened = qex_file_identity(), check_head())) {
        for (;;) {
            read_next_entry_qex();
            if (!q.QEX_OK) break;
            const std::string x(trim(q.qex_current_tag.str()));
            const std::string c(trim(q.qex_current_content));
            const bool ok = q.qex_tag_index > 0 ? check_format_tag(x, c) : check_foreign_tag(x, c);
            if (!ok) {
                q.QEX_OK = false;
                break;
            }
            if (q.qex_depth == 0 && x == "qex" && q.qex_entry_closing) {
                // Nothing but blanks and comments may follow the root: a sample after it
                // would otherwise be lost without a word.
                if (!qex_rest_is_blank()) break;
                set_qex_error("");
                q.QEX_OK = true;
                q.qex_places_file = q.qex_file_name;
                q.qex_places_identity = qex_file_identity();
                if (q.qex_places_identity == opened) {
                    q.qex_valid_identity = opened;
                    q.qex_valid_since = since;
                }
                break;
            }
        }
    }
    if (!q.QEX_OK) q.qex_sample_places.clear();
    close_qex_file();
    return true;
}

void report(bool opened) {
    if (!opened) return;
    const std::string line = "validate_file_qex:" + std::string(trim(QEXCOM.QEX_ERROR)) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool qex_file_is_valid(std::string_view filename) noexcept {
    bool opened = false;
    qex_guarded("VALIDATE_FILE_QEX", [&] { opened = validate(filename); });
    if (!QEXCOM.QEX_OK) {
        close_qex_file();
        // The line of the entry the check stopped at, when the message names none.
        const std::string m = qex_error_text();
        if (opened && file_read && QEXCOM.qex_entry_line_number > 0 && m.find(" at line ") == std::string::npos &&
            m.find(" near entry ") == std::string::npos)
            set_qex_error(m + " at line " + std::to_string(QEXCOM.qex_entry_line_number) + " of file " +
                          std::string(trim(filename)));
    }
    return QEXCOM.QEX_OK;
}

bool qex_file_unchanged_since_validation(std::string_view filename) {
    const QexCom& q = QEXCOM;
    return !q.qex_places_file.empty() && q.qex_places_file == trim_right(filename) &&
           qex_same_file_since(qex_file_identity(filename), q.qex_valid_identity, q.qex_valid_since);
}

bool qex_tables_ready() {
    if (!QEXCOM.qex_tags_defined) {
        set_qex_error("routine define_tags_qex has not been successfully called beforehand");
        return false;
    }
    if (!QEXCOM.qex_units_defined) {
        set_qex_error("routine define_units_qex has not been successfully called beforehand");
        return false;
    }
    return true;
}

void VALIDATE_FILE_QEX(std::string_view filename) noexcept {
    bool opened = false;
    qex_guarded("VALIDATE_FILE_QEX", [&] { opened = validate(filename); });
    if (!QEXCOM.QEX_OK) close_qex_file();
    report(opened);
}

}  // namespace vyk
