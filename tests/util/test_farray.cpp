/*
 * Checks the array type that follows Fortran's layout and bounds, and the helpers for blank-padded
 * text. An array gets its name at allocation, so that an index error or a failed allocation can
 * report it. Index errors are tested in builds with VYK_CHECKED only.
 */
#include <gtest/gtest.h>

#include "util/farray.hpp"
#include "util/ftext.hpp"

namespace vyk {
namespace {

TEST(FArray, ColumnMajorWithLowerBounds) {
    FArray<float, 3> a;
    // A plain extent n runs from 1 to n, a Dim gives both bounds: 3 x 3 x 3 = 27 elements.
    a.allocate("a", Dim(0, 2), 3, Dim(-1, 1));
    EXPECT_EQ(a.size(), 27u);
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(3), 1);
    a(1, 1, -1) = 5.f;
    a(0, 2, -1) = 7.f;
    // First index fastest: (1,1,-1) is element 1, (0,2,-1) is element 3.
    EXPECT_EQ(a.data()[1], 5.f);
    EXPECT_EQ(a.data()[3], 7.f);
    EXPECT_EQ(a(2, 3, 1), 0.f);  // value-initialised
}

TEST(FArray, EmptyExtentAndIndexChecks) {
    FArray<int, 2> e;
    e.allocate("empty", 0, 5);
    EXPECT_TRUE(e.allocated());
    EXPECT_EQ(e.size(), 0u);
#ifdef VYK_CHECKED
    EXPECT_THROW(e(1, 1), ArrayIndexError);
    FArray<int, 1> b;
    EXPECT_THROW(b(1), ArrayIndexError);
    b.allocate("b", 4);
    EXPECT_NO_THROW(b(4));
    try {
        b(5);
        FAIL();
    } catch (const ArrayIndexError& err) {
        EXPECT_NE(std::string(err.what()).find("b"), std::string::npos);
        EXPECT_NE(std::string(err.what()).find("5"), std::string::npos);
    }
#endif
}

TEST(FArray, HugeAllocationStopsTheRun) {
    FArray<double, 3> h;
    try {
        // 2^60 doubles are 2^63 bytes, more than can be had.
        h.allocate("huge_table", 1L << 20, 1L << 20, 1L << 20);
        FAIL();
    } catch (const RunStop& s) {
        EXPECT_EQ(std::string(s.what()), "Memory allocation problem with huge_table");
        EXPECT_EQ(s.status(), 1);
    }
}

TEST(FixedText, CutPadCompare) {
    EXPECT_EQ(fixed("abc", 5), "abc  ");
    EXPECT_EQ(fixed("abcdef", 3), "abc");
    EXPECT_TRUE(text_eq("Au   ", "Au"));
    EXPECT_FALSE(text_eq(" Au", "Au"));
    EXPECT_EQ(len_trim("ab  "), 2u);
    EXPECT_EQ(trim("  x y  "), "x y");
    // Positions count from 1, both ends included: 2..5 gives four characters, blank past the
    // text's end.
    EXPECT_EQ(substr_f("abc", 2, 5), "bc  ");
    EXPECT_EQ(lower_ascii("PileOFF"), "pileoff");
}

}  // namespace
}  // namespace vyk
