#include "sim/empty_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "input/keyword_section.hpp"
#include "model/batch_tables.hpp"
#include "model/energy_calibration.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/layer_helpers.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/sims_spectrum.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// The first and last channel of the regions of geometry g (first > last: none).
struct Span {
    int first = 0;
    int last = -1;
};

// Region k of geometry g inside 1..nchannels(g).
Span region_channels(int g, int k, RegionStart start) {
    const SpectrumKinds& kind = model.kind;
    return {std::max(1, start == RegionStart::fitted ? kind.roi_start_fit(g, k)
                                                     : kind.roi_start(g, k)),
            std::min(kind.nchannels(g), kind.roi_end(g, k))};
}

Span region_span(int g, RegionStart start) {
    const SpectrumKinds& kind = model.kind;
    Span s{kind.nchannels(g) + 1, 0};
    for (int k = 1; k <= kind.n_roi(g); ++k) {
        const auto [lo, hi] = region_channels(g, k, start);
        if (hi < lo) continue;
        s.first = std::min(s.first, lo);
        s.last = std::max(s.last, hi);
    }
    return s;
}

std::string why_empty(int g, const Span& s, float e_low, float e_high) {
    const GeometryFoils& geo = model.geo;
    const float yield = geo.exp_par(ExpPar::yield_factor, g);
    if (!(yield > 0.0f))
        return "the charge times the solid angle is " + value_text(yield);
    const std::string calibration =
        " (gain " + value_text(geo.exp_par(ExpPar::calib_gain, g)) + " keV per channel, offset " +
        value_text(geo.exp_par(ExpPar::calib_offset, g)) + " keV)";
    if (s.first > s.last) return "no channel of the region is left to fit" + calibration;
    // A gain or an offset near the largest number a real holds puts the channels' energies
    // beyond it: every channel is then "inf" keV, which no other reason explains.
    if (!std::isfinite(e_low) || !std::isfinite(e_high)) {
        const double top = static_cast<double>(s.last) + 1.0;
        const double biggest = std::numeric_limits<float>::max();
        const float gain = geo.exp_par(ExpPar::calib_gain, g);
        const float quadratic = geo.exp_par(ExpPar::calib_quadratic, g);
        std::string term = "the calibration";
        if (std::fabs(static_cast<double>(gain) * top) > biggest)
            term = "the gain " + value_text(gain) + " keV per channel";
        else if (std::fabs(static_cast<double>(quadratic) * top * top) > biggest)
            term = "the quadratic term " + value_text(quadratic) + " keV per channel squared";
        return term + " is beyond range: the energies of these channels overflow the largest "
                      "number the program holds (" + value_text(static_cast<float>(biggest)) + ")" +
               calibration;
    }
    if (!(e_high > 0.0f))
        return "the calibration gives these channels no energy above 0 keV" + calibration;
    if (!(e_high > e_low))
        return "the calibration gives every channel of the region the same energy" + calibration;
    float top = geo.exp_par(ExpPar::beam_energy, g);
    if (model.kind.flag_nra(g)) top += std::max(0.0f, model.reac.qnra(g));
    if (top < e_low)
        return "the beam energy " + value_text(geo.exp_par(ExpPar::beam_energy, g)) +
               " keV lies below the lowest energy of the region";
    return "the sample gives no counts there (the charge, the calibration and the beam energy "
           "allow them)";
}

}  // namespace

RegionSum region_sum(const FArray<float, 2>& spectrum, int g, RegionStart start) {
    const SpectrumKinds& kind = model.kind;
    RegionSum r;
    for (int k = 1; k <= kind.n_roi(g); ++k) {
        const auto [lo, hi] = region_channels(g, k, start);
        for (int ch = lo; ch <= hi; ++ch) r.sum += spectrum(ch, g);
        if (hi >= lo) r.channels += hi - lo + 1;
    }
    return r;
}

bool simulation_empty(int g, RegionStart start) {
    const SpectrumKinds& kind = model.kind;
    if (kind.flag_pixe(g)) return false;
    if (kind.n_roi(g) < 1) return false;  // no region given: nothing is shown or scored
    if (kind.flag_sims(g) && kind.flag_sims_log(g)) return sims_log_points(g, start).kept == 0;
    const RegionSum r = region_sum(secondary_arrays.totspc, g, start);
    return r.channels == 0 || r.sum == 0.0;
}

SimsLogPoints sims_log_points(int g, RegionStart start) {
    const SecondaryArrays& sa = secondary_arrays;
    SimsLogPoints p;
    for (int k = 1; k <= model.kind.n_roi(g); ++k) {
        const auto [lo, hi] = region_channels(g, k, start);
        for (int ch = lo; ch <= hi; ++ch) {
            ++p.points;
            if (sa.sims_log_measured_zero(ch, g)) ++p.measured_zero;
            if (!sa.sims_log_underflow_flag(ch, g)) ++p.kept;
        }
    }
    return p;
}

namespace {

// Depths (nm) of the top of the first and the bottom of the last layer that hold the measured
// element of SIMS geometry g; none when no layer holds it.
struct DepthRange {
    bool any = false;
    float top = 0.0f, bottom = 0.0f;
};
DepthRange sims_element_depths(int g) {
    const int el = model.reac.iel_sims(g);
    DepthRange r;
    float depth = 0.0f;
    for (int j = 1; j <= model.lay.nlayers(1); ++j) {
        const float rho = layer_density(j, 1);
        const float top = depth;
        if (rho > 0.0f) depth += model.lay.thick(j, 1) / rho;
        if (el < 1 || !(model.lay.amnt(el, j, 1) > 0.0f)) continue;
        if (!r.any) r.top = top;
        r.any = true;
        r.bottom = depth;
    }
    return r;
}

// A logarithmic SIMS profile whose regions hold no point where both the measured value and
// the simulated profile are above 0: either no point is compared (every measured value is 0
// or less, or no point is left in the regions), or the profile is 0 at the depth of every
// point with a measured signal, and each of them scores the fixed misfit of a point the
// profile does not reach.
std::string sims_log_empty_message(int g, RegionStart start) {
    const Span s = region_span(g, start);
    const GeometryFoils& geo = model.geo;
    const SimsLogPoints p = sims_log_points(g, start);
    const bool none_compared = s.first > s.last || p.measured_zero == p.points;
    std::string text = " File " + std::string(trim(model.text.data_files(g))) + " (geometry file " +
                       geo_name(g) +
                       (none_compared
                            ? "): no point of the logarithmic SIMS profile is compared with the "
                              "simulation, so the spectrum has no figure of merit"
                            : "): the simulated logarithmic SIMS profile reaches no point with a "
                              "measured signal, so each of them scores the fixed misfit of a "
                              "point the profile does not reach");
    if (s.first > s.last) return text + " (no point of its region of interest is left to fit)";
    const float z1 = sims_point_depth(g, s.first), z2 = sims_point_depth(g, s.last);
    text += " (points " + std::to_string(s.first) + " to " + std::to_string(s.last) +
            " at depths " + value_text(std::min(z1, z2)) + " to " + value_text(std::max(z1, z2)) +
            " nm; depth calibration: gain " + value_text(geo.exp_par(ExpPar::calib_gain, g)) +
            " nm, offset " + value_text(geo.exp_par(ExpPar::calib_offset, g)) + " nm)";
    if (none_compared) return text + ": every measured value there is 0 or less";
    const DepthRange d = sims_element_depths(g);
    text += ": the simulated profile is 0 at the depths of the " +
            std::to_string(p.points - p.measured_zero) + " points whose measured value is above 0";
    if (!d.any) return text + " (no layer of the sample holds the measured element)";
    return text + " (the sample holds the measured element from " + value_text(d.top) + " to " +
           value_text(d.bottom) + " nm)";
}

}  // namespace

std::string empty_spectrum_message(int g, RegionStart start) {
    run_state.iong = g;
    if (model.kind.flag_sims(g) && model.kind.flag_sims_log(g))
        return sims_log_empty_message(g, start);
    const Span s = region_span(g, start);
    std::string where = " Geometry " + geo_name(g) +
                        ": the simulated spectrum holds no counts in its region of interest";
    float e_low = 0.0f, e_high = 0.0f;
    if (s.first <= s.last) {
        e_low = chan_to_energy(s.first);
        e_high = chan_to_energy(s.last + 1);
        where += " (channels " + std::to_string(s.first) + " to " + std::to_string(s.last) + ", " +
                 value_text(e_low) + " to " + value_text(e_high) + " keV)";
    }
    return where + ": " + why_empty(g, s, e_low, e_high);
}

namespace {

// The detector-efficiency table of geometry g, when its spectrum is scaled by one: ", detector
// efficiency up to 1e+38 from det.eff"; empty otherwise.
std::string efficiency_factor(int g) {
    const SampleModel& sm = model;
    const FArray<float, 2>& effi = secondary_arrays.effi;
    if (!sm.xs.effi_flag.allocated() || g > sm.xs.effi_flag.extent(1) || !sm.xs.effi_flag(g) ||
        sm.kind.flag_nrp(g) || !sm.text.effi_file.allocated())
        return {};
    const std::string file(trim(sm.text.effi_file(g)));
    if (file.empty()) return {};
    std::string largest;
    if (effi.allocated() && g <= effi.extent(2)) {
        float top = 0.0f;
        for (long i = 0; i < effi.extent(1); ++i) top = std::max(top, effi(static_cast<int>(i), g));
        largest = " up to " + value_text(top);
    }
    return ", detector efficiency" + largest + " from " + file;
}

}  // namespace

void stop_non_finite_simulation(int g, int ch) {
    // The message is built from what exists (a spectrum scored outside a whole run has no
    // batch tables); each factor of the spectrum is named with where it was given.
    const int s = run_state.current_sample;
    const BatchTables& b = batch_tables;
    const bool batch = b.carga.allocated() && b.geo_files.allocated() && s >= 1 &&
                       s <= b.carga.extent(1) && g <= b.carga.extent(2);
    const auto at = [g](const FArray<float, 1>& a) {
        return a.allocated() && g <= a.extent(1) ? value_text(a(g)) : std::string("unknown");
    };
    const std::string charge_line = batch ? batch_line_of(s, g) : std::string();
    stop_run(" Geometry " + (batch ? geo_name(g) : std::to_string(g)) +
             ": the simulated spectrum is not a finite number at channel " + std::to_string(ch) +
             " (charge " + (batch ? value_text(b.carga(s, g)) : std::string("unknown")) +
             (charge_line.empty() ? "" : " from " + charge_line) + ", solid angle " +
             at(model.geo.omega) + ", live-time correction " + at(model.pile.live_real) +
             efficiency_factor(g) + ")");
}

void check_simulation_finite(int g) {
    const FArray<float, 2>& spectrum = secondary_arrays.totspc;
    for (int ch = 1; ch <= model.kind.nchannels(g); ++ch)
        if (!std::isfinite(spectrum(ch, g))) stop_non_finite_simulation(g, ch);
}

}  // namespace vyk
