#include "input/beam_foil.hpp"

#include <algorithm>
#include <string>

#include "input/absorber_tables.hpp"
#include "input/geometry_record.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/straggling.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// Stopping of the beam foil (eV per 1e15 at/cm^2) for the beam ion at energy E.
float beamfoil_stopping(int g, float E) {
    const GeometryFoils& f = model.geo;
    const int n = std::clamp(static_cast<int>(E / model.stop.xnnstop(g) + 0.5f), 0,
                             dimension_counts.innstop);
    float s = 0.0f;
    for (int l = 1; l <= f.nelsbeamfoil(g, 1); ++l)
        s += f.cpbeamfoil(l, g, 1) * secondary_arrays.nnstop(f.beamfoil2nelstot(l, g, 1), n, g, 1);
    return s;
}

}  // namespace

void beam_through_foil() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    GeometryFoils& f = sm.geo;
    Kinematics& kn = sm.kin;
    // The pre-scan counts the foil's elements from the line after the keyword; the geometry
    // reader gives each one its element slot when it reads that line. A geometry whose head
    // the reader left early reads its keyword section from another line, and the foil can
    // then have elements without slots.
    for (int l = 1; l <= f.nelsbeamfoil(g, 1); ++l)
        if (f.beamfoil2nelstot(l, g, 1) < 1)
            stop_run(" Geometry file " + geo_file_name(g) + ": the beam foil's element " +
                     std::to_string(l) + " of " + std::to_string(f.nelsbeamfoil(g, 1)) +
                     " was not read; check the head and the beamfoil lines");
    const bool strag = sm.strag.convolution_mode(g) == ConvolutionMode::straggling;
    if (strag) {
        const float W = sm.mdp.md_bes(g) > 0.0f ? sm.mdp.md_bes(g) : constants.min_fwhm;
        sm.strag.bes(g) = W * W / 5.545177f;
    }
    const float t = f.thbeamfoil(g, 1);
    const int n = foil_steps(t, 100);
    const float V = (t / static_cast<float>(n)) / 1000.0f;
    kn.e0_beamfoil(g) = f.exp_par(ExpPar::beam_energy, g);
    set_straggling_path(1);
    const bool fitted = sm.rough.fit_par(ExpPar::beam_energy, g);
    for (int j = fitted ? -1 : 0; j <= (fitted ? 1 : 0); ++j) {
        float E = kn.e0_beamfoil(g) + static_cast<float>(j) * sm.fitv.chpar(ExpPar::beam_energy, g);
        float S = beamfoil_stopping(g, E);
        for (int k = 1; k <= n; ++k) {
            const float S_prev = S;
            E = E - V * S;
            if (E <= 0.0f) stop_run("beam does not have energy enough to cross the BEAMFOIL");
            S = beamfoil_stopping(g, E);
            if (strag && j == 0) {
                float var = 0.0f;
                for (int l = 1; l <= f.nelsbeamfoil(g, 1); ++l)
                    var += straggling_element(E, f.cpbeamfoil(l, g, 1) * V, f.beamfoil2nelstot(l, g, 1));
                const float ratio = S_prev > 0.0f ? (S / S_prev) * (S / S_prev) : 1.0f;
                sm.strag.bes(g) = sm.strag.bes(g) * ratio + var;
            }
        }
        kn.de_beamfoil(g, j) = E;
    }
    f.exp_par(ExpPar::beam_energy, g) = kn.de_beamfoil(g, 0);
}

}  // namespace vyk
