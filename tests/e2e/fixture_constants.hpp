// The numbers that the end-to-end fixtures' files hold and that the tests' expected values are
// computed from: the charge times solid angle of every batch list (rbs.spc, demo.spc, erda.spc
// and the ones the tests write) with the geometry files' 1 msr, and the 4He RBS set-up of the
// e2e_rbs geometry files and of the example's demo.geo.
#pragma once

namespace vyk::fixture {

constexpr double charge_omega = 10.0;  // 10 uC (the batch list) times 1 msr (the geometry file)

// 2 MeV 4He detected at 165 degrees with 15 keV FWHM; channel c collects offset + gain (c - 1)
// to offset + gain c keV.
namespace rbs {
constexpr double e0_kev = 2000.0;
constexpr double theta_deg = 165.0;
constexpr double fwhm_kev = 15.0;
constexpr double gain = 2.0, offset = 50.0;  // keV per channel, keV
}  // namespace rbs

}  // namespace vyk::fixture
