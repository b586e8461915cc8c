// Ionisation and X-ray production cross sections against the reference values of the ECPSSR
// evaluation (barn, before fluorescence yields, proton corrections and Coster-Kronig
// transfer), their structure per element range, and the stopping tables against the ZBL
// stopping of the program's own stopping code read from the same coefficient files.
#include <gtest/gtest.h>

#include <cmath>

#include "pixe/lib/pixe_cross_sections.hpp"
#include "pixe/lib/pixe_stopping.hpp"
#include "pixe_test_support.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "support/run_stop.hpp"

namespace vyk::testing {
namespace {

using namespace vyk::tovax;

AbsRecord edges(std::initializer_list<std::pair<Edge, double>> list) {
    AbsRecord r;
    for (const auto& [e, v] : list) r.edge[std::size_t(e)] = v;
    return r;
}

class PixeCrossSections : public TovaxTest {};

// |value - reference| within half a unit of the reference's last digit.
void expect_digits(double value, double reference, double last_digit) {
    EXPECT_NEAR(value, reference, 0.5 * last_digit) << "reference " << reference;
}

TEST_F(PixeCrossSections, IonisationReferenceValues) {
    const AbsRecord cu = edges({{edge_K, 8.979}});
    expect_digits(ionisation_cross_sections(cu, 2000.0, 1, 29, 63.546).K, 93.94, 0.01);
    expect_digits(ionisation_cross_sections(cu, 8000.0, 2, 29, 63.546).K, 434.5, 0.1);
    const IonisationCS ag =
        ionisation_cross_sections(edges({{edge_L1, 3.806}, {edge_L2, 3.524}, {edge_L3, 3.351}}), 2000.0, 1, 47, 107.87);
    expect_digits(ag.L[0], 2188, 1);
    expect_digits(ag.L[1], 2963, 1);
    expect_digits(ag.L[2], 5835, 1);
    const IonisationCS au = ionisation_cross_sections(
        edges({{edge_M1, 3.425}, {edge_M2, 3.148}, {edge_M3, 2.743}, {edge_M4, 2.291}, {edge_M5, 2.206}}), 3000.0, 1, 79,
        196.97);
    const double au_ref[5] = {5214, 6398, 17447, 25661, 42406};
    for (std::size_t j = 0; j < 5; ++j) expect_digits(au.M[j], au_ref[j], 1);
}

TEST_F(PixeCrossSections, ProductionSlotsPerElementRange) {
    GeneratedDatabases db({10, 20, 30, 79});
    LineSet out{};
    const auto nonzero = [&](int z) {
        xrayProdCS(db.abs[std::size_t(z)], db.fck[std::size_t(z)], 1, z, natural_weight(z), 3000.0, out);
        std::vector<int> slots;
        for (int s = 0; s < 24; ++s)
            if (out[std::size_t(s)] != 0.0) slots.push_back(s);
        return slots;
    };
    EXPECT_EQ(nonzero(20), (std::vector<int>{1, 2}));  // K alpha and K beta1 only
    EXPECT_TRUE(nonzero(10).empty());
    const std::vector<int> au = nonzero(79);
    EXPECT_EQ(au, (std::vector<int>{1, 2, 3, 9, 10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23}));
    // Slot value = R(line) x shell production x 1e-9 (barn to 1e-15 cm2); Cu-like K check on Ca.
    xrayProdCS(db.abs[20], db.fck[20], 1, 20, natural_weight(20), 3000.0, out);
    double k = 0.0;
    kShellIonisCS(db.abs[20], db.fck[20], 3000.0, 1, 20, natural_weight(20), k);
    EXPECT_DOUBLE_EQ(out[1], db.fck[20].R[1] * k * 1e-9);
    EXPECT_EQ(run_stop_of([&] { xrayProdCS(db.abs[20], db.fck[20], 3, 20, 40.08, 3000.0, out); }).first,
              "\nERROR: Calculations for projectiles different from H or He are not yet possible.\n");
}

TEST_F(PixeCrossSections, LShellTransfersAndCorrections) {
    // Subshells 1 and 2 do not depend on the projectile; subshell 3 does.
    EXPECT_EQ(lShellFit(1, 1, 0.8, 0.7), lShellFit(2, 1, 0.8, 0.7));
    EXPECT_EQ(lShellFit(1, 2, 0.8, 0.7), lShellFit(2, 2, 0.8, 0.7));
    EXPECT_NE(lShellFit(1, 3, 0.8, 0.7), lShellFit(2, 3, 0.8, 0.7));
    EXPECT_EQ(lShellFit(1, 4, 0.8, 0.7), 0.0);
    EXPECT_EQ(mShellFit(6, 0.8, 0.7), 0.0);
    // Coster-Kronig transfer with unit yields, helium (no proton corrections).
    const AbsRecord ag = edges({{edge_L1, 3.806}, {edge_L2, 3.524}, {edge_L3, 3.351}});
    FckRecord f;
    f.wL = {1.0, 1.0, 1.0};
    f.fL = {0.1, 0.2, 0.3};
    const IonisationCS s = ionisation_cross_sections(ag, 6000.0, 2, 47, 107.87);
    std::array<double, 3> l{};
    lShellIonisCS(ag, f, 6000.0, 2, 47, 107.87, l);
    EXPECT_DOUBLE_EQ(l[0], s.L[0]);
    EXPECT_DOUBLE_EQ(l[1], s.L[1] + 0.1 * s.L[0]);
    EXPECT_DOUBLE_EQ(l[2], s.L[2] + 0.3 * s.L[1] + (0.2 + 0.1 * 0.3) * s.L[0]);
    // Below the threshold of the energy-loss term the cross section is 0, never NaN.
    const IonisationCS low = ionisation_cross_sections(edges({{edge_K, 80.7}}), 1.0, 1, 79, 196.97);
    EXPECT_EQ(low.K, 0.0);
    // A shell without an edge has no cross section.
    EXPECT_EQ(ionisation_cross_sections(edges({}), 2000.0, 1, 29, 63.546).K, 0.0);
}

class PixeStopping : public TovaxTest {
protected:
    void TearDown() override {
        reset_scoef_tables();
        TovaxTest::TearDown();
    }
};

TEST_F(PixeStopping, GridAndAgreementWithTheZblStoppingOfTheProgram) {
    ExpParams exp;
    exp.ion_z = 1;
    exp.ion_stopping_mass = 1.00728;
    exp.KEV = 2000.0;
    std::vector<std::int32_t> present(15, 0);
    present[14] = 1;
    std::vector<SptRecord> spt;
    createSPTArray(std::string(VYK_REFERENCE_DATA) + "/stopping/", exp, 14, present, 2.0, spt);
    const SptRecord& si = spt[14];
    EXPECT_EQ(si.N, 1101);
    EXPECT_DOUBLE_EQ(si.E[1100], 2200.0);
    EXPECT_EQ(si.S[0], 0.0);
    EXPECT_DOUBLE_EQ(si.dSdE[0], si.S[1] / 2.0);
    EXPECT_DOUBLE_EQ(si.dSdE[1100], si.dSdE[1099]);
    EXPECT_TRUE(spt[13].S.empty());  // absent elements get no table

    ScoefNeed need;
    need.zbl00_model = true;
    read_scoef_files(std::string(VYK_REFERENCE_DATA) + "/stopping/SCOEF.95A",
                     std::string(VYK_REFERENCE_DATA) + "/stopping/SCOEF.95B", need);
    IonTarget it;
    it.z1 = 1;
    it.m1 = 1.00728f;
    it.z2 = 14;
    it.m2 = 27.977f;
    const double zbl = (stop_proton_zbl00(it, 2000.0f) + nuclear_stopping_zbl(it, 2000.0f)) * 0.001;
    EXPECT_NEAR(table_stopping(si, 2000.0), zbl, zbl * 0.005);

    // Helium-4 at 2000 keV: 8 keV steps, 276 points.
    exp.ion_z = 2;
    exp.ion_stopping_mass = 4.0026;
    createSPTArray(std::string(VYK_REFERENCE_DATA) + "/stopping/", exp, 14, present, 8.0, spt);
    EXPECT_EQ(spt[14].N, 276);
    it.z1 = 2;
    it.m1 = 4.0026f;
    const double zbl_he = (stop_helium_zbl00(it, 2000.0f) + nuclear_stopping_zbl(it, 2000.0f)) * 0.001;
    EXPECT_NEAR(table_stopping(spt[14], 2000.0), zbl_he, zbl_he * 0.005);
}

TEST_F(PixeStopping, FormulaBranches) {
    readSCOEF(std::string(VYK_REFERENCE_DATA) + "/stopping/SCOEF.95A",
              std::string(VYK_REFERENCE_DATA) + "/stopping/SCOEF.95B");
    // 10 keV/u takes the middle formula through the low-energy rule with factor 1.
    EXPECT_NEAR(elementStopping(14, 10.0f), elementStopping(14, 10.001f), elementStopping(14, 10.0f) * 1e-3);
    // Below 10 keV/u: S10 (V/10)^p, p = 0.35 for Z2 < 7, 0.45 from 7.
    EXPECT_NEAR(elementStopping(6, 2.5f), elementStopping(6, 10.0f) * std::pow(0.25f, 0.35f), 1e-4);
    EXPECT_NEAR(elementStopping(7, 2.5f), elementStopping(7, 10.0f) * std::pow(0.25f, 0.45f), 1e-4);
    EXPECT_EQ(elementStopping(14, 0.0f), 0.0f);
    // Helium below 1 keV/u: the value at 1 keV/u times sqrt(V).
    const double e1[2] = {4.0026 * 1.0, 4.0026 * 0.25};
    double s[2];
    electronicStopping(2, 14, 4.0026, e1, 2, s);
    EXPECT_NEAR(s[1], s[0] * 0.5, s[0] * 1e-5);
    EXPECT_EQ(run_stop_of([&] { electronicStopping(93, 14, 1.0, e1, 1, s); }).first,
              "\nError: Z1 must be between 1 and 92 (93)\n");
    EXPECT_EQ(run_stop_of([&] { electronicStopping(1, 0, 1.0, e1, 1, s); }).first,
              "\nError: Z2 must be between 1 and 92 (0)\n");
    EXPECT_EQ(run_stop_of([&] { electronicStopping(1, 14, 1.0, e1, 0, s); }).first,
              "\nError: I need at least one energy  \n");
}

}  // namespace
}  // namespace vyk::testing
