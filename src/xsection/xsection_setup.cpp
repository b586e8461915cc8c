/*
 * Chooses, for every element of the geometry run_state.iong, where its cross section comes from,
 * and lays out the energy grids the values sit on. Control enters at inonrut, which fixes the beam
 * energy to cover, sets the grids, reads the SigmaCalc index if there is one and then goes through
 * the elements. An element with a named file goes to the file readers; one without goes to
 * default_cross_section. Data pass between the steps mostly through the global model and
 * secondary_arrays, both indexed by element and geometry from 1.
 */
#include "xsection/xsection_setup.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "xsection/nonruth_files.hpp"
#include "xsection/screening.hpp"
#include "xsection/sigmacalc_files.hpp"
#include "xsection/table_range.hpp"

namespace vyk {

namespace {

// Longest path plus name a file slot takes; add_path_sigma checks the sum before it stores the
// result.
constexpr std::size_t name_length = 132;

bool blank(std::string_view s) { return trim(s).empty(); }

// The stopping and cross-section grids of geometry g for beam energy e1.
void energy_grids(int g, float e1) {
    SampleModel& sm = model;
    const float icross = static_cast<float>(dimension_counts.icross);
    const float innstop = static_cast<float>(dimension_counts.innstop);
    const float gain = sm.geo.exp_par(ExpPar::calib_gain, g);
    const float w = sm.geo.exp_par(ExpPar::fwhm, g);
    const float de = sm.fitv.chpar(ExpPar::beam_energy, g);

    if (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g)) {
        // One channel width and two detector widths are added so that the grid ends above the beam
        // energy: 2000 keV with gain 2, width 15 and no fit step gives 2032, and 1000 intervals
        // are then 2.032 keV each.
        const float etop = e1 + de + gain + 2.0f * w;
        sm.stop.scross(g) = etop / icross;
        sm.stop.xnnstop(g) = etop / innstop;
    } else if (sm.kind.flag_nra(g)) {
        const float ein = e1 + gain + 2.0f * w + de;
        sm.stop.xnnstop(g) = ein / innstop;
        sm.stop.scross(g) = ein / icross;
        if (sm.kind.flag_ndp(g)) {
            const int r = sm.reac.iel_reaction(g);
            // The range test comes first, so the name table is indexed only with a valid element.
            const bool has_file =
                r >= 1 && r <= dimension_counts.nels && !blank(sm.text.nonruth_files(r, g, 1));
            // Without a file the cross section is one constant (see default_cross_section), so the
            // grid needs to span only 0.05 instead of the beam energy.
            if (!has_file) sm.stop.scross(g) = 0.05f / icross;
        }
        const float a = sm.reac.anra(g), b = sm.reac.bnra(g), c = sm.reac.cnra(g);
        const float em = e1 / 1000.0f;
        // The square root of the detected particle's energy, in MeV, solves a quadratic in the
        // root of the beam energy. With a = 0.1, b = 2, c = 0.5 and 1 MeV, s = 0.1 + sqrt(2.51) =
        // 1.684, so eout is about 2837 keV.
        const float s = a * std::sqrt(em) + std::sqrt(a * a * em + c * em + b);
        const float eout = 1000.0f * s * s;
        // At zero beam energy s * s is b. A reaction with Q of 0 or more still runs there, and the
        // particle may leave with more energy than at full beam energy, so the grid must reach the
        // larger of the two.
        const float eb = sm.reac.qnra(g) >= 0.0f ? 1000.0f * b : 0.0f;
        const float ehi = std::max(2.0f * gain + std::max(eout, eb), 3.0f * gain);
        // The energy of channel 1, where offset, gain and quadratic term simply add up; a negative
        // sum starts the grid at 0.
        const float elo = std::max(0.0f, sm.geo.exp_par(ExpPar::calib_offset, g) +
                                             sm.geo.exp_par(ExpPar::calib_gain, g) +
                                             sm.geo.exp_par(ExpPar::calib_quadratic, g));
        if (elo > ehi) stop_run("Bug in NRA routine - inonrut");
        sm.kin.emax_inout(g, 1) = ein;
        sm.stop.cnnstop(g) = (ehi - elo) / innstop;
        sm.stop.onnstop(g) = elo;
        sm.kin.emax_inout(g, 2) = sm.geo.emaxfoil(g);
    } else if (sm.kind.flag_nrp(g)) {
        const float etop = 2.0f * w + gain + sm.reac.emaxnrp(g) + de;
        sm.stop.xnnstop(g) = etop / innstop;
        sm.stop.scross(g) = etop / icross;
        sm.kin.emax_inout(g, 1) = etop;
    }
}

// A named file without a folder of its own gets the geometry's cross-section folder in front.
void add_path_sigma(int e, int g) {
    SampleModel& sm = model;
    std::string& slot = sm.text.nonruth_files(e, g, 1);
    const std::string name(trim(slot));
    const std::string path(trim(sm.text.path_sigma(g)));
    // A slash or backslash of either kind marks a name that brings its own folder.
    if (name.find_first_of("\\/") != std::string::npos || path.empty()) return;
    if (path.size() + name.size() > name_length) {
        screen_and_log(" The following path and non-Rutherford cross section file have together "
                       "more than 132 chars, the max.");
        screen_and_log(path.substr(0, 78));
        stop_run(name.substr(0, 78));
    }
    slot = fixed(path + name, name_length);
}

// Cross section of element e of geometry g without a named file, for a beam of e_beam keV.
void default_cross_section(int e, int g, float e_beam) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int icross = dimension_counts.icross;
    auto fill = [&](FArray<float, 3>& t, float v) {
        for (int l = 0; l <= icross; ++l) t(e, l, g) = v;
    };
    const bool nra = sm.kind.flag_nra(g), ndp = sm.kind.flag_ndp(g);
    // Must come before the general NRA case, which would fill in 1 instead of the constant.
    if (nra && ndp) {
        sm.xs.flag_nonruth(e, g) = true;
        fill(sa.nonrutcs, sm.reac.sigma_ndp(g));
        return;
    }
    if (nra || sm.kind.flag_nrp(g)) {
        fill(sa.nonrutcs, 1.0f);
        return;
    }
    if (sm.kind.flag_sims(g)) {
        // Two points of value 1 make a table that is constant from 0 to 1.
        sm.xs.xnr(1, e, g) = 0.0f;
        sm.xs.xnr(2, e, g) = 1.0f;
        sm.xs.ynr(1, e, g) = 1.0f;
        sm.xs.ynr(2, e, g) = 1.0f;
        sm.xs.nnr(e, g) = 2;
        return;
    }

    const bool rbs = sm.kind.flag_rbs(g), erda = sm.kind.flag_erda(g);
    const bool recoil = erda && e == sm.elem.iel_recoil(g);
    if (rbs) {
        read_sigmacalc(e, 1, 'R', e_beam);
    } else if (erda) {
        read_sigmacalc(e, 1, recoil ? 'E' : 'R', e_beam);
        if (sm.ds.flag_ds_recalc(g) && !sm.ds.flag_ds_from_file(g)) read_sigmacalc(e, 2, 'R', e_beam);
    }
    if (sm.xs.sigmacalc(e, g, 1)) {
        // As with a named file in inonrut, evaluated data for the recoil clear both flags; data
        // for another element leave them.
        if (recoil) {
            sm.kind.flag_erda_h(g) = false;
            sm.kind.flag_erda_d(g) = false;
        }
        fill(sa.screenin, 1.0f);  // evaluated data are not screened
        return;
    }
    if (sm.ds.flag_ds_recalc(g)) fill(sa.nonrutcs_ds, 1.0f);
    const std::string& opt = sm.text.screening_option(g);
    // Only a lower-case n as the first letter switches screening off, here for all elements, not
    // just the recoil of an ERDA geometry.
    if (!opt.empty() && opt[0] == 'n') {
        fill(sa.screenin, 1.0f);
        fill(sa.nonrutcs, 1.0f);
    } else if (rbs || recoil) {
        fill(sa.nonrutcs, 1.0f);
        calc_screening(e);
    }
    // Other elements of an ERDA geometry keep what they hold.
}

}  // namespace

void inonrut() {
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    SampleModel& sm = model;
    const bool sims = sm.kind.flag_sims(g);

    // Resonance treatment asked by the geometry file.
    for (int e = 1; e <= nels; ++e) sm.xs.flag_resonance(e, g) = false;
    if (!sims)
        for (int e = 1; e <= nels; ++e)
            if (sm.xs.flag_allres_el(e, g)) {
                sm.xs.flag_resonance(e, g) = true;
                // One resonant element is enough to switch this off for the whole geometry.
                sm.kind.flag_autolayer(g) = false;
            }

    run_state.ds_refresh_flag = true;
    clear_table_use(g);
    // The tables reach the highest beam energy the fit may try (its step above the start)
    // except in the repeat loop.
    const float e0 = sm.geo.exp_par(ExpPar::beam_energy, g);
    // A start of 2000 keV with a fit step of 20 gives 2020, or 2000 in the repeat loop.
    const float e1 = run_state.talk_mode != 'r' ? e0 + sm.fitv.chpar(ExpPar::beam_energy, g) : e0;

    energy_grids(g, e1);
    if (sm.xs.f_ebsfiles(g)) read_sigmacalc_index(e1);

    for (int e = 1; e <= nels; ++e) {
        // The readers only clear these flags, so without the reset an element would keep the
        // conversions of a file read earlier.
        for (int k = 1; k <= 3; ++k) sm.kind.flag_nonruth_form(e, g, k) = true;
        if (blank(sm.text.nonruth_files(e, g, 1))) {
            default_cross_section(e, g, e1);
            continue;
        }
        sm.xs.flag_nonruth(e, g) = true;
        if (sm.kind.flag_erda(g)) {
            sm.kind.flag_erda_h(g) = false;
            sm.kind.flag_erda_d(g) = false;
        }
        // The folder must be in front before the next call, which already opens the file.
        add_path_sigma(e, g);
        sm.xs.flag_function_data(g) = is_sigma_function_file(e);
        // A function file holds parameters and no points, so it is checked here and never reaches
        // the point reader.
        if (sm.xs.flag_function_data(g)) check_sigma_function(e);
        else read_nonruth_files(e);
    }

    if (!sims) {
        const std::string geo =
            fixed(batch_tables.geo_files(run_state.current_sample, g), 20);
        for (int e = 1; e <= nels; ++e)
            if (sm.xs.flag_resonance(e, g))
                screen_and_log(" Resonance calculation for " +
                               fixed(element_list.element_names[e], 5) + " from geometry " + geo);
    }
}

}  // namespace vyk
