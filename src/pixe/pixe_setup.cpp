#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/allocate_sample.hpp"
#include "input/geometry_record.hpp"
#include "model/batch_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/pixe_release.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "pixe/lib/tovaxmain.hpp"
#include "pixe/pixe_interface.hpp"
#include "stopping/data_paths.hpp"
#include "platform/platform.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

PixeSetupState pixe_setup;

namespace {

using tovax::tovax_block;

std::string geometry_file(int g) { return std::string(trim(batch_tables.geo_files(run_state.current_sample, g))); }

// The folder of the PIXE databases and of SCOEF.95A/B: pathvyk when it is set, else the data
// folder beside the executable.
std::string pixe_folder() {
    if (!data_paths.data_path.empty()) return std::string(trim_right(data_paths.data_path));
    return tarsel_file("").substr(0, tarsel_file("").size() - 1);
}

// A path of the block; one that does not fit its 255 characters would name another file.
void put_path(const std::string& path, char (&field)[tovax::block_text]) {
    if (path.size() >= tovax::block_text)
        stop_run(" The PIXE data path " + path + " is longer than " + std::to_string(tovax::block_text - 1) +
                 " characters. Please set pathvyk to a shorter folder.");
    to_c_string(path, field, tovax::block_text);
}

std::string efficiency_name(int g) { return std::string(trim(model.text.effcalib_file(g))); }

// The efficiency file of PIXE geometry g must open: the library would end the run naming the
// file alone. The run ends naming the line that gave the name, and the comma rule where it cut
// the name there.
void require_efficiency_file(int g) {
    const std::string file = efficiency_name(g);
    if (TextReader().open(platform::native_path(file))) return;
    const auto at = geometry_read.efficiency_lines.find(g);
    if (at == geometry_read.efficiency_lines.end())
        stop_run(" Geometry " + geometry_file(g) + ": the efficiency file " + file + " cannot be opened for reading");
    refuse_at(at->second.first, "the efficiency file " + file + " cannot be opened for reading" + at->second.second);
}

// The detector foil of geometry g as the library's filter; a geometry without a foil has none.
void copy_filter(int g) {
    PixeSetupState& p = pixe_setup;
    tovax::TovaxBlock& b = tovax_block;
    const GeometryFoils& geo = model.geo;
    const int n = model.kind.flag_foil(g) ? geo.nlayfoil(g) : 0;
    b.filter_foil_count = n;
    if (n <= 0) {
        b.filter_foil_count = 0;
        return;
    }
    int stride = 0;
    for (int k = 1; k <= n; ++k) stride = std::max(stride, geo.nelsfoil(g, k));
    // Arrays sized for this geometry's foil, made again when another foil's extents differ.
    if (!p.nelsfoil_pixe.allocated() || p.nelsfoil_pixe.extent(1) != n || p.zfoil_pixe.extent(1) != std::max(stride, 1)) {
        p.nelsfoil_pixe.allocate("nelsfoil_pixe", n);
        p.zfoil_pixe.allocate("zfoil_pixe", std::max(stride, 1), n);
        p.mfoil_pixe.allocate("mfoil_pixe", std::max(stride, 1), n);
        p.thfoil_pixe.allocate("thfoil_pixe", n);
        p.cpfoil_pixe.allocate("cpfoil_pixe", std::max(stride, 1), n);
    }
    for (int k = 1; k <= n; ++k) {
        p.nelsfoil_pixe(k) = geo.nelsfoil(g, k);
        p.thfoil_pixe(k) = geo.thfoil(g, k);
        for (int i = 1; i <= stride; ++i) {
            p.zfoil_pixe(i, k) = geo.zfoil(i, g, k);
            p.mfoil_pixe(i, k) = geo.mfoil(i, g, k);
            p.cpfoil_pixe(i, k) = geo.cpfoil(i, g, k);
        }
    }
    b.filter_stride = stride;
    b.filter_element_counts = p.nelsfoil_pixe.ptr(1);
    b.filter_z = p.zfoil_pixe.ptr(1, 1);
    b.filter_mass = p.mfoil_pixe.ptr(1, 1);
    b.filter_thickness = p.thfoil_pixe.ptr(1);
    b.filter_amounts = p.cpfoil_pixe.ptr(1, 1);
}

}  // namespace

void to_c_string(std::string_view source, char* destination, std::size_t length) {
    const std::string_view s = trim_right(source);
    std::size_t i = 0;
    for (; i < s.size() && i < length; ++i) destination[i] = s[i];
    if (i < length) destination[i++] = '\0';
    for (; i < length; ++i) destination[i] = ' ';
}

// Beam, angles, charge and solid angle of geometry g; kev the beam energy to calculate with.
void set_beam_and_detector(int g, double kev) {
    tovax::ExpParams& e = tovax_block.tovax_input_record;
    const float pi = constants.pi_single;
    to_c_string(model.text.particle_name(g, 1), e.ION, 3);
    e.ION[3] = '\0';
    e.ion_z = model.kin.z1(g, 1);
    e.IONMASS = e.ion_stopping_mass = model.kin.m1(g, 1);
    e.ion_mass_number = int(model.kin.m1(g, 1) + 0.5f);
    e.KEV = kev;
    e.BEAMCOL = 1.0;
    e.DETCOLFAC = 1.0;
    e.INCANG = std::fabs(model.geo.exp_par(ExpPar::alpha, g)) * 180.0f / pi;
    e.EXITANG = std::fabs(model.geo.exp_par(ExpPar::beta, g)) * 180.0f / pi;
    // The library divides by both cosines: a path along or behind the surface has no yield.
    if (!(e.INCANG < 90.0) || !(e.EXITANG < 90.0))
        stop_run(" Geometry " + geometry_file(g) + ": the incidence and exit angles of a PIXE geometry must be "
                 "below 90 degrees");
    if (!(model.geo.omega(g) > 0.0f))
        stop_run(" Geometry " + geometry_file(g) + ": the solid angle of a PIXE geometry must be above 0");
    e.cos_exit = std::cos(e.EXITANG * pi / 180.0);
    e.cos_incidence = std::cos(e.INCANG * pi / 180.0);
    e.path_ratio = e.cos_incidence / e.cos_exit;
    e.beam_area = pi / 400.0;
    e.final_energy = std::min(0.1 * e.KEV, 100.0);
    // The charge of the block is divided by the charge state once, in the library's count of
    // ions.
    e.CHARGE = double(model.geo.exp_par(ExpPar::yield_factor, g)) / double(model.geo.omega(g));
    e.IONCHARGE = model.kin.charge_state(g);
    e.ion_count = e.CHARGE / e.IONCHARGE;
    e.solid_angle_fraction = 0.001 * double(model.geo.omega(g)) / (4.0 * double(pi));
    copy_filter(g);
}

void setup_pixe() {
    PixeSetupState& p = pixe_setup;
    tovax::TovaxBlock& b = tovax_block;
    const std::string folder = pixe_folder();
    put_path(folder + "/FCKCoefDB.fck", b.FCKCOEFFILE);
    put_path(folder + "/xabsdb.abs", b.ABSCOEFFILE);
    put_path(folder + "/xenerdb.dat", b.XRAYENERFILE);
    b.tovax_input_record.ALLOWSXFCORR = 0;
    b.tovax_input_record.ALLOWXEQCALC = 0;
    b.tovax_input_record.LIVETIME = 1.0;
    const int n = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= n; ++g) model.kin.charge_state(g) = 1.0f;

    p.flag_pixe_effi_differ = false;
    p.curve_notes_said.clear();
    p.lines_noted.assign(std::size_t(n) + 1, 0);
    int first = 0, count = 0, chosen = 0;
    float best = 0.0f;
    for (int g = 1; g <= n; ++g) {
        if (!model.kind.flag_pixe(g)) continue;
        ++count;
        if (first == 0)
            first = g;
        else if (efficiency_name(g) != efficiency_name(first))
            p.flag_pixe_effi_differ = true;
        if (model.geo.exp_par(ExpPar::beam_energy, g) > best) {
            best = model.geo.exp_par(ExpPar::beam_energy, g);
            chosen = g;
        }
    }
    p.flag_pixe_any = count >= 1;
    p.flag_pixe_multi = count >= 2;
    p.e0_pixe = chosen > 0 ? best : 0.0f;
    if (!p.flag_pixe_any) return;
    if (chosen == 0)
        stop_run(" Geometry " + geometry_file(first) + ": the beam energy of a PIXE geometry must be above 0 keV");
    run_state.iong = chosen;

    put_path(folder + "/", b.DBPATH);
    to_c_string(efficiency_name(chosen), b.EFFCALIBFILE, tovax::block_text);
    const int nels = dimension_counts.nels;
    b.result_count = nels;

    p.PIXERESULTS.allocate("PIXERESULTS", nels);
    // The records of the Bayesian analysis and the simulation engine's accumulators, made with
    // this sample's extents and made again when they differ.
    const int L = limits.max_layers;
    PixeRecords& r = model.pixe;
    const auto fit2 = [&](auto& a, const char* name) {
        if (!a.allocated() || a.extent(1) != n || a.extent(2) != nels) a.allocate(name, n, nels);
    };
    const auto fit3 = [&](auto& a, const char* name, long d0, long d1, long d2) {
        if (!a.allocated() || a.extent(1) != d0 || a.extent(2) != d1 || a.extent(3) != d2) a.allocate(name, d0, d1, d2);
    };
    fit3(r.b_ijk_PIXElay, "b_ijk_PIXElay", n, nels, L);
    fit2(r.b_ijk_PIXEtotal, "b_ijk_PIXEtotal");
    fit3(r.b_ijk_PIXElay_tot, "b_ijk_PIXElay_tot", n, nels, L);
    fit2(r.b_ijk_PIXEtotal_tot, "b_ijk_PIXEtotal_tot");
    fit3(r.b_ijk_PIXElay_loop, "b_ijk_PIXElay_loop", n, nels, L);
    fit2(r.b_ijk_PIXEtotal_loop, "b_ijk_PIXEtotal_loop");
    fit3(p.PIXERESULTS_nlay, "PIXERESULTS_nlay", nels, L, 2);
    fit3(p.PIXERESULTS_total, "PIXERESULTS_total", n, nels, 3);
    if (!r.PIXEDATA.allocated()) stop_run("Memory allocation problem with PIXEDATA");
    if (!r.PIXEFIT.allocated()) stop_run("Memory allocation problem with PIXEFIT");
}

void prepare_pixe_input() {
    PixeSetupState& p = pixe_setup;
    tovax::TovaxBlock& b = tovax_block;
    const int g = run_state.iong;
    set_beam_and_detector(g, p.e0_pixe);
    const int nels = dimension_counts.nels;
    b.foil_count = 1;
    b.element_count = nels;
    b.sample_z = model.elem.z2.ptr(1);
    b.sample_mass = model.elem.m.ptr(1);
    b.sample_thickness = model.lay.thick_pixe.ptr(1);
    b.sample_amounts = model.lay.amnt_pixe.ptr(1, 1);
    model.lay.thick_pixe(1) = 1000000.0f;
    for (int i = 1; i <= nels; ++i) model.lay.amnt_pixe(i, 1) = 1.0f / float(nels);
    b.results = p.PIXERESULTS.ptr(1);
    for (int i = 1; i <= nels; ++i) {
        p.PIXERESULTS(i).Z = 0;
        p.PIXERESULTS(i).yields.fill(0.0);
    }
}

// Release, when the sample's library was set up before, then the set-up for geometry iong.
void set_up_library_for(int g) {
    PixeSetupState& p = pixe_setup;
    if (pixe_first_call.flag_pixe_first_init) {
        pixe_first_call.flag_pixe_first_init = false;
    } else {
        pixe_interface.pixe_call_mode = -1;
        tovax::TOVAXMAIN(pixe_interface.pixe_call_mode);
    }
    require_efficiency_file(g);
    to_c_string(efficiency_name(g), tovax_block.EFFCALIBFILE, tovax::block_text);
    prepare_pixe_input();
    pixe_interface.pixe_call_mode = 0;
    tovax_block.build_filters = 1;
    tovax::TOVAXMAIN(pixe_interface.pixe_call_mode);
    // A detector curve that misses every line is said once per sample and file: a sample whose
    // spectra need another ion or another efficiency file sets the library up again for them.
    const std::string& note = tovax::tovax_state().efficiency_note;
    if (!note.empty()) {
        const std::string file = efficiency_name(g);
        std::vector<std::string>& said = p.curve_notes_said;
        if (std::find(said.begin(), said.end(), file) == said.end()) {
            said.push_back(file);
            screen_and_log(note);
        }
    }
    pixe_interface.pixe_call_mode = 1;
    tovax_block.build_filters = 0;
    p.setup_ion_z = tovax_block.tovax_input_record.ion_z;
    p.setup_mass_number = tovax_block.tovax_input_record.ion_mass_number;
    p.setup_energy = tovax_block.tovax_input_record.KEV;
}

void set_up_pixe_again(int g) {
    PixeSetupState& p = pixe_setup;
    if (!p.flag_pixe_any || !model.kind.flag_pixe(g)) return;
    p.e0_pixe = model.geo.exp_par(ExpPar::beam_energy, g);
    const int saved = run_state.iong;
    run_state.iong = g;
    set_up_library_for(g);
    run_state.iong = saved;
    if (std::size_t(g) < p.lines_noted.size()) p.lines_noted[std::size_t(g)] = 0;
}

void init_pixe_library() {
    if (!pixe_setup.flag_pixe_any) return;
    set_up_library_for(run_state.iong);
}

void release_pixe_arrays() {
    PixeSetupState& p = pixe_setup;
    p.PIXERESULTS.release();
    p.nelsfoil_pixe.release();
    p.zfoil_pixe.release();
    p.mfoil_pixe.release();
    p.thfoil_pixe.release();
    p.cpfoil_pixe.release();
    // The block must not point at released arrays.
    tovax_block.results = nullptr;
    tovax_block.filter_foil_count = 0;
}

void reset_pixe_interface() {
    pixe_setup = PixeSetupState{};
    tovax::reset_tovax();
}

void release_tovax() {
    const int n = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= n; ++g) {
        if (model.kind.flag_pixe(g)) {
            pixe_interface.pixe_call_mode = -1;
            tovax::TOVAXMAIN(pixe_interface.pixe_call_mode);
            return;
        }
    }
}

}  // namespace vyk
