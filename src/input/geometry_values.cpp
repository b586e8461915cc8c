#include "input/geometry_values.hpp"

#include <cmath>
#include <string>

#include "input/geometry_record.hpp"
#include "model/model_codes.hpp"
#include "model/sample_model.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

void finite(const std::string& file, const char* what, float v) {
    if (!std::isfinite(v)) stop_bad_value(file, what, v, "it must be a finite number");
}

}  // namespace

void check_beam_energy_range(int g, const std::string& file) {
    const SampleModel& sm = model;
    if (sm.kind.flag_nrp(g) || sm.kind.flag_ndp(g)) return;
    const float e = sm.geo.exp_par(ExpPar::beam_energy, g);
    const float m = sm.kin.m1(g, 1);
    if (!(m > 0.0f) || e / m <= max_stopping_energy_per_mass) return;
    stop_bad_value(file, "beam energy", e,
                   "it must be at most " + value_text(max_stopping_energy_per_mass * m) +
                       " keV for this ion of mass " + value_text(m) + " u: the stopping models hold "
                       "up to " + value_text(max_stopping_energy_per_mass) + " keV per mass unit");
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

void check_geometry_values(int g, const std::string& file) {
    const SampleModel& sm = model;
    const GeometryReadState& c = geometry_read;
    const bool nrp = sm.kind.flag_nrp(g);
    const bool pixe = sm.kind.flag_pixe(g);

    // The slots the head and the override file give: beam energy, angles, resolution widths.
    for (int k : {ExpPar::beam_energy, ExpPar::theta, ExpPar::alpha, ExpPar::beta, ExpPar::fwhm,
                  ExpPar::fwhm_slope})
        if (!(nrp && k == ExpPar::beam_energy)) finite(file, geometry_slot_name(k), sm.geo.exp_par(k, g));
    for (int k = ExpPar::first; k <= ExpPar::last; ++k) {
        const float step = sm.fitv.chpar(k, g);
        if (!std::isfinite(step))
            stop_bad_value(file, std::string("fit step of the ") + geometry_slot_name(k), step,
                           "it must be a finite number");
    }
    const float e = sm.geo.exp_par(ExpPar::beam_energy, g);
    // A neutron depth profile gives its cross section on the energy line; any other spectrum
    // but a resonance curve needs a beam that moves.
    if (!nrp && !sm.kind.flag_ndp(g) && !(e > 0.0f))
        stop_bad_value(file, "beam energy", e, "it must be above 0 keV");
    // The detector's resolution is a width. A negative one stands only before a positive
    // second width (which widens it with depth); a resonance curve's first resolution word is
    // also its beam energy spread, for which 0 or less means "not given".
    const float fwhm = sm.geo.exp_par(ExpPar::fwhm, g);
    if (!nrp && fwhm < 0.0f && !(sm.geo.exp_par(ExpPar::fwhm_slope, g) > 0.0f))
        stop_bad_value(file, geometry_slot_name(ExpPar::fwhm), fwhm,
                       "it must be 0 keV or more, unless a positive second width follows it");
    const float omega = sm.geo.omega(g);
    if (!(omega > 0.0f) || !std::isfinite(omega))
        stop_bad_value(file, "solid angle", omega, "it must be a finite number above 0");
    if (sm.kind.flag_nra(g)) finite(file, "reaction Q value", sm.reac.qnra(g));
    if (nrp) {
        finite(file, "beam energy spread", sm.mdp.md_bes(g));
        finite(file, "resonance width", sm.reac.nrp_reswidth(g));
    }
    if (pixe) {
        if (sm.kind.flag_errorpixe(g)) finite(file, "PIXE error", sm.reac.errorpixeiong(g));
        return;  // a PIXE geometry has no energy calibration
    }
    finite(file, "calibration offset", c.cal_off);
    finite(file, "quadratic calibration term", c.cal_quad);
    // Every channel table, region and spectrum index is built for energies that rise with the
    // channel.
    if (!std::isfinite(c.cal_conv) || !(c.cal_conv > 0.0f))
        stop_bad_value(file, "calibration gain", c.cal_conv,
                       "it must be a finite number above 0 keV per channel");
}

}  // namespace vyk
