#include "input/xdmin_setup.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "input/geometry_setup.hpp"
#include "input/keyword_section.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/math_functions.hpp"
#include "util/fortran_io.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

constexpr float e_in_reference = 1500.0f;  // keV, helium on its way in
constexpr float e_out_reference = 750.0f;  // keV, helium on its way out

// Index of energy E on the uniform stopping grid of geometry g.
int grid_index(int g, float E) {
    const float step = model.stop.xnnstop(g);
    const float x = step > 0.0f ? E / step + 0.5f : 0.0f;
    return std::clamp(saturating_int(x), 0, dimension_counts.innstop);
}

// Index of energy E on the shifted grid of the detected particle of an NRA geometry.
int nra_grid_index(int g, float E) {
    const float step = model.stop.cnnstop(g);
    const float x = step > 0.0f ? (E - model.stop.onnstop(g)) / step + 0.5f : 0.0f;
    return std::clamp(saturating_int(x), 0, dimension_counts.innstop);
}

// Helium stopping (ZBL1990) summed over the elements with a nucleus, for particle kind k of
// the current geometry replaced for the moment by 4He.
float helium_reference(int g, int k, float E) {
    Kinematics& kin = model.kin;
    const float m_saved = kin.m1(g, k);
    const int z_saved = kin.z1(g, k);
    kin.m1(g, k) = 4.0f;
    kin.z1(g, k) = 2;
    float sum = 0.0f;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        if (model.elem.z2(e) == 0) continue;
        float S = 0.0f;
        stop_helium_zbl90(S, e, E, k);
        sum += S;
    }
    kin.m1(g, k) = m_saved;
    kin.z1(g, k) = z_saved;
    return sum;
}

// a / b for a stopping ratio; 0 when b is not positive (no stopping to scale by).
float ratio(float a, float b) { return b > 0.0f ? a / b : 0.0f; }

// The step of xdmin.txt replaces the computed one: its first value, on the first line that
// holds one, taken as written (not clamped to the steps the program computes itself, so that
// a user may ask for a coarser or a finer step than those). It must be a finite step above 0:
// a step of 0 or less divides no layer. The model holds it in single precision, so a value
// beyond that range is not finite either.
void read_xdmin_file(int g) {
    const std::string name = "xdmin.txt";
    if (!platform::file_exists(name)) return;
    TextReader in;
    if (!in.open(name)) stop_run(" File " + name + " cannot be read");
    std::string line;
    double v = 0.0;
    const ValueDomain domain = above(0);
    const std::string what = "minimum depth step (1e15 at/cm2)";
    for (;;) {
        if (read_input_line(in, line) != io_ok)
            stop_run(" File " + name + " holds no value: it must give the minimum depth step");
        if (read_value(line, 1, domain, what, current_input_place(), v)) break;
    }
    if (!std::isfinite(static_cast<float>(v))) refuse_non_finite(current_input_place(), first_table_word(line));
    in.close();
    model.stop.xdmin(g) = float(v);
    log_and_screen(" Read xdmin=" + fmt_e(float(v), 11, 4) + " from file xdmin.txt, in geo file " +
                   geo_name(g));
}

}  // namespace

void xdmin_setup() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    const SpectrumKinds& kd = sm.kind;
    const SecondaryArrays& sec = secondary_arrays;
    const int nels = dimension_counts.nels;
    const float xdminx = fit_settings.xdminx;
    const float E0 = sm.geo.exp_par(ExpPar::beam_energy, g);

    make_stopping_tables(1);
    make_stopping_tables(2);

    const float H_in = helium_reference(g, 1, e_in_reference);
    float S_in = 0.0f;
    const int n0 = grid_index(g, E0);
    for (int e = 1; e <= nels; ++e) S_in += sec.nnstop(e, n0, g, 1);

    const float H_out = helium_reference(g, 2, e_out_reference);
    float S_out = 0.0f;
    float E3 = 0.0f;  // NRA: energy of the detected particle
    if (kd.flag_rbs(g)) {
        for (int e = 1; e <= nels; ++e)
            S_out += sec.nnstop(e, grid_index(g, sm.kin.recoi(e, g) * E0), g, 2);
    } else if (kd.flag_erda(g)) {
        const int r = sm.elem.iel_recoil(g);
        const float K = r > 0 ? sm.kin.recoi(r, g) : 0.0f;
        const int n = grid_index(g, K * E0);
        for (int e = 1; e <= nels; ++e) S_out += sec.nnstop(e, n, g, 2);
    } else if (kd.flag_nra(g)) {
        const ReactionSettings& r = sm.reac;
        const float x = E0 / 1000.0f;
        const float a = r.anra(g) * std::sqrt(std::max(x, 0.0f));
        const float root = std::sqrt(std::max(a * a + r.bnra(g) + r.cnra(g) * x, 0.0f));
        E3 = 1000.0f * (a + root) * (a + root);
        // The detected particle's stopping at its own energy, on its shifted grid.
        const int n = nra_grid_index(g, E3);
        for (int e = 1; e <= nels; ++e) S_out += sec.nnstop(e, n, g, 2);
    } else if (!kd.flag_pixe(g) && !kd.flag_nrp(g) && nels >= 1) {
        stop_run("istop error");
    }

    const float c = std::cos(2.0f * sm.geo.exp_par(ExpPar::alpha, g) / 3.0f);
    const float per_in = ratio(S_in, E0);  // stopping per energy on the way in
    float F = 1.0f;
    float& ds_in = sm.stop.xdmin_ds_path(g, 1);
    float& ds_out = sm.stop.xdmin_ds_path(g, 2);
    const bool ds = sm.ds.flag_ds_recalc(g);
    // A sample without stopping (no elements, or empty tables) keeps the reference step.
    auto scaled = [c](float ref, float per_energy) {
        return per_energy > 0.0f ? c * ref / per_energy : c;
    };
    if (kd.flag_rbs(g) || kd.flag_erda(g)) {
        F = scaled((H_in + H_out) / e_in_reference, ratio(S_in + S_out, E0));
        if (ds) {
            ds_in = xdminx * scaled(H_in / e_in_reference, per_in);
            ds_out = xdminx * scaled(H_out / e_in_reference, ratio(S_out, E0));
        }
    } else if (kd.flag_nra(g)) {
        F = scaled((H_in + H_out) / e_in_reference, per_in + ratio(S_out, E3));
        if (ds) {
            ds_in = xdminx * scaled(H_in / e_in_reference, per_in);
            ds_out = xdminx * scaled(H_out / e_in_reference, ratio(S_out, E3));
        }
    } else if (kd.flag_nrp(g)) {
        F = scaled(H_in / e_in_reference, ratio(S_in, sm.reac.emaxnrp(g)));
    } else if (kd.flag_pixe(g)) {
        F = scaled(H_in / e_in_reference, per_in);
    }
    sm.stop.stop_factor(g) = F;
    float xd = F * xdminx;

    if (kd.flag_rbs(g) && sm.kin.z1(g, 1) == 1) xd *= 0.5f;
    if (kd.flag_autolayer(g)) xd *= 0.5f;
    const float top = kd.flag_nrp(g) ? 50.0f : kd.flag_pixe(g) ? 200.0f : 20.0f;
    xd = std::max(xd, xdminx / 20.0f);
    xd = std::min(xd, top * xdminx);
    sm.stop.xdmin(g) = xd;
    if (ds) {
        ds_in = std::min(std::max(ds_in, xdminx / 10.0f), 10.0f * xdminx);
        ds_out = std::min(std::max(ds_out, xdminx / 10.0f), 10.0f * xdminx);
    }

    read_xdmin_file(g);

    geometry_setup.xdmin_floor = std::max(geometry_setup.xdmin_floor, 3.01f * sm.stop.xdmin(g));
    fit_settings.maxthick =
        std::max(fit_settings.maxthick,
                 scaled((H_in + H_out) / e_in_reference, ratio(S_in + S_out, E0)) * fit_settings.maxthick0);
}

}  // namespace vyk
