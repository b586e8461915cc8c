#include "input/geometry_values.hpp"

#include <cmath>
#include <string>

#include "input/geometry_record.hpp"
#include "model/energy_calibration.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// A value of the geometry in its domain; one outside ends the run naming the line it was read
// from (value_place), or the file when it was not read.
void require_geometry_value(const ValueDomain& domain, const float& v, std::string_view what,
                            const std::string& file) {
    require_value(domain, v, what, value_place(&v, file));
}
// The same for a value held elsewhere (an integer): `at` is where it was read into.
void require_geometry_value(const ValueDomain& domain, float v, std::string_view what,
                            const std::string& file, const void* at) {
    require_value(domain, v, what, value_place(at, file));
}

// The regions of interest: channels from 0 (the pair 0 1024 asks for the region to be
// found), and each region's last channel at least 1 and at least its first: a region that
// ends before it starts holds no channel to simulate or fit.
void check_region_channels(int g, const std::string& file) {
    const SpectrumKinds& k = model.kind;
    for (int r = 1; r <= k.n_roi(g); ++r) {
        const int& low = k.roi_start(g, r);
        const int& high = k.roi_end(g, r);
        require_geometry_value(at_least(0), float(low), "first channel of region " + std::to_string(r),
                               file, &low);
        if (high < std::max(low, 1))
            refuse_value(value_place(&high, file), "last channel of region " + std::to_string(r),
                         high, "it must be a whole number of at least 1 and at least the first "
                               "channel of the region, " + std::to_string(low));
    }
}

// The angles, in degrees: the beam must reach the surface (an incidence angle above -90 and
// below 90), the scattering angle lies from -180 to 180 (its sign gives the side of the
// detector in IBM geometry; an ERDA recoil angle is checked once its particles are known). The
// exit angle of a general geometry lies from -180 to 180 as well.
void check_angle_ranges(int g, const std::string& file) {
    const SampleModel& sm = model;
    const FArray<float, 2>& p = sm.geo.exp_par;
    require_geometry_value(between(-90, 90), p(ExpPar::alpha, g),
                           "incidence angle (degrees; the beam must reach the surface)", file);
    if (!sm.kind.flag_erda(g))
        require_geometry_value(within(-180, 180), p(ExpPar::theta, g), "scattering angle (degrees)",
                               file);
    if (sm.kin.geometry(g) == GeometryType::general)
        require_geometry_value(within(-180, 180), p(ExpPar::beta, g), "exit angle (degrees)", file);
}

}  // namespace

void check_beam_energy_range(int g, const std::string& file) {
    const SampleModel& sm = model;
    if (sm.kind.flag_nrp(g) || sm.kind.flag_ndp(g)) return;
    const float e = sm.geo.exp_par(ExpPar::beam_energy, g);
    const float m = sm.kin.m1(g, 1);
    if (!(m > 0.0f) || e / m <= max_stopping_energy_per_mass) return;
    refuse_value(value_place(&sm.geo.exp_par(ExpPar::beam_energy, g), file), "beam energy", e,
                   "it must be at most " + value_text(max_stopping_energy_per_mass * m) +
                       " keV for this ion of mass " + value_text(m) + " u: the stopping models hold "
                       "up to " + value_text(max_stopping_energy_per_mass) + " keV per mass unit");
}

void check_recoil_angle(int g, const std::string& file) {
    if (!model.kind.flag_erda(g)) return;
    require_geometry_value(between(0, 90), model.geo.exp_par(ExpPar::theta, g),
                           "recoil angle of the ERDA spectrum (degrees)", file);
}

void check_regions_given(int g) {
    // Every spectrum but a PIXE one is simulated and scored over its regions of interest.
    if (model.kind.flag_pixe(g) || model.kind.n_roi(g) >= 1) return;
    stop_run(" File " + geometry_read.roi_place + ": the line gives no region of interest (it "
             "must give the first and the last channel of at least one region)");
}

void apply_resolution_rule(int g, const std::string& file) {
    FArray<float, 2>& p = model.geo.exp_par;
    const float fwhm = p(ExpPar::fwhm, g), second = p(ExpPar::fwhm_slope, g);
    if (!(fwhm < 0.0f && second <= 0.0f)) return;
    // A SIMS profile's widths are its depth resolution, in nm.
    const bool sims = model.kind.flag_sims(g);
    screen_and_log(" Geometry " + file + ": " + (sims ? "depth resolution FWHM " : "FWHM ") + value_text(fwhm) +
                   (sims ? " nm" : " keV") +
                   (second < 0.0f ? (sims ? " with growth " : " with second width ") + value_text(second)
                                  : std::string()) +
                   " taken as 0: no " + (sims ? "depth" : "detector") + " resolution");
    p(ExpPar::fwhm, g) = 0.0f;
    p(ExpPar::fwhm_slope, g) = 0.0f;
}

void check_resolution_width(int g, const std::string& file) {
    const SampleModel& sm = model;
    if (sm.kind.flag_sims(g)) {
        const float& w = sm.geo.exp_par(ExpPar::fwhm, g);
        if (w < 0.0f)
            refuse_value(value_place(&w, file), "depth resolution at the surface (FWHM, nm)", w,
                         "it must be 0 nm or more: the FWHM at depth z is this width plus the growth " +
                             value_text(sm.geo.exp_par(ExpPar::fwhm_slope, g)) +
                             " per nm times z, and below 0 it smooths nothing");
        // A growth below 0 narrows the width with depth until, at depth W / |V|, it is 0 and then
        // below 0: the profile's depth grid, which reaches as far below the layers as the width
        // there, shrinks with it, and a profile that reaches that depth loses its signal.
        const float& v = sm.geo.exp_par(ExpPar::fwhm_slope, g);
        if (v < 0.0f)
            refuse_value(value_place(&v, file), "growth of the depth resolution (nm per nm of depth)", v,
                         "it must be 0 or more: the FWHM at depth z is " + value_text(w) +
                             " nm plus this growth times z, which falls to 0 at " + value_text(w / -v) +
                             " nm and below 0 deeper");
        return;
    }
    if (!(sm.kind.flag_rbs(g) || sm.kind.flag_erda(g) || sm.kind.flag_nra(g))) return;
    const float fwhm = sm.geo.exp_par(ExpPar::fwhm, g);
    const float second = sm.geo.exp_par(ExpPar::fwhm_slope, g);
    if (second == 0.0f) return;
    const int saved = run_state.iong;
    run_state.iong = g;
    const int last = sm.kind.nchannels(g);
    const float top = chan_to_energy(last);
    run_state.iong = saved;
    const float width = fwhm + second * top;
    // A width that is no finite number (a second width of 1e38 times the top energy) would
    // give resolution kernels of no size at all.
    if (std::isfinite(width) && (width >= 0.0f || second > 0.0f)) return;
    refuse_value(value_place(&sm.geo.exp_par(ExpPar::fwhm_slope, g), file),
                 geometry_slot_name(ExpPar::fwhm_slope), second,
                   "with the FWHM " + value_text(fwhm) + " keV it gives a width of " +
                       value_text(width) + " keV at " + value_text(top) + " keV (channel " +
                       std::to_string(last) + "); the width must be " +
                       (std::isfinite(width) ? "" : "a finite number of ") +
                       "0 keV or more inside the spectrum");
}

const char* geometry_slot_name(int k) {
    switch (k) {
    case ExpPar::calib_gain: return "gain";
    case ExpPar::calib_offset: return "offset";
    case ExpPar::yield_factor: return "charge times solid angle";
    case ExpPar::calib_quadratic: return "quadratic calibration term";
    case ExpPar::beam_energy: return "beam energy";
    case ExpPar::theta: return "scattering angle";
    case ExpPar::alpha: return "incidence angle";
    case ExpPar::beta: return "exit angle";
    case ExpPar::fwhm: return "detector FWHM";
    case ExpPar::fwhm_slope: return "second resolution width";
    default: return "spare parameter";
    }
}

void check_geometry_values(int g, const std::string& file, bool head_read) {
    const SampleModel& sm = model;
    const GeometryReadState& c = geometry_read;
    const bool nrp = sm.kind.flag_nrp(g);
    const bool pixe = sm.kind.flag_pixe(g);

    // The slots the head and the override file give: beam energy, angles, resolution widths.
    for (int k : {ExpPar::beam_energy, ExpPar::theta, ExpPar::alpha, ExpPar::beta, ExpPar::fwhm,
                  ExpPar::fwhm_slope})
        if (!(nrp && k == ExpPar::beam_energy))
            require_geometry_value(finite_number(), sm.geo.exp_par(k, g), geometry_slot_name(k), file);
    for (int k = ExpPar::first; k <= ExpPar::last; ++k)
        require_geometry_value(finite_number(), sm.fitv.chpar(k, g),
                               std::string("fit step of the ") + geometry_slot_name(k), file);
    if (head_read) check_region_channels(g, file);
    check_angle_ranges(g, file);
    const float& e = sm.geo.exp_par(ExpPar::beam_energy, g);
    // A neutron depth profile gives its cross section on the energy line; any other spectrum
    // but a resonance curve needs a beam that moves.
    if (!nrp && !sm.kind.flag_ndp(g)) require_geometry_value(above(0), e, "beam energy", file);
    // The fit keeps the beam energy within its step of the start, never below 0 keV, and the
    // stopping and cross-section tables are made to reach the highest energy it may try: a
    // step beyond the beam energy would stretch them over energies no fit can use.
    // (A re-read reads no step: the step it holds is the set-up's, half the first beam energy
    // where none was written, and the watched values keep the bounds made of it.)
    const float& step = sm.fitv.chpar(ExpPar::beam_energy, g);
    if (head_read && !nrp && !sm.kind.flag_ndp(g) && step > e)
        refuse_value(value_place(&step, file), "fit step of the beam energy", step,
                     "it must be at most the beam energy, " + value_text(e) + " keV");
    require_geometry_value(above(0), sm.geo.omega(g), "solid angle", file);
    if (sm.kind.flag_nra(g)) require_geometry_value(finite_number(), sm.reac.qnra(g), "reaction Q value", file);
    if (nrp) {
        require_geometry_value(finite_number(), sm.mdp.md_bes(g), "beam energy spread", file);
        require_geometry_value(finite_number(), sm.reac.nrp_reswidth(g), "resonance width", file);
    }
    if (pixe) {
        if (sm.kind.flag_errorpixe(g)) {
            // r is a fraction of the area: below 0 it is no uncertainty; from 1 on every measured
            // Ka and La area is given an uncertainty of at least the area itself, which may be
            // meant (lines the fit should hardly weigh) but is what r in percent gives (2 for
            // 0.02): said, and used as it stands.
            const float& r = sm.reac.errorpixeiong(g);
            require_geometry_value(at_least(0), r, "relative error of the PIXE line areas", file);
            if (r >= 1.0f)
                screen_and_log(input_place_text(value_place(&r, file)) + ": the relative error " + value_text(r) +
                               " of the PIXE line areas is a fraction of the area: it gives every measured Ka and "
                               "La area an uncertainty of at least " + value_text(100.0f * r) +
                               " % of the area (2 % is 0.02); it is used as it stands");
        }
        return;  // a PIXE geometry has no energy calibration
    }
    require_geometry_value(finite_number(), c.cal_off, "calibration offset", file);
    require_geometry_value(finite_number(), c.cal_quad, "quadratic calibration term", file);
    // Every channel table, region and spectrum index is built for energies that rise with the
    // channel: the gain is in keV per channel.
    require_geometry_value(above(0), c.cal_conv, "calibration gain", file);
}

}  // namespace vyk
