// The layer-form result file of the Bayesian analysis ("mcmc<SS>.dat"): the mean thickness of
// the first layer and its deviation, from the line after the heading ("0.2003E+02( 0.2055E+00)").
#pragma once

#include <regex>
#include <string>

namespace vyk::testing {

inline bool first_layer_thickness(const std::string& text, double& mean, double& sd) {
    static const std::regex row(R"(\n\s*([-+0-9.E]+)\(\s*([-+0-9.E]+)\))");
    std::smatch m;
    if (!std::regex_search(text, m, row)) return false;
    mean = std::stod(m[1]);
    sd = std::stod(m[2]);
    return true;
}

}  // namespace vyk::testing
