#include <fstream>

#include "input/allocate_sample.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/pixe_release.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "pixe/pixe_interface.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

using tovax::tovax_block;

// The lines of one element's result block; the file holds lines 2 to 16, the screen all 17.
std::vector<Formatted> result_block(const tovax::pixe_result& r) {
    const auto& y = r.yields;
    return {"",
            list_line("TOVAX RESULTS: for Z=", int(r.Z)),
            list_line("Ka  Kb1  Kb2 "),
            "",
            list_line("La  Lb2  Ll"),
            list_line("Lb1  Lg1  Le"),
            list_line("Lb3  Lb4  Lg3"),
            "",
            list_line("Ma  Mb  Mg"),
            "",
            "",
            list_line(y[1], y[2], y[3]),
            "",
            list_line(y[9], y[10], y[11], y[13], y[14], y[15], y[17], y[18], y[19]),
            "",
            list_line(y[21], y[22], y[23]),
            ""};
}

}  // namespace

void run_pixe_spectrum() {
    PixeSetupState& p = pixe_setup;
    tovax::TovaxBlock& b = tovax_block;
    tovax::ExpParams& e = b.tovax_input_record;
    const int g = run_state.iong;
    const GeometryFoils& geo = model.geo;
    // The set-up of the sample makes the result array; without it nothing can be calculated.
    if (!p.flag_pixe_any || !p.PIXERESULTS.allocated())
        stop_run(" run_pixe_spectrum: the PIXE calculation of spectrum " + std::to_string(g) +
                 " is not set up (setup_pixe and init_pixe_library come first)");

    if (p.flag_pixe_effi_differ || p.flag_pixe_multi) {
        const float kev = geo.exp_par(ExpPar::beam_energy, g);
        // The stopping tables of a set-up hold its ion up to 1.1 times its beam energy: another
        // ion or a higher energy needs a new set-up, as does another efficiency file.
        const bool other_ion = model.kin.z1(g, 1) != p.setup_ion_z ||
                               int(model.kin.m1(g, 1) + 0.5f) != p.setup_mass_number;
        if (p.flag_pixe_effi_differ || other_ion || double(kev) > p.setup_energy) {
            p.e0_pixe = kev;
            set_up_library_for(g);
        }
        to_c_string(std::string(model.text.effcalib_file(g)), b.EFFCALIBFILE, tovax::block_text);
        set_beam_and_detector(g, kev);
        e.LIVETIME = 1.0;
        // Each spectrum is calculated with its own detector foil (none: no filter).
        b.build_filters = 1;
    }
    e.CHARGE = double(geo.exp_par(ExpPar::yield_factor, g)) / double(geo.omega(g));
    e.IONCHARGE = model.kin.charge_state(g);
    e.solid_angle_fraction = 0.001 * double(geo.omega(g)) / (4.0 * double(3.1415927f));

    const int n = model.lay.nlayers(1);
    const int nels = dimension_counts.nels;
    for (int i = 1; i <= n; ++i) model.lay.thick_pixe(i) = model.lay.thick(i, 1);
    for (int j = 1; j <= n; ++j)
        for (int el = 1; el <= nels; ++el) model.lay.amnt_pixe(el, j) = model.lay.amnt(el, j, 1);
    b.foil_count = n;
    b.sample_thickness = model.lay.thick_pixe.ptr(1);
    b.sample_amounts = model.lay.amnt_pixe.ptr(1, 1);
    b.results = p.PIXERESULTS.ptr(1);

    // The lines of every simulation are the program's own texts and numbers.
    screen_own_line(list_line("call tovaxmain", g, pixe_interface.pixe_call_mode, int(b.build_filters)));
    tovax::TOVAXMAIN(pixe_interface.pixe_call_mode);

    for (int el = 1; el <= b.result_count; ++el) {
        const tovax::pixe_result& r = p.PIXERESULTS(el);
        PixeLineFit& fit = model.pixe.PIXEFIT(g, el);
        for (int s : tovax::line_slots) fit.yield[std::size_t(s)] = r.yields[std::size_t(s)];
        screen_own_line(list_line("m&m ", fit.yield[21], r.yields[21], model.pixe.PIXEDATA(g, el).area[21]));
    }
    note_lines_without_yield(g);
    screen_own_line("");
    screen_own_line("");
    screen_own_line(list_line("*****THIS IS code AGAIN. HERE ARE THE PIXE RESULTS*******"));
    screen_own_line("");
    TextWriter out;
    if (!out.open("tovax.out")) stop_run(" Could not open tovax.out for writing");
    for (int el = 1; el <= b.result_count; ++el) {
        const std::vector<Formatted> block = result_block(p.PIXERESULTS(el));
        for (const Formatted& line : block) screen_own_line(line);
        for (std::size_t i = 1; i + 1 < block.size(); ++i) out.write_record(block[i]);
    }
    out.close();
}

}  // namespace vyk
