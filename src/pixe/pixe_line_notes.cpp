// The measured PIXE lines that the calculation can give no yield, whatever the layers: said once
// per spectrum of a sample, after its first calculation, naming each line and why. Such a line
// is scored as a yield of 0 against its area, and a fit cannot move it.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "measured/pixe_result_files.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "pixe/lib/pixe_cross_sections.hpp"
#include "pixe/lib/tovaxmain.hpp"
#include "pixe/pixe_interface.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

std::string kev(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

// The line gets X-rays through the absorber: its transmission is above 0, or there is none.
bool absorber_passes(const tovax::TovaxState& st, int z, int slot) {
    if (!st.has_filter) return true;
    const std::vector<tovax::LineSet>& t = st.filter.Trans;
    return std::size_t(z) < t.size() && t[std::size_t(z)][std::size_t(slot)] > 0.0;
}

// Why line `slot` of element z gets no yield from the set-up the library holds, with beam
// energy kev_beam of ion z1; empty when nothing but the layers can keep it at 0. `detail` is
// what the line's name is followed by ("K shell"). at_surface: the element stands in the first
// layer, which the beam meets at its full energy, and the run's charge is above 0: a yield of 0
// there that nothing else explains is the beam's.
std::string no_yield_reason(int z, int slot, int z1, double kev_beam, const std::string& efficiency_file,
                            bool at_surface, std::string& detail) {
    const tovax::TovaxState& st = tovax::tovax_state();
    if (z < 11 || z > 92) return "the calculation gives elements of Z 10 or less no X-rays";
    const bool k = slot == slot_ka;
    if ((slot == slot_la && !tovax::has_l_group(z)) || (slot == slot_ma && !tovax::has_m_group(z)))
        return "the calculation gives elements their L lines from Z 31 and their M lines from Z 50 on";
    const auto at = [](const std::vector<tovax::LineSet>& a, int zz, int s) {
        return std::size_t(zz) < a.size() ? a[std::size_t(zz)][std::size_t(s)] : 0.0;
    };
    const double energy = at(st.LinesEnerArray, z, slot);
    if (!(energy > 0.0)) return "the line energies (xenerdb.dat) give the line no energy";
    if (!(at(st.EffArray, z, slot) > 0.0)) {
        const tovax::EfficiencyCurve& c = st.efficiency_curve;
        const std::string curve = " the detector curve of efficiency file " + efficiency_file + ", which runs from " +
                                  kev(c.first) + " to " + kev(c.last) + " keV, so its efficiency is 0";
        if (at(c.replaced, z, slot) == 0.0 && energy < c.first) return "it lies below the first point of" + curve;
        if (at(c.replaced, z, slot) == 0.0 && energy > c.last) return "it lies above the last point of" + curve;
        return "efficiency file " + efficiency_file + " gives it efficiency 0";
    }
    tovax::LineSet production{};
    if (std::size_t(z) < st.TotAbsCoefArray.size() && std::size_t(z) < st.FCKCoefArray.size())
        tovax::xrayProdCS(st.TotAbsCoefArray[std::size_t(z)], st.FCKCoefArray[std::size_t(z)], z1, z,
                          tovax::natural_weight(z), kev_beam, production);
    const std::string shell = k ? " (K shell)" : slot == slot_la ? " (L3 subshell)" : " (M5 subshell)";
    if (!(production[std::size_t(slot)] > 0.0)) {
        detail = shell;
        return "the beam energy, " + kev(kev_beam) + " keV, lies below the ionisation threshold of the line's "
               "shell (is it written in keV?)";
    }
    // The production cross section rises with the beam energy, so the element at the surface
    // gets the most the beam can give: its line's efficiency and absorber let X-rays through,
    // so a yield of 0 there is the beam's, far below the energies that ionise the shell.
    if (at_surface && absorber_passes(st, z, slot)) {
        detail = shell;
        return "the beam energy, " + kev(kev_beam) + " keV, ionises the line's shell too rarely to give the line "
               "a yield above 0 (is it written in keV?)";
    }
    return {};
}

}  // namespace

void note_lines_without_yield(int g) {
    PixeSetupState& p = pixe_setup;
    if (std::size_t(g) < p.lines_noted.size() && p.lines_noted[std::size_t(g)] != 0) return;
    if (std::size_t(g) >= p.lines_noted.size()) p.lines_noted.resize(std::size_t(g) + 1, 0);
    p.lines_noted[std::size_t(g)] = 1;
    const tovax::ExpParams& e = tovax::tovax_block.tovax_input_record;
    const std::string efficiency_file(trim(model.text.effcalib_file(g)));
    // The lines of each reason, in the order the reasons first occur.
    std::vector<std::pair<std::string, std::string>> said;
    for (int el = 1; el <= dimension_counts.nels; ++el) {
        const PixeLineData& data = model.pixe.PIXEDATA(g, el);
        const PixeLineFit& fit = model.pixe.PIXEFIT(g, el);
        for (int slot : {slot_ka, slot_la, slot_ma}) {
            // The lines the figure of merit scores whose yield is 0 as the run keeps it (in single
            // precision, as the results give it: a yield of 1e-49 counts is 0 there).
            if (!(data.area[std::size_t(slot)] >= 1.0) || float(fit.yield[std::size_t(slot)]) > 0.0f) continue;
            const int z = model.elem.z2(el);
            const bool at_surface = e.CHARGE > 0.0 && model.lay.nlayers(1) >= 1 && model.lay.thick(1, 1) > 0.0f &&
                                    model.lay.amnt(el, 1, 1) > 0.0f;
            std::string detail;
            const std::string why = no_yield_reason(z, slot, e.ion_z, e.KEV, efficiency_file, at_surface, detail);
            if (why.empty()) continue;
            const std::string line = (z >= 1 && z <= 92 ? std::string(tovax::element_symbols[std::size_t(z - 1)])
                                                        : "Z=" + std::to_string(z)) +
                                     (slot == slot_ka ? " Ka" : slot == slot_la ? " La" : " Ma") + detail;
            auto it = said.begin();
            while (it != said.end() && it->first != why) ++it;
            if (it == said.end()) said.emplace_back(why, line);
            else it->second += ", " + line;
        }
    }
    if (said.empty()) return;
    const int s = run_state.current_sample;
    std::string text = " File " + std::string(trim(batch_tables.spectrum_files(s, g))) + " (geometry file " +
                       std::string(trim(batch_tables.geo_files(s, g))) +
                       "): measured lines get no yield, so each is simulated as 0 against its area: ";
    for (std::size_t i = 0; i < said.size(); ++i)
        text += (i > 0 ? "; " : "") + said[i].second + ": " + said[i].first;
    screen_and_log(text);
}

}  // namespace vyk
