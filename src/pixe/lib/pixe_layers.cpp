/*
 * Follows the beam down through the sample foils and works out how far each foil and the filters
 * weaken the X-ray lines. createLyrArray goes foil by foil, each layer taking its entrance energy
 * from the exit energy of the one above, until the foils or the beam energy run out. Within a
 * layer, createLayerArrays must run before createESxArray, because the largest coefficient it
 * finds helps decide how finely the depth grid is split. Layer records point into the caller's
 * sample vector, which must therefore outlive them unmoved.
 */
#include "pixe/lib/pixe_layers.hpp"

#include <cmath>
#include <sstream>

namespace vyk::tovax {

// Interpolates each element between the nearest grid points or edges and sums by atomic fraction.
// Outside the range from 1 up to 125 keV the result is 0, so such a line passes with transmission
// 1.
double absCoef(const std::vector<AbsRecord>& abs, const Foil& foil, double e) {
    if (e < 1.0 || e >= 125.0) return 0.0;
    // m stops at the last interval, which keeps m + 1 a valid index for energies above the grid.
    std::size_t m = 0;
    while (m + 2 < abs_grid.size() && e > abs_grid[m + 1]) ++m;
    double sum = 0.0;
    for (std::size_t j = 0; j < std::size_t(foil.composition_count); ++j) {
        const int z = foil.elements[j].Z;
        const AbsRecord& r = abs[std::size_t(z)];
        double lo = abs_grid[m], hi = abs_grid[m + 1], mulo = r.mu[m], muhi = r.mu[m + 1];
        // Z 11 to 27 uses the K edge alone, 28 to 51 adds L1 to L3, and from 52 on all nine count.
        const int n_edges_used = z < 11 ? 0 : (z <= 27 ? 1 : (z <= 51 ? 4 : 9));
        for (int k = 0; k < n_edges_used; ++k) {
            const double ek = r.edge[std::size_t(k)];
            if (!(ek > 0.0)) continue;
            // Attenuation jumps at an edge, so the interval is cut there. Between 5 and 8 keV with
            // an edge at 7, e = 6 gets 7 as its upper end with the value below the edge, and e =
            // 7.5 gets 7 as its lower end with the value above it.
            if (lo < ek && ek < e) {
                lo = ek;
                mulo = r.above[std::size_t(k)];
            }
            if (e < ek && ek < hi) {
                hi = ek;
                muhi = r.below[std::size_t(k)];
            }
        }
        // A coefficient that is not above 0 has no logarithm: the element adds no attenuation.
        if (!(mulo > 0.0) || !(muhi > 0.0)) continue;
        // A straight line in log-log scale: from 16 at 4 keV to 1 at 16 keV the slope is -2, so 8
        // keV gives 4.
        const double mu = std::exp(std::log(muhi) + std::log(muhi / mulo) * (std::log(e) - std::log(hi)) / std::log(hi / lo));
        sum += foil.atomic_fractions[j] * mu;
    }
    return sum;
}

namespace {

template <std::size_t N>
void transmit_group(const std::array<int, N>& slots, const LineSet& energy, const std::vector<AbsRecord>& abs,
                    const Foil& foil, double t, const LineSet* previous, LineSet& out) {
    for (int s : slots) {
        const auto i = std::size_t(s);
        double v = std::exp(-absCoef(abs, foil, energy[i]) * t);
        if (previous) v *= (*previous)[i];
        out[i] = v;
    }
}

}  // namespace

void lineTransmissions(const std::vector<LineSet>& lines, const std::vector<AbsRecord>& abs, int z,
                       const Foil& foil, double path_factor, const LineSet* previous, LineSet& out) {
    const double t = foil.thickness * path_factor;
    const LineSet& E = lines[std::size_t(z)];
    // One slot speaks for its group: without an energy in slot 1, 21 or 9 that group is not
    // written and out keeps its old values.
    if (E[1] > 0.0 && has_k_group(z)) transmit_group(k_slots, E, abs, foil, t, previous, out);
    if (E[21] > 0.0 && has_m_group(z)) transmit_group(m_slots, E, abs, foil, t, previous, out);
    if (E[9] > 0.0 && has_l_group(z)) transmit_group(l_slots, E, abs, foil, t, previous, out);
}

void createFilterTrans(int max_z, const std::vector<LineSet>& lines, const std::vector<AbsRecord>& abs,
                       const std::vector<std::int32_t>& present, Filter& filter) {
    filter.NTrans = max_z + 1;
    allocate_or_fail(filter.Trans, std::size_t(filter.NTrans), "\n Error allocating memory (Filter->Trans)\n");
    for (int z = 1; z <= max_z; ++z) {
        if (present[std::size_t(z)] == 0) continue;
        LineSet& t = filter.Trans[std::size_t(z)];
        // Groups that are not written below, and every line when there are no foils, keep this 1.
        for (int s : line_slots) t[std::size_t(s)] = 1.0;
        for (std::size_t f = 0; f < filter.foils.size(); ++f) {
            // Holds the product over the foils so far: two foils passing 0.5 and 0.8 give 0.4.
            const LineSet before = t;
            lineTransmissions(lines, abs, z, filter.foils[f], filter.path_factor, f == 0 ? nullptr : &before, t);
        }
    }
}

double foil_stopping(const std::vector<SptRecord>& spt, const Foil& foil, double e) {
    double s = 0.0;
    for (std::size_t j = 0; j < std::size_t(foil.composition_count); ++j)
        s += foil.atomic_fractions[j] * table_stopping(spt[std::size_t(foil.elements[j].Z)], e);
    return s;
}

// LayerFoil must be set before the call. Trans is indexed by Z and covers all present elements, in
// this foil or not; the other arrays follow the foil's composition order.
void createLayerArrays(const ExpParams& exp, const std::vector<LineSet>& lines, const std::vector<AbsRecord>& abs,
                       const std::vector<std::int32_t>& present, Layer& layer, double& largest_coefficient) {
    const Foil& foil = *layer.LayerFoil;
    const int k = foil.composition_count;
    const auto n = std::size_t(k);
    layer.NTrc = k;
    allocate_or_fail(layer.ResYldArray, n, "\n Error allocating memory (plyr->ResYldArray)\n");
    allocate_or_fail(layer.SecResArray, n, "\n Error allocating memory (plyr->SecResArray)\n");
    allocate_or_fail(layer.TrcUse, n, "\n Error allocating memory (plyr->TrcUse)\n");
    allocate_or_fail(layer.NeedSFC, n, "\n Error allocating memory (plyr->NeedSFC)\n");
    allocate_or_fail(layer.TrcAtnum, n, "\n Error allocating memory (plyr->TrcAtnum)\n");
    layer.NTrans = exp.MaxZ + 1;
    allocate_or_fail(layer.Trans, std::size_t(layer.NTrans), "\n Error allocating memory (plyr->Trans)\n");
    for (int z = 1; z <= exp.MaxZ; ++z)
        if (present[std::size_t(z)] != 0)
            lineTransmissions(lines, abs, z, foil, 1.0 / exp.cos_exit, nullptr, layer.Trans[std::size_t(z)]);
    largest_coefficient = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const int z = foil.elements[j].Z;
        // Elements up to Z 10 keep their place, flagged 0, so that index j still matches the
        // composition.
        layer.TrcUse[j] = z > 10 ? 1 : 0;
        if (z <= 10) continue;
        layer.ResYldArray[j].Z = z;
        layer.ResYldArray[j].LineEner = lines[std::size_t(z)];
        layer.SecResArray[j].Z = z;
        layer.TrcAtnum[j] = z;
        const LineSet& E = lines[std::size_t(z)];
        LineSet& mu = layer.SecResArray[j].SelfAbs;
        if (E[1] > 0.0 && has_k_group(z))
            for (int s : k_slots) {
                mu[std::size_t(s)] = absCoef(abs, foil, E[std::size_t(s)]);
                largest_coefficient = std::max(largest_coefficient, mu[std::size_t(s)]);
            }
        // M lines get their coefficients but do not raise largest_coefficient, so they have no say
        // in the grid's fineness.
        if (E[21] > 0.0 && has_m_group(z))
            for (int s : m_slots) mu[std::size_t(s)] = absCoef(abs, foil, E[std::size_t(s)]);
        if (E[9] > 0.0 && has_l_group(z))
            for (int s : l_slots) {
                mu[std::size_t(s)] = absCoef(abs, foil, E[std::size_t(s)]);
                largest_coefficient = std::max(largest_coefficient, mu[std::size_t(s)]);
            }
    }
}

namespace {

// Deeper splits than this cannot change the grid in double precision; an interval that
// reaches it is accepted as it is.
constexpr int max_refinement_depth = 48;

struct Refinement {
    const ExpParams& exp;
    const Foil& foil;
    const std::vector<SptRecord>& spt;
    double mu;
    std::vector<ESxPoint>& grid;

    double S(double e) const {
        const double s = foil_stopping(spt, foil, e);
        // The path is an integral over 1/S, so S must be above 0; the negated test also catches
        // NaN.
        if (!(s > 0.0) || !std::isfinite(s)) {
            std::ostringstream m;
            m << "\nERROR: the stopping of the beam is not above 0 at " << e << " keV\n";
            pixe_error(m.str());
        }
        return s;
    }

    // Appends the points between p1 and p2 in order of depth and returns the path covered. p1 must
    // already be in the grid; an accepted interval writes its path into p2.
    double refine(const ESxPoint& p1, ESxPoint& p2, double limit, int depth) const {
        const double r = exp.path_ratio;
        const double t1 = std::exp(-mu * r * p1.x);
        const bool trans_ok = t1 <= 1e-7 || std::exp(mu * r * (p1.x - p2.x)) / t1 > 0.997;
        // The relative change of S, scaled by E/KEV: stoppings 100 and 101 give 0.00995 at full
        // beam energy and force a split, but 0.004975 at half of it and pass.
        const double q = std::fabs(p1.S - p2.S) * p1.E / (0.5 * exp.KEV * (p1.S + p2.S));
        const bool stop_ok = q < 0.005;
        double em = 0.5 * (p1.E + p2.E);
        if ((!trans_ok || !stop_ok) && depth < max_refinement_depth) {
            ESxPoint pm{em, S(em), p1.x + (p1.E - em) / p1.S};
            const double da = refine(p1, pm, limit, depth + 1);
            if (limit > pm.x) {
                const ESxPoint start = pm;
                return da + refine(start, p2, limit, depth + 1);
            }
            return da;
        }
        double sm = S(em);
        // Energy loss over the Simpson mean of S: a loss of 100 with stoppings 9, 10 and 11 gives
        // a path of 10.
        double d = (p1.E - p2.E) / ((p1.S + 4.0 * sm + p2.S) / 6.0);
        p2.x = p1.x + d;
        if (p2.x > limit) {
            // The interval ends beyond the foil, so it is cut at the limit and the end energy
            // follows from the shorter path.
            d = limit - p1.x;
            p2.x = limit;
            p2.E = p1.E - 0.5 * (p1.S + p2.S) * d;
            em = 0.5 * (p1.E + p2.E);
            sm = S(em);
        }
        try {
            // Each accepted interval adds its middle and its end, so the grid has an odd number of
            // points.
            grid.push_back({em, sm, p1.x + 0.5 * d});
            grid.push_back(p2);
        } catch (const std::bad_alloc&) {
            pixe_error("\n Error allocating memory (ESxA)\n");
        }
        return d;
    }
};

}  // namespace

void createESxArray(const ExpParams& exp, const Foil& foil, const std::vector<SptRecord>& spt,
                    double largest_coefficient, Layer& layer) {
    layer.BeamPath = foil.thickness / exp.cos_incidence;
    layer.ESxArray.clear();
    Refinement ref{exp, foil, spt, largest_coefficient, layer.ESxArray};
    try {
        layer.ESxArray.push_back({layer.EIn, ref.S(layer.EIn), 0.0});
    } catch (const std::bad_alloc&) {
        pixe_error("\n Error allocating memory (plyr->ESxArray)\n");
    }
    ESxPoint t1{0.9 * layer.EIn, ref.S(0.9 * layer.EIn), 0.0};
    ESxPoint t2{exp.final_energy, ref.S(exp.final_energy), 0.0};
    // Copied, because refine appends to this vector and may move its elements.
    const ESxPoint p0 = layer.ESxArray.back();
    const double d1 = ref.refine(p0, t1, layer.BeamPath, 0);
    // Exact equality works here because a cut interval stores the limit itself as its x.
    if (layer.ESxArray.back().x == layer.BeamPath) {
        layer.EOut = layer.ESxArray.back().E;
    } else {
        const ESxPoint last = layer.ESxArray.back();
        const double d2 = ref.refine(last, t2, layer.BeamPath, 0);
        layer.EOut = layer.ESxArray.back().E;
        // The beam reached final_energy inside the foil, so the path shrinks to the part it really
        // covered.
        if (d1 + d2 < layer.BeamPath) layer.BeamPath = d1 + d2;
    }
    layer.NESx = std::int32_t(layer.ESxArray.size());
}

void createLyrArray(const ExpParams& exp, const std::vector<Foil>& sample, const std::vector<LineSet>& lines,
                    const std::vector<AbsRecord>& abs, const std::vector<SptRecord>& spt,
                    const std::vector<std::int32_t>& present, int foil_count, int& layers_used,
                    std::vector<Layer>& lyrarray) {
    allocate_or_fail(lyrarray, std::size_t(std::max(foil_count, 0)) + 1, "\n Error allocating memory (lyrarray)\n");
    // Entry 0 stands for the beam before the sample, so foil 1 starts at KEV with no path above
    // it.
    lyrarray[0].EOut = exp.KEV;
    layers_used = 0;
    for (int i = 1; i <= foil_count; ++i) {
        Layer& l = lyrarray[std::size_t(i)];
        const Layer& above = lyrarray[std::size_t(i - 1)];
        l.PathAbove = above.PathAbove + above.BeamPath;
        l.EIn = above.EOut;
        l.LayerFoil = &sample[std::size_t(i - 1)];
        double mu = 0.0;
        createLayerArrays(exp, lines, abs, present, l, mu);
        createESxArray(exp, *l.LayerFoil, spt, mu, l);
        layers_used = i;
        // The beam has no usable energy left; deeper foils are not set up and layers_used stays at
        // this one.
        if (!(l.EOut > exp.final_energy)) break;
    }
}

}  // namespace vyk::tovax
