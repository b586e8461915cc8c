/*
 * Converts a cross-section table in place, points 1..n, while point 0 stays a fixed anchor at zero
 * energy. read_and_convert_nonruth_file drives the steps. Sorting comes first because the two
 * steps after it compare only neighbours, and repeated points go before equal energies are moved
 * apart, since they would no longer match afterwards. Then each form flag that is false calls for
 * its conversion: per steradian, laboratory frame, ratio to Rutherford.
 */
#include "xsection/nonruth_tables.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/defaults.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"
#include "xsection/rutherford.hpp"

namespace vyk {

void xsec_scale(XsecTable& t) {
    const float f = 4.0f * constants.pi_single;
    for (int h = 1; h <= t.nr_npoints; ++h) t.ynr[h] = t.ynr[h] / f;
}

void xsec_lab_cm(XsecTable& t, const XsecConversion& c) {
    const int n = t.nr_npoints;
    if (n < 1) return;
    if (c.flag_rbs) {
        const float q = c.m2 / c.m1;
        // One factor serves all points, as it depends on masses and angle only. The root needs
        // m2/m1 above the sine of the angle. For m1 = 4, m2 = 28 at 180 degrees, recoi is 0.5625
        // and the factor about 0.735.
        const float f = (c.m1 + c.m2) * (c.m1 + c.m2) * c.recoi /
                        (c.m1 * c.m2 * std::sqrt(q * q - c.sithsq));
        for (int h = 1; h <= n; ++h) t.ynr[h] *= f;
    } else if (c.flag_erda) {
        const float f = 4.0f * std::fabs(c.coth);
        for (int h = 1; h <= n; ++h) t.ynr[h] *= f;
    } else if (c.flag_nra) {
        const float m1 = c.mnra[0], m2 = c.mnra[1], m3 = c.mnra[2], m4 = c.mnra[3];
        // Q and the energies go from keV to MeV, the unit in which anra, bnra and cnra are
        // applied. Unlike the factors above, this one changes with energy and is computed for each
        // point.
        const float q = c.qnra / 1000.0f;
        for (int h = 1; h <= n; ++h) {
            const float e = t.xnr[h] / 1000.0f;
            const float ase = c.anra * std::sqrt(e);
            // s is the square root of the emitted particle's energy, so s * s / (e + q) is its
            // share of the total energy; e + q must be positive.
            const float s = ase + std::sqrt(ase * ase + c.bnra + c.cnra * e);
            const float a13 = e * m1 * m3 / ((m1 + m2) * (m3 + m4) * (e + q));
            const float a24 =
                (1.0f + q * m1 / (m2 * (e + q))) * m2 * m4 / ((m1 + m2) * (m3 + m4));
            t.ynr[h] *= (s * s / (e + q)) / std::sqrt(a24 * a13 * (a24 / a13 - c.sithsq));
        }
    }
}

void xsec_weighted_sum(XsecTable& t, const XsecConversion& c) {
    float s = 0.0f;
    // A single isotope counts in full, whatever its abundance says.
    if (c.sigfact.size() == 1) {
        s = c.sigfact[0];
    } else {
        for (std::size_t j = 0; j < c.sigfact.size() && j < c.abun.size(); ++j)
            s += c.sigfact[j] * c.abun[j];
    }
    for (int h = 1; h <= t.nr_npoints; ++h) t.ynr[h] = t.ynr[h] / rutherford_from_factor(s, t.xnr[h]);
}

void sort_table_by_energy(XsecTable& t) {
    const int n = t.nr_npoints;
    if (n < 1) return;
    std::vector<float> ax(t.xnr + 1, t.xnr + 1 + n);
    std::vector<float> ay(t.ynr + 1, t.ynr + 1 + n);
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    // Sorting indices keeps each value with its energy. Stability matters for a step, two values
    // at one energy: they stay in file order, which decides which lies on the low side.
    std::stable_sort(idx.begin(), idx.end(), [&ax](int a, int b) { return ax[a] < ax[b]; });
    for (int h = 1; h <= n; ++h) {
        t.xnr[h] = ax[idx[h - 1]];
        t.ynr[h] = ay[idx[h - 1]];
    }
}

void drop_repeated_points(XsecTable& t, const std::string& file_name) {
    float* x = t.xnr;
    float* y = t.ynr;
    int kept = t.nr_npoints < 1 ? 0 : 1;
    for (int k = 2; k <= t.nr_npoints; ++k) {
        // The comparison is with the last point kept, not with k - 1, so a run of three identical
        // points shrinks to one.
        if (x[k] == x[kept] && y[k] == y[kept]) {
            screen_and_log(" File " + std::string(trim(file_name)) + " holds the point " + value_text(x[k]) +
                           " " + value_text(y[k]) + " more than once: it is taken once");
            continue;
        }
        ++kept;
        x[kept] = x[k];
        y[kept] = y[k];
    }
    // The places the kept points left hold nothing, as past the end of any table.
    for (int k = kept + 1; k <= t.nr_npoints; ++k) x[k] = y[k] = 0.0f;
    t.nr_npoints = kept;
}

void separate_equal_energies(XsecTable& t, const std::string& file_name) {
    const int n = t.nr_npoints;
    float* x = t.xnr;
    constexpr int max_passes = 1000;
    for (int pass = 1;; ++pass) {
        bool equal = false;
        bool changed = false;
        for (int k = 2; k <= n; ++k) {
            if (x[k] != x[k - 1]) continue;
            equal = true;
            if (k < n && x[k + 1] != x[k]) {
                // Raises the upper point by a millionth, but by no more than a tenth of the gap,
                // so that it stays below its neighbour. For 1000, 1000, 1010 the second becomes
                // about 1000.001.
                const float up = std::min(1e-6f * x[k], 0.1f * (x[k + 1] - x[k]));
                const float v = x[k] + up;
                // A step can vanish in float rounding; changed records whether a move had an
                // effect, so that a pass without progress ends the run.
                changed = changed || v != x[k];
                x[k] = v;
            } else if (k < n) {
                // The next energy is equal too, so the lower point moves down. Three points at
                // 1000 end near 999.999, 1000 and 1000.001 after one pass, the last one being
                // raised by the branch below.
                const float v = 0.999999f * x[k - 1];
                changed = changed || v != x[k - 1];
                x[k - 1] = v;
            } else {
                const float v = 1.000001f * x[k];
                changed = changed || v != x[k];
                x[k] = v;
            }
        }
        if (!equal) return;
        screen_and_log(" Sorted file " + fixed(trim(file_name), 40));
        // Zero energies, or neighbours one rounding step apart, cannot be moved by relative
        // steps: the passes would repeat for ever.
        if (!changed || pass >= max_passes)
            stop_run(" Equal energies in file " + std::string(trim(file_name)) +
                     " cannot be separated");
    }
}

void read_and_convert_nonruth_file(const XsecFileContext& ctx, XsecTable& t,
                                   const XsecConversion& c, const std::string& converted_file) {
    t.xnr[0] = 0.0f;
    // For ratios the anchor 1 means pure Rutherford scattering at zero energy.
    t.ynr[0] = (c.flag_rbs || c.flag_erda) ? 1.0f : 0.0f;
    read_xsec_file(ctx, t);
    // RBS and ERDA take a table as ratios to the Rutherford cross section; a nuclear reaction
    // takes absolute values, so ratios there would be read as mb/sr without a word.
    if ((c.flag_nra || c.flag_nrp) && t.nr_form_flags[2] && t.ratio_units_line.line > 0)
        refuse_at(t.ratio_units_line,
                  "the units line gives ratios to the Rutherford cross section (rr), which have no meaning for "
                  "the nuclear reaction of geometry file " + std::string(trim(ctx.geo_file)) +
                      ": its cross sections are absolute (Units: mb for mb/sr, Units: tot for total cross sections)");
    if (t.nr_npoints >= 1) {
        sort_table_by_energy(t);
        drop_repeated_points(t, ctx.file_name);
        separate_equal_energies(t, ctx.file_name);
    }
    const int n = t.nr_npoints;
    if (!t.nr_form_flags[0]) xsec_scale(t);
    if (!t.nr_form_flags[1]) xsec_lab_cm(t, c);
    // Comes last because the Rutherford cross section it divides by is per steradian in the
    // laboratory frame. Reaction values skip it and stay absolute.
    if (!t.nr_form_flags[2] && (c.flag_rbs || c.flag_erda)) xsec_weighted_sum(t, c);

    const bool converted = !t.nr_form_flags[0] || !t.nr_form_flags[1] || !t.nr_form_flags[2];
    if (converted && !converted_file.empty()) {
        TextWriter out;
        open_output_or_stop(out, converted_file);
        for (int h = 1; h <= n; ++h) out.write_record(fmt_e(t.xnr[h], 12, 5) + " " + fmt_e(t.ynr[h], 12, 5));
        out.close();
    }
}

}  // namespace vyk
