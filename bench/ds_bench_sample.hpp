// The double-scattering benchmark cases, on the sample of tests/support/ds_sample.hpp.
#pragma once

#include "../tests/support/ds_sample.hpp"

namespace vyk::bench {

using testing::au_si_structure;
using testing::ds_geometry;
using testing::DsCase;
using testing::DsSample;

// 1 MeV on 1000e15 at/cm² Au on Si, "ds normal".
inline DsCase au_film_normal() {
    return {"AuSi1000_normal", ds_geometry(1000.0, 0.0, 1.0, "ds normal"), au_si_structure,
            "2\n1000 1 0\n100000 0 1\n"};
}
// 1 MeV on thick Au (20000e15 at/cm²), 1000 directions, coarseness 1.
inline DsCase thick_au() {
    return {"ThickAu", ds_geometry(1000.0, 0.0, 1.0, "ds 1000 20 2 1"), au_si_structure,
            "1\n20000 1 0\n"};
}
// 2 MeV grazing incidence (80 degrees) on 100e15 at/cm² Au on Si, "ds full".
inline DsCase grazing_full() {
    return {"AuSi100_grazing_full", ds_geometry(2000.0, 80.0, 2.0, "ds full"), au_si_structure,
            "2\n100 1 0\n100000 0 1\n"};
}

}  // namespace vyk::bench
