/*
 * Sizes and creates the storage of the current sample before its input is read. allocate_sample
 * runs the pre-scans, creates the model from their counts, reads the isotopes and then calls
 * allocate_sample_arrays, which writes into that model and so cannot come earlier. There, one pass
 * over the geometries completes the names of the cross-section files and counts their points, and
 * a second pass enlarges icross and inlays for autolayer geometries. The spectra are allocated
 * only after both counts are final. The steps share dimension_counts, the model and
 * run_state.iong, which both passes set to the geometry at hand.
 */
#include "input/allocate_sample.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "input/isotope_names.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "measured/data_prescan.hpp"
#include "stopping/data_paths.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

#if __has_include("xsection/xsection_files.hpp")
#include "xsection/xsection_files.hpp"
// Set only if the reader's header exists; without it the build still works, but read_nonruth_file
// stops the run at the first file named.
#define VYK_HAVE_XSEC_FILES 1
#endif

namespace vyk {

SurfaceArrays surface_arrays;
PixeFirstCall pixe_first_call;

namespace {

std::string geo_name(int g) {
    return std::string(trim(batch_tables.geo_files(run_state.current_sample, g)));
}

// Names sit in fixed-width text fields, so a leading blank means that no file was given.
bool present(const std::string& name) { return !name.empty() && name[0] != ' '; }

// Reads the non-Rutherford file of element i of geometry g into the model's point table
// (at most icross points), which sets the table's point count nnr(i, g).
void read_nonruth_file(int i, int g) {
    SampleModel& sm = model;
    const std::string file(trim(sm.text.nonruth_files(i, g, 1)));
#ifdef VYK_HAVE_XSEC_FILES
    XsecFileContext ctx;
    ctx.file_name = platform::native_path(file);
    ctx.geo_file = geo_name(g);
    // When the geometry scan recorded the line that names this file, the reader gets that place as
    // text for its messages.
    if (const auto at = geometry_scan.nonruth_lines.find({i, g}); at != geometry_scan.nonruth_lines.end())
        ctx.named_at = input_place_text(at->second);
    ctx.max_points = limits.max_nonruth_points;
    ctx.icross = dimension_counts.icross;
    XsecTable table;
    // The reader fills the model's own arrays through raw pointers, starting at index 0 of this
    // element and geometry, so the model must be allocated before this call.
    table.xnr = &sm.xs.xnr(0, i, g);
    table.ynr = &sm.xs.ynr(0, i, g);
    table.change_sigma_function = &sm.xs.change_sigma_function(g, 1);
    table.change_stride = sm.xs.change_sigma_function.extent(1);
    read_xsec_file(ctx, table);  // a function file holds no point
    sm.xs.nnr(i, g) = table.nr_npoints;
#else
    stop_run(" The non-Rutherford cross-section readers are not built yet: cannot read " + file);
#endif
}

// A name without a folder of its own gets the geometry's cross-section folder in front.
void prefix_path_sigma(int i, int g) {
    SampleModel& sm = model;
    std::string& name = sm.text.nonruth_files(i, g, 1);
    const std::string folder(trim(sm.text.path_sigma(g)));
    // With no folder set, the name stays as the geometry file gave it.
    if (folder.empty()) return;
    const std::string file(trim(name));
    // A name that holds a separator already has its folder. This also keeps a name from being
    // prefixed twice once a folder with a separator stands in front.
    if (file.find_first_of("\\/") != std::string::npos) return;
    // Stops here because the joined name has to fit the fixed field of file_name_length
    // characters. No separator is put between the parts, so the folder must end with its own.
    if (folder.size() + file.size() > static_cast<std::size_t>(file_name_length)) {
        for (const std::string& line :
             {std::string(" The following path and non-Rutherford cross section file have "
                          "together more than 132 chars, the max."),
              folder.substr(0, 78), file.substr(0, 78)})
            screen_and_log(line);
        stop_run("");
    }
    name = fixed(folder + file, file_name_length);
}

void allocate_surface_arrays(int G) {
    SurfaceArrays& s = surface_arrays;
    s.vpN.allocate("vpN", G, 2);
    s.vpA.allocate("vpA", G, 2);
    s.vpB.allocate("vpB", G, 2);
    s.vpcalc.allocate("vpcalc", G, 2);
}

void print_summary() {
    const DimensionCounts& d = dimension_counts;
    screen("");
    screen(" Allocated variables based on: nspec=" + fmt_i(run_state.nspec, 3) + " ngeom=" +
           fmt_i(d.ngeom(run_state.current_sample), 3) + " nmols=" + fmt_i(d.nmols, 2) +
           " nels=" + fmt_i(d.nels, 2));
    screen(" nelstot_final=" + fmt_i(d.nelstot_final, 2) + " inlays=" + fmt_i(d.inlays, 5) +
           " icross=" + fmt_i(d.icross, 5) + " innstop=" + fmt_i(d.innstop, 5));
    screen(" nchcompr_max=" + fmt_i(d.nchcompr_max, 5) + " nener_foil=" +
           fmt_i(limits.nener_foil, 5));
}

}  // namespace

// Only a minimum step below the default raises the count, by one over the root of the ratio; a
// larger one does not lower it. With inlays and inlays_standard both 100, a ratio of 0.25 gives
// 200; 30 points ask for at least 160, so 200 stays, and an NRP curve makes it 400. xdminx must be
// above zero.
int autolayer_inlays(int inlays, float xdminx, int points, bool nrp) {
    const float r = xdminx / constants.xdminx_default;
    int l = inlays;
    if (r < 1.0f) l = static_cast<int>(static_cast<float>(inlays) / std::sqrt(r));
    l = std::max(l, limits.inlays_standard + 2 * points);
    if (nrp) l *= 2;
    return l;
}

void prescan_sample() {
    find_data_path();
    prescan_str();
    // Takes the element count after the structure scan and before the geometry keywords are
    // scanned.
    dimension_counts.nelstot_final = dimension_counts.nels;
    prescan_geo_keys();
}

void allocate_sample_arrays() {
    DimensionCounts& dc = dimension_counts;
    SampleModel& sm = model;
    const int G = dc.ngeom(run_state.current_sample);
    const int nels = dc.nels;

    // Every sample starts again from the standard sizes, so that a large earlier sample does not
    // leave its counts behind.
    dc.inlays = limits.inlays_standard;
    dc.icross = limits.icross_standard;
    dc.innstop = limits.innstop_standard;
    pixe_first_call.flag_pixe_first_init = true;

    prescan_geo_foils();
    prescan_spectra();

    if (structure_switches.flag_surface_roughness == 1) {
        allocate_vp_arrays(dc.nchcompr_max);
        if (structure_switches.flag_surface_roughness == 1) allocate_surface_arrays(G);
    }

    // First pass over the non-Rutherford files: the folder in front, and the point counts.
    for (int g = 1; g <= G; ++g) {
        if (sm.kind.flag_nra(g)) continue;
        run_state.iong = g;
        for (int i = 1; i <= nels; ++i) {
            if (!present(sm.text.nonruth_files(i, g, 1))) continue;
            // The folder must be in front before the file is opened, and the completed name stays
            // in the model for the second pass.
            prefix_path_sigma(i, g);
            read_nonruth_file(i, g);
        }
    }

    // Second pass: which elements use their files, and the grids of autolayer geometries.
    for (int g = 1; g <= G; ++g) {
        run_state.iong = g;
        TextReader in;
        if (!in.open(platform::native_path(geo_name(g)))) stop_unopened_geometry(g);
        prescan_geo_head(in);
        in.close();
        if (sm.kind.flag_pixe(g)) continue;
        // Cleared for all elements first, so that only the flags set just below remain.
        for (int i = 1; i <= nels; ++i) sm.xs.flag_resonance(i, g) = false;
        for (int i = 1; i <= nels; ++i)
            if (sm.xs.flag_allres_el(i, g) && !sm.kind.flag_sims(g)) {
                sm.xs.flag_resonance(i, g) = true;
                // One element with flag_allres_el is enough to switch off the autolayer grid for
                // the whole geometry, except for SIMS.
                sm.kind.flag_autolayer(g) = false;
            }
        if (!sm.kind.flag_autolayer(g)) continue;

        // Doubles the room for points, then reads the files again so that nnr and the sum in
        // points reflect the larger limit.
        dc.icross = 2 * limits.icross_standard;
        int points = 0;
        for (int i = 1; i <= nels; ++i) {
            if (!present(sm.text.nonruth_files(i, g, 1))) continue;
            read_nonruth_file(i, g);
            points += sm.xs.nnr(i, g);
            // The limit is checked after each read, so a cut to icross_max applies from the next
            // file on.
            if (dc.icross > limits.icross_max) {
                screen(" icross was " + fmt_i(dc.icross, 10) + " was corrected to max " +
                       fmt_i(limits.icross_max, 6));
                dc.icross = limits.icross_max;
            } else {
                screen(" icross was increased to " + fmt_i(dc.icross, 6) + " max is " +
                       fmt_i(limits.icross_max, 6));
            }
        }
        // The current count goes in, so the value shared by all geometries does not shrink from
        // one autolayer geometry to the next.
        dc.inlays = autolayer_inlays(dc.inlays, fit_settings.xdminx, points, sm.kind.flag_nrp(g));
    }

    if (dc.icross != limits.icross_standard)
        screen(list_line("Cross section values (allo): ", dc.icross));
    if (dc.inlays != limits.inlays_standard)
        screen(list_line("Internal layers (allo): ", dc.inlays));

    // Must follow both passes, which may still change icross and inlays.
    allocate_sample_spectra();
    read_yield_data();
    print_summary();
}

void allocate_sample() {
    prescan_sample();
    allocate_sample_model();
    read_isotopes();
    allocate_sample_arrays();
}

}  // namespace vyk
