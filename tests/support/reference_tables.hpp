// Published tables that tests check the program's values against, as plain two-column text
// files (energy in keV, value), read here independently of the program's own readers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vyk::testing {

// The table of file at E, linear between its points; an energy outside the table fails the
// test (and gives 0).
inline double table_value_at(const std::string& file, double E) {
    std::ifstream in(file);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    while (in >> x1 >> y1) {
        if (!first && x1 >= E) return y0 + (y1 - y0) * (E - x0) / (x1 - x0);
        x0 = x1;
        y0 = y1;
        first = false;
    }
    ADD_FAILURE() << E << " keV outside the table " << file;
    return 0;
}

}  // namespace vyk::testing
