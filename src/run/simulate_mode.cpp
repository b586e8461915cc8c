/*
 * Simulates the selected samples of the batch one after the other, writes their results and copies
 * the unselected ones through. Each sample is set up once, simulated at least once and then
 * released. In repeat mode, asked for by an 'r' at the start of "talk.w", the one selected sample
 * stays loaded and is simulated again after each change of a watched input file. The steps pass
 * the sample, geometry and mode through run_state, and the file times through watch_stamps, which
 * must be recorded before the first wait.
 */
#include "run/simulate_mode.hpp"

#include <algorithm>
#include <span>

#include "fit/calib_moves.hpp"
#include "fit/fit_data.hpp"
#include "fit/merit.hpp"
#include "fit/unreached_regions.hpp"
#include "input/geometry_bounds.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_setup.hpp"
#include "input/geometry_reread.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "input/deallocate_sample.hpp"
#include "model/dimension_counts.hpp"
#include "model/pixe_release.hpp"
#include "pixe/pixe_interface.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/batch_rewrite.hpp"
#include "output/output_names.hpp"
#include "output/results_writer.hpp"
#include "run/options.hpp"
#include "platform/platform.hpp"
#include "run/batch_file.hpp"
#include "run/main_program.hpp"
#include "pileup/pileup.hpp"
#include "model/run_settings.hpp"
#include "run/simulate_sample_full.hpp"
#include "sim/empty_spectrum.hpp"
#include "measured/peak_analysis.hpp"
#include "measured/data_reader.hpp"
#include "model/file_names.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/layer_helpers.hpp"
#include "util/messages.hpp"
#include "util/math_functions.hpp"

namespace vyk {

// Filled by record_watch_stamps during set-up, then moved forward by changed_since, so that one
// saved change of a readable file is reported once.
WatchStamps watch_stamps;

namespace {

constexpr float poll_limit = 86400.0f;  // a day of polls at 0.1 per poll

// The first character of "talk.w" into talk_mode; false when the file cannot be opened. A file
// without a character leaves talk_mode as it is (the front end may be writing it).
bool read_talk_w() {
    TextReader in;
    if (!in.open(talk_w_file)) return false;
    std::string line;
    // Only the first character counts. A failed read keeps the old mode, while an empty first
    // record is a successful read and stores a blank.
    if (in.read_record(line) == io_ok) run_state.talk_mode = line.empty() ? ' ' : line[0];
    in.close();
    return true;
}

std::string clock_time(const platform::DateTime& t) {
    return fmt_i(t.hour, 2) + ":" + fmt_i(t.minute, 2) + ":" + fmt_i(t.second, 2);
}

// The number of sample s in as many columns as it needs, and the indent that puts the names
// of the further spectra under the first one.
std::string sample_number(int s) { return fmt_i(s, 0); }
// 34 is the fixed text of the line in log_sample_start: 32 characters up to the number and 2 for
// ": " after it. Sample 12 gives 36. A change to that text needs the same change here.
std::size_t name_indent(int s) { return 34 + sample_number(s).size(); }

// Needs the sample's log to be open already, so setup_simulated_sample calls it after open_log.
void log_sample_start() {
    const int s = run_state.current_sample;
    log_line(" Starting time: " + clock_time(platform::now()));
    log_dimension_counts();
    screen_and_log("");
    screen_and_log(" Initialising parameters sample " + sample_number(s) + ": " +
                   fixed(batch_tables.spectrum_files(s, 1), 40));
}

void show_further_spectra() {
    const int s = run_state.current_sample;
    // Starts at 2 because log_sample_start has already shown the name of geometry 1; a sample with
    // one geometry prints nothing here.
    for (int g = 2; g <= sample_geometries(); ++g) {
        std::string line =
            std::string(name_indent(s), ' ') + fixed(batch_tables.spectrum_files(s, g), 40);
        const int link = batch_tables.batch_link1(s, g);
        if (link != 0) line += " (" + fmt_i(link, 2) + ")";
        screen_and_log(line);
    }
}

// Runs once per simulated sample, after its last pass, so a repeat run writes its batch entries
// once however often it simulated. The sample's arrays are released last, while the steps before
// may still use them.
void end_simulated_sample() {
    log_line(" Ending   time: " + clock_time(platform::now()));
    close_log();
    release_tovax();
    // Reads the sample's old lines from the scratch copy as it writes the new ones, so the
    // scratch copy stays in step with the samples.
    write_batch_entries_simulate();
    deallocate_sample();
}

// The spectrum files the run has written, in the order of their first writing.
std::vector<std::string> spectrum_files;

void simulate_selected_sample(bool repeat) {
    setup_simulated_sample(repeat);
    while (true) {
        simulate_and_write();
        // Tested after the pass, so a sample is simulated at least once. wait_for_change may
        // replace the mode: 't' ends the loop there, while another character than 'r' allows one
        // more pass after the next file change and ends the loop here.
        if (run_state.talk_mode != 'r') break;
        std::vector<int> changed;
        const WatchEvent event = wait_for_change(changed);
        if (event == WatchEvent::end_of_loop) break;
        reread_changed_files(event, changed);
    }
    end_simulated_sample();
}

// A changed time, or one that cannot be read, counts as a change; the new time is kept.
bool changed_since(std::optional<std::int64_t>& seen, const std::string& file) {
    // Unchanged means that both times exist and are equal; an older time counts as a change too.
    // With 100 seen and 105 now, the result is true and 105 is kept, so the next call with 105
    // gives false.
    const std::optional<std::int64_t> now = platform::file_mtime(file);
    if (now && seen && *now == *seen) return false;
    seen = now;
    return true;
}

}  // namespace

void prepare_spectra_backgrounds(bool announce) {
    const SpectrumKinds& kind = model.kind;
    SecondaryArrays& sa = secondary_arrays;
    const int s = run_state.current_sample;
    // Peak analysis is left out only when all three hold: a pure simulation, no positive sample
    // count in the batch, and a smooth flag other than 1.
    const bool analysis = options.smooth_flag == 1 || batch_tables.batch_sample_count(s) > 0 ||
                          !options.pure_simulation;
    TextWriter& peak_file = peak_analysis.peak_file;
    for (int g = 1; g <= sample_geometries(); ++g) {
        // The routines called below take no geometry argument, so the current one is handed over
        // in iong. It stays at the last geometry on return.
        run_state.iong = g;
        const int n = kind.nchannels(g);
        // The first geometry that is neither PIXE nor NRP opens the peak file, and the later ones
        // share it. A sample with only those two kinds creates none.
        if (!kind.flag_pixe(g) && !kind.flag_nrp(g) && analysis && !peak_file.is_open()) {
            std::string peak_name;
            make_peak_name(peak_name);
            if (!peak_file.open(std::string(trim(peak_name))))
                stop_run(" Cannot write the peak file " + std::string(trim(peak_name)));
        }
        if (kind.flag_rbs(g) || kind.flag_erda(g) || kind.flag_nra(g) || kind.flag_ndp(g) ||
            kind.flag_sims(g)) {
            if (analysis) analyse_spectrum_peaks(announce, announce);
            if (!options.pure_simulation) pileup();
            add_plural_background();
        }
        model.merit.chimin(g) = 1.0f;
        // Copied after the background steps above, so back_ds holds the background as they left
        // it.
        if (model.ds.flag_ds_recalc(g))
            for (int ch = 1; ch <= n; ++ch) sa.back_ds(ch, g) = sa.back(ch, g);
    }
    // Left open, the file would pass the is_open test for the next sample, whose peaks would then
    // go into this sample's file.
    if (peak_file.is_open()) peak_file.close();
}

void forget_spectrum_files() { spectrum_files.clear(); }

void note_spectrum_files() {
    for (int g = 1; g <= sample_geometries(); ++g) {
        std::string name(trim(results_state.fit_names(g)));
        // Repeat passes write the same files again; the search keeps each name once, at its first
        // place.
        if (std::find(spectrum_files.begin(), spectrum_files.end(), name) == spectrum_files.end())
            spectrum_files.push_back(std::move(name));
    }
}

std::string spectrum_files_line(bool fitted) {
    if (spectrum_files.empty())
        return fitted ? " No spectrum was fitted: no sample of the batch was selected"
                      : " No spectrum was simulated: no sample of the batch was selected";
    std::string line = fitted ? " Fitted spectra in" : " Simulated spectra in";
    // Two names a and b give " Simulated spectra in a, b".
    for (std::size_t i = 0; i < spectrum_files.size(); ++i) line += (i == 0 ? " " : ", ") + spectrum_files[i];
    return line;
}

void simulate_and_write() {
    // Worked out on each pass because a profile read again may bring another number of layers.
    // With sa_f at 0.5 and 10 layers the result is 95.
    merit_settings.layer_norm_ref = 100.0f - fit_settings.sa_f * float(model.lay.nlayers(1));
    simulate_sample_full();
    // An empty spectrum is written as simulated, but never without a word on why.
    for (int g = 1; g <= sample_geometries(); ++g) check_simulation_finite(g);
    for (int g = 1; g <= sample_geometries(); ++g)
        if (simulation_empty(g, RegionStart::given))
            screen_and_log(empty_spectrum_message(g, RegionStart::given));
    // A region of a spectrum with counts elsewhere that the measurement fills and the sample does not.
    for (const std::string& line : unreached_region_lines(true)) screen_and_log(line);
    MeritArrays& merit = model.merit;
    // Set before write_results, so the reference and current merit values are equal when the
    // results are written.
    for (int g = 1; g <= sample_geometries(); ++g) merit.chig0x(g) = merit.chig(g);
    // write_results takes a non-const reference and so needs a variable; it is zero because no
    // annealing has run.
    float no_temperature = 0.0f;
    write_results(no_temperature);
    note_spectrum_files();
}

void read_talk_mode_at_entry() {
    // This default stands when "talk.w" is missing or holds no character.
    run_state.talk_mode = '0';
    if (!read_talk_w()) return;
    if (run_state.talk_mode != 'r') return;
    int selected = 0;
    for (int s = 1; s <= run_state.nspec; ++s)
        if (options.sample_flags(s) == 1) ++selected;
    // Repeat mode stays with one sample until it is stopped, so none or several selected are both
    // refused. The file is then removed and the mode set back to '0', and the batch runs once
    // through.
    if (selected == 1) return;
    screen_and_log(" One and only one spectrum can be in .ORD when doing REPEAT calculation");
    remove_front_end_file(talk_w_file, talk_w_role);
    run_state.talk_mode = '0';
}

// The order matters: the arrays are allocated before the structure is loaded, and the log name is
// made from the depth-profile name held in the model after that. Backgrounds are prepared once the
// spectra have been read.
void setup_simulated_sample(bool repeat) {
    set_start_date_time();
    allocate_sample();
    load_structure();
    std::string log_name;
    make_log_names(log_name, model.text.depthprofile_file);
    open_log(std::string(trim_right(log_name)));
    log_sample_start();
    // The sample's further spectra, listed under the first.
    show_further_spectra();

    setup_geometries();
    read_spectra();
    if (repeat) {
        init_geo_steps();
        init_geo_bounds();
    }
    setup_pixe();
    init_pixe_library();
    prepare_spectra_backgrounds(true);
    fit_ndp_background();
    read_profile();
    // Taken before the first simulation, so a file saved while that is running is noticed by the
    // first wait.
    if (repeat) record_watch_stamps();
    set_fit_data();
}

void record_watch_stamps() {
    WatchStamps& w = watch_stamps;
    w.talk_w = platform::file_mtime(talk_w_file);
    w.profile = platform::file_mtime(std::string(trim(profile_settings.prf_file)));
    // The lower bound of 0 keeps a negative count from turning into a huge unsigned size. Geometry
    // g has its stamp at index g - 1, and a file without a readable time keeps an empty one.
    w.geometries.assign(std::size_t(std::max(sample_geometries(), 0)), std::nullopt);
    for (int g = 1; g <= sample_geometries(); ++g)
        w.geometries[std::size_t(g - 1)] = platform::file_mtime(geo_file_name(g));
    w.batch = platform::file_mtime(std::string(trim(options.batch_file)));
}

WatchEvent wait_for_change(std::vector<int>& changed) {
    WatchStamps& w = watch_stamps;
    changed.clear();
    screen(" ...waiting for PRF, GEO or SPC file to change or one day...");
    w.poll_counter = 0.0f;
    while (true) {
        platform::sleep_ms(50);
        w.poll_counter += 0.1f;

        // Checked before the input files, so a stop request wins over a change found in the same
        // poll.
        if (changed_since(w.talk_w, talk_w_file)) {
            // Removing "talk.w" also ends the repeat: the missing time counts as a change, and the
            // file then cannot be opened.
            if (!read_talk_w()) return WatchEvent::end_of_loop;
            if (run_state.talk_mode == 't') {
                screen(" ...repeat terminated by user, exit");
                return WatchEvent::end_of_loop;
            }
        }
        // Returning here leaves the later stamps untouched. If the profile and the batch file are
        // saved together, this wait reports the profile and the next one the batch file, which
        // gives two simulations.
        if (changed_since(w.profile, std::string(trim(profile_settings.prf_file))))
            return WatchEvent::profile_changed;
        // All geometries are checked before returning, so files 1 and 3 saved together give the
        // list 1, 3 and a single new simulation.
        for (int g = 1; g <= int(w.geometries.size()); ++g)
            if (changed_since(w.geometries[std::size_t(g - 1)], geo_file_name(g)))
                changed.push_back(g);
        if (!changed.empty()) return WatchEvent::geometry_changed;
        if (changed_since(w.batch, std::string(trim(options.batch_file))))
            return WatchEvent::batch_changed;
        if (w.poll_counter >= poll_limit) {
            screen(" ...one day passed, exit");
            return WatchEvent::end_of_loop;
        }
    }
}

void reread_changed_files(WatchEvent event, const std::vector<int>& changed) {
    switch (event) {
        case WatchEvent::profile_changed:
            screen(" ...PRF file changed, perform new simulation");
            read_profile();
            break;
        case WatchEvent::geometry_changed:
            for (int g : changed) {
                screen("  ...GEO file " + fixed(geo_file_name(g), 20) +
                       " changed, perform new simulation");
                reread_geo(g);
            }
            break;
        case WatchEvent::batch_changed:
            screen(" ...SPC file changed, perform new simulation");
            read_batch_repeat();
            break;
        // The caller leaves its loop before passing this event; the case only completes the
        // switch.
        case WatchEvent::end_of_loop:
            break;
    }
}

void run_simulation() {
    read_talk_mode_at_entry();
    // Fixed before the loop, since talk_mode itself can change while a sample waits.
    const bool repeat = run_state.talk_mode == 'r';
    open_companion_streams();
    forget_spectrum_files();
    // The counter is the global current_sample because the steps called for a sample read their
    // sample number from it.
    for (run_state.current_sample = 1; run_state.current_sample <= run_state.nspec;
         ++run_state.current_sample) {
        const int s = run_state.current_sample;
        screen("");
        if (options.sample_flags(s) != 1) {
            screen(" Sample " + fmt_i(s, 4) + " out of " + fmt_i(run_state.nspec, 4) +
                   " is not simulated: " + sample_not_selected_reason(s));
            // An unselected sample is still copied, so that the batch output keeps step with the
            // sample numbers.
            copy_unselected_sample();
            continue;
        }
        screen(" Simulating sample " + fmt_i(s, 4) + " out of " + fmt_i(run_state.nspec, 4));
        simulate_selected_sample(repeat);
    }
    close_companion_streams();
    // Answers a 't' with an "n" in the other talk file, after the companion streams are closed. If
    // that file cannot be opened, the run still finishes normally.
    if (run_state.talk_mode == 't') {
        TextWriter talk_n;
        if (talk_n.open(talk_n_file)) {
            talk_n.write_record("n");
            talk_n.close();
        }
    }
    finish_run(spectrum_files_line(false));
}

}  // namespace vyk
