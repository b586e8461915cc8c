/*
 * Splits incoming sub-layers in place in secondary_arrays and lets the depth loop work out the
 * energies of the new division. Table energies are gathered in refine_state and merged in from the
 * bottom up; a depth-loop run follows at once, because the resonance step reads ein of the new
 * division. Sub-layers 2 to nsublayers(1) - 1 are the ones split, while the last entry is only
 * moved along. ein must be filled before the call, and the cumulated thickness ntot_int is rebuilt
 * last.
 */
#include "sim/refine_sublayers.hpp"

#include <algorithm>

#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/depth_loop.hpp"
#include "util/messages.hpp"

namespace vyk {

// Scratch shared by all calls: the table step restarts it at n = 0, so nothing carries over, but
// two refinements cannot run at the same time.
RefineState refine_state;

namespace {

// ein is not moved along, so the energies keep the old numbering until depth_loop runs again.
void copy_entry(int g, int from, int to, int nels) {
    SecondaryArrays& s = secondary_arrays;
    s.sublayer_thick(g, to, 1) = s.sublayer_thick(g, from, 1);
    s.sublayer_layer(to, 1) = s.sublayer_layer(from, 1);
    for (int e = 1; e <= nels; ++e) s.sublayer_comp(to, e, 1) = s.sublayer_comp(from, e, 1);
}

// Inserts x into the ascending list unless it is there already.
void insert_energy(float x) {
    RefineState& R = refine_state;
    int at = static_cast<int>(std::lower_bound(R.refine_energies.begin(),
                                               R.refine_energies.begin() + R.n, x) -
                              R.refine_energies.begin());
    if (at < R.n && R.refine_energies[at] == x) return;
    if (R.n >= refine_capacity) return;
    for (int i = R.n; i > at; --i) R.refine_energies[i] = R.refine_energies[i - 1];
    R.refine_energies[at] = x;
    ++R.n;
}

// Step 1: boundaries at the table energies between the tops of the first and the last
// sub-layer holding each element. Returns false when no element has a cross-section file.
bool refine_at_table_points(int g, float E0) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    RefineState& R = refine_state;
    const int nels = dimension_counts.nels;
    const int inlays = dimension_counts.inlays;
    bool any = false;
    for (int e = 1; e <= nels; ++e)
        if (sm.text.nonruth_files(e, g, 1).find_first_not_of(' ') != std::string::npos) any = true;
    if (!any) return false;

    const int c = s.nsublayers(1);
    R.n = 0;
    for (int e = 1; e <= nels; ++e) {
        if (sm.text.nonruth_files(e, g, 1).find_first_not_of(' ') == std::string::npos) continue;
        // Start values for an element found in no sub-layer: L = 1 is then below a = c and the
        // element is skipped.
        int a = c, L = 1;
        for (int k = 2; k <= c - 1; ++k)
            if (s.sublayer_comp(k, e, 1) > 0.0f) {
                a = k;
                break;
            }
        for (int k = c - 1; k >= 2; --k)
            if (s.sublayer_comp(k, e, 1) > 0.0f) {
                L = k;
                break;
            }
        if (L < a || sm.xs.nnr(e, g) <= 0) continue;
        // Ebot belongs to the top of the last sub-layer holding the element, so table points
        // inside that sub-layer are not used; with a == L there are none at all.
        const float Etop = s.ein(g, a), Ebot = s.ein(g, L);
        for (int i = 1; i <= sm.xs.nnr(e, g); ++i) {
            const float x = sm.xs.xnr(i, e, g);
            if (Ebot < x && x < Etop) insert_energy(x);
        }
    }
    // Only the lowest energies that fit.
    if (c + R.n >= inlays) R.n = std::max(0, inlays - 1 - c);
    const int n = R.n;

    // New division from the bottom up; the list is read from its lowest energy upward.
    const int h = c + n;
    copy_entry(g, c, h, nels);
    int s_old = c - 1, next = 0;
    float Eb = s.ein(g, c);
    bool split = false;
    // l - s_old equals the number of energies still to insert, so writing never reaches an entry
    // that has yet to be read.
    for (int l = h - 1; l >= 2 && s_old >= 2; --l) {
        const float top = s.ein(g, s_old), bot = s.ein(g, s_old + 1);
        const float T = s.sublayer_thick(g, s_old, 1);
        const float dE = top - bot;
        float x = 0.0f;
        const bool inside = next < n && (x = R.refine_energies[next], bot < x && x <= top);
        const float upto = inside ? x : top;
        // For a sub-layer from 1000 to 990 keV of thickness 100 and x = 994, this pass gives the
        // lower piece (994 - 990) * 100 / 10 = 40 and the next one the remaining 60.
        const float t = dE != 0.0f ? (upto - Eb) * T / dE : 0.0f;
        copy_entry(g, s_old, l, nels);
        s.sublayer_thick(g, l, 1) = t;
        if (inside) {
            if (t == 0.0f) screen("autol 0");
            split = true;
            Eb = x;
            ++next;
        } else {
            // An x equal to top has already taken the whole remainder, which leaves an empty
            // closing piece here.
            if (t == 0.0f) split = true;
            Eb = top;
            --s_old;
        }
    }
    // Zero-thickness pieces go.
    int nsub = h;
    if (split) {
        int w = 2;
        for (int k = 2; k <= h - 1; ++k) {
            if (s.sublayer_thick(g, k, 1) == 0.0f) continue;
            if (w != k) copy_entry(g, k, w, nels);
            ++w;
        }
        copy_entry(g, h, w, nels);
        nsub = w;
    }
    s.nsublayers(1) = nsub;
    depth_loop(E0);
    return true;
}

// Step 2: NRP sub-layers losing more than half the resonance width split into equal pieces.
void refine_for_resonance(int g, float w) {
    SecondaryArrays& s = secondary_arrays;
    const int nels = dimension_counts.nels;
    const int inlays = dimension_counts.inlays;
    const int c = s.nsublayers(1);
    int added = 0;
    // Going upward from the bottom leaves the entries above k unmoved, so k still matches ein from
    // before the splits.
    for (int k = c - 1; k >= 2; --k) {
        const float dE = s.ein(g, k) - s.ein(g, k + 1);
        if (!(dE > w / 2.0f)) continue;
        // With w = 2 and dE = 3.5, m = 3 extra entries give four pieces losing about 0.875 each.
        const int m = static_cast<int>(dE / (w / 2.0f));
        // A sub-layer whose pieces do not fit stays whole; a later one needing fewer may still be
        // split.
        if (c + added + m > inlays) continue;
        // Starts at the last entry so that none is overwritten before it has moved.
        for (int i = c + added; i >= k + 1; --i) copy_entry(g, i, i + m, nels);
        const float t = s.sublayer_thick(g, k, 1) / static_cast<float>(m + 1);
        for (int i = k + 1; i <= k + m; ++i) copy_entry(g, k, i, nels);
        for (int i = k; i <= k + m; ++i) s.sublayer_thick(g, i, 1) = t;
        added += m;
    }
    s.nsublayers(1) = c + added;
}

}  // namespace

void refine_sublayers() {
    refine_sublayers(geometry_beam_energy());
}

void refine_sublayers(float E0) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    // With the switch set only the table step is left out; otherwise a sample without
    // cross-section files also skips the resonance step.
    if (!sm.kind.flag_autolayer_off_nrp(g) && !refine_at_table_points(g, E0)) return;
    if (sm.kind.flag_nrp(g) && sm.reac.nrp_reswidth(g) > 0.0f)
        refine_for_resonance(g, sm.reac.nrp_reswidth(g));
    depth_loop(E0);
    s.ntot_int(g, 1, 1) = 0.0f;
    for (int k = 2; k <= s.nsublayers(1); ++k)
        s.ntot_int(g, k, 1) = s.ntot_int(g, k - 1, 1) + s.sublayer_thick(g, k, 1);
}

}  // namespace vyk
