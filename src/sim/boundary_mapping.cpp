/*
 * Spreads each sub-layer's atoms over detector channels, one isotope per call.
 * form_sublayer_yields comes first because the walk reads the atoms and boundary energies from the
 * shared secondary_arrays. Each sub-layer is then cut at whole channel positions, and place_piece
 * turns every cut into yield, which goes either straight to the counts or to the piece
 * convolution. A convolution of the whole spectrum, where the element's mode asks for it, comes
 * last.
 */
#include "sim/boundary_mapping.hpp"

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "spread/piece_convolution.hpp"
#include "spread/whole_convolution.hpp"
#include "model/energy_calibration.hpp"

namespace vyk {

namespace {

// Which ends of the latent spectrum's channel range a piece may widen.
enum class PieceKind { single, lower, upper, whole };

struct SubLayer {
    float low, high;    // channel positions of its two ends, low < high
    float Elow, Ehigh;  // beam energies at those ends
    int M;              // sub-layer index
    int l;              // its layer
    float A;            // its atoms of the isotope
    float res;          // beam-spread factor of its cross section (1 when not used)

    // Needs low < high. With low 10.4 at 900 and high 13.2 at 928, position 11 gives 900 + 0.6 *
    // 28 / 2.8 = 906.
    float energy(float x) const { return Elow + (x - low) * (Ehigh - Elow) / (high - low); }
};

void place_piece(const RbsIsotope& iso, const SubLayer& sl, int ch, float E1, float E2, float A,
                 PieceKind kind) {
    const int g = iso.g;
    // Channels past the spectrum's ends receive nothing: a sub-layer ending exactly on the
    // last channel's upper edge gives an empty piece there.
    if (ch < 1 || ch > model.kind.nchannels(g)) return;
    float Em;
    const float y = rbs_piece_yield(iso, E1, E2, A, Em) * sl.res;
    if (!(Em > 0.0f)) return;
    if (!iso.spread) {
        SecondaryArrays& s = secondary_arrays;
        hand_off_piece(ch, Em, y);
        s.counts(ch) += y;
        if (iso.latent) {
            s.b_ijk(g, iso.e, sl.l, ch) += y;
            int& lo = s.b_ijk_index(g, iso.e, sl.l, 1);
            int& hi = s.b_ijk_index(g, iso.e, sl.l, 2);
            if ((kind == PieceKind::single || kind == PieceKind::lower) && ch < lo) lo = ch;
            if ((kind == PieceKind::single || kind == PieceKind::upper) && ch > hi) hi = ch;
        }
    } else if (y > 0.0f) {
        // Restarted for each piece because a split sub-layer sends its lower end, then its upper
        // end, then the middle, so the energies do not run in one direction.
        start_table_search(g, iso.e);
        convolve_rbs_piece(iso, ch, Em, y, sl.l);
    }
}

}  // namespace

void boundary_mapping(const RbsIsotope& iso) {
    SecondaryArrays& s = secondary_arrays;
    const int g = iso.g, e = iso.e;
    const int n = s.nsublayers(1);
    const int inlays = dimension_counts.inlays;
    const float nch = static_cast<float>(model.kind.nchannels(g));
    FArray<float, 1>& edet = s.sublayer_channel;
    FArray<float, 1>& atoms = s.sublayer_weight;

    form_sublayer_yields(iso, n);
    for (int k = (n + 1 < inlays ? n + 1 : inlays); k <= inlays; ++k) edet(k) = 0.0f;
    // Must follow the clearing loop, which also zeroes entry n + 1. Boundaries at 300 and 290
    // continue to 280.
    edet(n + 1) = 2.0f * edet(n) - edet(n - 1);
    s.ein(g, n + 1) = 2.0f * s.ein(g, n) - s.ein(g, n - 1);
    edet(1) = edet(2) - model.geo.exp_par(ExpPar::calib_gain, g);

    // Sub-layer M lies between boundaries M and M + 1, so the element's deepest boundary only
    // closes the last one.
    const int last = s.nsublayers_elem(g, e) - 1;
    for (int M = 2; M <= last; ++M) {
        if (!(atoms(M) > 0.0f)) continue;
        const float x1 = energy_to_chan(edet(M));
        const float x2 = energy_to_chan(edet(M + 1));
        // A sub-layer with either end off the channel scale is left out whole.
        if (!(x1 >= 1.0f && x1 <= nch && x2 >= 1.0f && x2 <= nch)) continue;
        SubLayer sl;
        sl.M = M;
        sl.l = s.sublayer_layer(M, 1);
        sl.A = atoms(M);
        sl.res = iso.res ? s.res_nonrutcs(e, M, g) : 1.0f;
        // Either boundary may fall in the higher channel. The beam energies are swapped along with
        // the positions, so Elow belongs to the lower channel position and need not be the smaller
        // energy.
        if (x1 > x2) {
            sl.low = x2;
            sl.Elow = s.ein(g, M + 1);
            sl.high = x1;
            sl.Ehigh = s.ein(g, M);
        } else {
            sl.low = x1;
            sl.Elow = s.ein(g, M);
            // Keeps the width above zero for the divisions by it when both boundaries fall on one
            // position.
            sl.high = x1 == x2 ? x2 + 0.001f : x2;
            sl.Ehigh = s.ein(g, M + 1);
        }
        const int tlow = static_cast<int>(sl.low);
        const int t2 = static_cast<int>(sl.high);
        if (tlow == t2) {
            place_piece(iso, sl, tlow + 1, s.ein(g, M), s.ein(g, M + 1), sl.A, PieceKind::single);
            continue;
        }
        // Channel c covers positions c - 1 to c. For 10.4 to 13.2, channel 11 gets 0.6/2.8 of the
        // atoms, channel 14 gets 0.2/2.8, and channels 12 and 13 get 1/2.8 each, which adds up to
        // the whole.
        const int t1 = tlow + 1;
        const float width = sl.high - sl.low;
        const float ft1 = static_cast<float>(t1), ft2 = static_cast<float>(t2);
        place_piece(iso, sl, t1, sl.energy(sl.low), sl.energy(ft1), sl.A * (ft1 - sl.low) / width,
                    PieceKind::lower);
        place_piece(iso, sl, t2 + 1, sl.energy(ft2), sl.energy(sl.high),
                    sl.A * (sl.high - ft2) / width, PieceKind::upper);
        const float per_channel = sl.A / width;
        for (int p = t1; p < t2; ++p) {
            const float fp = static_cast<float>(p);
            place_piece(iso, sl, p + 1, sl.energy(fp), sl.energy(fp + 1.0f), per_channel,
                        PieceKind::whole);
        }
    }

    if (model.strag.convolution_mode_el(g, e) == ElementConvolution::detector &&
        model.strag.convolution_mode(g) >= ConvolutionMode::straggling)
        convolute_spectrum(1);
}

}  // namespace vyk
