/*
 * Accumulates sums and sums of squares of the chain's profile values and turns them into means and
 * deviations for the result files. The sums are cleared first, each state is then added, and the
 * notes and files are made from them at the end. Both forms share erc and erc2, with grid points
 * as rows in one and layers in the other. Each call works out the form again from the fit
 * switches, so these must stay the same from clearing to writing.
 */
#include "mcmc/profile_statistics.hpp"

#include <algorithm>
#include <string>

#include "mcmc/chain_statistics.hpp"
#include "mcmc/mcmc_names.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/text_files.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

ProfileTotals profile_totals;

// Releases the totals, so clear_profile_statistics must run again before a layer-form state is
// added.
void reset_profile_totals() {
    profile_totals.total.release();
    profile_totals.total2.release();
    profile_totals.states = 0.0;
}

// The depth grid is tested first, so fit_nlayers == 1 gives form 1 even with search type 2. Under
// form 0 both adding and writing return at once.
int profile_statistics_form() {
    const int search_type = bayes_switches.mcmc_bi_values(2);
    if (fit_settings.fit_nlayers == 1 || search_type == 1) return 1;
    if ((fit_settings.fit_nlayers == 0 &&
         (fit_settings.fit_thickness == 1 || fit_settings.fit_comp == 1)) ||
        search_type == 2)
        return 2;
    return 0;
}

// The sums in secondary_arrays are zeroed only where already allocated; just the totals are sized
// here, with at least one element even without molecules.
void clear_profile_statistics() {
    SecondaryArrays& sa = secondary_arrays;
    if (sa.ercount.allocated()) sa.ercount.fill(0.0);
    if (sa.erc.allocated()) sa.erc.fill(0.0);
    if (sa.erc2.allocated()) sa.erc2.fill(0.0);
    const int nmols = std::max(dimension_counts.nmols, 1);
    ProfileTotals& t = profile_totals;
    if (!t.total.allocated() || t.total.extent(1) != nmols) {
        t.total.allocate("profile_totals", nmols);
        t.total2.allocate("profile_totals2", nmols);
    }
    t.total.fill(0.0);
    t.total2.fill(0.0);
    t.states = 0.0;
}

namespace {

// Widens to double before squaring, since the deviation comes from a small difference between
// large sums.
void add(FArray<double, 2>& s, FArray<double, 2>& s2, int i, int m, float v) {
    const double x = v;
    s(i, m) += x;
    s2(i, m) += x * x;
}

}  // namespace

void add_profile_statistics() {
    SecondaryArrays& sa = secondary_arrays;
    const int form = profile_statistics_form();
    if (form == 0) return;
    const int nmols = dimension_counts.nmols;
    const int nlayers = model.lay.nlayers(1);
    const FArray<float, 2>& thick = model.lay.thick;
    const FArray<float, 3>& comp = model.lay.layer_comp;
    ProfileTotals& t = profile_totals;
    t.states += 1.0;
    if (form == 1) {
        const int n_points = static_cast<int>(sa.xerc.ubound(1));
        int l = 1;
        float b = thick(1, 1);
        // Walks grid and layers together, with b the bottom depth of layer l; this relies on xerc
        // ascending. With layers of 100 and 50, point 100 still counts in layer 1, point 120 in
        // layer 2, and point 160 ends the walk. Deeper points get no count from this state, which
        // is why each point has its own ercount.
        for (int i = 1; i <= n_points; ++i) {
            if (sa.xerc(i) > b) {
                ++l;
                if (l > nlayers) break;
                b += thick(l, 1);
            }
            sa.ercount(i) += 1.0;
            for (int m = 1; m <= nmols; ++m) add(sa.erc, sa.erc2, i, m, comp(m, l, 1));
        }
        return;
    }
    // Layer rows beyond the accumulators' rows are not counted.
    const int rows = std::min(nlayers, static_cast<int>(sa.erc.ubound(1)));
    for (int m = 1; m <= nmols; ++m) {
        // Sums over all layers, including those without a row: thicknesses 100 and 200 with
        // fractions 0.5 and 0.25 give 50 + 50 = 100. Squaring the finished total lets opposite
        // changes in two layers cancel, which deviations per layer could not show.
        double total = 0.0;
        for (int l = 1; l <= nlayers; ++l) {
            const float x = comp(m, l, 1);
            if (l <= rows) add(sa.erc, sa.erc2, l, m, x);
            total += static_cast<double>(thick(l, 1)) * x;
        }
        t.total(m) += total;
        t.total2(m) += total * total;
    }
    // Column nmols + 1 holds the thickness, so erc and erc2 need one column more than there are
    // molecules.
    for (int l = 1; l <= rows; ++l) add(sa.erc, sa.erc2, l, nmols + 1, thick(l, 1));
}

std::vector<std::string> profile_values_without_error(bool chain_long_enough) {
    std::vector<std::string> notes;
    if (profile_statistics_form() != 2) return notes;
    const SecondaryArrays& sa = secondary_arrays;
    const LayerArrays& lay = model.lay;
    const int nmols = dimension_counts.nmols;
    const double n = profile_totals.states;
    // Without an added state there is no mean to report, and the division by n would fail.
    if (!(n > 0.0)) return notes;
    const std::string states = n == 1.0 ? std::string(" in its only state") : " in each of its " + value_text(n) + " states";
    const auto why = [](bool no_width) {
        return no_width ? std::string("no compared point of the spectra responds to it (its "
                                      "conditional width is 0), so the chain does not move it")
                        : std::string("no proposal of the chain that moved it was kept");
    };
    const int rows = std::min(lay.nlayers(1), static_cast<int>(sa.erc.ubound(1)));
    float mean = 0.0f, sd = 0.0f;
    for (int l = 1; l <= rows; ++l) {
        if (fit_settings.fit_thickness == 1) {
            chain_mean_sd(sa.erc(l, nmols + 1), sa.erc2(l, nmols + 1), n, mean, sd);
            const bool no_width = lay.sl_thick(l) == 0.0f;
            if (sd == 0.0f && (no_width || chain_long_enough))
                notes.push_back(" The chain gives no error for the thickness of layer " + std::to_string(l) +
                                " (" + value_text(mean) + " 1e15 at/cm2" + states + "): " +
                                why(no_width));
        }
        // With a single molecule there is no second fraction to trade against, so a constant
        // composition is not worth a note.
        if (fit_settings.fit_comp != 1 || nmols < 2) continue;
        bool moved = false, width = false;
        std::string values;
        for (int m = 1; m <= nmols; ++m) {
            chain_mean_sd(sa.erc(l, m), sa.erc2(l, m), n, mean, sd);
            // The composition is judged as a whole: one molecule with a deviation suppresses the
            // layer's note, and one nonzero width rules out the no-response reason.
            moved = moved || sd != 0.0f;
            width = width || lay.sl_comp(m, l) != 0.0f;
            values += (m > 1 ? ", " : "") + value_text(100.0f * mean) + " % " +
                      std::string(trim_right(model.text.mol_text_str(m)));
        }
        if (!moved && (!width || chain_long_enough))
            notes.push_back(" The chain gives no error for the composition of layer " + std::to_string(l) +
                            " (" + values + states + "): " + why(!width));
    }
    return notes;
}

void write_profile_statistics(const std::vector<std::string>& notes) {
    const SecondaryArrays& sa = secondary_arrays;
    const int form = profile_statistics_form();
    if (form == 0) return;
    const int nmols = dimension_counts.nmols;
    FArray<std::string, 1> names;
    // At least one name is needed because the layer form writes to names(1) whatever the molecule
    // count.
    names.allocate("names", std::max(nmols, 1));
    for (int i = 1; i <= names.ubound(1); ++i) names(i) = std::string(12, ' ');
    mcmc_file_name(names, 1, 12);
    const double n = profile_totals.states;
    float mean = 0.0f, sd = 0.0f;
    if (form == 1) {
        const int n_points = static_cast<int>(sa.xerc.ubound(1));
        for (int m = 1; m <= nmols; ++m) {
            TextWriter out;
            open_output_or_stop(out, names(m));
            for (int i = 1; i <= n_points; ++i) {
                // Skipping points that no state reached avoids dividing by zero, so a file can
                // have fewer records than the grid has points.
                if (sa.ercount(i) == 0.0) continue;
                chain_mean_sd(sa.erc(i, m), sa.erc2(i, m), sa.ercount(i), mean, sd);
                // The band is not clamped: a mean of 2 % with a deviation of 3 % is written as -1
                // to 5.
                const float p = 100.0f * mean, d = 100.0f * sd;
                out.write_record(fmt_e(sa.xerc(i), 13, 6) + " " + fmt_e(p, 13, 6) + " " +
                                 fmt_e(p - d, 13, 6) + " " + fmt_e(p + d, 13, 6) + " ");
            }
            out.close();
        }
        return;
    }
    TextWriter out;
    open_output_or_stop(out, names(1));
    out.write_record("t (1e15 /cm2), erro ;  elmto(at%), erro  ; etc");
    // Must be the same cap as in add_profile_statistics, or rows that were never filled would be
    // printed.
    const int rows = std::min(model.lay.nlayers(1), static_cast<int>(sa.erc.ubound(1)));
    for (int l = 1; l <= rows; ++l) {
        chain_mean_sd(sa.erc(l, nmols + 1), sa.erc2(l, nmols + 1), n, mean, sd);
        Formatted line = fmt_e(mean, 11, 4) + "(" + fmt_e(sd, 11, 4) + ")";
        for (int m = 1; m <= nmols; ++m) {
            chain_mean_sd(sa.erc(l, m), sa.erc2(l, m), n, mean, sd);
            line += " " + fmt_f(100.0f * mean, 8, 4) + "(" + fmt_f(100.0f * sd, 8, 4) + ")";
        }
        out.write_record(line + " ");
    }
    // This line can exceed what the printed rows add up to, because the totals also include layers
    // beyond the last row.
    Formatted line = "total (1e15 /cm2)    :";
    for (int m = 1; m <= nmols; ++m) {
        chain_mean_sd(profile_totals.total(m), profile_totals.total2(m), n, mean, sd);
        line += fmt_e(mean, 11, 4) + "(" + fmt_e(sd, 9, 2) + ")";
    }
    out.write_record(line);
    for (const std::string& note : notes) out.write_record(Formatted::verbatim(note));
    out.close();
}

}  // namespace vyk
