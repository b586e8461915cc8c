/*
 * Writes fitted quantities as small two-column text files: thickness distributions, cross sections
 * and stopping curves. The writers are independent entry points that read the shared model, option
 * and secondary arrays, so the fit results must be in those arrays before a call. Besides its
 * file, the roughness writer updates one layer's nm thickness in results_state, and the stopping
 * report rebuilds the result names there. Both stopping writers read the same nnstop table, but
 * one pairs its energy index with an even grid and the other with the measured energies.
 */
#include "output/fitted_curve_files.hpp"

#include <algorithm>
#include "model/output_kinds.hpp"

#include "input/keyword_section.hpp"
#include "input/prescan_structure.hpp"
#include "mcmc/mcmc_names.hpp"
#include "model/dimension_counts.hpp"
#include "model/file_names.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/output_names.hpp"
#include "output/results_writer.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// Returns 0 when the counts are not allocated or the current sample lies outside them, so loops
// over the spectra then run zero times.
int sample_ngeom() {
    const int s = run_state.current_sample;
    if (!dimension_counts.ngeom.allocated() || s < 1 || s > dimension_counts.ngeom.ubound(1))
        return 0;
    return dimension_counts.ngeom(s);
}

// One blank-separated list-directed line of two reals.
Formatted pair_line(float a, float b) { return list_line(a, b); }

// Names of kind 5 (elements) or 6 (molecules) of the stopping-curve files.
FArray<std::string, 1> stopping_curve_names(int kind) {
    const int n = kind == 5 ? dimension_counts.nels : dimension_counts.nmols;
    FArray<std::string, 1> names;
    // At least one entry exists even without elements or molecules, because the report reads
    // names(1) unconditionally.
    names.allocate("names", std::max(n, 1));
    for (int i = 1; i <= names.ubound(1); ++i) names(i) = std::string(12, ' ');
    mcmc_file_name(names, kind, 12);
    return names;
}

}  // namespace

// With 3 spectra the code is 4; with 359 it would be 360, so 0 is passed instead.
std::string roughdist_file_name(int l) {
    // The spectrum after the last one; 360 has no code and is written as "00".
    const int after_last = std::max(sample_ngeom(), 0) + 1;
    return output_name(OutputKind::roughness_distribution, options.batch_file,
                       {run_state.current_sample, after_last >= 360 ? 0 : after_last, l});
}

void write_roughdist_file(int l) {
    const RoughnessArrays& ro = model.rough;
    TextWriter out;
    open_output_or_stop(out, roughdist_file_name(l));
    const std::string mode(trim(ro.mode_roughdist(l)));
    out.write_record(verbatim("mode " + mode + " units 1e15at/cm2"));
    out.write_record("distribution");
    // Accumulates the plain sum of p * t, which is the mean when the probabilities add up to 1:
    // thicknesses 100 and 200 at 0.5 each give 150.
    float mean = 0.0f;
    for (int i = 1; i <= ro.rough_npoints(l); ++i) {
        const float t = ro.thick_lay_roughdist(l, i);
        const float p = ro.p_thick_lay_roughdist(l, i);
        mean += p * t;
        out.write_record(pair_line(t, p));
    }
    out.close();
    // The tables show the layer at its mean thickness; the model keeps its own thickness, so that
    // every writing of the results gives the same file and the same tables.
    const float shown = mode == "t" ? mean : model.lay.thick(l, 1) + mean;
    FArray<float, 1>& nm = results_state.layer_thickness_nm;
    // Without an nm entry for this layer only the file is written.
    if (nm.allocated() && l >= 1 && l <= nm.ubound(1)) {
        nm(l) = shown / nm_layer_density(l);
    }
}

void write_crosg_files() {
    const XsecArrays& xs = model.xs;
    const int el = geo_keys.sigma_fit_element;
    const int gfit = geo_keys.sigma_fit_geometry;
    // Both kinds of file share this writer and differ only in name and geometry; a table with no
    // points leaves an empty file.
    const auto write_table = [&](const std::string& name, int e, int g) {
        TextWriter out;
        open_output_or_stop(out, name);
        for (int i = 1; i <= xs.nnr(e, g); ++i) out.write_record(pair_line(xs.xnr(i, e, g), xs.ynr(i, e, g)));
        out.close();
    };
    if (geo_keys.flag_fit_sigma && el >= 1 && gfit >= 1) {
        const std::string name = output_name(OutputKind::fitted_cross_section, {}, {run_state.current_sample});
        log_line(list_line("write writing ", name));
        screen(list_line("Write writing ", name));
        write_table(name, el, gfit);
    }
    // The per-spectrum tables need a fitted element but not flag_fit_sigma, so they can be written
    // when the sample table above was not.
    if (el < 1) return;
    for (int g = 1; g <= sample_ngeom(); ++g) {
        if (!xs.flag_fit_sigma_data(g)) continue;
        const std::string name = output_name(OutputKind::fitted_cross_section_geometry, {}, {run_state.current_sample, g});
        log_line(list_line("write writing ", name));
        screen(list_line("WRITE writing ", name));
        write_table(name, el, g);
    }
}

void write_stopping_fit_file(int t) {
    const SecondaryArrays& sa = secondary_arrays;
    const int g = stopping_options.fit_stop_geo;
    // Any kind other than 2 selects the first table.
    const int k = stopping_options.fit_stop_kind == 2 ? 2 : 1;
    const int nels = dimension_counts.nels;
    const int nstop = dimension_counts.nelstot_final;
    std::string name;
    // Targets share one index: elements come first, molecules start after nelstot_final. With nels
    // 3 and nelstot_final 5, target 7 is molecule 2, while 4 and 5 belong to neither and produce
    // no file.
    if (t >= 1 && t <= nels) name = stopping_curve_names(5)(t);
    else if (t > nstop && t - nstop <= dimension_counts.nmols) name = stopping_curve_names(6)(t - nstop);
    else return;
    TextWriter out;
    open_output_or_stop(out, name);
    // The grid is even and starts at zero energy, so xnnstop is the energy step and innstop + 1
    // lines are written.
    for (int i = 0; i <= dimension_counts.innstop; ++i)
        out.write_record(pair_line(static_cast<float>(i) * model.stop.xnnstop(g),
                                   sa.nnstop(t, i, g, k)));
    out.close();
}

void write_stopping_curve_report() {
    const SecondaryArrays& sa = secondary_arrays;
    // Must come before res_name is read, since the report is opened under that name.
    make_results_names();
    const std::string res_name(trim(results_state.res_name));
    TextWriter out;
    open_output_or_stop(out, res_name);
    write_file_header(out, static_cast<int>(results_state.res_name.size()), results_state.res_name);
    out.write_record("Any public outcome using these results must cite");
    out.write_record("  the reference publication of VYK named in its documentation");
    out.write_record("");
    const int g = stopping_options.fit_stop_geo >= 1 ? stopping_options.fit_stop_geo : 1;
    out.write_record("Stopping power fit of file " + fmt_a(sa.elem_stop_files(g, 1, 1), 20) +
                     " initial guess in file " + fmt_a(sa.elem_stop_files(g, 1, 2), 20));
    const FArray<std::string, 1> names = stopping_curve_names(5);
    out.write_record("[S](E) written to file " + fmt_a(names(1), 10));
    // The fitted row; a row outside the tables (none set) gives zero coefficients and no curve.
    const int t = stopping_options.fit_stop_slot;
    // Evaluated left to right: the bounds of mcoeff are consulted only once it is known to be
    // allocated.
    const bool row = sa.mcoeff.allocated() && t >= sa.mcoeff.lbound(3) && t <= sa.mcoeff.ubound(3) &&
                     g <= sa.mcoeff.ubound(1);
    Formatted l = "Parameters ZBL90 a1-a8:";
    for (int c = 1; c <= 8; ++c) l += " " + fmt_e(row ? sa.mcoeff(g, 1, t, c) : 0.0f, 12, 5);
    out.write_record(l);
    out.close();
    TextWriter curve;
    open_output_or_stop(curve, names(1));
    // Capped by the table's energy dimension, so more measured energies than table entries cannot
    // read past its end. Without a valid row n is 0 and the curve file is still created, but
    // empty.
    const int n = row ? std::min(geo_keys.n_fitsc, static_cast<int>(sa.nnstop.ubound(2))) : 0;
    for (int i = 1; i <= n; ++i)
        curve.write_record(pair_line(model.stop.e_fitsc(i), sa.nnstop(t, i, 1, 1)));
    curve.close();
}

}  // namespace vyk
