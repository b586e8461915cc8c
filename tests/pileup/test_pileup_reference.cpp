// The 1976 and 2009 methods against values kept from their first, unhurried implementation
// (every delay window evaluated afresh for every pulse pair and result channel). Their faster
// form shares shape parameters and delays between pairs and channels (and the 2009 method takes
// its delays from tables of logarithms); a shared value taken for the wrong pair, channel or
// calculation shows here as a changed channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "pileup_fixture.hpp"

namespace vyk::testing {
namespace {

constexpr int kChannels = 32;

struct ReferenceCase {
    const char* name;
    int method;
    int shaper;
    float gain, offset, quadratic;
    float pur;        // rejector resolving time, s (0: none)
    float blr;        // baseline-restorer level (0: none)
    bool late_pairs;  // first pulse lost: late second pulses still pile up
    int lld;          // discriminator channel (0: none)
    std::array<float, kChannels> pup;
};

// Exact channel energies (the sums of two channels fall on the table's edges) and inexact ones
// (a fractional gain, a negative offset and a quadratic term, so that no two pairs share a sum
// bit for bit), each with and without the rejector, the restorer and the discriminator.
const ReferenceCase reference_cases[] = {
    {"m4_exact", 4, 2, 2.0f, 10.0f, 0.0f, 0.0f, 0.0f, false, 0, {
      0.0f, 0.0f, -48.0078392f, -37.0770607f, -31.5671196f, -27.6893196f,
      -24.6228695f, -22.03232f, -19.7334003f, -17.5846901f, -15.4999104f, -13.6479797f,
      36.2690086f, 26.8285103f, 22.8759708f, 14.8534203f, -6.37626791f, -56.0333595f,
      -118.098396f, -133.401001f, -76.5818329f, 4.73760414f, 48.5977898f, 55.7011909f,
      50.5992813f, 45.6449318f, 42.4573517f, 39.9288406f, 37.2016411f, 34.1807899f,
      31.1873207f, 28.3165092f}},
    {"m4_inexact_rejector_restorer", 4, 1, 1.73f, -7.9f, 1e-4f, 3e-5f, 5.0f, false, 0, {
      0.0f, 0.0f, 0.0f, 0.0f, -131.332306f, -66.9131699f,
      -61.825779f, -56.7244301f, -53.5111198f, -55.6742096f, -52.0500412f, -47.8442612f,
      14.6445503f, 13.9962702f, 13.3047504f, 6.68822289f, -18.9795895f, -83.0651321f,
      -170.105499f, -220.239304f, -163.014404f, -65.20578f, 4.75011778f, 31.3932705f,
      36.1483498f, 32.7269402f, 27.7999992f, 23.1831093f, 20.2830296f, 19.3212395f,
      19.7155495f, 20.6788597f}},
    {"m4_late_pairs_lld", 4, 2, 2.37f, 3.1f, 0.0f, 0.0f, 0.0f, true, 4, {
      0.0f, -117.190804f, -105.809196f, -100.182899f, -95.9229202f, -92.7086487f,
      -90.1210098f, -87.9527206f, -86.0881195f, -84.4564819f, -83.0120697f, -81.7245636f,
      43.3127289f, 32.0339813f, 26.6624107f, 9.276721f, -46.7724991f, -183.092102f,
      -365.242188f, -437.3703f, -307.899292f, -100.994102f, 28.2733707f, 65.2296906f,
      61.7283287f, 51.9656601f, 45.0585709f, 39.5805283f, 34.9786606f, 30.8812695f,
      27.0167294f, 23.2200394f}},
    {"m3_exact", 3, 2, 2.0f, 10.0f, 0.0f, 0.0f, 0.0f, false, 0, {
      0.0f, 0.0f, -12.6468801f, -14.5128202f, -15.9323301f, -16.9768505f,
      -17.6939602f, -18.1127701f, -18.242979f, -18.0532398f, -17.4995308f, -16.8714409f,
      6.90824699f, 7.19037724f, 7.36868f, 4.64567804f, -5.97191286f, -33.7454796f,
      -72.9192886f, -91.2735367f, -66.9544067f, -22.9689293f, 7.62178516f, 19.7221298f,
      23.3680496f, 25.2791595f, 27.0584507f, 28.2573109f, 28.3129692f, 27.3490791f,
      25.9354095f, 24.2966309f}},
    {"m3_inexact_rejector_restorer", 3, 1, 1.73f, -7.9f, 1e-4f, 3e-5f, 5.0f, false, 0, {
      0.0f, 0.0f, 0.0f, 0.0f, -55.0438385f, -45.9157486f,
      -44.1105919f, -43.1684189f, -42.3972015f, -41.6347618f, -40.8323593f, -39.9750786f,
      7.22971582f, 5.32927608f, 3.87457204f, -2.65425301f, -23.7440891f, -76.2619171f,
      -147.969498f, -177.880905f, -127.387802f, -43.974659f, 10.4552097f, 28.0869503f,
      28.6639004f, 24.3752899f, 20.0403404f, 16.5797596f, 14.9618998f, 15.3772402f,
      17.2783203f, 19.8512707f}},
    {"m3_lld", 3, 2, 2.37f, 3.1f, 0.0f, 0.0f, 0.0f, false, 4, {
      0.0f, -26.1428909f, -28.5978909f, -30.0099201f, -30.4155197f, -30.5405807f,
      -30.4487801f, -30.1838398f, -29.7771091f, -29.2517204f, -28.6252594f, -27.9113903f,
      10.9727201f, 10.4197197f, 9.56101131f, 3.64985609f, -14.5631704f, -59.2317696f,
      -120.500198f, -147.302505f, -105.906502f, -34.0507698f, 15.4420605f, 33.5551796f,
      35.8691101f, 33.420269f, 31.0681f, 28.7897606f, 26.5717392f, 24.2856102f,
      21.7779102f, 18.92663f}},
};

void PrintTo(const ReferenceCase& rc, std::ostream* os) { *os << rc.name; }

class PileupReference : public PileupModel, public ::testing::WithParamInterface<ReferenceCase> {};

// A plateau, a gap of empty channels (pairs with an empty channel are skipped) and a peak that
// ends well below the last channel: about 5e4 counts in 100 s, five iterations.
void reference_spectrum() {
    for (int c = 1; c <= kChannels; ++c) {
        double v = 0.0;
        if (c >= 3 && c <= 12) v = 2000.0;
        if (c >= 16 && c <= 26) v = 8000.0 * std::exp(-0.5 * std::pow((c - 20) / 1.5, 2));
        secondary_arrays.data(c, 1) = float(v);
    }
}

TEST_P(PileupReference, SameAsTheFirstImplementation) {
    const ReferenceCase& rc = GetParam();
    make(kChannels, rc.gain, rc.offset, rc.quadratic);
    reference_spectrum();
    PileupArrays& p = model.pile;
    p.pileup_method(1) = rc.method;
    p.shaper_filter(1) = rc.shaper;
    // First a calculation with a longer pulse, so that what it leaves behind for the next one
    // is in place; then the case itself.
    p.pilupfct(1) = 2e-5f;
    pileup();
    std::filesystem::remove(cache());
    for (int c = 1; c <= kChannels; ++c) back(c) = 0.0f;
    p.pilupfct(1) = 1e-5f;
    p.pur(1) = rc.pur;
    p.flag_pur(1) = rc.pur > 0.0f;
    p.blr(1) = rc.blr;
    p.flag_blr(1) = rc.blr > 0.0f;
    p.flag_first_pulse_lost(1) = rc.late_pairs;
    model.kind.flag_lld(1) = rc.lld > 0;
    p.ch_lld(1) = rc.lld;
    pileup();
    // The 1976 method still sums as the first implementation did: 1e-6 of each channel. The
    // 2009 method now takes each delay in the log form and sums in double, with the delay
    // limits of a pulse pair shared by its losses and gains. Against an evaluation in double
    // throughout, the first implementation's float sums and powers were off at 512 channels by
    // up to 5.6e-5 of the spectrum's largest value, and where a channel's gains and losses
    // cancel by much more of its own value (channel 452: 3.2e-3); the present form is within
    // 1.8e-6 of the largest value. In these 32 channels the values moved from the first
    // implementation's by at most 1.1e-6 of the largest value (2.5e-6 of a channel's own), so
    // the 2009 method is held to 1e-5 of the largest value.
    float largest = 0.0f;
    for (float v : rc.pup) largest = std::max(largest, std::fabs(v));
    for (int c = 1; c <= kChannels; ++c) {
        const float want = rc.pup[std::size_t(c - 1)];
        const float tolerance = rc.method == 4 ? 1e-5f * largest : 1e-6f * std::fabs(want);
        EXPECT_NEAR(pup(c), want, tolerance) << rc.name << " channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PileupReference, ::testing::ValuesIn(reference_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyk::testing
