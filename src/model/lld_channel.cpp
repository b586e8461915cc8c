/*
 * Marks the lower-level-discriminator channel of the current spectrum once, unless a flag is
 * already set.
 */
#include "model/lld_channel.hpp"

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"

namespace vyk {

void find_lld_channel(float c0) {
    const int g = run_state.iong;
    SpectrumKinds& k = model.kind;
    const int n = k.nchannels(g);
    if (k.flag_lld(g) || k.flag_lld_off(g) || c0 > float(n) / 10.0f) return;
    const int d = int(c0);
    const int u = n / 10;
    if (d > u) {
        model.pile.ch_lld(g) = d;
    } else {
        const FArray<float, 2>& data = secondary_arrays.data;
        int count = 0;
        for (int ch = d < 1 ? 1 : d; ch <= u; ++ch) {  // there is no channel 0
            const float v = data(ch, g);
            // Testing v <= 5 first keeps the division away from a zero count.
            if (v <= 5.0f || (data(ch + 1, g) - v) / v >= 0.05f) ++count;
        }
        // With d = 40 and 12 qualifying channels, adjacent or not, ch_lld is 52.
        model.pile.ch_lld(g) = d + count;
    }
    k.flag_lld(g) = true;
}

}  // namespace vyk
