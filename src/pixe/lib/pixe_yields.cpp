/*
 * Turns the prepared layers into X-ray counts per element and line. calcLayerYields first
 * computes, for each used element and energy point, the transmission inside the layer and the
 * production cross section; a second pass integrates these with secondaryFluorescence and scales
 * the result with elementLineYields. Layers are numbered from 1, the one nearest the detector.
 * Counts are added to line_yields across the layers, so the caller must start from zeros to get a
 * fresh total.
 */
#include "pixe/lib/pixe_yields.hpp"

#include <cmath>

#include "pixe/lib/pixe_cross_sections.hpp"

namespace vyk::tovax {

namespace {

// Calls f(slot) for every line slot of the groups element z has.
template <class F>
void for_group_slots(int z, F f) {
    // The groups share no slots, so f sees a slot at most once. Z = 26 has the K group only, Z =
    // 40 has K and L, and Z = 79 has all three.
    if (has_k_group(z))
        for (int s : k_slots) f(s);
    if (has_m_group(z))
        for (int s : m_slots) f(s);
    if (has_l_group(z))
        for (int s : l_slots) f(s);
}

void check_z(int z) {
    if (z < 1 || z > 92) atomic_number_unavailable(z);
}

}  // namespace

// Integrates yield times transmission over the ion's path with Simpson's rule. The grid is in
// energy, so dividing by the stopping S turns an energy step into a path step. yld0 and trs0 point
// to the first of nesx entries of one element.
void secondaryFluorescence(int z, const LineSet& self_abs, const std::vector<ESxPoint>& grid, const LineSet* yld0,
                           const LineSet* trs0, const LineSet& above, int nesx, int need_sfc, int allow_xeq,
                           double path_above, double cos_incidence, LineSet& yld, LineSet& sf_yld,
                           LineSet& xeq_depth) {
    yld.fill(0.0);
    LineSet depth{};
    if (need_sfc != 0) pixe_error("\n Error: Secondary Fluorescence not implemented yet\n");
    if (nesx >= 3) {
        // Successive triples share an end point: 0-1-2, then 2-3-4. The number of points must be
        // odd for the last one to be included.
        for (int p0 = 0; p0 + 2 < nesx; p0 += 2) {
            const int p[3] = {p0, p0 + 1, p0 + 2};
            for_group_slots(z, [&](int s) {
                const auto i = std::size_t(s);
                // Skips lines without an absorption coefficient and triples whose middle point
                // lets almost nothing out. The return leaves only the lambda, so the other slots
                // are still handled.
                if (!(self_abs[i] > 0.0) || trs0[p[1]][i] <= 1e-5) return;
                double f[3];
                for (int k = 0; k < 3; ++k) f[k] = yld0[p[k]][i] * trs0[p[k]][i] / grid[std::size_t(p[k])].S;
                // Simpson's weight h/3, written with the full width 2h. The energies fall along
                // the path, so first minus last is positive: 3000, 2900 and 2800 keV give 200 / 6
                // = 33.3. The middle point must lie halfway.
                const double w = (grid[std::size_t(p[0])].E - grid[std::size_t(p[2])].E) / 6.0;
                yld[i] += w * (f[0] + 4.0 * f[1] + f[2]) * above[i];
                if (allow_xeq != 0) {
                    // The same Simpson sum, weighted with the path from the sample surface.
                    // cos_incidence then turns the path along the beam into a depth.
                    double g = 0.0;
                    for (int k = 0; k < 3; ++k)
                        g += (k == 1 ? 4.0 : 1.0) * (grid[std::size_t(p[k])].x + path_above) * f[k];
                    depth[i] += w * above[i] * cos_incidence * g;
                }
            });
        }
    }
    sf_yld.fill(0.0);
    // Dividing by the yield makes this the mean depth from which a line is emitted. Lines without
    // yield are skipped to avoid dividing by zero, and their xeq_depth keeps its old value.
    if (allow_xeq != 0)
        for (int s : line_slots)
            if (yld[std::size_t(s)] > 0.0) xeq_depth[std::size_t(s)] = depth[std::size_t(s)] / yld[std::size_t(s)];
}

void elementLineYields(const ExpParams& exp, int z, double atomic_fraction, const LineSet& eff,
                       const LineSet& integrated, LineSet& out, LineSet& total) {
    // The large constant is the number of elementary charges in one microcoulomb; divided by the
    // ion's charge, it turns the collected charge into a number of ions.
    const double F = exp.solid_angle_fraction * atomic_fraction * exp.CHARGE * exp.LIVETIME * 6241509752302.814 /
                     exp.IONCHARGE;
    // For elements below sodium the function returns early and leaves both out and total as they
    // were.
    if (z < 11 || z > 92) return;
    for (int s : line_slots) {
        const auto i = std::size_t(s);
        const double count = eff[i] * integrated[i] * F;
        out[i] = count;
        total[i] += count;
    }
}

int calcLayerYields(const ExpParams& exp, const std::vector<AbsRecord>& abs, const std::vector<FckRecord>& fck,
                    const std::vector<LineSet>& eff, int layers_used, const Filter& filter,
                    std::vector<Layer>& lyrarray, std::vector<LineSet>& line_yields) {
    for (int L = 1; L <= layers_used; ++L) {
        Layer& l = lyrarray[std::size_t(L)];
        // Both arrays are flat, with one run of NESx points per element: with NESx = 21, element 2
        // at point 3 sits at 2 * 21 + 3 = 45.
        const auto n = std::size_t(l.NTrc) * std::size_t(l.NESx);
        allocate_or_fail(l.SSTrsArray, n, "\n Error allocating memory (lyr[layer].SSTrsArray)\n");
        allocate_or_fail(l.SSYldArray, n, "\n Error allocating memory (lyr[layer].SSYldArray)\n");
        for (std::size_t j = 0; j < std::size_t(l.NTrc); ++j) {
            if (l.TrcUse[j] != 1) continue;
            const int z = l.TrcAtnum[j];
            const LineSet& mu = l.SecResArray[j].SelfAbs;
            for (std::size_t p = 0; p < std::size_t(l.NESx); ++p) {
                const double u = l.ESxArray[p].x * exp.path_ratio;
                LineSet& t = l.SSTrsArray[j * std::size_t(l.NESx) + p];
                for_group_slots(z, [&](int s) {
                    // Slots without a coefficient keep the 0 from the allocation, so they
                    // contribute nothing later.
                    if (mu[std::size_t(s)] > 0.0) t[std::size_t(s)] = std::exp(-mu[std::size_t(s)] * u);
                });
            }
        }
        for (std::size_t j = 0; j < std::size_t(l.NTrc); ++j) {
            if (l.TrcUse[j] != 1) continue;
            const int z = l.TrcAtnum[j];
            check_z(z);
            const double m2 = natural_weight(z);
            for (std::size_t p = 0; p < std::size_t(l.NESx); ++p)
                xrayProdCS(abs[std::size_t(z)], fck[std::size_t(z)], exp.ion_z, z, m2, l.ESxArray[p].E,
                           l.SSYldArray[j * std::size_t(l.NESx) + p]);
        }
    }
    for (int L = 1; L <= layers_used; ++L) {
        Layer& l = lyrarray[std::size_t(L)];
        for (std::size_t j = 0; j < std::size_t(l.NTrc); ++j) {
            if (l.TrcUse[j] != 1) continue;
            const int z = l.TrcAtnum[j];
            check_z(z);
            const std::size_t first = j * std::size_t(l.NESx);
            // A collects the losses outside the layer. It starts from the transmission at the
            // first energy point, which is 1 for a line with a coefficient if the grid begins at x
            // = 0, and 0 for one without.
            LineSet A = l.SSTrsArray[first];
            for_group_slots(z, [&](int s) {
                const auto i = std::size_t(s);
                A[i] *= filter.Trans[std::size_t(z)][i];
                // Radiation from layer 3 also crosses layers 2 and 1 on its way out; for layer 1
                // the loop does nothing.
                for (int up = L - 1; up >= 1; --up) A[i] *= lyrarray[std::size_t(up)].Trans[std::size_t(z)][i];
            });
            ResYld& r = l.ResYldArray[j];
            SecRes& sr = l.SecResArray[j];
            secondaryFluorescence(z, sr.SelfAbs, l.ESxArray, &l.SSYldArray[first], &l.SSTrsArray[first], A, l.NESx,
                                  l.NeedSFC[j], exp.ALLOWXEQCALC, l.PathAbove, exp.cos_incidence, r.Yld, sr.SFYld,
                                  sr.XEqDepth);
            // r.Yld holds the plain integral at this point and is overwritten with counts by the
            // next call, so the copy keeps input and output apart.
            const LineSet integrated = r.Yld;
            elementLineYields(exp, z, l.LayerFoil->atomic_fractions[j], eff[std::size_t(z)], integrated, r.Yld,
                              line_yields[std::size_t(z)]);
        }
    }
    return 0;
}

}  // namespace vyk::tovax
