// Spreading a recalculation flag over the spectra linked in the batch.
#include <gtest/gtest.h>

#include <string>

#include "fit/merit.hpp"
#include "sim/dispatch_fixture.hpp"

namespace vyk::test {
namespace {

// Runs mark_linked_spectra on three spectra per table row and compares the flags it leaves with a
// string of 0s and 1s. A row sets its links and starting flags before the call, so the one fixture
// setup serves the whole table and rows can be reordered.
struct MarkCase {
    const char* what;
    // Entry i is the target of spectrum i + 1, and 0 means no link: {0, 1, 1} links spectra 2 and
    // 3 to 1.
    int link1[3], link2[3], link3[3];  // per spectrum 1..3
    const char* before;                // flags of spectra 1..3 ("1" set)
    // The spectrum passed to the call; it may start unflagged, as 1 does with flags "010".
    int g;
    const char* after;
};

class MarkLinked : public DispatchModel {};

TEST_F(MarkLinked, Table) {
    const MarkCase cases[] = {
        {"no links: nothing changes", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "010", 2, "010"},
        {"a changed linked spectrum flags its target and the target's other links",
         {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, "010", 2, "111"},
        {"a target follows a flagged spectrum linked to it", {0, 1, 0}, {0, 0, 0}, {0, 0, 0},
         "010", 1, "110"},
        {"a flagged target flags the spectra linked to it", {0, 1, 1}, {0, 0, 0}, {0, 0, 0},
         "100", 1, "111"},
        {"links of the second and third tables count", {0, 0, 0}, {0, 1, 0}, {0, 0, 1},
         "010", 2, "111"},
        {"the first table's link is the one followed", {0, 0, 2}, {0, 0, 1}, {0, 0, 0},
         "001", 3, "011"},
        {"an unflagged spectrum without links to it changes nothing", {0, 0, 0}, {0, 0, 0},
         {0, 0, 0}, "000", 1, "000"},
        // Only the direct target: the target's own target is not reached.
        {"a chain 3 -> 2 -> 1 flags 2 only", {0, 1, 2}, {0, 0, 0}, {0, 0, 0}, "001", 3, "011"},
        {"flags spread down from a flagged target", {0, 1, 2}, {0, 0, 0}, {0, 0, 0}, "100", 1,
         "111"},
    };
    for (const MarkCase& k : cases) {
        SCOPED_TRACE(k.what);
        for (int g = 1; g <= 3; ++g) {
            batch_tables.batch_link1(1, g) = k.link1[g - 1];
            batch_tables.batch_link2(1, g) = k.link2[g - 1];
            batch_tables.batch_link3(1, g) = k.link3[g - 1];
            // Flags left by the previous row's call must be overwritten, cleared ones included.
            secondary_arrays.flag_recalc_geo(g) = k.before[g - 1] == '1';
        }
        // Called once, so "100" becoming "111" along 3 -> 2 -> 1 needs both steps within one call.
        mark_linked_spectra(k.g);
        std::string got;
        for (int g = 1; g <= 3; ++g) got += secondary_arrays.flag_recalc_geo(g) ? '1' : '0';
        EXPECT_EQ(got, k.after);
    }
}

}  // namespace
}  // namespace vyk::test
