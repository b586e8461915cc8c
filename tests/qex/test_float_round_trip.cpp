// Every single-precision value the writer writes reads back bit for bit: the writer's shortest
// text of a float, read by the library's reader of reals, is that float. The reader rounds the
// text once, straight to single precision; a reader that went through a double would round
// twice and give some values their neighbour (7.038531e-26, the float 0x1.5c87fap-84, is one).
// Checked on the values at the edges of the range and on a seeded sample of four million bit
// patterns over the whole range.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qex/content_readers.hpp"
#include "qex/writer.hpp"
#include "qex_test_support.hpp"

namespace vyk::testing {
namespace {

class QexFloatRoundTrip : public QexTest {};

// The float the reader gives for the writer's text of x, and whether it is x's bits.
bool reads_back(float x, std::string& text, float& read) {
    text = qexw::real_field(x);
    QEXCOM.qex_current_content = text;
    read = read_content_real_qex();
    return std::bit_cast<std::uint32_t>(read) == std::bit_cast<std::uint32_t>(x);
}

// A float that is finite and 0 or normal: the values the format holds.
bool held_by_the_format(float x) { return std::isfinite(x) && (x == 0.0f || std::fabs(x) >= FLT_MIN); }

TEST_F(QexFloatRoundTrip, EdgeValuesReadBackBitForBit) {
    std::vector<float> edges = {0.0f,
                                -0.0f,
                                FLT_MIN,
                                std::nextafter(FLT_MIN, 1.0f),
                                FLT_MAX,
                                std::nextafter(FLT_MAX, 0.0f),
                                1.0f,
                                std::nextafter(1.0f, 0.0f),
                                std::nextafter(1.0f, 2.0f),
                                16777215.0f,
                                16777216.0f,
                                2000.0625f,
                                0x1.5c87fap-84f,  // 7.038531e-26: a double in between rounds it to its neighbour
                                0.1f,
                                1.2e-38f,
                                3e38f};
    for (int e = -126; e <= 127; ++e) edges.push_back(std::ldexp(1.0f, e));
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i) edges.push_back(-edges[i]);
    for (const float x : edges) {
        std::string text;
        float read = 0;
        EXPECT_TRUE(reads_back(x, text, read)) << text << " read as " << read;
    }
    // The text of the largest float and of a small value of 7 significant digits, as the writer
    // writes them.
    std::string text;
    float read = 0;
    ASSERT_TRUE(reads_back(FLT_MAX, text, read));
    EXPECT_EQ(text, "3.4028235e+38");
    ASSERT_TRUE(reads_back(0x1.5c87fap-84f, text, read));
    EXPECT_EQ(text, "7.038531e-26");
}

TEST_F(QexFloatRoundTrip, ASeededSampleOverTheWholeRangeReadsBackBitForBit) {
    std::mt19937 bits(20261217u);
    long checked = 0, wrong = 0;
    std::string first_wrong;
    for (long k = 0; k < 4000000; ++k) {
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
        if (!held_by_the_format(x)) continue;
        std::string text;
        float read = 0;
        ++checked;
        if (!reads_back(x, text, read) && wrong++ == 0) first_wrong = text;
    }
    EXPECT_EQ(wrong, 0) << "first: " << first_wrong;
    // Nearly all patterns are finite and normal (all but the denormals, infinities and NaNs).
    EXPECT_GT(checked, 3900000);
}

// The values the format does not hold are refused by the reader, never read as another value:
// beyond the range, and not 0 but below the smallest normal number.
TEST_F(QexFloatRoundTrip, TextsBeyondTheFormatAreRefused) {
    for (const char* text : {"3.4028236e38", "1e39", "-1e39", "1e-39", "1.1754942e-38", "1e-50"}) {
        QEXCOM.qex_current_tag = "beamenergy";
        QEXCOM.qex_current_content = text;
        EXPECT_THROW(read_content_real_qex(), QexRefusal) << text;
    }
    // The largest float's own text and the texts that round to it.
    for (const char* text : {"3.4028235e38", "3.40282356e38", "-3.4028235e38", "1.17549435e-38"}) {
        QEXCOM.qex_current_content = text;
        EXPECT_NO_THROW(read_content_real_qex()) << text;
    }
}

}  // namespace
}  // namespace vyk::testing
