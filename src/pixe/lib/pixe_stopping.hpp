// Stopping of the beam ion in each element of the sample: ZBL electronic stopping from the
// 1995 coefficient files SCOEF.95A and SCOEF.95B plus the ZBL universal nuclear stopping, on a
// uniform energy grid from 0 to 1.1 times the beam energy, with the slope after each point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixe/lib/tovax_block.hpp"

namespace vyk::tovax {

// Stopping table of one element, keV per 1e15 atoms/cm2.
struct SptRecord {
    std::int32_t N = 0;
    double Emax = 0.0;
    double dE = 0.0;
    double Smax = 0.0;
    std::vector<double> E, S, dSdE;
};

// Fills the coefficient table from the two files (each: two header lines, then 93 rows of 16
// and of 38 numbers). A file short of its rows or holding a word that is not a number ends the
// run naming the file.
void readSCOEF(const std::string& file_a, const std::string& file_b);
// Builds the table of every present element; the grid steps by dE keV.
void createSPTArray(const std::string& data_folder, const ExpParams& exp, int max_z,
                    const std::vector<std::int32_t>& present, double dE, std::vector<SptRecord>& out);

// Electronic stopping of ion z1 (mass m1 u; below 1: the table's mass) in element z2 at each
// energy (keV), eV per 1e15 atoms/cm2.
void electronicStopping(int z1, int z2, double m1, const double* energies, int count, double* results);
// Electronic stopping of a proton of v keV/u in element z2, eV per 1e15 atoms/cm2.
float elementStopping(int z2, float v);
// ZBL universal nuclear stopping (masses below 1: the table's), eV per 1e15 atoms/cm2; returns
// the largest value.
double nuclearStopping(int z1, int z2, double m1, double m2, const double* energies, int count, double* results);

// The stopping of a table at energy e: S[j] + (e - E[j]) dSdE[j], j = floor(e / dE), kept
// inside the table.
inline double table_stopping(const SptRecord& t, double e) {
    long j = long(e / t.dE);
    if (j < 0) j = 0;
    if (j > t.N - 1) j = t.N - 1;
    const auto i = std::size_t(j);
    return t.S[i] + (e - t.E[i]) * t.dSdE[i];
}

}  // namespace vyk::tovax
