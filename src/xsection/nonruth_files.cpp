/*
 * Links the cross-section routines, which work on plain structures, to the global model for one
 * element of geometry run_state.iong. Wrappers gather the file context and, where needed, the
 * point table and conversion data, call the matching routine and copy back what it returns by
 * value. read_nonruth_files takes the whole path: read and convert, store, set the resonance
 * flags, then build the integral and grid tables, which read the stored count and so must come
 * last.
 */
#include "xsection/nonruth_files.hpp"

#include <cmath>
#include "model/output_kinds.hpp"
#include <string>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "util/ftext.hpp"
#include "xsection/nonruth_tables.hpp"
#include "xsection/table_range.hpp"
#include "xsection/xsection_files.hpp"

namespace vyk {

namespace {

XsecFileContext file_context(int el) {
    const int g = run_state.iong;
    XsecFileContext c;
    c.file_name = platform::native_path(std::string(trim(model.text.nonruth_files(el, g, 1))));
    c.geo_file = std::string(trim(batch_tables.geo_files(run_state.current_sample, g)));
    c.max_points = limits.max_nonruth_points;
    c.icross = dimension_counts.icross;
    return c;
}

// The element's point table of the current geometry, with its form flags as they stand.
XsecTable model_table(int el) {
    const int g = run_state.iong;
    XsecTable t;
    // These pointers address the model's own arrays from point 0 on, so readers and conversions
    // change the model's points in place.
    t.xnr = &model.xs.xnr(0, el, g);
    t.ynr = &model.xs.ynr(0, el, g);
    t.nr_npoints = model.xs.nnr(el, g);
    for (int k = 0; k < 3; ++k) t.nr_form_flags[k] = model.kind.flag_nonruth_form(el, g, k + 1);
    t.change_sigma_function = &model.xs.change_sigma_function(g, 1);
    // Successive k of one geometry are not adjacent in memory; this stride leads from one switch
    // to the next.
    t.change_stride = model.xs.change_sigma_function.extent(1);
    t.flag_fit_sigma_data = model.xs.flag_fit_sigma_data(g);
    return t;
}

// Writes back the members that model_table copied by value. Without this step nnr would keep the
// count from before the read, although the points themselves had already changed.
void store_table(int el, const XsecTable& t) {
    const int g = run_state.iong;
    model.xs.nnr(el, g) = t.nr_npoints;
    for (int k = 0; k < 3; ++k) model.kind.flag_nonruth_form(el, g, k + 1) = t.nr_form_flags[k];
    model.xs.flag_fit_sigma_data(g) = t.flag_fit_sigma_data;
}

XsecConversion conversion(int el) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    XsecConversion c;
    c.flag_rbs = sm.kind.flag_rbs(g);
    c.flag_erda = sm.kind.flag_erda(g);
    c.flag_nra = sm.kind.flag_nra(g);
    c.flag_sims = sm.kind.flag_sims(g);
    c.flag_nrp = sm.kind.flag_nrp(g);
    c.m1 = sm.kin.m1(g, 1);
    c.m2 = sm.elem.m(el);
    c.recoi = sm.kin.recoi(el, g);
    c.sithsq = sm.kin.sithsq(g);
    c.coth = sm.kin.coth(g);
    c.qnra = sm.reac.qnra(g);
    for (int p = 0; p < 4; ++p) c.mnra[p] = sm.reac.mnra(g, p + 1);
    c.anra = sm.reac.anra(g);
    c.bnra = sm.reac.bnra(g);
    c.cnra = sm.reac.cnra(g);
    const int niso = sm.elem.n_isotopes(el);
    for (int j = 1; j <= niso; ++j) {
        c.sigfact.push_back(sm.kin.sigfact(el, j, g));
        c.abun.push_back(sm.elem.ABUN(el, j));
    }
    return c;
}

}  // namespace

// The argument type selects the overload for XsecFileContext, so this is not a recursion.
bool is_sigma_function_file(int el) { return is_sigma_function_file(file_context(el)); }

void check_sigma_function(int el) {
    const int g = run_state.iong;
    SigmaFunctionParams par;
    check_sigma_function(file_context(el), par);
    for (int k = 1; k <= 3; ++k) {
        for (int c = 1; c <= 3; ++c) model.xs.vals_sigma_function(g, k, c) = par.vals[k - 1][c - 1];
        model.xs.change_sigma_function(g, k) = par.change[k - 1];
    }
}

bool check_r33_header(int el) { return check_r33_header(file_context(el)); }

void read_r33(int el) {
    XsecTable t = model_table(el);
    read_r33(file_context(el), t);
    store_table(el, t);
}

void read_nonruth_table(int el) {
    XsecTable t = model_table(el);
    read_nonruth_table(file_context(el), t);
    store_table(el, t);
}

void read_nonruth_files(int el) {
    const int g = run_state.iong;
    const int sample = run_state.current_sample;
    XsecTable t = model_table(el);
    // Drops the count of an earlier read: if no points arrive, the table is stored as empty and
    // the integral step uses the anchor value.
    t.nr_npoints = 0;
    std::string converted;
    if (batch_tables.batch_sample_count(sample) == 3) {
        converted = output_name(OutputKind::converted_cross_section, options.batch_file, {sample, g, el});
    }
    const XsecFileContext ctx = file_context(el);
    read_and_convert_nonruth_file(ctx, t, conversion(el), converted);
    store_table(el, t);
    if (t.nr_npoints >= 1) note_table_source(el, g, ctx.file_name);
    check_table_angle(el, g, ctx.file_name, t.r33_theta);
    if (!model.xs.flag_nores_el(el, g) && !model.kind.flag_sims(g)) {
        model.xs.flag_resonance(el, g) = true;
        model.xs.flag_resonance_geo(g) = true;
        model.kind.flag_autolayer(g) = false;
    }
    build_energy_integral_table(el, g);
}

void build_energy_integral_table(int e, int gs) {
    const int g = run_state.iong;
    const int icross = dimension_counts.icross;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const float s = sm.stop.scross(g);
    const bool ratio = sm.kind.flag_rbs(gs) || sm.kind.flag_erda(gs);
    auto x = [&](int i) { return sm.xs.xnr(i, e, gs); };
    auto y = [&](int i) { return sm.xs.ynr(i, e, gs); };
    // Grid interval of an energy, limited so that it cannot overflow.
    auto cell = [&](float v) -> long {
        // The quotient is limited while still a double, because converting one too large for long
        // is undefined. With s = 10 and icross = 100, 57 gives 5 and 5000 gives 101, which means
        // past the grid.
        const double q = std::trunc(static_cast<double>(v) / s);
        if (q > icross + 1.0) return icross + 1L;
        if (q < -1.0) return -1L;
        return static_cast<long>(q);
    };
    const int n = sm.xs.nnr(e, g);
    const int m = sm.xs.nnr(e, gs);

    if (n < 1 || m < 1) {
        // No points: the anchor value everywhere.
        for (int k = 0; k <= icross; ++k) {
            sa.indexnr(k, e, g) = 0;
            sa.nonrutcs(e, k, g) = y(0);
        }
    } else {
        // Integral and index.
        sm.xs.yintnr(1, e, g) = ratio ? 0.5f * x(1) * (1.0f + y(1)) : 0.5f * x(1) * y(1);
        const long h1 = cell(x(1));
        if (h1 > icross) {
            for (int k = 0; k <= icross; ++k) sa.indexnr(k, e, g) = 0;
        } else {
            // indexnr holds the last table point below the grid energy, 0 if there is none. With s
            // = 10 and points at 25 and 47, k = 0..2 get 0, k = 3..4 get 1 and k from 5 on get 2.
            for (long k = 0; k <= h1; ++k) sa.indexnr(k, e, g) = 0;
            int beyond = 0;
            for (int i = 1; i <= n - 1; ++i) {
                const int j = i + 1;
                sm.xs.yintnr(j, e, g) =
                    sm.xs.yintnr(j - 1, e, g) + 0.5f * (x(j) - x(j - 1)) * (y(j) + y(j - 1));
                const long lo = std::max(0L, cell(x(j - 1)) + 1);
                const long hi = cell(x(j));
                const long top = hi <= icross ? hi : icross;
                for (long k = lo; k <= top; ++k) sa.indexnr(k, e, g) = i;
                // One point past the grid end closes the last grid interval; after the second the
                // integral is not continued. The grid is then fully indexed, so the fill with n
                // below is skipped.
                if (hi > icross && ++beyond == 2) break;
            }
            if (beyond < 2) {
                const long hn = cell(x(n));
                for (long k = std::max(0L, hn + 1); k <= icross; ++k) sa.indexnr(k, e, g) = n;
            }
        }
        // Resampling onto the grid.
        int i = 1;
        for (int k = 0; k <= icross; ++k) {
            const float en = static_cast<float>(k) * s;
            float v;
            if (en < x(1)) {
                // Below the first point a ratio runs linearly from 1 at energy 0: with x(1) = 1000
                // and y(1) = 1.2, energy 500 gives 1.1. Absolute values stay at y(1) instead.
                if (ratio) v = x(1) == 0.0f ? (y(1) + 1.0f) / 2.0f : (y(1) - 1.0f) / x(1) * en + 1.0f;
                else v = y(1);
            } else if (en > x(m) || en == x(m)) {
                v = y(m);
            } else {
                while (i < m - 1 && !(en <= x(i + 1))) ++i;
                // Equal energies would divide by zero here, so the mean of the two values is
                // taken.
                if (x(i) == x(i + 1)) v = (y(i) + y(i + 1)) / 2.0f;
                else v = y(i) + (y(i + 1) - y(i)) / (x(i + 1) - x(i)) * (en - x(i));
            }
            sa.nonrutcs(e, k, g) = v;
        }
    }
    if (sm.ds.flag_ds_recalc(g))
        for (int k = 0; k <= icross; ++k) sa.nonrutcs_ds(e, k, g) = sa.nonrutcs(e, k, g);
}

}  // namespace vyk
