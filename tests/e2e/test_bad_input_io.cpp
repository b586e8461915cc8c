// Spoiled inputs of the file layer, each in a copy of the example sample: the run ends with
// status 1 and one line naming the file and the line or the name, never with a signal, and no
// input file is changed.
#include <gtest/gtest.h>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::run_bad_input_cases;

TEST(BadInputIo, SpoiledLinesEndTheRunNamingTheFileAndTheLine) {
    run_bad_input_cases({
        // Structure pre-scan: bracket groups must open and close in turn (nested groups made
        // the pre-scan write past the words it had stored).
        {"nested bracket groups", "demo.str", 3, "( Au 1 O 1 ( Au 1 O 1 ( Au 1 O 1 ) 1",
         " File demo.str: line 3 cannot be used (the \"(\" of word 6 opens a group inside the "
         "group opened by word 1; groups cannot be nested)"},
        {"a bracket group never closed", "demo.str", 3, "( Au 1 O 1 ) 1 ( Si 1 O 2",
         " File demo.str: line 3 cannot be used (the \"(\" of word 8 opens a group that is "
         "never closed)"},
    });
}

}  // namespace
}  // namespace vyk
