// SigmaCalc data files: the evaluated table of 4He on silicon read at the geometry's angle and
// energies, with the angle x energy table of the detected particle as well.
#include <cstdint>

#include "stopping/data_paths.hpp"
#include "xsection/sigmacalc_files.hpp"
#include "xsection_run.hpp"

using namespace vyk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_bytes(fuzz::private_folder() + "/sigmacalc/SigmaCalc_RHeSi.dat", data, size);
    fuzz::on_xsection_sample("Si", 14, 28.0855f, 200, [] {
        secondary_arrays.xa_sc.allocate("xa_sc", 50, 1, 1, 2);
        secondary_arrays.y_sc.allocate("y_sc", 50, Dim(0, 200), 1, 1, 2);
        data_paths.data_path = fuzz::private_folder();
        read_sigmacalc(1, 1, 'R', model.geo.exp_par(ExpPar::beam_energy, 1));
        read_sigmacalc(1, 2, 'R', model.geo.exp_par(ExpPar::beam_energy, 1));
    });
    return 0;
}
