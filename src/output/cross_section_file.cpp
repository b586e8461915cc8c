/*
 * Writes, row by row, what the simulation used for one isotope, working the yield out again from
 * stored energies, amounts and corrections. The writer walks down the sub-layers, looks up sigma
 * and screening, and takes two widths from spread_at at the mean beam energy. The amounts and
 * detected energies it reads carry no element or isotope index, so it must run while the shared
 * arrays still hold this isotope's values.
 */
#include "output/cross_section_file.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "input/prescan_structure.hpp"
#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "sim/path_stopping.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

// The 22 titles follow the order in which the row loop appends its fields; a column added or moved
// here needs the same change there.
constexpr const char* column_line =
    "layer  thickness concentra.  int_lay  thickness     depth       amount_isot     stop_in     "
    "stop_in_av    e_scatter     e_detected   e_scatter_av  e_detected_av   sigma       yield    "
    "      FWHM         d_FWHM        resol(nm)     yield/Nt       screen     res_corr     ms_corr";

Formatted E13(float v) { return " " + fmt_e(v, 13, 6); }
Formatted E11(float v) { return " " + fmt_e(v, 11, 4); }

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Value q of element e's depth-resolution table (energies falling with the row) at beam energy E:
// the end row's value outside the table, else the line through the two rows that bracket E. The
// search runs on from `row`, the upper row of the last bracket (2 at the start).
float spread_at(const FArray<float, 4>& table, int q, int g, int e, float E, int& row) {
    const SecondaryArrays& sa = secondary_arrays;
    const int n = std::min(model.strag.depthres_nrows(g, e), static_cast<int>(sa.depth.ubound(4)));
    if (n < 1) return 0.0f;
    // The bracketing energies come from this table whichever one is asked for, so the rows of
    // de_depth must match its rows.
    const FArray<float, 4>& depth = sa.depth;
    if (n == 1 || E >= depth(g, e, 1, 1)) return table(g, e, q, 1);
    if (E <= depth(g, e, 1, n)) return table(g, e, q, n);
    // The beam slows with depth, so the next bracket is normally at or after the last one; the
    // second pass restarts from row 2 when it lies earlier.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = std::clamp(row, 2, n); r <= n; ++r) {
            const float hi = depth(g, e, 1, r - 1), lo = depth(g, e, 1, r);
            if (lo <= E && E <= hi) {
                row = r;
                return linear_interp(hi, table(g, e, q, r - 1), lo, table(g, e, q, r), E);
            }
        }
        row = 2;
    }
    // Reached when no pair of rows brackets E, as with a NaN.
    return table(g, e, q, n);
}

}  // namespace

void write_cross_section_file(float f, int e, int k) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    const SecondaryArrays& sa = secondary_arrays;
    const std::string name = cross_section_file_name(options.batch_file, run_state.current_sample, g, e, k);
    TextWriter out;
    open_output_or_stop(out, name);
    write_file_header(out, static_cast<int>(name.size()), name);
    const float K = sm.kin.recoi(e, g) + sm.kin.deltak(e, k, g);
    out.write_record("Element: " + fixed(element_list.element_names[static_cast<std::size_t>(e)], 5) +
                     " isotope mass: " + fmt_e(sm.elem.MIST(e, k), 12, 5) +
                     " isotope abundance: " + fmt_e(sm.elem.ABUN(e, k), 12, 5) + " K: " +
                     fmt_f(K, 8, 5));
    out.write_record("");
    out.write_record(column_line);

    const bool rbs_erda = sm.kind.flag_rbs(g) || sm.kind.flag_erda(g);
    const bool res = sm.xs.flag_resonance(e, g);
    const bool xas = sm.strag.f_d_ascatt(e, k, g);
    const int L = static_cast<int>(sa.ein.ubound(2));
    const int n = sa.nsublayers_elem(g, e);
    const int icross = dimension_counts.icross;
    int row = 2;
    float depth = 0.0f;
    for (int r = 2; r <= n; ++r) {
        const float t = sa.sublayer_thick(g, r, 1);
        // Half the thickness is added before the row and half after, so depth is that of the
        // sub-layer's middle: thicknesses 10 and 20 give 5 and 20. Sub-layers outside a layer
        // still count.
        depth += 0.5f * t;
        const int l = sa.sublayer_layer(r, 1);
        if (l <= 0) {
            depth += 0.5f * t;
            continue;
        }
        const int r1 = std::min(r + 1, L);
        const float E1 = sa.ein(g, r), E2 = sa.ein(g, r1);
        const float Ed1 = sa.sublayer_channel(r), Ed2 = sa.sublayer_channel(r1);
        const float E_av = 0.5f * (E1 + E2);
        const float A = sa.sublayer_weight(r);

        float sigma = 1.0f, screen = 1.0f;
        avg_table_interval(e, E1, E2, sigma, screen);
        if (!rbs_erda) screen = 1.0f;
        const float res_corr = res ? sa.res_nonrutcs(e, r, g) : 1.0f;
        float ms_corr = 1.0f;
        if (xas) {
            // Nearest grid index: with a step of 10, E_av 1996 gives 200.1 and so entry 200. The
            // range is tested before the cast, since converting a NaN or too large a float to int
            // is undefined.
            const float q = E_av / sm.stop.scross(g) + 0.5f;
            const int i = !(q > 0.0f) ? 0 : (q >= static_cast<float>(icross) ? icross : static_cast<int>(q));
            ms_corr = sa.x_as(e, k, i, g);
        }
        // For RBS and ERDA the inverse-square energy dependence enters here, so the sigma column
        // does not include it.
        float Y = rbs_erda ? sigma * screen * f / (E_av * E_av) : sigma * f;
        Y = finite_or_zero(Y * A * res_corr * ms_corr);

        const float fwhm = spread_at(sa.depth, 2, g, e, E_av, row);
        int row_de = row;
        const float d_fwhm = spread_at(sa.de_depth, 1, g, e, E_av, row_de);
        // The width divided by the detected-energy drop per unit thickness is a depth: fwhm 15, t
        // 100 and a drop of 5 give 300, which the density then converts to nm.
        const float resol = finite_or_zero(fwhm * t / (Ed1 - Ed2) / layer_density(l, 1));

        Formatted line = fmt_i(l, 3) + E11(sm.lay.thick(l, 1)) + E11(sm.lay.amnt(e, l, 1)) + " " +
                           fmt_i(r, 5) + E13(t) + E13(depth) + E13(A);
        line += E13(stopping_at_energy(E1, r, 1));
        line += E13(mean_stopping_step(E1, r, 1, sm.kin.factg1(g) * t, 1.0f));
        line += E13(E1) + E13(Ed1) + E13(E_av) + E13(0.5f * (Ed1 + Ed2)) + E13(sigma) + E13(Y);
        line += E13(fwhm) + E13(d_fwhm) + E13(resol) + E13(A > 0.0f ? Y / A : 0.0f);
        line += E11(screen) + E11(res_corr) + E11(ms_corr) + " ";
        out.write_record(line);
        depth += 0.5f * t;
    }
    out.close();
}

}  // namespace vyk
