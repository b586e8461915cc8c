// The program's identity texts, physical constants, fixed limits and standard sizes, and the
// run-wide switches that set_defaults gives their values at the start of every run.
#pragma once

#include <string>

namespace vyk {

struct Identity {
    std::string program_name = "VYK";        // 3 characters
    std::string version_string = "10.0b ";   // 6 characters
    std::string build_date = "16Jan21";      // 7 characters
    std::string revision_date = "16Jan21";   // 7 characters
};

// Physical constants, single precision as the model uses them.
struct Constants {
    float e_charge = 1.6021766e-19f;          // elementary charge (C)
    float eps0 = 8.8541882e-12f;              // vacuum permittivity (F/m)
    float pi_single = 3.1415927f;
    float sqrt_2pi = 2.5066283f;
    float avogadro = 6.022141e23f;            // 1/mol
    float m_proton = 1.6726218e-27f;          // kg
    float m_neutron = 1.6749275e-27f;         // kg
    float m_electron = 9.1093834e-31f;        // kg
    float m_electron_amu = 0.00054858f;       // u
    // Rutherford's (e^2/4)^2 with e^2 = 1.43996 MeV fm, in keV^2 cm^2: the cross section
    // (Z1 Z2 e^2 / 4E)^2 times the angular factor, per Z1^2 Z2^2 / E^2 (stopping-foil recoils).
    static constexpr float rutherford_kev2_cm2 = 1.2959357e-21f;
    // The same times the particles of 1 uC (1e-6 C / e), 1 msr and 1e15 at/cm^2: counts per
    // uC msr 1e15 at/cm^2 and keV^2 (the kinematic tables' cross-section factors, double
    // scattering).
    static constexpr float rutherford_yield = 8088.596f;
    float min_fwhm = 0.01f;                   // keV, where no positive width is given
    float gamma_tolerance = 1e-4f;            // roughness and gamma-distribution routines
    float log_cutoff0_standard = 10.0f;       // standard log cut-off of the figure of merit
    float xdminx_default = 100.0f;
};

// Limits and standard sizes of the model.
struct Limits {
    int max_layers = 100;
    int max_layers_b = 100;
    int max_submol = 20;
    int max_foil_layers = 10;
    // Thicknesses of an active-layer distribution: each is a simulation of the whole spectrum
    // and a column of the absorber tables.
    int max_active_thicknesses = 1000;
    int max_isotopes = 10;
    int n_geo_params = 11;
    int n_rough_params = 4;
    int nener_foil = 2000;
    int max_nonruth_points = 5000;
    int max_stop_values = 20000;
    int n_scn_points = 250;
    int nrp_res_points = 250;
    int n_gamma_points = 100;
    int n_gamma_points_max = 1000;
    int roughdist_points_a = 50;
    int roughdist_points_b = 50;
    int n_stragg_points = 500;
    int pileup_channels = 256;
    int inlays_standard = 2000;
    int icross_standard = 1000;
    int icross_max = 4999;
    int innstop_standard = 20000;
    // Upper bounds of the internal-layer count and of the cross-section values per element
    // and geometry that the fit-control file may ask for (rows 23 and 24): at the bound, the
    // arrays sized by the value take at most 1 GiB for the smallest sample (one geometry, one
    // element, no resonance curve), and every further geometry or element adds to that (the
    // test of the standard-size bounds recounts the bytes from the array lists).
    int max_inlays_standard = 1000000;
    int max_icross_standard = 2000000;
    // Where the two standard sizes came from when a file gave them ("row 23 of vyk.tcn");
    // empty for the built-in values.
    std::string inlays_source;
    std::string icross_source;
};

// Run-wide switches of the switch files.
struct Switches {
    bool pileoff_flag = false;
    bool dsoff_flag = false;
    bool msoff_flag = false;
    bool pixe_name_list_flag = false;
    int pilespeed_flag = 0;
};

extern Identity identity;
extern Constants constants;
extern Limits limits;
extern Switches switches;

// Gives every setting above its default and reads the switch files of the working folder.
void set_defaults();

}  // namespace vyk
