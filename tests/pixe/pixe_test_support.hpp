// Shared pieces of the PIXE library tests: the generated databases of the build's data folder,
// foils made by hand, and the library's state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixe/lib/pixe_databases.hpp"
#include "pixe/lib/tovax_block.hpp"
#include "pixe/lib/tovaxmain.hpp"

namespace vyk::testing {

inline std::string tarsel(const std::string& name) { return std::string(VYK_BIN) + "/VYK/tarsel/" + name; }

// A foil of the given elements (Z, amount) with natural weights as masses.
inline tovax::Foil make_foil(double thickness, const std::vector<std::pair<int, double>>& elements) {
    tovax::Foil f;
    f.thickness = thickness;
    f.element_count = f.composition_count = int(elements.size());
    for (const auto& [z, a] : elements) {
        tovax::FoilElement e;
        e.Z = z;
        e.mass = tovax::natural_weight(z);
        f.elements.push_back(e);
        f.amounts.push_back(a);
    }
    f.atomic_fractions.resize(elements.size());
    f.mass_fractions.resize(elements.size());
    tovax::fill_fractions(f);
    return f;
}

// Areal density (1e15 atoms/cm2) of a foil of density rho (g/cm3), thickness t (cm), weight A.
inline double areal_density(double rho, double t_cm, double A) { return rho * t_cm * 6.02214076e8 / A; }

// Every test starts and ends with the library as at program start.
class TovaxTest : public ::testing::Test {
protected:
    void SetUp() override { tovax::reset_tovax(); }
    void TearDown() override { tovax::reset_tovax(); }
};

// The generated databases read for the elements `present` (Z list).
struct GeneratedDatabases {
    std::vector<tovax::AbsRecord> abs;
    std::vector<tovax::FckRecord> fck;
    std::vector<tovax::LineSet> lines;
    std::vector<std::int32_t> present;
    int max_z = 0;
    explicit GeneratedDatabases(const std::vector<int>& zs) {
        for (int z : zs) max_z = std::max(max_z, z);
        present.assign(std::size_t(max_z) + 1, 0);
        for (int z : zs) present[std::size_t(z)] = 1;
        tovax::readXAbsFile(tarsel("xabsdb.abs"), 92, abs);
        tovax::readFCKCoefFile(tarsel("FCKCoefDB.fck"), 92, fck);
        tovax::readLinesEnerFile(tarsel("xenerdb.dat"), present, max_z, lines);
    }
};

}  // namespace vyk::testing
