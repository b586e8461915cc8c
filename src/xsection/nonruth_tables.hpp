// From a non-Rutherford cross-section file to the table the simulation uses: read (R33 or
// plain table), sort by energy, separate equal energies, and convert the values to ratios to
// Rutherford per steradian in the laboratory frame (RBS, ERDA) as the file's flags ask.
#pragma once

#include <string>
#include <vector>

#include "xsection/xsection_files.hpp"

namespace vyk {

// What the conversions need of the geometry and the element.
struct XsecConversion {
    bool flag_rbs = false, flag_erda = false, flag_nra = false, flag_sims = false;
    bool flag_nrp = false;  // a resonance curve: a nuclear reaction as NRA is
    float m1 = 0.0f;      // beam ion mass (u)
    float m2 = 0.0f;      // element mass (u)
    float recoi = 0.0f;   // the element's kinematic factor in the geometry
    float sithsq = 0.0f;  // sin^2 of the scattering angle
    float coth = 0.0f;    // cos of the scattering angle
    float qnra = 0.0f;    // reaction Q value (keV)
    float mnra[4] = {};   // projectile, target, emitted particle, residual nucleus (u)
    float anra = 0.0f, bnra = 0.0f, cnra = 0.0f;  // sqrt(E3) = a sqrt(E) + sqrt(a^2 E + b + c E)
    // Rutherford factors of the element's isotopes (sigfact) and their abundances.
    std::vector<float> sigfact;
    std::vector<float> abun;
};

// Multiplies every value by 1/(4 pi): total cross sections to per steradian.
void xsec_scale(XsecTable& t);
// Multiplies every value by the solid-angle ratio from the centre-of-mass to the laboratory
// frame (RBS, ERDA, NRA; other kinds unchanged).
void xsec_lab_cm(XsecTable& t, const XsecConversion& c);
// Divides every value by the element's Rutherford cross section at the point's energy, the
// Rutherford factor being the isotope's one, or the abundance-weighted sum over isotopes.
void xsec_weighted_sum(XsecTable& t, const XsecConversion& c);

// Sorts points 1..n by energy (values follow their energies).
void sort_table_by_energy(XsecTable& t);
// Keeps once a point that stands twice in a row in the sorted table (the same energy and the
// same value): a repeated line, which separating the equal energies would turn into a step of
// no height that moves the interpolation. A point of the same energy with another value (a
// step) stays. Says on the screen and in the log what was kept once.
void drop_repeated_points(XsecTable& t, const std::string& file_name);
// Moves equal neighbouring energies apart in passes, printing " Sorted file " (name in 40
// characters) after each pass that found some. Equal energies that the relative steps cannot
// move (zero energies, neighbours one rounding step apart) end the run with a message.
void separate_equal_energies(XsecTable& t, const std::string& file_name);

// Reads the element's file (R33 check, then read_r33 or read_nonruth_table), sets point 0
// (energy 0; value 1 for RBS and ERDA, else 0), sorts, keeps a repeated point once, separates
// and converts. An R33 file whose units line gives ratios to Rutherford (rr) for a nuclear
// reaction (NRA, NRP), where a ratio has no meaning, ends the run naming that line. When
// converted_file is not empty and some conversion was requested, writes points 1..n to it
// (energy and value in E12.5, one blank between), replacing an older file.
void read_and_convert_nonruth_file(const XsecFileContext& ctx, XsecTable& t,
                                   const XsecConversion& c, const std::string& converted_file);

}  // namespace vyk
