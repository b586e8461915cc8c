/*
 * Turns the raw contributions of each element and layer to a spectrum into spectra per unit atomic
 * fraction. Masking comes first, since it sets the channel ranges and use flags that the other two
 * steps read; the convolution then widens those ranges, and the last step writes the files and
 * divides. The steps work in place on b_ijk and its index and flag arrays for the spectrum
 * run_state.iong.
 */
#include "sim/partial_spectra.hpp"

#include <algorithm>
#include "model/output_kinds.hpp"

#include "input/resolution_kernel.hpp"
#include "model/file_names.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/element_range.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// The defaults first = 1 and last = 0 form an empty element range, over which the loops do
// nothing.
struct Range {
    int g, first = 1, last = 0, nl;
};

Range spectrum_range() {
    Range r{run_state.iong, 1, 0, model.lay.nlayers(1)};
    data_point_range(r.first, r.last);
    return r;
}

int first_fitted_channel(int g) {
    return model.kind.roi_start(g, 1) + model.strag.ch_low_margin(g);
}

}  // namespace

std::string partial_spectrum_file_name(int g, int e, int l) {
    return output_name(OutputKind::element_layer_spectrum, options.batch_file, {run_state.current_sample, g, e, l});
}

void mask_partial_spectra() {
    const Range R = spectrum_range();
    SecondaryArrays& s = secondary_arrays;
    const int low = first_fitted_channel(R.g);
    for (int e = R.first; e <= R.last; ++e)
        for (int l = 1; l <= R.nl; ++l) {
            // lo is a reference, so the raised limit is stored. With a first fitted channel of
            // 105, a range 80..300 becomes 105..300 and stays in use, while 80..100 becomes
            // 105..100 and is flagged unused.
            int& lo = s.b_ijk_index(R.g, e, l, 1);
            lo = std::max(lo, low);
            s.b_ijk_flag(R.g, e, l) =
                s.b_ijk_index(R.g, e, l, 2) >= lo && model.lay.amnt(e, l, 1) != 0.0f;
        }
}

void convolve_partial_spectra() {
    const Range R = spectrum_range();
    const int g = R.g;
    SecondaryArrays& s = secondary_arrays;
    // The kernel has to be built before its half-width is read below; in modes under straggling
    // the stored kernel is used as it stands.
    if (model.strag.convolution_mode(g) >= ConvolutionMode::straggling) resolution_kernel();
    const int h = model.strag.kernel_halfwidth(g);
    const int low = first_fitted_channel(g);
    const int high = model.kind.roi_end(g, model.kind.n_roi(g));
    FArray<float, 1>& src = s.aux1_512;
    for (int e = R.first; e <= R.last; ++e) {
        if (model.strag.convolution_mode_el(g, e) != ElementConvolution::detector) continue;
        for (int l = 1; l <= R.nl; ++l) {
            if (!s.b_ijk_flag(g, e, l)) continue;
            const int U = s.b_ijk_index(g, e, l, 1), S = s.b_ijk_index(g, e, l, 2);
            // The source is copied first because the result goes back into the same channels,
            // which are cleared before the sums.
            for (int c = U; c <= S; ++c) src(c) = s.b_ijk(g, e, l, c);
            // For U = 110, S = 300, h = 10 and low = 105 the range becomes 105..310, or ends at
            // high if that is lower.
            const int Y = std::max(low, U - h), X = std::min(S + h, high);
            s.b_ijk_index(g, e, l, 1) = Y;
            s.b_ijk_index(g, e, l, 2) = X;
            for (int c = Y; c <= X; ++c) s.b_ijk(g, e, l, c) = 0.0f;
            for (int c = U; c <= S; ++c) {
                const float v = src(c);
                if (v == 0.0f) continue;
                if (c >= Y && c <= X) s.b_ijk(g, e, l, c) += s.dsigmad(0, g) * v;
                // No target lies beyond the farther end of the range, so the loop stops there: Y =
                // 105, X = 120, c = 107 and h = 20 give k1 = max(2, 13) = 13. A source channel
                // above X still spreads down into the range.
                const int k1 = std::min(h, std::max(c - Y, X - c));
                for (int k = 1; k <= k1; ++k) {
                    const float w = s.dsigmad(k, g) * v;
                    if (c - k >= Y && c - k <= X) s.b_ijk(g, e, l, c - k) += w;
                    if (c + k >= Y && c + k <= X) s.b_ijk(g, e, l, c + k) += w;
                }
            }
        }
    }
}

void write_partial_spectra() {
    const Range R = spectrum_range();
    const int g = R.g;
    SecondaryArrays& s = secondary_arrays;
    for (int e = R.first; e <= R.last; ++e)
        for (int l = 1; l <= R.nl; ++l) {
            const float a = model.lay.amnt(e, l, 1);
            if (!s.b_ijk_flag(g, e, l) || a == 0.0f) continue;
            const int lo = s.b_ijk_index(g, e, l, 1), hi = s.b_ijk_index(g, e, l, 2);
            if (run_state.flag_write_partials) {
                TextWriter out;
                const std::string name = partial_spectrum_file_name(g, e, l);
                if (!out.open(name)) stop_run(" Could not write the output file " + name);
                for (int ch = lo; ch <= hi; ++ch) out.write_record(list_line(ch, s.b_ijk(g, e, l, ch)));
                out.close();
            }
            // The division follows the writing, so the files hold the values before normalisation.
            // It works in place, so a second call on the same data would divide again.
            for (int ch = lo; ch <= hi; ++ch) s.b_ijk(g, e, l, ch) /= a;
        }
}

}  // namespace vyk
