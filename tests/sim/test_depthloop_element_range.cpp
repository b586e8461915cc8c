// Element range of a spectrum: the kind flags in the order RBS, ERDA, NRA or NRP; other kinds
// leave the caller's values.
#include "sim/element_range.hpp"
#include "test_depthloop_support.hpp"

using namespace vyk;
using vyk::testing::DepthModel;

namespace {

class ElementRange : public DepthModel {};

}  // namespace

TEST_F(ElementRange, KindFlagsInOrder) {
    struct Case {
        bool rbs, erda, nra, nrp;
        int first, last;
    } cases[] = {
        {true, false, false, false, 1, 4},  {true, true, false, false, 1, 4},
        {false, true, false, false, 3, 3},  {false, true, true, false, 3, 3},
        {false, false, true, false, 2, 2},  {false, false, false, true, 2, 2},
        {false, false, false, false, -5, 9},
    };
    build(4, 20);
    model.elem.iel_recoil(1) = 3;
    model.reac.iel_reaction(1) = 2;
    for (const Case& c : cases) {
        model.kind.flag_rbs(1) = c.rbs;
        model.kind.flag_erda(1) = c.erda;
        model.kind.flag_nra(1) = c.nra;
        model.kind.flag_nrp(1) = c.nrp;
        int first = -5, last = 9;
        data_point_range(first, last);
        EXPECT_EQ(first, c.first) << c.rbs << c.erda << c.nra << c.nrp;
        EXPECT_EQ(last, c.last) << c.rbs << c.erda << c.nra << c.nrp;
    }
}
