// Common mistakes in the example's input files: the run ends with status 1 and a message that
// says what is wrong, naming the file, the line and the word or value, before anything else is
// asked or computed.
#include <gtest/gtest.h>

#include <string>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::run_bad_input_cases;
using testing::simulate_args;

std::vector<std::string> with_batch(const std::string& name) {
    std::vector<std::string> a = simulate_args;
    a[0] = name;
    return a;
}

TEST(BadInputMessages, CommonMistakesNameTheFileTheLineAndTheWord) {
    run_bad_input_cases({
        // Batch list.
        {"a batch list that does not exist", "demo.spc", 1, "demo.dat 10.0 demo demo",
         " Batch file nothere.spc does not exist", with_batch("nothere.spc")},
        {"a sample line without its structure", "demo.spc", 1, "demo.dat 10.0 demo",
         " Batch file demo.spc, line 1: demo.dat 10.0 demo"},
        {"a sample line without its charge", "demo.spc", 1, "demo.dat demo demo",
         " Batch file demo.spc, line 1: demo.dat demo demo"},
        {"a geometry named with its extension", "demo.spc", 1, "demo.dat 10.0 demo.geo demo",
         " Word 3 (demo.geo) must be the geometry file's name without its extension .geo and "
         "without \".\""},
        {"a structure named with its extension", "demo.spc", 1, "demo.dat 10.0 demo demo.str",
         " Word 4 (demo.str) must be the structure file's name without its extension .str and "
         "without \".\""},
        // Structure file.
        {"a structure file that does not exist", "demo.spc", 1, "demo.dat 10.0 demo demx",
         " Structure file demx.str does not exist"},
        {"an element typo", "demo.str", 3, "Ua",
         " Element name Ua in line 3 of demo.str is not an element (nor an isotope such as 28Si, "
         "D or T)"},
        {"a molecule amount that is not a number", "demo.str", 3, "Au nan",
         " File demo.str, line 3 (Au nan): the number nan cannot be used (it must be a finite "
         "number)"},
        {"a molecule amount that is a word", "demo.str", 3, "Au x Si 1",
         "Molecule composition wrong in a structure file: file demo.str, line 3 (Au x Si 1)"},
        {"a molecule count beyond the file", "demo.str", 2, "x",
         " Structure file demo.str, line 2 (x): the values of the line cannot be read"},
    });
}

}  // namespace
}  // namespace vyk
