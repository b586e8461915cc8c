/*
 * Compares measured and simulated counts region by region and words a message for each region
 * where only the measurement has signal. Regions are clipped to the spectrum's channels before
 * summing, and the model itself is left unchanged.
 */
#include "fit/unreached_regions.hpp"

#include <algorithm>
#include <cmath>

#include "fit/merit.hpp"
#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/messages.hpp"

namespace vyk {

std::vector<std::string> unreached_region_lines(bool skip_empty_spectra) {
    std::vector<std::string> lines;
    const SpectrumKinds& kind = model.kind;
    const SecondaryArrays& sa = secondary_arrays;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (kind.flag_pixe(g) || (kind.flag_sims(g) && kind.flag_sims_log(g))) continue;
        if (skip_empty_spectra && simulation_empty(g, RegionStart::given)) continue;
        for (int k = 1; k <= kind.n_roi(g); ++k) {
            // A region of 0 to 1200 in a spectrum of 1024 channels becomes 1 to 1024; one that
            // lies wholly outside ends with hi below lo and is skipped.
            const int lo = std::max(1, kind.roi_start(g, k));
            const int hi = std::min(kind.nchannels(g), kind.roi_end(g, k));
            if (hi < lo) continue;
            double measured = 0.0;
            bool simulated = false;
            for (int ch = lo; ch <= hi; ++ch) {
                measured += sa.data(ch, g);
                // A single channel that differs from exactly 0 counts as simulated, however small
                // its value.
                simulated = simulated || sa.totspc(ch, g) != 0.0f;
            }
            if (simulated || !(measured > far_above_zero_counts)) continue;
            // Has to precede chan_to_energy, which is given only a channel and not the spectrum.
            run_state.iong = g;
            // A SIMS profile and an NRP yield curve are points of a depth or a beam energy.
            const bool points = kind.flag_sims(g) || kind.flag_nrp(g);
            // The upper energy is taken at hi + 1, so the range includes the full width of the
            // last channel.
            const std::string where =
                points ? " (points " + std::to_string(lo) + " to " + std::to_string(hi) + ")"
                       : " (channels " + std::to_string(lo) + " to " + std::to_string(hi) + ", " +
                             value_text(chan_to_energy(lo)) + " to " + value_text(chan_to_energy(hi + 1)) + " keV)";
            lines.push_back(spectrum_file_head(g) + "the simulated spectrum is 0 in every " +
                            (points ? "point" : "channel") + " of region " + std::to_string(k) + where + ", where " +
                            (points ? "the measured values sum to " + value_text(measured)
                                    : value_text(std::round(measured)) + " counts are measured"));
        }
    }
    return lines;
}

}  // namespace vyk
