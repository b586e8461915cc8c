// The figures of merit of the local search's progress lines ("X2 = " and the value as E11.4)
// in a run's screen or log text, in their order.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vyk::testing {

inline std::vector<double> search_progress(const std::string& text) {
    static const std::regex line(R"(X2 = ([ -]\d\.\d{4}E[+-]\d\d))");
    std::vector<double> out;
    std::istringstream in(text);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, line)) out.push_back(std::stod(m[1]));
    return out;
}

}  // namespace vyk::testing
