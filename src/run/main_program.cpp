/*
 * Runs the program from start-up to its last screen line: it sets the defaults, takes the options,
 * reads the batch list and then hands over to the simulate driver or to the fit loop. The stages
 * pass data through shared global state rather than arguments: run_state.current_sample and
 * run_state.iong tell the called routines which sample and geometry to work on, so they must be
 * set before the calls. In a fit run each selected sample is allocated, loaded, fitted, reported
 * and released before the next begins. The batch's companion list is rewritten alongside, in batch
 * order, so an unselected sample still has its lines passed through.
 */
#include "run/main_program.hpp"

#include "fit/anneal_prepare.hpp"
#include "fit/annealing.hpp"
#include "fit/fit_clamps.hpp"
#include "fit/fit_data.hpp"
#include "fit/layer_rules.hpp"
#include "fit/slow_corrections.hpp"
#include "fit/free_values.hpp"
#include "fit/unreached_regions.hpp"
#include "fit/values_at_bounds.hpp"
#include "fit/merit.hpp"
#include "input/geometry_setup.hpp"
#include "input/normalise_structure.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "input/deallocate_sample.hpp"
#include "model/dimension_counts.hpp"
#include "model/pixe_release.hpp"
#include "pixe/pixe_interface.hpp"
#include "fit/local_search.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/batch_rewrite.hpp"
#include "output/copy_text_file.hpp"
#include "output/output_names.hpp"
#include "output/results_report.hpp"
#include "output/results_writer.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "run/options.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "run/simulate_mode.hpp"
#include "run/simulate_sample_full.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/sublayers.hpp"
#include "spread/depth_resolution.hpp"
#include "measured/data_reader.hpp"
#include "mcmc/mcmc_driver.hpp"
#include "model/file_names.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

void init_screen_stub(int, int, int, int) {}
void startup_stub() {}

void print_banner() {
    for (int i = 0; i < 24; ++i) screen("");
    screen(" " + fixed(identity.program_name, 3) + " v" + fixed(identity.version_string, 5) + " " +
           fixed(identity.build_date, 7) + " rev " + fixed(identity.revision_date, 7));
    screen(" Simulation and fitting of ion beam analysis spectra:");
    screen(" RBS, ERDA, NRA, NRP, PIXE and SIMS on layered samples");
    screen("");
}

void start_up() {
    platform::set_flush_to_zero();
    // The front end may still be writing its files when it starts the program.
    platform::sleep_ms(500);
    // Must come before read_options, which writes the user's choices over these defaults.
    set_defaults();
    init_screen_stub(0, 0, 640, 480);
    print_banner();
    startup_stub();
}

std::string x2_line() {
    std::string line = " x2 is normalised:" + fmt_l(options.x2_normalised) +
                       " and standard:" + fmt_l(!options.x2_log_tail_off);
    // The cut-off is compared exactly with the standard one, and only while the logarithmic tail
    // is on: log_cutoff0 keeps a value that is not in use when the plain sum was asked for.
    if (!options.x2_log_tail_off && options.log_cutoff0 != constants.log_cutoff0_standard)
        line += " log_cutoff0=" + fmt_f(options.log_cutoff0, 10, 3);
    return line;
}

std::string companion_file_name(const std::string& batch_file) {
    std::string spx = batch_file;
    // The search for the dot starts after the last separator, so a dot in a folder name does not
    // count: in "v1.2/run.spc" the dot found is the one after "run".
    const std::size_t sep = spx.find_last_of("/\\");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = spx.find('.', start);
    // Counts from the first dot, not the last: "run.spc" has its dot at 3, so position 6 changes
    // and gives "run.spx", while "my.data.spc" has it at 2 and gives "my.daxa.spc".
    const std::size_t pos = dot == std::string::npos ? start + 2 : dot + 3;
    // A short name is padded with blanks so that the position exists: "a.b" has its dot at 1, so
    // position 4 is wanted and the result is "a.b x".
    if (pos >= spx.size()) spx.resize(pos + 1, ' ');
    spx[pos] = 'x';
    // Happens when the character is "x" already, as in "run.abx.spc". Going on would rewrite the
    // batch list itself, because the fit run opens the companion for writing.
    if (text_eq(spx, batch_file))
        stop_run(" The companion list of batch file " + std::string(trim_right(batch_file)) +
                 " would be the batch file itself; please rename the batch file");
    return spx;
}

void count_selected_samples() {
    int selected = 0;
    int spectra = 0;
    for (int s = 1; s <= run_state.nspec; ++s) {
        // Only the flag 1 selects, the same test as in fit_run; any other value leaves the sample
        // out of both counts.
        if (options.sample_flags(s) != 1) continue;
        ++selected;
        spectra += dimension_counts.ngeom(s);
    }
    run_state.nparallel_sample = selected;
    // Rounded to the nearest whole number by adding a half before the cast: 7 spectra in 2 samples
    // give 3.5 + 0.5 = 4, and 4 spectra in 3 samples give 1.83, cut to 1. The test on selected
    // avoids a division by zero.
    run_state.nparallel_geo =
        selected > 0 ? int(float(spectra) / float(selected) + 0.5f) : 0;
}

std::string log_date_time(const platform::DateTime& t) {
    return fmt_i(t.day, 2, 2) + "/" + fmt_i(t.month, 2, 2) + "/" + fmt_i(t.year, 4) + " " +
           fmt_i(t.hour, 2) + ":" + fmt_i(t.minute, 2) + ":" + fmt_i(t.second, 2);
}

std::string geometry_link_line(int g) {
    const int s = run_state.current_sample;
    const int l1 = batch_tables.batch_link1(s, g);
    const int l2 = batch_tables.batch_link2(s, g);
    const int l3 = batch_tables.batch_link3(s, g);
    // Under the first spectrum's name on the line " Initialising parameters sample   1: ".
    std::string line = std::string(37, ' ') + fixed(batch_tables.spectrum_files(s, g), 40);
    // One marker at most, the first link taking precedence. With l1 = 2 and l3 = 0 the line ends
    // in " (  2)"; with l3 = 5 as well it ends in " <  2>", where the brackets alone tell that a
    // third link exists. The second link shows only when the first is 0, and the third only when
    // both others are.
    if (l1 != 0 && l3 == 0) line += " (" + fmt_i(l1, 3) + ")";
    else if (l1 != 0) line += " <" + fmt_i(l1, 3) + ">";
    else if (l2 != 0) line += " [" + fmt_i(l2, 3) + "]";
    else if (l3 != 0) line += " {" + fmt_i(l3, 3) + "}";
    return line;
}

void copy_unselected_sample() {
    const int s = run_state.current_sample;
    std::string line;
    // Takes exactly ngeom(s) records, one per geometry. The scratch copy is read in sequence, so
    // one record more or less would shift the lines of every later sample.
    for (int g = 1; g <= dimension_counts.ngeom(s); ++g) {
        if (run_state.scratch_in.read_record(line) != io_ok)
            stop_run(" The scratch copy fortspc.01 of " + std::string(trim_right(options.spx_file)) +
                     " ends before the lines of sample " + std::to_string(s));
        run_state.spx_out.write_record(verbatim(trim(line)));
    }
}

void open_companion_streams() {
    // The copy has to be made before spx_out opens the same file, since that starts the .spx
    // afresh and its old lines would be gone.
    copy_text_file(options.spx_file, "fortspc.01");
    if (!run_state.scratch_in.open("fortspc.01"))
        stop_run(" Cannot open the scratch copy fortspc.01 of " + options.spx_file);
    if (!run_state.spx_out.open(options.spx_file))
        stop_run(" Cannot write the batch companion list " + options.spx_file);
}

void close_companion_streams() {
    run_state.scratch_in.close();
    run_state.spx_out.close();
    deallocate_batch();
    remove_front_end_file(talk_w_file, talk_w_role);
}

void remove_front_end_file(const std::string& name, const std::string& role) {
    const platform::Removal r = platform::remove_named_file(name, role);
    // Only a file kept because the run reads it is reported; any other outcome passes silently.
    if (r.result == platform::Removal::input)
        screen(" " + name + " is not deleted: " + r.why + ", which the run reads");
}

void set_start_date_time() {
    const platform::DateTime t = platform::now();
    run_state.start_date_time = {short(t.year),   short(t.month),  short(t.day),
                                 short(t.hour),   short(t.minute), short(t.second),
                                 short(t.hundredths)};
}

void log_dimension_counts() {
    const DimensionCounts& d = dimension_counts;
    log_line("");
    log_line(" Allocated variables based on: nspec=" + fmt_i(run_state.nspec, 3) +
             " ngeom=" + fmt_i(d.ngeom(run_state.current_sample), 3) + " nmols=" +
             fmt_i(d.nmols, 2) + " nels=" + fmt_i(d.nels, 2));
    log_line(" nelstot_final=" + fmt_i(d.nelstot_final, 2) + " inlays=" + fmt_i(d.inlays, 5) +
             " icross=" + fmt_i(d.icross, 5) + " innstop=" + fmt_i(d.innstop, 5));
    log_line(" nchcompr_max=" + fmt_i(d.nchcompr_max, 5) + " nener_foil=" +
             fmt_i(limits.nener_foil, 5));
    log_line("");
}

namespace {

// Start of a local search from the depth-profile file: the profile, the layer boundaries, the
// slow corrections of every geometry and the first figure of merit.
void profile_start() {
    LayerArrays& lay = model.lay;
    const SpectrumKinds& kind = model.kind;
    SecondaryArrays& sec = secondary_arrays;
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    read_profile();
    // For spheres and cylinders, each layer whose fit_fvol is 1 has its concentration limits
    // clamped before the layer boundaries and rules are worked out.
    if (structure_switches.flag_sphere || structure_switches.flag_cylinder) {
        for (int i = 1; i <= lay.nlayers(1); ++i)
            if (model.rough.fit_fvol(i) == 1) clamp_conc_limits(i);
    }
    layer_boundaries_and_rules();
    for (int g = 1; g <= ngeom; ++g) {
        if (kind.flag_pixe(g) || model.strag.convolution_mode(g) != ConvolutionMode::straggling)
            continue;
        // depth_resolution_spectrum takes no argument and finds its geometry here.
        run_state.iong = g;
        depth_resolution_spectrum();
    }
    // A separate pass, with a different filter: SIMS geometries are left out here, and the
    // convolution mode does not matter.
    for (int g = 1; g <= ngeom; ++g) {
        if (kind.flag_pixe(g) || kind.flag_sims(g)) continue;
        run_state.iong = g;
        refresh_ds_and_depth_program(g);
    }
    set_fit_data();
    // Marks every geometry as out of date, so that the first figure of merit is not built on
    // results from before the profile was read.
    for (int g = 1; g <= ngeom; ++g) sec.flag_recalc_geo(g) = true;
    fit_merit(run_state.best_chi2);
    // The reference values of each geometry are copied from the merit just computed, so this has
    // to follow fit_merit.
    for (int g = 1; g <= ngeom; ++g) model.merit.chig0x(g) = model.merit.chig(g);
}

// The end of a sample's fit on the screen: the figure of merit of the fitted state, the layers
// as the report gives them, and the report and profile files; the fitted spectra are named on
// the run's last line.
void show_fit_result() {
    const int s = run_state.current_sample;
    screen("");
    screen(" Fit of sample " + fmt_i(s, 0) + " ended: figure of merit X2 = " + fmt_e(run_state.best_chi2, 11, 4));
    // A logarithmic SIMS profile that leaves points with a measured signal.
    for (int g = 1; g <= dimension_counts.ngeom(s); ++g) {
        const std::string reach = sims_log_reach_note(g);
        if (!reach.empty())
            screen(spectrum_file_head(g) + reach);
    }
    // A value held at the edge of its range by the range, not by the data; the report says it too.
    for (const std::string& line : values_at_bounds()) screen_and_log(line);
    // A fit that varied nothing, and measured counts that the fitted sample gives none of.
    if (const std::string none = nothing_free_note(); !none.empty()) screen_and_log(none);
    for (const std::string& line : unreached_region_lines(false)) screen_and_log(line);
    const std::string report(trim(results_state.res_name));
    // Such a sample ends with its report name only. Returning here also skips note_spectrum_files,
    // which is why fit_run keeps track of these samples in curve_fit.
    if (geometry_scan.flag_fitsc) {
        screen(" Results report " + report);
        return;
    }
    screen(" Fitted layers from the surface (thickness, density and composition in % of the molecules):");
    for (const std::string& line : fitted_layer_lines()) screen(" " + line);
    screen(" Results report " + report + ", fitted profile " + std::string(trim(results_state.prf_name)));
    note_spectrum_files();
}

void fit_sample(float& final_temperature) {
    const int s = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom(s);
    // A reference and not a copy: it is bound before the sample is loaded, and the tests below
    // must see the flag as it stands when they run.
    const bool& flag_fitsc = geometry_scan.flag_fitsc;

    allocate_sample();
    std::string log_name;
    make_log_names(log_name, model.text.depthprofile_file);
    load_structure();

    const platform::DateTime t = platform::now();
    open_log(std::string(trim_right(log_name)));
    log_line(" Starting date and time: " + log_date_time(t));
    screen_and_log("");
    screen_and_log(" Initialising parameters sample " + fmt_i(s, 3) + ": " +
                   fixed(batch_tables.spectrum_files(s, 1), 40));
    // The sample's further spectra, listed under the first (set up and read below, which says
    // more of each).
    for (int g = 2; g <= ngeom; ++g) screen_and_log(geometry_link_line(g));
    log_dimension_counts();

    setup_geometries();
    read_spectra();

    setup_pixe();
    init_pixe_library();
    prepare_annealing();
    run_state.ds_refresh_factor = 5.0f;
    run_state.depthres_refresh_factor = 2.0f;
    run_state.ms_refresh_factor = 2.0f;

    // With the profile as initial guess (option "x") there is no annealing, and final_temperature
    // is not set by it. Otherwise the annealing runs even for a flag_fitsc sample, which skips
    // only the preparation before it.
    if (options.prf_guess_flag) {
        if (!flag_fitsc) profile_start();
    } else {
        if (!flag_fitsc) {
            init_fit_state();
            set_fit_data();
        }
        simulated_annealing(final_temperature);
    }
    // Independent of the branch above: the local search can refine an annealed result as well as a
    // profile read from file.
    if (fit_settings.local_search_flag != 0) local_grid_search();
    if (bayes_switches.do_bi_mcmc) {
        log_line(" BI/MCMC  date and time: " + log_date_time(platform::now()));
        // The results are written once before the error calculation and again after it, each time
        // with the profile constraints checked first.
        check_profile_constraints();
        write_results(final_temperature);
        mcmc_error_calculation();
    }
    if (!flag_fitsc) {
        simulate_sample_full();
        check_profile_constraints();
    }
    write_results(final_temperature);
    show_fit_result();
    log_line(" Ending   date and time: " + log_date_time(platform::now()));
    close_log();

    release_tovax();
    // Has to run before deallocate_sample, and while fit_run still holds the companion streams
    // open.
    write_batch_entries();
    deallocate_sample();
}

// The fit run over the batch's samples, rewriting the .spx from its scratch copy as it goes.
void fit_run() {
    open_companion_streams();
    forget_spectrum_files();
    bool curve_fit = false;

    float final_temperature = 0.0f;
    // The loop counter is the shared current_sample itself, because the called routines read it;
    // nothing inside the loop may change it. After the loop it stands at nspec + 1, which is no
    // valid sample.
    for (run_state.current_sample = 1; run_state.current_sample <= run_state.nspec;
         ++run_state.current_sample) {
        const int s = run_state.current_sample;
        run_state.final_sim_flag = false;
        set_start_date_time();
        if (options.sample_flags(s) != 1) {
            screen(" Sample " + fmt_i(s, 4) + " out of " + fmt_i(run_state.nspec, 4) +
                   " is not fitted: " + sample_not_selected_reason(s));
            copy_unselected_sample();
            continue;
        }
        screen(" Fitting sample " + fmt_i(s, 4) + " out of " + fmt_i(run_state.nspec, 4));
        fit_sample(final_temperature);
        curve_fit = curve_fit || geometry_scan.flag_fitsc;
    }

    close_companion_streams();
    screen(" ");
    // A sample of measured stopping curves has no fitted spectra (its report is named above):
    // a run of such samples only does not say that no sample was selected.
    const std::string files = spectrum_files_line(true);
    // rfind with position 0 tests whether the line begins with that text. The line is therefore
    // held back only when it reports no spectrum and at least one flag_fitsc sample was fitted.
    if (!curve_fit || files.rfind(" No spectrum", 0) != 0) screen(files);
}

}  // namespace

void main_program() {
    start_up();
    read_options();
    screen(x2_line());

    prescan_batch();
    // Uses the batch name settled by read_options, which ends in ".spc". A clash of names ends the
    // run here, before the batch is read.
    options.spx_file = companion_file_name(options.batch_file);
    read_batch();
    // The front end's talk.n is deleted once the files the run reads are known: a file of the
    // batch that has its name is kept.
    remove_front_end_file(talk_n_file);
    // Needs the selection flags from read_options as well as the sample and geometry counts of the
    // batch, so it cannot move above read_batch.
    count_selected_samples();
    screen(list_line("nparallel_sample,nparallel_geo", run_state.nparallel_sample,
                     run_state.nparallel_geo));

    // The simulate driver takes over the rest of the run, and none of the steps of fit_run follow
    // it.
    if (options.run_mode == simulate_mode) {
        run_simulation();
        return;
    }
    fit_run();
}

}  // namespace vyk
