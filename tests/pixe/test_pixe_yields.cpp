// Yields of the PIXE calculation through TOVAXMAIN against closed forms computed here: the
// thin-film yield, Beer-Lambert absorption along the exit path, and the thick-target integral
// of a pure iron sample on a fine grid of the test's own.
#include <gtest/gtest.h>

#include <cmath>

#include "pixe/lib/pixe_cross_sections.hpp"
#include "pixe/lib/pixe_layers.hpp"
#include "pixe/lib/pixe_stopping.hpp"
#include "pixe_test_support.hpp"
#include "support/run_stop.hpp"
#include "support/scratch_folder.hpp"

namespace vyk::testing {
namespace {

using namespace vyk::tovax;

class PixeYields : public TovaxTest {
protected:
    ScratchFolder dir;
};

// Sets the library up for `s` with every element in one foil, then calculates with the
// foils of `s`.
void set_up_and_calculate(BlockSample& s) {
    const std::vector<float> thickness = {1e6f};
    const std::vector<float> amounts(s.z.size(), 1.0f / float(s.z.size()));
    tovax_block.foil_count = 1;
    tovax_block.sample_thickness = thickness.data();
    tovax_block.sample_amounts = amounts.data();
    tovax_block.build_filters = 1;
    TOVAXMAIN(0);
    tovax_block.foil_count = int(s.thickness.size());
    tovax_block.sample_thickness = s.thickness.data();
    tovax_block.sample_amounts = s.amounts.data();
    tovax_block.build_filters = 0;
    TOVAXMAIN(1);
}

BlockSample copper_film() {
    BlockSample s;
    s.z = {29, 8};
    s.mass = {63.546f, 15.999f};
    s.thickness = {10.0f};
    s.amounts = {1.0f, 0.0f};
    return s;
}

TEST_F(PixeYields, ThinFilmClosedForm) {
    // 10e15 Cu atoms/cm2, 2 MeV protons, 1 uC, 10 msr, efficiency 1, no filter:
    // Ka = N sigma_K omega_K R(Ka) eps Omega/4pi Q/e with sigma_K = 93.94 b.
    GeneratedDatabases db({29});
    const double expected = 10e15 * 93.94e-24 * db.fck[29].wK * db.fck[29].R[1] * 1.0 * (0.010 / (4 * M_PI)) *
                            (1e-6 / 1.602176634e-19);
    EXPECT_NEAR(expected, 1867.0, 1867.0 * 0.01);
    struct Variant {
        const char* name;
        double charge, msr, eff, factor;
    };
    const Variant variants[] = {
        {"as given", 1.0, 10.0, 1.0, 1.0}, {"charge doubled", 2.0, 10.0, 1.0, 2.0},
        {"solid angle doubled", 1.0, 20.0, 1.0, 2.0}, {"efficiency halved", 1.0, 10.0, 0.5, 0.5}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        tovax::reset_tovax();
        BlockSample s = copper_film();
        s.fill_block(1, 2000.0, 0.0, 0.0, v.charge, v.msr, flat_efficiency(dir.file("flat.eff"), v.eff));
        set_up_and_calculate(s);
        EXPECT_NEAR(s.results[0].yields[1], expected * v.factor, expected * v.factor * 0.005);
        EXPECT_EQ(s.results[0].Z, 29);
        // Oxygen is in no foil of the calculation and below Z 11 anyway: Z kept, all zero.
        EXPECT_EQ(s.results[1].Z, 8);
        for (double y : s.results[1].yields) EXPECT_EQ(y, 0.0);
        for (int slot : {0, 4, 5, 6, 7, 8, 12, 16, 20}) EXPECT_EQ(s.results[0].yields[std::size_t(slot)], 0.0);
    }
}

TEST_F(PixeYields, ExitPathAbsorptionIsBeerLambert) {
    GeneratedDatabases db({13, 26});
    ExpParams exp;
    exp.ion_z = 1;
    exp.ion_stopping_mass = 1.00728;
    exp.KEV = 2000.0;
    exp.cos_incidence = 1.0;
    exp.final_energy = 200.0;
    exp.MaxZ = 26;
    std::vector<SptRecord> spt;
    createSPTArray(tarsel(""), exp, 26, db.present, 2.0, spt);
    // mu of Al at the Fe K-alpha energy: 95.9 cm2/g, per 1e15 atoms/cm2.
    const double mu = 0.0959 * 26.982 / 602214.1;
    const double t = 2e5;
    const std::vector<Foil> sample = {make_foil(t, {{13, 1.0}})};
    for (double exit_deg : {0.0, 60.0}) {
        SCOPED_TRACE(exit_deg);
        exp.cos_exit = std::cos(exit_deg * M_PI / 180.0);
        exp.path_ratio = 1.0 / exp.cos_exit;
        std::vector<Layer> layers;
        int used = 0;
        createLyrArray(exp, sample, db.lines, db.abs, spt, db.present, 1, used, layers);
        ASSERT_EQ(used, 1);
        const double exponent = mu * t / exp.cos_exit;
        EXPECT_NEAR(-std::log(layers[1].Trans[26][1]), exponent, exponent * 0.01);
    }
}

TEST_F(PixeYields, ThickIronAgainstAFineGridIntegral) {
    GeneratedDatabases db({26});
    BlockSample s;
    s.z = {26};
    s.mass = {55.847f};
    s.thickness = {5e5f};  // thicker than the range of 2 MeV protons
    s.amounts = {1.0f};
    s.fill_block(1, 2000.0, 0.0, 45.0, 1.0, 10.0, flat_efficiency(dir.file("flat.eff"), 1.0));
    set_up_and_calculate(s);
    const double library = s.results[0].yields[1];

    ExpParams exp = tovax_block.tovax_input_record;
    std::vector<SptRecord> spt;
    createSPTArray(tarsel(""), exp, 26, db.present, 2.0, spt);
    const Foil fe = make_foil(5e5, {{26, 1.0}});
    const double mu = absCoef(db.abs, fe, db.lines[26][1]);
    const double r = 1.0 / std::cos(M_PI / 4.0);
    const auto sigma = [&](double e) {
        LineSet cs{};
        xrayProdCS(db.abs[26], db.fck[26], 1, 26, 55.847, e, cs);
        return cs[1];
    };
    // Y = F * integral from E_final to E0 of sigma(E) exp(-mu r x(E)) / S(E) dE, x(E) the path
    // from the surface to energy E; trapezoids of 0.05 keV.
    const double h = 0.05;
    double x = 0.0, integral = 0.0;
    double e = 2000.0, s_prev = table_stopping(spt[26], e);
    double f_prev = sigma(e) / s_prev;
    while (e - h >= 200.0 - 1e-9) {
        const double e2 = e - h;
        const double s2 = table_stopping(spt[26], e2);
        x += 0.5 * h * (1.0 / s_prev + 1.0 / s2);
        const double f2 = sigma(e2) * std::exp(-mu * r * x) / s2;
        integral += 0.5 * h * (f_prev + f2);
        e = e2;
        s_prev = s2;
        f_prev = f2;
    }
    const double F = 0.010 / (4 * M_PI) * 1.0 * 6241509752302.814;
    EXPECT_NEAR(library, F * integral, F * integral * 0.005);
}

TEST_F(PixeYields, LayersOfOneElementAddUp) {
    // The same film split into two foils gives the sum of both layers' counts: about the
    // single film's, slightly less for the energy lost in the first half.
    BlockSample one = copper_film();
    one.fill_block(1, 2000.0, 0.0, 0.0, 1.0, 10.0, flat_efficiency(dir.file("flat.eff"), 1.0));
    set_up_and_calculate(one);
    tovax::reset_tovax();
    BlockSample two = copper_film();
    two.thickness = {5.0f, 5.0f};
    two.amounts = {1.0f, 0.0f, 1.0f, 0.0f};
    two.fill_block(1, 2000.0, 0.0, 0.0, 1.0, 10.0, dir.file("flat.eff"));
    set_up_and_calculate(two);
    EXPECT_NEAR(two.results[0].yields[1], one.results[0].yields[1], one.results[0].yields[1] * 1e-3);
}

TEST_F(PixeYields, RequestsOutOfOrder) {
    BlockSample s = copper_film();
    s.fill_block(1, 2000.0, 0.0, 0.0, 1.0, 10.0, flat_efficiency(dir.file("flat.eff"), 1.0));
    const auto not_initialised = std::make_pair(std::string("\n ERROR: TOVAXMAIN: TOVAXMAIN was not initialized.\n"), 1);
    EXPECT_EQ(run_stop_of([] { TOVAXMAIN(1); }), not_initialised);
    EXPECT_EQ(s.results[0].Z, 0);  // no result record written
    set_up_and_calculate(s);
    EXPECT_EQ(tovax_initialised(), 1);
    TOVAXMAIN(-1);
    EXPECT_EQ(run_stop_of([] { TOVAXMAIN(-1); }).second, -1);  // a second release does nothing
    EXPECT_EQ(run_stop_of([] { TOVAXMAIN(1); }), not_initialised);
    // A foil with no amount above 0.
    set_up_and_calculate(s);
    s.amounts = {0.0f, 0.0f};
    tovax_block.sample_amounts = s.amounts.data();
    EXPECT_EQ(run_stop_of([] { TOVAXMAIN(1); }).first, "\n ERROR: At least 1 element in each foil needed\n");
}

}  // namespace
}  // namespace vyk::testing
