// ECPSSR ionisation cross sections of the K shell, the L and M subshells for proton and helium
// beams, and the X-ray production cross sections of the 15 lines that follow from them
// through fluorescence yields, Coster-Kronig transfer and relative line intensities.
#pragma once

#include <array>

#include "pixe/lib/pixe_databases.hpp"

namespace vyk::tovax {

// Ionisation cross sections (barn) before fluorescence yields, Coster-Kronig transfer and the
// proton L corrections, with the reduced velocities 1/xi_R of the L subshells (0 without an
// edge).
struct IonisationCS {
    double K = 0.0;
    std::array<double, 3> L{};
    std::array<double, 5> M{};
    std::array<double, 3> L_inverse_xi{};
};

// Ends the run for a projectile other than H or He.
IonisationCS ionisation_cross_sections(const AbsRecord& edges, double e, int z1, int z2, double m2);

// omega_K sigma_K, barn.
void kShellIonisCS(const AbsRecord& edges, const FckRecord& fck, double e, int z1, int z2, double m2, double& out);
// L1, L2, L3 after the Coster-Kronig transfer, barn.
void lShellIonisCS(const AbsRecord& edges, const FckRecord& fck, double e, int z1, int z2, double m2,
                   std::array<double, 3>& out);
// M1 .. M5 after the Coster-Kronig transfer, barn.
void mShellIonisCS(const AbsRecord& edges, const FckRecord& fck, double e, int z1, int z2, double m2,
                   std::array<double, 5>& out);
double lShellFit(int z1, int subshell, double xi_r, double theta);
double mShellFit(int subshell, double xi, double theta);

// X-ray production cross sections of the lines, 1e-15 cm2 (barn x 1e-9).
int xrayProdCS(const AbsRecord& edges, const FckRecord& fck, int z1, int z2, double m2, double e, LineSet& out);

}  // namespace vyk::tovax
