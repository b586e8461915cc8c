/*
 * Reads the unit lines into the quantity table of QEXCOM and holds the entry points that set up
 * both tables. A block is a quantity's name followed by its units and closed by a blank record.
 * The lines are read twice with the same block rules, first to size the table and then to fill it.
 * Initialisation runs the tags first and the units only if they succeed.
 */
#include "qex/units_table.hpp"

#include <algorithm>

#include "qex/qex_state.hpp"
#include "qex/tag_table.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

constexpr std::size_t unit_record_length = 72;

std::string unit_record(const std::string& line) {
    return line.size() > unit_record_length ? line.substr(0, unit_record_length) : line;
}

// Position after the header, or lines.size() when there is no header end.
std::size_t after_header(const std::vector<std::string>& lines) {
    for (std::size_t r = 0; r < lines.size(); ++r)
        if (unit_record(lines[r]).find("=====HEADER END=====") != std::string::npos) return r + 1;
    return lines.size();
}

// A record that begins with a blank (an empty record included) ends a block.
bool ends_block(const std::string& rec) { return rec.empty() || rec[0] == ' '; }

}  // namespace

void define_units_qex(const std::vector<std::string>& lines) {
    QexCom& q = QEXCOM;
    q.QEX_OK = false;
    q.qex_units_defined = false;
    set_qex_error("");

    const std::size_t first = after_header(lines);

    // Pass 1: count the quantities and the largest number of units.
    std::int32_t nq = 0, max_units = 0;
    // The loop header does not advance r; the body does. The records "length", "m", "cm", "" make
    // one quantity with two units.
    for (std::size_t r = first; r < lines.size();) {
        const std::string rec = unit_record(lines[r++]);
        if (!rec.empty() && rec[0] == '=') continue;
        // A blank where a name is expected ends the table, so two blanks in a row stop the
        // reading.
        if (ends_block(rec)) break;
        ++nq;
        std::int32_t nu = 0;
        while (r < lines.size() && !ends_block(unit_record(lines[r]))) {
            ++nu;
            ++r;
        }
        // Without this step the closing blank would be met as the next name and end the table
        // after one block.
        if (r < lines.size()) ++r;  // the record that ends the block
        max_units = std::max(max_units, nu);
    }

    q.qex_nquantities = nq;
    q.qex_max_units = max_units;
    q.qex_units.assign(static_cast<std::size_t>(nq), QexQuantity{});
    for (QexQuantity& u : q.qex_units) u.qex_quantity_units.assign(static_cast<std::size_t>(max_units), QexText<72>{});

    // Pass 2: fill them.
    std::int32_t i = 0;
    for (std::size_t r = first; r < lines.size();) {
        const std::string rec = unit_record(lines[r++]);
        if (!rec.empty() && rec[0] == '=') continue;
        if (ends_block(rec)) break;
        if (i >= nq) {
            // Pushes i past nq, so that the comparison after the loop reports the mismatch.
            ++i;
            break;
        }
        QexQuantity& u = q.qex_units[static_cast<std::size_t>(i++)];
        u.qex_quantity_name = trim(rec);
        while (r < lines.size() && !ends_block(unit_record(lines[r]))) {
            // The store is bounded by the width from pass 1, while the count goes on regardless.
            if (u.qex_quantity_nunits < max_units)
                u.qex_quantity_units[static_cast<std::size_t>(u.qex_quantity_nunits)] = trim(unit_record(lines[r]));
            ++u.qex_quantity_nunits;
            ++r;
        }
        if (r < lines.size()) ++r;
    }
    if (i != nq) {
        set_qex_error("undefined error reading file qex_units");
        return;
    }
    q.qex_units_defined = true;
    q.QEX_OK = true;
}

void define_units_qex() { define_units_qex(qex_builtin_unit_lines()); }

void initialise_qex_from(const std::vector<std::string>& tag_lines,
                         const std::vector<std::string>& unit_lines) noexcept {
    qex_guarded("INITIALISE_QEX", [&] {
        begin_qex_call();
        define_tags_qex(tag_lines);
        // Skipped after a tag failure, since define_units_qex begins by blanking the error message
        // and would wipe out the reason.
        if (QEXCOM.QEX_OK) define_units_qex(unit_lines);
    });
}

void INITIALISE_QEX() noexcept { initialise_qex_from(qex_builtin_tag_lines(), qex_builtin_unit_lines()); }

}  // namespace vyk
