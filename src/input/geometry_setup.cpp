/*
 * Prepares the geometries of the current sample for simulation: it resets their state, reads their
 * files and derives yields, fit steps, bounds, kinematics, cross sections and energy limits.
 * setup_geometries runs this as a fixed series of passes, each looping over the geometries,
 * because a later pass uses what earlier ones left, also for linked geometries. Results are kept
 * in shared state (model, secondary_arrays, stopping_options, geometry_setup) rather than
 * returned. Helpers called without a geometry argument work on run_state.iong, so a loop sets it
 * before calling them. Input that cannot be used ends the run with a message, and a stopping-curve
 * fit leaves after the reading passes.
 */
#include "input/geometry_setup.hpp"

#include <algorithm>
#include "model/output_kinds.hpp"
#include <string>

#include "model/merit_settings.hpp"
#include "input/absorber_tables.hpp"
#include "input/allocate_sample.hpp"
#include "input/angle_check.hpp"
#include "input/beam_foil.hpp"
#include "input/builtin_xsections.hpp"
#include "input/calibration_clamps.hpp"
#include "input/efficiency_table.hpp"
#include "input/geometry_bounds.hpp"
#include "input/geometry_head.hpp"
#include "input/geometry_record.hpp"
#include "input/isotope_names.hpp"
#include "input/keyword_section.hpp"
#include "input/kinematics.hpp"
#include "input/mcmc_switch.hpp"
#include "input/reaction_element.hpp"
#include "input/resolution_kernel.hpp"
#include "input/stopping_definitions.hpp"
#include "input/structure_file.hpp"
#include "input/xdmin_setup.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/pixe_release.hpp"
#include "input/prescan_geometry.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "measured/data_prescan.hpp"
#include "stopping/straggling.hpp"
#include "stopping/chu_coefficients.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/energy_calibration.hpp"
#include "model/file_names.hpp"
#include "util/math_functions.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/layer_helpers.hpp"
#include "util/messages.hpp"
#include "xsection/xsection_setup.hpp"

namespace vyk {

// Values handed between the passes: steps_and_bounds leaves the highest beam energy here, and
// xdmin_floor is zeroed before the physics pass and scales the substrate limits after it.
GeometrySetup geometry_setup;

void reset_geometry_setup() { geometry_setup = GeometrySetup{}; }

// Converts the start channel of the first region to energy and steps back one channel width.
// chan_to_energy is given no geometry, so run_state.iong must already be g. With a start at 250
// keV and a gain of 2 keV per channel the result is 248 keV.
float region_low_energy(int g) {
    return chan_to_energy(model.kind.roi_start(g, 1)) - model.geo.exp_par(ExpPar::calib_gain, g);
}

// Adds the low edge of the regions to the scaled beam energy, so e_roi_low(g) must be set first.
// The low edge may be negative when the calibration offset is; a sum of 10 and -30 is returned as
// 0, not -20.
float outgoing_cutoff(int g) {
    const SampleModel& sm = model;
    return std::max(sm.kin.mindk(g) * sm.kin.kmax(g) * sm.geo.exp_par(ExpPar::beam_energy, g) +
                        sm.stop.e_roi_low(g),
                    0.0f);
}

namespace {

// Opens geometry file g of the current sample, or ends the run naming it.
void open_geometry_file(TextReader& in, int g) {
    if (!in.open(platform::native_path(geo_name(g)))) stop_unopened_geometry(g);
}

std::string structure_name() {
    return std::string(trim(batch_tables.structure_files(run_state.current_sample)));
}

// ---- Phase 1: the sample's geometry state ------------------------------------------------

void reset_geometry_state() {
    SampleModel& sm = model;
    const int ngeom = sample_geometries();
    const int nels = dimension_counts.nels;
    const FArray<float, 1>& std_step = fit_settings.geo_step_default;

    // The first five parameter slots start from the default steps; the loop after this one adjusts
    // them for SIMS and NRP geometries and so has to follow it.
    for (int g = 1; g <= ngeom; ++g)
        for (int j = 1; j <= 5; ++j) sm.fitv.chpar(j, g) = std_step(j);
    for (int g = 1; g <= ngeom; ++g) {
        if (!sm.kind.flag_sims(g) && !sm.kind.flag_nrp(g)) continue;
        // The default yield step is capped: 0.1 becomes 0.05, while 0.02 stays. For SIMS the
        // offset step is raised to at least 1000, and the gain step is 0 except in the custom fit
        // mode.
        sm.fitv.chpar(ExpPar::yield_factor, g) = std::min(0.05f, std_step(4));
        if (sm.kind.flag_sims(g)) {
            sm.fitv.chpar(ExpPar::calib_offset, g) = std::max(std_step(2), 1000.0f);
            if (options.run_mode != custom_fit_mode) sm.fitv.chpar(ExpPar::calib_gain, g) = 0.0f;
        }
    }

    structure_settings.layer_count_limit = limits.max_layers;
    pixe_interface.pixe_call_mode = -1;
    pixe_first_call.flag_pixe_first_init = true;
    fill_chu_coefficients(sm.strag.chucoef);

    bayes_switches.do_bi_mcmc = false;
    bayes_switches.bi_profile_search = false;
    const int bi_values[4] = {0, 0, 0, 1};
    for (int k = 1; k <= 4; ++k) bayes_switches.mcmc_bi_values(k) = bi_values[k - 1];
    // The working switches are taken from the options again for each sample, since they can be
    // changed afterwards, as fit_nlayers is a few lines below. Without the copy such a change
    // would carry over to the next sample.
    fit_settings.fit_nlayers = fit_settings.fit_nlayers_option;
    fit_settings.fit_thickness = fit_settings.fit_thickness_option;
    fit_settings.fit_comp = fit_settings.fit_comp_option;
    if (options.run_mode != simulate_mode) read_mcmc_bi_options();
    if (structure_settings.structure_line_mode == 1) fit_settings.fit_nlayers = 0;

    for (int g = 1; g <= ngeom; ++g) {
        sm.strag.flag_bohr_strag(g) = 0;
        sm.strag.convolution_mode(g) = ConvolutionMode::straggling;
        sm.strag.f_strag(g) = 1.0f;
        sm.lay.nlayers_reached(g) = 0;
    }
    // The loops run over the full extents of the arrays, not just the elements in use, so that
    // nothing from a sample with more elements remains.
    for (int g = 1; g <= ngeom; ++g) {
        for (int e = 1; e <= static_cast<int>(sm.xs.flag_nonruth.extent(1)); ++e)
            sm.xs.flag_nonruth(e, g) = false;
        for (int e = 1; e <= static_cast<int>(sm.pile.ch_cutoff.extent(1)); ++e) {
            sm.pile.ch_cutoff(e, g) = 0;
            sm.pile.type_mspoly(e, g) = 0;
            sm.pile.cpstf(e, g) = 0.0f;
            sm.pile.ch_flat_cpstf(e, g) = 0;
            sm.pile.ch_zero_cpstf(e, g) = 0;
            for (int k = 1; k <= 4; ++k) sm.pile.mspoly(e, k, g) = 0.0f;
        }
        // An empty name is stored as blanks of the full file-name length. Later code recognises a
        // missing cross-section file by a blank first character or a trimmed length of 0.
        for (int e = 1; e <= static_cast<int>(sm.text.nonruth_files.extent(1)); ++e)
            for (int k = 1; k <= 2; ++k)
                sm.text.nonruth_files(e, g, k) = fixed("", file_name_length);
    }

    find_data_path();
    read_isotopes();

    // The isotopes that take part: with the isotopic distribution on, every isotope of positive
    // natural abundance (weights normalised), or the one named; otherwise the mean mass.
    for (int e = 1; e <= nels; ++e) {
        ElementTables& el = sm.elem;
        if (options.isotopic_flag != 0 && !sm.geo.flag_single_isotope(e)) {
            int n = 0;
            float sum = 0.0f;
            for (int k = 1; k <= limits.max_isotopes; ++k) {
                // Isotopes without abundance are left out and the rest packed to the front, so n
                // counts the kept ones while k walks the natural table.
                if (el.ISABUN(e, k) <= 0.0f) continue;
                ++n;
                el.MIST(e, n) = el.ISMASS(e, k);
                el.ABUN(e, n) = el.ISABUN(e, k);
                sum += el.ISABUN(e, k);
            }
            // Abundances of 0.2, 0 and 0.6 leave two isotopes with weights 0.25 and 0.75. When no
            // isotope was kept, n is 0 and the loop does not run, so the zero sum is never a
            // divisor.
            for (int k = 1; k <= n; ++k) el.ABUN(e, k) /= sum;
            el.n_isotopes(e) = n;
        } else {
            el.n_isotopes(e) = 1;
            el.MIST(e, 1) = el.m(e);
            el.ABUN(e, 1) = 1.0f;
        }
    }

    stopping_options.nels_running = nels;
    molecule_sums();

    for (int g = 1; g <= ngeom; ++g) {
        secondary_arrays.flag_recalc_geo(g) = true;
        stopping_options.flag_molstop_geo[std::size_t(g)] = false;
        // The array may have no storage at this point; the size test keeps the write inside it.
        if (geometry_scan.nmols_stop.size() > 0) geometry_scan.nmols_stop(g) = 0;
    }
    stopping_options.flag_fit_stop = false;
    stopping_options.fit_stop_slot = 0;
    stopping_options.fit_stop_geo = 0;
    stopping_options.fit_stop_kind = 0;
    geo_keys.flag_fit_sigma = false;
    geo_keys.xml_output_flag = false;
    geometry_setup.xml_fit_flag = false;
    geometry_setup.xml_onlyfit_flag = false;

    prescan_spectra();
    // Starts at the number of geometries; read_geometry_file takes 1 off for each geometry whose
    // first batch link is set. It must therefore be set before the files are read.
    merit_settings.n_independent_spectra = static_cast<float>(ngeom);
}

// ---- Phase 2: every geometry file ----------------------------------------------------------

void read_geometry_file(int g) {
    SampleModel& sm = model;
    run_state.iong = g;
    // Five kind flags are cleared before the head is read, so that no kind from an earlier sample
    // remains. flag_sims and flag_nrp are left alone: reset_geometry_state has already chosen
    // steps by them.
    sm.kind.flag_rbs(g) = false;
    sm.kind.flag_erda(g) = false;
    sm.kind.flag_nra(g) = false;
    sm.kind.flag_ndp(g) = false;
    sm.kind.flag_pixe(g) = false;

    TextReader geo;
    open_geometry_file(geo, g);
    read_geo_head(geo);

    // Channels from the centre of the detector response to 1 % of its height. A negative FWHM
    // (kept before a positive second width) is no width where it is negative: no margin.
    if (sm.strag.flag_force_roi(g)) {
        sm.strag.ch_low_margin0(g) = sm.cmpr.roi_start_force(g);
    } else {
        // 3.034854 standard deviations is where a Gaussian falls to 1 % of its height, and 2.35482
        // turns a FWHM into a standard deviation. A FWHM of 15 keV at 3 keV per channel gives
        // 6.44, and adding 0.5 before the conversion to a whole number rounds it to 6 channels.
        const float x = std::max(sm.geo.exp_par(ExpPar::fwhm, g), 0.0f) * 3.034854f / 2.35482f /
                        sm.geo.exp_par(ExpPar::calib_gain, g);
        sm.strag.ch_low_margin0(g) = saturating_int(x + 0.5f);
    }

    // Neutral scale factors, cleared fit switches and the default stopping model go in before the
    // options and the stopping lines are read. Set afterwards, they would overwrite what those
    // readers stored.
    for (int e = 1; e <= static_cast<int>(secondary_arrays.scalese.extent(2)); ++e)
        for (int k = 1; k <= 2; ++k) secondary_arrays.scalese(g, e, k) = 1.0f;
    for (int e = 1; e <= static_cast<int>(sm.pile.fit_mspoly.extent(1)); ++e)
        sm.pile.fit_mspoly(e, g) = 0;
    for (int k = 1; k <= 2; ++k)
        for (int e = 1; e <= dimension_counts.nelstot_final; ++e)
            secondary_arrays.stop_model(g, k, e) = StopModel::zbl2000;

    read_geo_options(geo);
    geo.close();

    // The file is opened a second time because read_geo_stopping makes its own pass from the first
    // line, after the options have been read to the end.
    TextReader again;
    open_geometry_file(again, g);
    read_geo_stopping(again);
    again.close();

    if (sm.strag.convolution_mode(g) >= ConvolutionMode::straggling) {
        const std::string head = " Geometry " + fmt_i(g, 3) + " " + fixed(geo_name(g), 20);
        if (sm.strag.strag_shape(g) == StragShape::gaussian)
            log_and_screen(head + " has Gaussian straggling");
        if (sm.strag.strag_shape(g) == StragShape::gamma)
            log_and_screen(head + " has gamma straggling");
    }
    if (batch_tables.batch_link1(run_state.current_sample, g) != 0)
        merit_settings.n_independent_spectra -= 1.0f;
}

// ---- Phases 3 to 5 -----------------------------------------------------------------------

void charge_factors() {
    SampleModel& sm = model;
    const int s = run_state.current_sample;
    for (int g = 1; g <= sample_geometries(); ++g) {
        // A time of 0 counts as not given: the correction is then 1, which also keeps the division
        // from a zero real time. A live time of 90 with a real time of 100 gives 0.9.
        if (sm.pile.realtime(g) == 0.0f || sm.pile.livetime(g) == 0.0f)
            sm.pile.live_real(g) = 1.0f;
        else
            sm.pile.live_real(g) = sm.pile.livetime(g) / sm.pile.realtime(g);
        // Needs the solid angle from the geometry file, so it runs after the reading pass. A
        // charge of 10, a solid angle of 2 and a correction of 0.9 give 18; a product that is not
        // finite ends the run.
        sm.geo.exp_par(ExpPar::yield_factor, g) =
            yield_factor_of(g, batch_tables.carga(s, g), sm.geo.omega(g), sm.pile.live_real(g));
    }
}

// Clamps the calibration steps before the bounds are built, since the bounds depend on the steps.
// It also notes the starting values for fits of the mspoly coefficients and finds the highest beam
// energy of the sample.
void steps_and_bounds() {
    SampleModel& sm = model;
    const int ngeom = sample_geometries();
    clamp_calibration_steps();
    init_geo_bounds();
    for (int e = 1; e <= dimension_counts.nels; ++e)
        for (int g = 1; g <= ngeom; ++g)
            if (sm.pile.fit_mspoly(e, g) == 1)
                for (int k = 1; k <= 3; ++k) sm.pile.xmspolyx(e, k, g) = sm.pile.mspoly(e, k, g);
    // In this mode the steps are made anew, so the bounds built from the earlier steps have to be
    // built once more.
    if (run_state.talk_mode == 'r') {
        init_geo_steps();
        init_geo_bounds();
    }
    // Both limits at 0 mean that no energy range was given, and the range is opened so wide that
    // it excludes nothing in practice. If just one of them is 0, both are kept as they are.
    if (geo_keys.sigma_fit_emin == 0.0f && geo_keys.sigma_fit_emax == 0.0f) {
        geo_keys.sigma_fit_emin = 1e-32f;
        geo_keys.sigma_fit_emax = 1e32f;
    }
    // Starts near the lowest float value, so that the first geometry's energy replaces it.
    float e0 = -3.40282e38f;
    for (int g = 1; g <= ngeom; ++g) e0 = std::max(e0, sm.geo.exp_par(ExpPar::beam_energy, g));
    geometry_setup.e0_max = e0;
}

// Every RBS geometry with the beam of the fitted geometry shares the fitted coefficients; the
// one with the highest beam energy becomes the fit geometry.
void tie_stopping_fit() {
    if (!stopping_options.flag_fit_stop) return;
    SampleModel& sm = model;
    SecondaryArrays& sec = secondary_arrays;
    const int i = stopping_options.fit_stop_geo;
    const int s = stopping_options.fit_stop_slot;
    const int k = stopping_options.fit_stop_kind;
    // The fit starts from the coefficients of the fitted geometry and element, with steps of 5 %
    // of each: a coefficient of 2 gets a step of 0.1.
    for (int c = 1; c <= 8; ++c) {
        sm.stop.xmcoeffx(c) = sec.mcoeff(i, k, s, c);
        sm.stop.dmcoeff(c) = 0.05f * sec.mcoeff(i, k, s, c);
    }
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (g == i || !sm.kind.flag_rbs(g)) continue;
        // Stopping depends on the projectile, so both the charge and the mass of the beam must
        // equal those of the fitted geometry; a different isotope of the same element is not tied.
        if (sm.kin.z1(g, 1) != sm.kin.z1(i, 1) || sm.kin.m1(g, 1) != sm.kin.m1(i, 1)) continue;
        if (stopping_options.flag_molstop_geo[std::size_t(i)]) {
            stopping_options.flag_molstop_geo[std::size_t(g)] = true;
            for (int p = 1; p <= 2; ++p) {
                for (int e = 1; e <= static_cast<int>(sec.elem_stop_files.extent(3)); ++e)
                    sec.elem_stop_files(g, p, e) = sec.elem_stop_files(i, p, e);
                for (int b = 1; b <= static_cast<int>(sm.stop.flag_molstop.extent(3)); ++b)
                    sm.stop.flag_molstop(g, p, b) = sm.stop.flag_molstop(i, p, b);
            }
        }
        // The coefficients are copied for both values of p, not just for the fitted kind k, and
        // the model is switched away from the default that read_geometry_file stored.
        for (int p = 1; p <= 2; ++p) {
            for (int c = 1; c <= 8; ++c) sec.mcoeff(g, p, s, c) = sec.mcoeff(i, p, s, c);
            sec.stop_model(g, p, s) = StopModel::zbl1990;
        }
        // The comparison is with the best geometry so far, while i keeps naming the original one
        // as the source of the copies. With energies of 1000, 2000 and 1500 keV the second is
        // chosen; on a tie the earlier stays. The chosen geometry already holds the fitted
        // coefficients, copied just above.
        if (sm.geo.exp_par(ExpPar::beam_energy, g) >
            sm.geo.exp_par(ExpPar::beam_energy, stopping_options.fit_stop_geo))
            stopping_options.fit_stop_geo = g;
    }
}

// Applies the second and third batch links, starting at geometry 2, so geometry 1 is left as it
// is. The second link stores a ratio of yield factors, so charge_factors must have run: 18 against
// 9 gives 2, and no link gives 1. The third link copies three parameter slots; as g ascends, a
// geometry linked to a lower one receives values that were themselves already linked.
void link_spectra() {
    SampleModel& sm = model;
    const int s = run_state.current_sample;
    for (int g = 2; g <= sample_geometries(); ++g) {
        const int k2 = batch_tables.batch_link2(s, g);
        sm.strag.spec_cha(g) = k2 != 0 ? sm.geo.exp_par(ExpPar::yield_factor, g) /
                                             sm.geo.exp_par(ExpPar::yield_factor, k2)
                                       : 1.0f;
        const int k3 = batch_tables.batch_link3(s, g);
        if (k3 != 0)
            for (int j : {5, 1, 2}) sm.geo.exp_par(j, g) = sm.geo.exp_par(j, k3);
    }
    // Cleared once for the whole sample before the physics pass, which tests these flags for each
    // geometry. Clearing them inside that pass would lose the marks of the geometries already
    // done.
    FArray<bool, 3>& sc = sm.xs.sigmacalc;
    for (std::size_t n = 0; n < sc.size(); ++n) sc.data()[n] = false;
}

// ---- Phase 7: the physics of each geometry --------------------------------------------------

// The last structure element whose mean mass equals `mass`; 0 when none.
int element_of_mass(float mass) {
    // The comparison is exact, so the mass passed in must be the very value stored for the
    // element; a mass rounded differently finds nothing. Elements count from 1, which leaves 0
    // free for none.
    int found = 0;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        if (model.elem.m(e) == mass) found = e;
    return found;
}

// Both lines are written to log and screen first, which is why the run is then ended with an empty
// message. It does not return, so callers may use the element number after their test for 0.
[[noreturn]] void element_missing(const std::string& name, int g, const std::string& last) {
    log_and_screen(" Element " + std::string(trim(name)) + " is not in STR file " +
                   structure_name() + " but is in GEO file " + geo_name(g) + structure_holds());
    log_and_screen(last);
    stop_run("");
}

// The reaction of an NRA geometry needs its target's cross section: a file named for the target
// in the geometry file (or the built-in deuterium table, which names its own); an NDP geometry
// without such a file takes the constant cross section of its energy line, which must be above
// 0. Without one the reaction spectrum would stay empty.
void require_reaction_cross_section(int g) {
    SampleModel& sm = model;
    const int e = sm.reac.iel_reaction(g);
    if (e < 1) return;
    if (len_trim(sm.text.nonruth_files(e, g, 1)) > 0) return;
    const bool ndp = sm.kind.flag_ndp(g);
    if (ndp && sm.reac.sigma_ndp(g) > 0.0f) return;
    const std::string target(trim(sm.text.nra_particle(g, 1)));
    const std::string file_rule = "a keyword line \"" + target +
                                  " <file>\" of the geometry file names the cross-section file of the target";
    stop_run(" GEO file " + geo_name(g) + ": the " + (ndp ? "NDP" : "NRA") + " reaction's target " +
             target + " (element " + std::to_string(e) + " of STR file " + structure_name() +
             ") has no cross section (" +
             (ndp ? "the cross section " + value_text(sm.reac.sigma_ndp(g)) +
                        " mb of the energy line must be above 0, or " + file_rule
                  : file_rule) +
             ")");
}

// Finds the target by the mass of the second particle and records it under both indices before
// inonrut is called. A target that the structure lacks ends the run, so neither index stays 0.
void sims_geometry(int g) {
    SampleModel& sm = model;
    const int e = element_of_mass(sm.kin.m1(g, 2));
    sm.elem.iel_target(g) = e;
    sm.reac.iel_sims(g) = e;
    if (e == 0) element_missing(sm.text.particle_name(g, 2), g, " This is a fatal problem - CORRECT");
    inonrut();
}

// The recoils of an ERDA geometry that its absorber foil itself holds.
void foil_recoils(int g) {
    SampleModel& sm = model;
    const int r = sm.elem.iel_recoil(g);
    if (r < 1) return;
    // Mass and charge must both agree: the charge alone would match another isotope, such as
    // hydrogen in the foil for a deuterium recoil.
    for (int k = 1; k <= sm.geo.nelsfoil(g, 1); ++k) {
        const ElementWord w = decode_element(sm.text.foil_el_name(k, g, 1));
        if (w.mass == sm.elem.m(r) && w.z == sm.elem.z2(r)) sm.ds.flag_foil_recoils(g) = true;
    }
}

// A helium-3 beam on deuterium without a cross-section file gets the built-in D(3He,p)4He
// table (protons or alphas detected); with the batch integer 3 it is also written out.
void automatic_deuterium_cross_section(int g) {
    SampleModel& sm = model;
    const int e = sm.reac.iel_reaction(g);
    if (e < 1) return;
    const std::string& file = sm.text.nonruth_files(e, g, 1);
    // Names are blank-padded, so a blank first character means that no file was given. A file
    // named by the user is kept.
    if (!file.empty() && file[0] != ' ') return;
    // The mass limit separates the two helium beams: 3He at about 3.02 goes on, 4He at about 4.00
    // returns.
    if (sm.kin.z1(g, 1) != 2 || sm.kin.m1(g, 1) >= 3.1f) return;
    sm.xs.flag_nonruth(e, g) = true;
    if (!(sm.elem.m(e) > 1.9f && sm.elem.z2(e) == 1)) return;
    if (!sm.xs.flag_nores_el(e, g) && !sm.kind.flag_sims(g)) {
        sm.xs.flag_resonance_geo(g) = true;
        sm.xs.flag_resonance(e, g) = true;
        sm.kind.flag_autolayer(g) = false;
    }
    sm.kind.flag_nonruth_form(e, g, 1) = true;
    sm.kind.flag_nonruth_form(e, g, 2) = false;
    // Alphas as the detected product select branch 1, protons branch 2. For another product no
    // table is made and the file name stays blank, which require_reaction_cross_section then
    // finds.
    int branch = 0;
    if (sm.reac.znra(g, 3) == 2 && sm.reac.mnra(g, 3) > 3.9f) branch = 1;
    if (sm.reac.znra(g, 3) == 1 && sm.reac.mnra(g, 3) < 1.1f) branch = 2;
    if (branch == 0) return;
    d3he_cross_section(branch, e);
    const std::string name = output_name(OutputKind::d3he_cross_section, {}, {run_state.current_sample, g});
    // The name is stored even when the table is not written to disk, because a filled name is what
    // marks the target as having a cross section.
    sm.text.nonruth_files(e, g, 1) = fixed(name, file_name_length);
    if (batch_tables.batch_sample_count(run_state.current_sample) != 3) return;
    TextWriter out;
    if (!out.open(name)) stop_run("Could not write the cross-section file " + name);
    // The loop includes both ends, giving icross + 1 records. The energy is the row number times
    // the step: row 3 with a step of 5 keV is written as 15.
    for (int i = 0; i <= dimension_counts.icross; ++i)
        out.write_record(fmt_i(i, 6) + " " + fmt_e(static_cast<float>(i) * sm.stop.scross(g), 12, 5) +
                         " " + fmt_e(secondary_arrays.nonrutcs(e, i, g), 12, 5));
    out.close();
}

// Runs the set-up steps of one geometry in the order in which they depend on each other. SIMS
// needs just its target and PIXE just angles, an energy step and xdmin_setup, so both return
// early; the other kinds go on to kinematics, resolution, straggling and cross sections.
void physics_of_geometry(int g) {
    SampleModel& sm = model;
    const SpectrumKinds& kd = sm.kind;
    run_state.iong = g;
    if (kd.flag_sims(g)) {
        sims_geometry(g);
        return;
    }
    // The conversion of the angles to radians comes first, because geo_trig and the kinematics
    // after it work with the converted values.
    check_geo_angles();
    geo_trig();
    if (kd.flag_pixe(g)) {
        // The energy step divides the beam energy, raised by one fit step and one channel, into
        // innstop parts: 2000, 98 and 2 keV over 300 parts give 7 keV.
        sm.stop.xnnstop(g) =
            (sm.fitv.chpar(ExpPar::beam_energy, g) + sm.geo.exp_par(ExpPar::beam_energy, g) +
             sm.geo.exp_par(ExpPar::calib_gain, g)) /
            static_cast<float>(dimension_counts.innstop);
        xdmin_setup();
        return;
    }
    if (kd.flag_nra(g)) reaction_kinematics();
    if (kd.flag_nrp(g)) {
        const int e = element_of_mass(sm.reac.mnra(g, 2));
        sm.reac.iel_reaction(g) = e;
        sm.elem.iel_target(g) = e;
        if (e == 0) element_missing(sm.text.nra_particle(g, 1), g, " This is a fatal problem-CORRECT");
    }
    if (!kd.flag_nrp(g)) {
        resolution_kernel();
        note_compressed_channels();
    }
    const bool rbs_erda = kd.flag_rbs(g) || kd.flag_erda(g);
    if (rbs_erda) {
        geo_reaction_element();
        kinematic_tables();
    }
    if (kd.flag_erda(g) && kd.flag_foil(g) && sm.ds.flag_ds_recalc(g)) foil_recoils(g);
    foil_energy_range();
    if (rbs_erda) {
        // The upper energy leaves room for one fit step, one channel and two detector widths above
        // the beam energy. The outgoing value is read after foil_energy_range, and
        // beam_foils_and_absorbers later takes the absorber loss off it.
        sm.kin.emax_inout(g, 1) =
            sm.fitv.chpar(ExpPar::beam_energy, g) + sm.geo.exp_par(ExpPar::beam_energy, g) +
            sm.geo.exp_par(ExpPar::calib_gain, g) + 2.0f * sm.geo.exp_par(ExpPar::fwhm, g);
        sm.kin.emax_inout(g, 2) = sm.geo.emaxfoil(g);
    }
    inonrut();
    straggling_tables();
    if (kd.flag_nra(g)) {
        // The built-in table has to be tried before the check, since it fills in the file name
        // that the check looks for.
        automatic_deuterium_cross_section(g);
        require_reaction_cross_section(g);
    }
    if (kd.flag_erda(g) && (kd.flag_erda_h(g) || kd.flag_erda_d(g))) {
        choose_xsec_model();
        if (sm.elem.iel_recoil(g) > 0) xsec_file_names(sm.elem.iel_recoil(g), 1);
    }
    const int nels = dimension_counts.nels;
    for (int e = 1; e <= nels; ++e)
        for (int k = 1; k <= 2; ++k)
            if (sm.xs.sigmacalc(e, g, k)) xsec_file_names(e, k);
    SecondaryArrays& sec = secondary_arrays;
    for (int e = 1; e <= nels; ++e) {
        // Only resonant elements whose convolution mode lies below straggling are changed here;
        // the others keep their flag and their table.
        if (!sm.xs.flag_resonance(e, g) ||
            sm.strag.convolution_mode_el(g, e) >= ElementConvolution::straggling)
            continue;
        // A two-row depth-resolution table: the beam energy and zero, narrow widths.
        sm.xs.flag_resonance(e, g) = false;
        sm.strag.depthres_nrows(g, e) = 2;
        sec.depth(g, e, 1, 1) = sm.geo.exp_par(ExpPar::beam_energy, g);
        sec.depth(g, e, 1, 2) = 0.0f;
        for (int c = 1; c <= 2; ++c)
            for (int r = 1; r <= 2; ++r) sec.de_depth(g, e, c, r) = 0.1f;
    }
    if (sm.xs.effi_flag(g)) detector_efficiency_table();
    xdmin_setup();
}

// ---- Phase 8: the sample-wide limits --------------------------------------------------------

void sample_limits() {
    SampleModel& sm = model;
    const int ngeom = sample_geometries();
    const int s = run_state.current_sample;

    if (geo_keys.flag_fit_sigma) {
        const int e = geo_keys.sigma_fit_element, g = geo_keys.sigma_fit_geometry;
        if (e >= 1 && g >= 1) {
            // The count is limited to the length of innr, so a long cross-section table cannot
            // write past it. Three points give the indices 1, 2, 3.
            const int n = std::min(sm.xs.nnr(e, g), static_cast<int>(sm.xs.innr.extent(1)));
            for (int i = 1; i <= n; ++i) sm.xs.innr(i) = i;
        }
    }
    // The upper limit is 100 times the lower one. Both scale with xdmin_floor, which is zeroed
    // just before the physics pass, so they can be set only after it.
    structure_settings.substrate_thick_min = 33.22259f * geometry_setup.xdmin_floor;
    structure_settings.substrate_thick_max = 3322.259f * geometry_setup.xdmin_floor;

    // Linked spectra share their regions of interest.
    SpectrumKinds& kd = sm.kind;
    for (int g = 1; g <= ngeom; ++g) {
        const int k = batch_tables.batch_link1(s, g);
        if (kd.flag_pixe(g) || k == 0) continue;
        for (int r = 1; r <= static_cast<int>(kd.roi_start.extent(2)); ++r) {
            // Both spectra get the range that covers the two: 100 to 300 and 150 to 400 become 100
            // to 400 in each. This must come before the low energies below, which are computed
            // from the region starts.
            const int lo = std::min(kd.roi_start(g, r), kd.roi_start(k, r));
            const int hi = std::max(kd.roi_end(g, r), kd.roi_end(k, r));
            kd.roi_start(g, r) = kd.roi_start(k, r) = lo;
            kd.roi_end(g, r) = kd.roi_end(k, r) = hi;
        }
    }
    for (int g = 1; g <= ngeom; ++g) {
        if (kd.flag_pixe(g)) continue;
        // For NRA and transmission geometries the low energy is 0 instead of being taken from the
        // first region.
        if (kd.flag_nra(g) || sm.kin.trans_geo(g)) {
            sm.stop.e_roi_low(g) = 0.0f;
        } else {
            run_state.iong = g;
            sm.stop.e_roi_low(g) = region_low_energy(g);
        }
    }
    for (int g = 1; g <= ngeom; ++g) {
        if (kd.flag_rbs(g) || kd.flag_erda(g)) {
            sm.stop.e_cutoff(g) = outgoing_cutoff(g);
        } else if (kd.flag_nra(g)) {
            // A reaction spectrum has its cutoff at the low energy itself, with no kinematic term,
            // and its target element is marked for calculation if one was found.
            const int e = sm.reac.iel_reaction(g);
            if (e >= 1) {
                sm.kin.flag_calc_el(e, g) = true;
                sm.kin.fsigfact(e, 1, g) = true;
            }
            sm.stop.e_cutoff(g) = sm.stop.e_roi_low(g);
        }
    }
}

void beam_foils_and_absorbers() {
    SampleModel& sm = model;
    const SpectrumKinds& kd = sm.kind;
    GeometryFoils& f = sm.geo;
    for (int g = 1; g <= sample_geometries(); ++g) {
        run_state.iong = g;
        // Comes before the PIXE test because a beam foil acts on the incoming beam, whatever is
        // detected.
        if (kd.flag_beamfoil(g)) beam_through_foil();
        if (kd.flag_pixe(g)) continue;
        if (kd.flag_foil(g) || kd.flag_dead(g) || kd.flag_nil(g) || kd.flag_active(g))
            absorber_tables();
        if (kd.flag_foil(g) || kd.flag_dead(g)) {
            // The loss in foil and dead layer comes off the highest detected energy.
            const float x = sm.kin.emax_inout(g, 2);
            // Picks the nearest row of the loss table, whose energies run from bfoil in steps of
            // afoil, and holds it within the table. For 1505 keV, a start of 100 and a step of 20,
            // 70.25 gives row 70; a loss of 200 keV there leaves 1305 keV.
            const int n = std::clamp(saturating_int((x - f.bfoil(g)) / f.afoil(g) + 0.5f), 0,
                                     limits.nener_foil);
            sm.kin.emax_inout(g, 2) = x - f.deltfoil(n, g, 1);
        }
    }
}

}  // namespace

// Runs the passes for the current sample. Files come first, then yields, steps and bounds, then
// the tied stopping fit, which must be settled before the stopping coefficients are read. With
// beam_energy_headroom the tables are laid out for a much higher beam energy than the one given.
void setup_geometries(bool beam_energy_headroom) {
    const int ngeom = sample_geometries();

    reset_geometry_state();
    for (int g = 1; g <= ngeom; ++g) read_geometry_file(g);

    charge_factors();
    steps_and_bounds();

    tie_stopping_fit();
    read_scoef();
    read_pscoef_ion();
    geometry_setup.xdmin_floor = 0.0f;
    if (stopping_options.flag_fit_stop) log_and_screen(list_line("stopping power search"));
    // A stopping-curve fit ends here: the links, physics, limits and absorber tables below are not
    // set up for it.
    if (geometry_scan.flag_fitsc) {
        log_and_screen("Fitting of a stopping curve");
        return;
    }

    link_spectra();
    if (beam_energy_headroom) {
        SampleModel& sm = model;
        for (int g = 1; g <= ngeom; ++g) {
            const SpectrumKinds& kd = sm.kind;
            if (!(kd.flag_rbs(g) || kd.flag_erda(g) || (kd.flag_nra(g) && !kd.flag_ndp(g)))) continue;
            float& step = sm.fitv.chpar(ExpPar::beam_energy, g);
            // The step is raised to at least the beam energy, so that ranges built from energy
            // plus step reach twice the energy: at 2000 keV a step of 50 becomes 2000. It must
            // precede the physics pass, which sizes its ranges from this step.
            step = std::max(step, sm.geo.exp_par(ExpPar::beam_energy, g));
        }
    }
    for (int g = 1; g <= ngeom; ++g) physics_of_geometry(g);
    // The angles are in radians now: their bounds are made again in the same unit (the bounds
    // made before the conversion mixed degrees with steps in radians).
    init_geo_bounds();

    // Needs the kinematic factors and xdmin_floor from the physics pass.
    sample_limits();
    beam_foils_and_absorbers();

    if (options.run_mode != simulate_mode) {
        if (fit_settings.fit_nlayers == 0) log_and_screen("Number of layers constant in fit");
        if (fit_settings.fit_thickness == 0) log_and_screen("Layer thickness constant in fit");
        if (fit_settings.fit_comp == 0) log_and_screen("Layer composition constant in fit");
    }
}

}  // namespace vyk
