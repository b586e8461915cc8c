#include "sim/channel_walk.hpp"

#include <algorithm>

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "spread/piece_convolution.hpp"
#include "spread/whole_convolution.hpp"
#include "model/energy_calibration.hpp"
#include "util/checked_int.hpp"

namespace vyk {

namespace {

// The walk proper; returns when it ends, whichever way.
void walk(const RbsIsotope& iso) {
    SecondaryArrays& s = secondary_arrays;
    const SampleModel& sm = model;
    const int g = iso.g, e = iso.e;
    const int m = s.nsublayers_elem(g, e);
    FArray<float, 1>& edet = s.sublayer_channel;
    FArray<float, 1>& atoms = s.sublayer_weight;
    FArray<float, 1>& above = s.sublayer_depth;
    FArray<float, 2>& ein = s.ein;
    FArray<float, 3>& res = s.res_nonrutcs;

    form_sublayer_yields(iso, m);
    edet(m + 1) = sm.kin.deltak(e, iso.J, g) * ein(g, m + 1) + s.sublayer_elem_table(g, m + 1, e);
    if (iso.spread) start_table_search(g, e);

    // Atoms above each boundary, down to boundary m (the deepest the walk reads).
    above(2) = 0.0f;
    above(3) = atoms(2);
    for (int k = 3; k < m; ++k) above(k + 1) = above(k) + atoms(k);

    // Start energy and start channel from the deepest detected energy.
    const int roi_lo = sm.kind.roi_start(g, 1);
    const float e_low = sm.stop.e_roi_low(g);
    const float Ed = edet(m);
    // Channels of energies held just outside the spectrum (a calibration of a tiny gain or a
    // huge offset puts them far beyond every channel).
    const int edge = sm.kind.edge_channel(e, g);
    const auto channel = [edge](float E) {
        return to_int_within(energy_to_chan(E), -1, std::max(edge, 0), "the channel of a detected energy");
    };
    float Estart;
    int ch0;
    if (Ed > e_low) {
        Estart = Ed;
        ch0 = channel(Ed) + 1;
        if (ch0 <= 0) {
            ch0 = 1;
            Estart = chan_to_energy(1);
        }
    } else if (sm.strag.flag_lowe(g)) {
        Estart = Ed;
        const int c = channel(Ed);
        ch0 = (c > 0 ? c : 0) + 1;
    } else {
        Estart = e_low;
        ch0 = roi_lo;
        if (chan_to_energy(ch0) < 0.0f) ch0 = channel(Estart) + 1;
    }

    // The deepest boundary whose detected energy lies above the start energy.
    int L = m - 1;
    while (L >= 2 && !(edet(L) > Estart)) --L;
    if (L < 2) return;

    // Interpolation between boundaries L and L + 1 at detected energy E.
    auto fraction = [&](float E) {
        const float d = edet(L + 1) - edet(L);
        return d != 0.0f ? (E - edet(L)) / d : 0.0f;
    };
    float f = fraction(Estart);
    float Ein_prev = ein(g, L) + f * (ein(g, L + 1) - ein(g, L));
    float C_prev = above(L) + f * (above(L + 1) - above(L));
    float R_prev = res(e, L, g) + f * (res(e, L + 1, g) - res(e, L, g));

    for (int ch = ch0; ch <= edge; ++ch) {
        const float E = chan_to_energy(ch);  // upper edge of the channel
        while (E >= edet(L) && L > 2) --L;
        if (edet(L) < 0.0f) return;
        const bool surface = E > edet(L);
        float Ein, C, R;
        if (surface) {
            Ein = ein(g, L);
            C = 0.0f;
            R = res(e, L, g);
        } else {
            f = fraction(E);
            Ein = ein(g, L) + f * (ein(g, L + 1) - ein(g, L));
            C = above(L) + f * (above(L + 1) - above(L));
            R = res(e, L, g) + f * (res(e, L + 1, g) - res(e, L, g));
        }
        const float dC = C_prev - C;
        if (dC != 0.0f || ch == roi_lo) {
            float Em;
            float y = rbs_piece_yield(iso, Ein_prev, Ein, dC, Em);
            // A piece of zero mean energy has no cross section: the walk ends as for a
            // negative one.
            if (!(Em > 0.0f)) return;
            if (iso.res) y *= (R_prev + R) * 0.5f;
            hand_off_piece(ch, Em, y);
            if (y > 0.0f) {
                const int l = s.sublayer_comp(L, e, 1) != 0.0f ? s.sublayer_layer(L, 1)
                                                                : s.sublayer_layer(L + 1, 1);
                if (iso.spread) {
                    convolve_rbs_piece(iso, ch, Em, y, l);
                } else {
                    s.counts(ch) += y;
                    if (iso.latent) {
                        s.b_ijk(g, e, l, ch) += y;
                        int& lo = s.b_ijk_index(g, e, l, 1);
                        int& hi = s.b_ijk_index(g, e, l, 2);
                        if (ch < lo) lo = ch;
                        if (ch > hi) hi = ch;
                    }
                }
            }
        }
        Ein_prev = Ein;
        C_prev = C;
        R_prev = R;
        if (surface) return;
    }
}

}  // namespace

void channel_walk(const RbsIsotope& iso) {
    walk(iso);
    // The element's spectrum is convolved however the walk ended.
    const int g = iso.g;
    if (model.strag.convolution_mode_el(g, iso.e) == ElementConvolution::detector &&
        model.strag.convolution_mode(g) >= ConvolutionMode::straggling)
        convolute_spectrum(1);
}

}  // namespace vyk
