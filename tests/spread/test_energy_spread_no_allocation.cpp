// The energy-spread build-up runs in every simulation of a fit: with every roughness model and
// inclusions on, it may not allocate. The C allocation functions of this test program (which
// operator new calls too) count their calls while a check is on.
#include <gtest/gtest.h>

#include <vector>

#include "input/structure_file.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/test_depthloop_support.hpp"
#include "spread/energy_spread.hpp"
#include "support/counting_allocator.hpp"

namespace vyk::testing {
namespace {

class EnergySpreadAllocation : public DepthModel {};

TEST_F(EnergySpreadAllocation, NoModelAllocates) {
    build(1, 200, 2000.0f, 1, 1);
    layers({400.0f, 600.0f}, {{1.0f}, {1.0f}});
    model.mol.ngroups(1) = 1;
    model.mol.nels_group(1, 1) = 1;
    model.mol.iel_group(1, 1, 1) = 1;
    model.mol.mol_stoich(1, 1, 1) = 1.0f;
    model.mol.molsubcomp(1, 1) = 1.0f;
    model.mol.moldens(1, 1) = 5.0f;
    model.lay.layer_comp(1, 1, 1) = 1.0f;
    model.lay.layer_comp(1, 2, 1) = 1.0f;
    for (int l = 1; l <= 2; ++l) {
        model.rough.roughpar(1, l) = 20.0f;
        model.rough.fvol_sphere(l) = 0.2f;
    }
    model.rough.roughpar(2, 1) = 0.05f;
    model.rough.roughpar(3, 1) = 10.0f;
    model.rough.roughpar(3, 2) = 50.0f;
    model.geo.exp_par(ExpPar::alpha, 1) = 0.2f;
    model.geo.exp_par(ExpPar::theta, 1) = 2.8f;
    model.geo.exp_par(ExpPar::beta, 1) = 0.1f;
    model.kin.geometry(1) = GeometryType::ibm;
    model.xs.flag_resonance_geo(1) = true;
    model.strag.convolution_mode_el(1, 1) = ElementConvolution::straggling;
    setup_both();
    depth_loop();
    model.strag.depthres_nrows(1, 1) = nsub_el(1) - 1;
    for (int r = 1; r < nsub_el(1); ++r) secondary_arrays.depth(1, 1, 1, r) = ein(r + 1);
    StructureSettings& st = structure_settings;
    st.flag_rough_model = true;
    st.structure_line_mode = 1;
    st.rough_model2_flag = 1;
    st.rough_model35_flag = 1;
    st.rough_model35 = 1;
    st.flag_void_inclusion = true;
    st.inclusion_radius = 10.0f;
    st.inclusion_height = 20.0f;
    st.inclusion_k = 1.0f;
    {
        std::vector<float> probe(100, 1.0f);  // the counter sees allocations at all
        ASSERT_GT(allocations_of([&] { std::vector<float> v(probe); probe[0] = v[1]; }), 0);
    }
    for (int layer_model : {1, 4, 6})
        for (bool cylinders : {false, true}) {
            st.rough_model = layer_model;
            structure_switches.flag_sphere = !cylinders;
            structure_switches.flag_cylinder = cylinders;
            EXPECT_EQ(allocations_of([] { energy_spread(); }), 0) << layer_model << cylinders;
        }
    EXPECT_GT(secondary_arrays.depth(1, 1, 4, 5), 0.0f);
}

}  // namespace
}  // namespace vyk::testing
