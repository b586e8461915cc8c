// Shared pieces of the PIXE library tests: the generated databases of the build's data folder,
// foils made by hand, and the library's state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

namespace vyk::testing {

// A sample of foils over one element list and an optional filter, handed to the library
// through the input block as the program does.
struct BlockSample {
    std::vector<std::int32_t> z;
    std::vector<float> mass;
    std::vector<float> thickness;  // per foil
    std::vector<float> amounts;    // element fastest
    std::vector<std::int32_t> filter_counts, filter_z;
    std::vector<float> filter_mass, filter_thickness, filter_amounts;
    int filter_stride = 0;
    std::vector<tovax::pixe_result> results;

    // Beam and detector: ion (1 H, 2 He), energy, angles in degrees, charge (uC), msr.
    void fill_block(int ion_z, double kev, double incidence, double exit, double charge, double msr,
                    const std::string& efficiency_file) {
        using namespace vyk::tovax;
        TovaxBlock& b = tovax_block;
        const auto put = [](char (&dst)[block_text], const std::string& s) {
            std::snprintf(dst, block_text, "%s", s.c_str());
        };
        put(b.XRAYENERFILE, tarsel("xenerdb.dat"));
        put(b.FCKCOEFFILE, tarsel("FCKCoefDB.fck"));
        put(b.ABSCOEFFILE, tarsel("xabsdb.abs"));
        put(b.DBPATH, tarsel(""));
        put(b.EFFCALIBFILE, efficiency_file);
        results.assign(z.size(), pixe_result{});
        b.element_count = int(z.size());
        b.foil_count = int(thickness.size());
        b.sample_z = z.data();
        b.sample_mass = mass.data();
        b.sample_thickness = thickness.data();
        b.sample_amounts = amounts.data();
        b.filter_foil_count = int(filter_counts.size());
        b.filter_stride = filter_stride;
        b.filter_element_counts = filter_counts.data();
        b.filter_z = filter_z.data();
        b.filter_mass = filter_mass.data();
        b.filter_thickness = filter_thickness.data();
        b.filter_amounts = filter_amounts.data();
        b.result_count = int(z.size());
        b.results = results.data();
        ExpParams& e = b.tovax_input_record;
        e.ion_z = ion_z;
        e.IONMASS = e.ion_stopping_mass = ion_z == 1 ? 1.00728 : 4.0026;
        e.ion_mass_number = ion_z == 1 ? 1 : 4;
        e.IONCHARGE = 1.0;
        e.KEV = kev;
        e.INCANG = incidence;
        e.EXITANG = exit;
        e.cos_incidence = std::cos(incidence * M_PI / 180.0);
        e.cos_exit = std::cos(exit * M_PI / 180.0);
        e.path_ratio = e.cos_incidence / e.cos_exit;
        e.final_energy = std::min(0.1 * kev, 100.0);
        e.solid_angle_fraction = 0.001 * msr / (4.0 * M_PI);
        e.LIVETIME = 1.0;
        e.CHARGE = charge;
    }
};

// An efficiency file whose curve is `value` from 0 to 200 keV.
inline std::string flat_efficiency(const std::string& file, double value) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f, "EFFIFILEVERSION 3\nDETECTORCURVE\n0 %.17g\n200 %.17g\n", value, value);
    std::fclose(f);
    return file;
}

}  // namespace vyk::testing
