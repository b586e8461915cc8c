#include "run/options.hpp"

#include <cmath>
#include <limits>

#include "platform/platform.hpp"
#include "model/file_names.hpp"
#include "model/defaults.hpp"
#include "run/fit_settings.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

std::string option_message(char c) {
    switch (c) {
        case '0': return " Will simulate: no fit!";
        case 'p': return " Pure simulation: no fit!";
        case '1': return " Ultra fast cooling";
        case '2': return " Fast cooling";
        case '3': return " Normal cooling";
        case '4': return " Slow cooling";
        case '5': return " Ultra slow cooling";
        case '6': return " Custom cooling";
        case 'x': return " Local search with vyk.prf as initial guess";
        default: return {};
    }
}

bool option_accepted(char c) { return (c >= '0' && c <= '9') || c == 'x'; }

namespace {

constexpr std::size_t name_length = 132;

char first_char(const std::string& s) { return s.empty() ? ' ' : s[0]; }

// An answer typed at the console, without its leading and trailing blanks.
std::string read_console_answer(const std::string& what) {
    return std::string(trim(platform::console_read_line(what)));
}

// One character typed at the console: blank for an empty line, and '?' (a character no
// question accepts) for an answer of more than one character, so that "12" or "yes" is asked
// again instead of being taken as its first character.
char read_console_char(const std::string& what) {
    const std::string a = read_console_answer(what);
    if (a.size() > 1) {
        screen(" Cannot read the answer \"" + a + "\": type one of the characters offered");
        return '?';
    }
    return first_char(a);
}

// The answer to a 0/1 question: 0 or 1, "n"/"no" as 0 and "y"/"yes" as 1 in any case;
// -1 for anything else, which is asked again.
int yes_no_answer(const std::string& answer) {
    const std::string a = lower_ascii(answer);
    if (a == "0" || a == "n" || a == "no") return 0;
    if (a == "1" || a == "y" || a == "yes") return 1;
    return -1;
}

// "non_ruth.cor": element number, file-name stem and two optional counts of the point-by-point
// non-Rutherford correction files; its presence switches the point-by-point profile on.
void read_nonruth_cor() {
    TextReader in;
    if (!in.open("non_ruth.cor")) return;
    std::string first;
    std::string stem;
    double element = 0;
    if (in.read_record(first) != io_ok ||
        !read_value(first, 1, integer_number(), "element number", current_input_place(), element) ||
        in.read_record(stem) != io_ok) {
        in.close();
        stop_run(" Something wrong with file non_ruth.cor");
    }
    // The stem (its first 12 characters, as the file names use it) names files in the working
    // folder only.
    const std::string kept = fixed(stem, 12);
    const std::string used(trim(kept));
    if (used.find('/') != std::string::npos || used.find('\\') != std::string::npos ||
        used.find("..") != std::string::npos) {
        in.close();
        stop_run(" The file name " + used +
                 " in non_ruth.cor must name a file in the working folder (no folder, no \"..\")");
    }
    options.nonruth_element = static_cast<int>(element);
    options.nonruth_file = kept;
    screen(" Point by point profile will be made for pbp cross section");
    options.pbp_profile_flag = 1;
    // Line 3 is optional: without it (or blank) both counts are 0. They count the pairs the
    // correction file leaves out at its start and its end, so a line that holds other than two
    // whole numbers of 0 or more ends the run naming it.
    const ValueDomain pairs = within(0, std::numeric_limits<int>::max()).whole();
    options.nonruth_n1 = 0;
    options.nonruth_n2 = 0;
    std::string third;
    if (in.read_record(third) == io_ok) {
        const InputPlace at = current_input_place();
        double n1 = 0;
        double n2 = 0;
        if (read_value(third, 1, pairs, "first count", at, n1)) {
            if (!read_value(third, 2, pairs, "second count", at, n2))
                refuse_at(at, "the second count is missing (the line must hold two whole numbers)");
            options.nonruth_n1 = static_cast<int>(n1);
            options.nonruth_n2 = static_cast<int>(n2);
        }
    }
    in.close();
    screen(" Non-Rutherford correction for element " + fmt_i(options.nonruth_element, 2) +
           " will be created in files " + options.nonruth_file);
    screen(" Delete file non_ruth.cor to turn option off");
    screen("");
}

// What the last reading of vyk.ord found: whether the file was there, and how many samples it
// gives a flag for (the reasons a sample is not selected).
struct RunOrderRead {
    bool found = false;
    int flags = 0;
};
RunOrderRead run_order_read;

}  // namespace

// vyk.ord: one selection flag per sample in batch order, the first value of each line (a
// blank line is skipped, as a list-directed read skips it). Samples after its last line are
// selected up to the 99th. A line whose first value is no integer (a word, a fraction, 1e38)
// ends the run naming the line: taken as the end of the list it would run samples the file
// does not select.
void read_run_order() {
    options.sample_flags.fill(0);
    TextReader in;
    int k = 1;
    run_order_read = RunOrderRead{};
    if (in.open("vyk.ord")) {
        run_order_read.found = true;
        std::string line;
        while (k <= max_samples && in.read_record(line) == io_ok) {
            double flag = 0;
            if (!read_value(line, 1, integer_number(), "run-order flag", current_input_place(), flag))
                continue;
            options.sample_flags(k) = static_cast<int>(flag);
            ++k;
        }
        in.close();
    }
    run_order_read.flags = k - 1;
    for (int s = k; s < 100; ++s) options.sample_flags(s) = 1;
}

namespace {

// Argument 8: which samples run.
void select_samples() {
    options.sample_prf_flag = false;
    options.frontend_flag = false;
    const char c = first_char(options.cmd_args[8]);
    if (c == 'n' || c == ' ') {
        options.sample_flags.fill(1);
        return;
    }
    read_run_order();
    if (c == 'p') options.sample_prf_flag = true;
    if (c == 'f') {
        options.sample_prf_flag = true;
        options.frontend_flag = true;
    }
}

// A batch list whose files a killed conversion may have left half replaced is not read: a record
// of its renames stays beside it (see renames_refusal).
void refuse_half_replaced(const std::string& batch) {
    const std::size_t slash = batch.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : batch.substr(0, slash + 1);
    const std::string refusal = platform::renames_refusal(folder, batch.substr(folder.size()));
    if (!refusal.empty()) stop_run(" The batch list " + batch + " is not run: " + refusal);
}

// Argument 1: the batch list. An exchange-format batch (".xml") is converted first by the
// outside converter beside the executable.
void read_batch_name() {
    const std::string arg(trim_right(options.cmd_args[1]));
    const bool xml = arg.size() >= 4 && arg.compare(arg.size() - 4, 4, ".xml") == 0;
    // A conversion killed while it put its files in place (a second interrupt of a run, SIGKILL)
    // left its batch half replaced: the old files are put back before the batch list is read,
    // and a batch list with a record of renames that stays is not run (refuse_half_replaced).
    // The converter writes into the working folder.
    const std::size_t slash = arg.rfind('/');
    const std::string batch_folder = xml || slash == std::string::npos ? std::string() : arg.substr(0, slash + 1);
    platform::put_back_and_remove_stale(batch_folder);
    if (xml) refuse_half_replaced(converted_batch_name(arg));
    if (xml) {
        const std::string folder(trim_right(data_paths.exe_folder));
        const std::string converter = folder + "QEX2VYK.exe";
        if (!platform::file_exists(converter))
            stop_run(" The converter QEX2VYK.exe is not installed in " + folder +
                     ": " + arg + " cannot be converted to a batch list");
        const std::string converted = converted_batch_name(arg);
        const platform::FileIdentity list_before = platform::file_identity(converted);
        const std::optional<std::int64_t> list_time = platform::file_mtime(converted);
        const int status = platform::run_program(converter, {converter, arg});
        if (platform::ended_by_signal(status))
            stop_run(" The converter " + converter + " was ended by " +
                     platform::signal_text(status) + " while converting " + arg);
        if (status < 0) stop_run(" The converter " + converter + " could not be started");
        // A failed conversion ends the run, so that an older batch list is never read instead.
        if (status != 0)
            stop_run(" The converter QEX2VYK.exe could not convert " + arg + " (exit status " +
                     std::to_string(status) + ")");
        // A converter that returned while its conversion goes on in another process (a wrapper
        // that started it in a session of its own and left): its batch list is not read, old or
        // half written.
        if (const std::string going_on = platform::conversion_under_way("", converted); !going_on.empty())
            stop_run(" The batch list " + converted + " is not read: the converter " + converter +
                     " returned while " + going_on + " still stands in the folder (the conversion goes on in "
                     "another process); run again once it has ended");
        const platform::FileIdentity list_after = platform::file_identity(converted);
        if (!list_after.exists || (list_before.exists && platform::same_file(list_before, list_after) &&
                                   platform::file_mtime(converted) == list_time))
            stop_run(" The batch list " + converted + " is not read: the converter " + converter +
                     " returned without having written it (a conversion that goes on in another process, or "
                     "one that wrote elsewhere), so that no older batch list is run instead");
    }
    // The converter writes its batch list into the working folder, under the name it derives.
    std::string name = arg.size() > 4 ? arg.substr(0, arg.size() - 4) : std::string();
    if (xml && arg.size() > 4) name = converted_batch_name(arg).substr(0, converted_batch_name(arg).size() - 4);
    if (trim(name).empty()) {
        screen("");
        screen("");
        // A name typed at the prompt is checked at once: a batch list that does not exist (a
        // name typed with its extension, say) is asked for again before any other question.
        for (;;) {
            screen_open(" Batch file name (no extension): ");
            try {
                name = fixed(read_console_answer("the batch file name"), name_length);
            } catch (const RunStop&) {
                screen("");  // close the prompt's line before the run's last message
                throw;
            }
            const std::string typed(trim_right(name));
            if (!typed.empty() && platform::file_exists(typed + ".spc")) break;
            if (typed.empty())
                screen(" Type the name of the batch file");
            else if (typed.size() > 4 && lower_ascii(typed.substr(typed.size() - 4)) == ".spc")
                screen(" Batch file " + typed + ".spc does not exist: type the name without its extension .spc");
            else
                screen(" Batch file " + typed + ".spc does not exist");
        }
    }
    options.batch_file = std::string(trim_right(name)) + ".spc";
    // Named by argument 1, typed at the prompt, or converted.
    refuse_half_replaced(options.batch_file);
}

void show_menu() {
    screen("");
    screen("");
    screen(" Enter your option:");
    screen("");
    screen(" 0-Simulate one spectrum from vyk.prf, no fit");
    screen(" p-Pure simulation from vyk.prf, no fit (no pile-up of the measured spectrum)");
    screen(" 1-Ultra fast cooling");
    screen(" 2-Fast cooling");
    screen(" 3-Normal cooling");
    screen(" 4-Slow cooling");
    screen(" 5-Ultra slow cooling");
    screen(" 6-Custom");
    screen(" 7-Normal cooling (as 3)");
    screen(" 8-Normal cooling (as 3)");
    screen(" 9-Custom (as 6)");
    screen(" x-Local search with vyk.prf as initial guess");
}

// Option "p": a simulation as "0", without the pile-up of the measured spectrum.
void take_pure_simulation() {
    if (options.option_char != 'p') return;
    options.option_char = '0';
    options.pure_simulation = true;
}

// Argument 2 beyond what it is read for: its first character, and a second character "p"
// (Poisson noise). Characters after these are not read ("xx" runs as "x"): the screen and the
// log say so, with the option the run takes.
void say_unread_option_characters(const std::string& arg) {
    const std::string given(trim(arg));
    const std::size_t read = given.size() >= 2 && given[1] == 'p' ? 2 : 1;
    if (given.size() <= read) return;
    screen_and_log_held(" Argument 2 (run option) " + given + ": only its first character" +
                        (read == 2 ? " and the p after it (Poisson noise) are" : " is") +
                        " read, the run option is " + given.substr(0, read));
}

// Argument 2: the run option, from the command line (with its message) or the menu.
void read_run_option() {
    for (;;) {
        std::string& arg = options.cmd_args[2];
        const bool from_menu = first_char(arg) == ' ';
        if (from_menu) {
            show_menu();
            options.option_char = read_console_char("the run option");
            screen("");
            take_pure_simulation();
        } else {
            options.option_char = arg[0];
            const std::string msg = option_message(options.option_char);
            if (!msg.empty()) screen(msg);
            take_pure_simulation();
            if (arg.size() > 1 && arg[1] == 'p') {
                screen(" Will introduce Poisson noise in simulation!");
                options.poisson_noise = true;
            }
        }
        options.run_mode = options.option_char - '0';
        if (option_accepted(options.option_char)) {
            if (!from_menu) say_unread_option_characters(arg);
            break;
        }
        // An empty answer shows the menu again; an answer of more than one character was said
        // to be so when it was read.
        const char c = options.option_char;
        if (!(from_menu && (c == ' ' || c == '?')))
            screen(std::string(" ") + c + " is no run option: choose one from the menu");
        arg = fixed("", name_length);
    }
    if (options.option_char == 'x') options.prf_guess_flag = true;
}

// Argument 10: the logarithmic cut-off of the figure of merit. "0" (or blank) asks for the
// plain sum; a number that starts with "0" but is not zero ("0.5") is a cut-off, raised to 1
// with a word on the screen and the log, as is any other number below 1.
void read_log_cutoff() {
    const std::string& arg = options.cmd_args[10];
    const char c = first_char(arg);
    if (c == ' ') {
        options.x2_log_tail_off = true;
        return;
    }
    float value = 0.0f;
    bool read_ok = false;
    {
        InputPlaceScope place("Argument 10 (logarithmic cut-off)");
        read_ok = read_list_str(arg, value) == io_ok;
    }
    if (c == '0' && (!read_ok || value == 0.0f)) {
        options.x2_log_tail_off = true;
        return;
    }
    if (!read_ok)
        stop_run(" Input conversion error in argument 10 (logarithmic cut-off): " +
                 std::string(trim(arg)));
    options.x2_log_tail_off = false;
    options.log_cutoff0 = value > 1.0f ? value : 1.0f;
    if (options.log_cutoff0 != value)
        screen_and_log_held(" Argument 10 (logarithmic cut-off) " + std::string(trim(arg)) +
                            " corrected to 1 (the cut-off is at least 1.0; 0 gives the plain sum)");
    options.log_cutoff_root = options.log_cutoff0;
    options.log_cutoff_c = options.log_cutoff0 * options.log_cutoff0;
}

// Argument 3: largest channel count before the data are compressed.
void read_compression() {
    for (;;) {
        std::string& arg = options.cmd_args[3];
        char c = first_char(arg);
        if (c == ' ') {
            screen(" Compression: 0-no compression 1-128 2-256 3-512 n-2^(n+6) maximum channels");
            c = read_console_char("the channel compression");
        }
        if (c == '0') {
            options.compression_setting = 32768;
            return;
        }
        if (c >= '1' && c <= '9') {
            const int n = c - '0';
            options.compression_setting = int(std::pow(2.0f, float(n + 6)) + 0.5f);
            screen(" " + fmt_i(options.compression_setting, 5) +
                   " maximum channels; data with more will be compressed");
            return;
        }
        arg = fixed("", name_length);
    }
}

struct YesNoArgument {
    int index;
    const char* question;
    const char* no_message;
    const char* yes_message;
    int* setting;
    const char* what;
};

// Arguments 4 to 7: "0" no, "1" yes, blank asks; anything else asks as well.
void read_yes_no(const YesNoArgument& a) {
    for (;;) {
        std::string& arg = options.cmd_args[a.index];
        const char c = first_char(arg);
        if (c == ' ') {
            screen(a.question);
            const std::string answer = read_console_answer(a.what);
            const int v = yes_no_answer(answer);
            if (v < 0) {
                screen(" Cannot read the answer \"" + answer + "\": type 1 (or y, yes) or 0 (or n, no)");
                continue;
            }
            *a.setting = v;
            return;
        }
        if (c == '0') {
            screen(a.no_message);
            *a.setting = 0;
            return;
        }
        if (c == '1') {
            screen(a.yes_message);
            *a.setting = 1;
            return;
        }
        arg = fixed("", name_length);
    }
}

void read_data_switches(bool nonruth_on) {
    read_compression();
    read_yes_no({4, " Convolute FWHM? 0-no 1-yes", " FWHM will not be convoluted",
                 " FWHM will be convoluted", &options.fwhm_convolution_flag,
                 "the FWHM convolution answer"});
    read_yes_no({5, " Use isotopic distribution? 0-no 1-yes", " Average mass is used",
                 " Isotopic distribution is used", &options.isotopic_flag,
                 "the isotopic distribution answer"});
    read_yes_no({6, " Smooth data? 0-no 1-yes", " Data not smoothed", " Data will be smoothed",
                 &options.smooth_flag, "the smoothing answer"});
    read_yes_no({7, " Normalise PROFILE output? 0-no 1-yes",
                 " Point by point profile will not be made", " Point by point profile will be made",
                 &options.pbp_profile_flag, "the profile output answer"});
    // "non_ruth.cor" keeps the point-by-point profile on.
    if (options.pbp_profile_flag != 1 && nonruth_on) options.pbp_profile_flag = 1;
}

}  // namespace

void read_options() {
    find_data_path();
    options.pure_simulation = false;
    options.poisson_noise = false;
    options.pbp_profile_flag = 0;
    options.nonruth_element = 0;

    read_nonruth_cor();
    const bool nonruth_on = options.pbp_profile_flag == 1;

    options.fit_method = 1;
    options.prf_guess_flag = false;

    for (auto& a : options.cmd_args) a = fixed("", name_length);
    const auto& args = platform::command_line();
    for (std::size_t i = 0; i < args.size() && i < std::size_t(n_cmd_args); ++i)
        options.cmd_args[i + 1] = fixed(args[i], name_length);

    options.x2_normalised = first_char(options.cmd_args[9]) != '0';
    // An exchange-format batch is converted before the run order is read: the converter
    // writes the vyk.ord its batch needs.
    read_batch_name();
    select_samples();
    read_run_option();
    read_log_cutoff();

    const char opt = options.option_char;
    if (opt == '6' || opt == '9') {
        set_fit_settings();
        return;
    }
    read_data_switches(nonruth_on);
    if (options.run_mode == simulate_mode) {
        fit_settings.maxthick = 20000.0f;
        fit_settings.maxthick0 = 20000.0f;
        fit_settings.xdminx = constants.xdminx_default / 2.0f;
        return;
    }
    set_fit_settings();
}

std::string sample_not_selected_reason(int s) {
    if (s <= run_order_read.flags)
        return "vyk.ord gives it the flag " + std::to_string(options.sample_flags(s)) +
               " (1 selects a sample)";
    return std::string(run_order_read.found ? "vyk.ord has no line for it" : "there is no vyk.ord") +
           ", and the samples vyk.ord does not list are selected up to the 99th only";
}

}  // namespace vyk
