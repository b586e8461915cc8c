/*
 * Has the external SRIM module compute stopping values by writing an input file, running the
 * program and reading its output file. srim_exchange does one such round for at most
 * srim_block_max energies; run_srmodule cuts a whole grid into these blocks and puts the answers
 * in a row. srim_pair and srim_grid gather what is needed from the sample's arrays, so the layers
 * below them work on plain values. Problems with the files or the module end the run through
 * stop_run, so a caller that gets control back has a full set of values.
 */
#include "stopping/srim_exchange.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "platform/platform.hpp"
#include "platform/work_folder.hpp"
#include "stopping/data_paths.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

// Holds the version text of the latest read_srim_version call; each call reads the file again and
// replaces it.
SrimState srim_state;

void reset_srim_state() { srim_state = SrimState{}; }

// The shifted grid starts at onnstop and advances by cnnstop; the plain grid is a multiple of
// xnnstop and so starts at 0.
float SrimGrid::energy(int i) const {
    if (shifted) return onnstop + static_cast<float>(i) * cnnstop;
    return static_cast<float>(i) * xnnstop;
}

SrimPair srim_pair(int g, int e, int k, std::string_view long_name) {
    SrimPair p;
    p.z1 = model.kin.z1(g, k);
    p.m1 = model.kin.m1(g, k);
    p.z2 = model.elem.z2(e);
    p.m2 = model.elem.m(e);
    p.rho = model.elem.rho(e);
    p.long_name = std::string(long_name);
    return p;
}

// Only ion kind 2 of a geometry with flag_nra set uses the shifted grid. Both sets of steps are
// copied in either case, and energy() picks one.
SrimGrid srim_grid(int g, int k) {
    SrimGrid grid;
    grid.xnnstop = model.stop.xnnstop(g);
    grid.shifted = k == 2 && model.kind.flag_nra(g);
    grid.onnstop = model.stop.onnstop(g);
    grid.cnnstop = model.stop.cnnstop(g);
    return grid;
}

std::string srim_data_folder() { return tarsel_file(""); }

std::string srim_module_file(const std::string& folder) {
    return platform::join_path(folder, "SRModule.exe");
}

namespace {

std::string in_folder(const std::string& folder, std::string_view name) {
    return platform::join_path(folder, std::string(name));
}

// Heading lines of sr.in stand in fields of 69 characters.
std::string heading(std::string_view text) { return fixed(text, 69); }

// The element name between double quotes: the 13-character name without leading and trailing
// blanks. A double quote inside the name would end the quoted text early and shift the module's
// reading of the line, so it becomes a blank.
std::string quoted_name(std::string_view long_name) {
    // The name is trimmed a second time because a quote turned into a blank may now stand at
    // either end.
    std::string name(trim(fixed(long_name, 13)));
    std::replace(name.begin(), name.end(), '"', ' ');
    return "\"" + std::string(trim(name)) + "\"";
}

}  // namespace

std::string read_srim_version(const std::string& folder) {
    // Every run that uses the data folder (the module's or the cache's values) removes the
    // exchange folders that killed runs left there.
    platform::remove_stale_work_folders(folder);
    const std::string file = in_folder(folder, "version");
    TextReader in;
    std::string line;
    if (!in.open(file))
        stop_run(" Read error: the SRIM version file " + file + " cannot be opened");
    if (in.read_record(line) != io_ok)
        stop_run(" Read error: the SRIM version file " + file + " is empty");
    srim_state.srim_version = fixed(line, srim_version_length);
    return srim_state.srim_version;
}

std::string read_srim_version() { return read_srim_version(srim_data_folder()); }

// Gives 16 fixed lines plus one per energy, in the order the module reads them. The count n is
// written nowhere, so the closing 0 alone marks the end of the energies.
std::vector<Formatted> srim_input_lines(const SrimPair& pair, const float* energies, int n) {
    std::vector<Formatted> lines;
    lines.reserve(static_cast<std::size_t>(n) + 16);
    lines.push_back(verbatim(heading("---Stopping/Range Input Data (Number-format: Period = Decimal Point)")));
    lines.push_back(verbatim(heading("---Output File Name")));
    lines.push_back("\"sr.out\"");
    lines.push_back(verbatim(heading("---Ion(Z), Ion Mass(u)")));
    // The module gets rounded numbers: a mass of 4.0026 goes out as 4.003 and, below, a density of
    // 2.329 as 2.33. The cache record keeps the unrounded ones.
    lines.push_back(fmt_i(pair.z1, pair.z1 <= 9 ? 1 : 2) + " " + fmt_f(pair.m1, 7, 3));
    lines.push_back(verbatim(heading("---Target Data: (Solid=0,Gas=1), Density(g/cm3), Compound Corr.")));
    lines.push_back("0   " + fmt_f(pair.rho, 5, 2) + "    0");
    lines.push_back(verbatim(heading("---Number of Target Elements")));
    lines.push_back("1");
    lines.push_back(verbatim(heading("---Target Elements: (Z), Target name, Stoich, Target Mass(u)")));
    {
        // The quoted name is set flush right in 25 columns. It has at most 13 + 2 = 15 characters,
        // so the number of blanks is at least 10 and cannot go below zero.
        const std::string q = quoted_name(pair.long_name);
        lines.push_back(fmt_i(pair.z2, 2) + "   " + std::string(25 - q.size(), ' ') + q + " 100" +
                        std::string(12, ' ') + fmt_f(pair.m2, 7, 3));
    }
    lines.push_back(verbatim(heading("---Output Stopping Units (1-8)")));
    lines.push_back("7");
    lines.push_back(verbatim(heading("---Ion Energy : E-Min(keV), E-Max(keV)")));
    lines.push_back("0 0");
    for (int j = 0; j < n; ++j) lines.push_back(list_line(energies[j]));
    lines.push_back("0");
    return lines;
}

void write_srim_input(const std::string& path, const SrimPair& pair, const float* energies, int n) {
    TextWriter out;
    if (!out.open(path)) stop_run(" The SRIM module input file " + path + " cannot be written");
    for (const Formatted& line : srim_input_lines(pair, energies, n)) out.write_record(line);
    out.close();
}

// Takes one value from each of n lines after the headings and ignores whatever follows them.
// Unlike a damaged cache entry, a bad value here is final and ends the run.
void read_srim_output(const std::string& path, int n, float* values) {
    TextReader in;
    if (!in.open(path))
        stop_run(" Read error: the SRIM module wrote no output file " + path);
    const auto short_file = [&](long lines_read) {
        stop_run(" Read error in the SRIM module output " + path + ": it ends after " +
                 std::to_string(lines_read) + " lines; 4 heading lines and " + std::to_string(n) +
                 " values were expected");
    };
    std::string line;
    for (int h = 0; h < 4; ++h)
        if (in.read_record(line) != io_ok) short_file(in.record_number());
    for (int j = 0; j < n; ++j) {
        if (in.read_record(line) != io_ok) short_file(in.record_number());
        // Columns 13 to 21; a decimal comma in the number's second column becomes a point.
        std::string field = substr_f(line, 13, 21);
        // Column 14 is overwritten whatever it holds, so the number must have one digit before its
        // decimal mark: "1,234E+01" becomes "1.234E+01".
        field[1] = '.';
        float v = 0.0f;
        if (read_list_str(field, v) != io_ok)
            stop_run(" Read error in the SRIM module output " + path + " at line " +
                     std::to_string(in.record_number()) + ": columns 13 to 21 (\"" + field +
                     "\") are not a number");
        if (!std::isfinite(v) || v < 0.0f)
            stop_run(" Read error in the SRIM module output " + path + " at line " +
                     std::to_string(in.record_number()) + ": columns 13 to 21 (\"" + field +
                     "\") are no stopping (a finite number of 0 or more)");
        values[j] = v;
    }
    in.close();
}

// Returns only after n values have been read. The folder belongs to the local WorkFolder object,
// so the output has to be read before this function returns.
void srim_exchange(const SrimPair& pair, const float* energies, int n, float* values,
                   const std::string& folder) {
    if (n < 1 || n > srim_block_max)
        stop_run(" SRIM module exchange of " + std::to_string(n) + " energies: 1 to " +
                 std::to_string(srim_block_max) + " are possible");
    // The module reads and writes fixed names in its working folder: a folder of this exchange's
    // own under the data folder, removed with both files when the exchange ends, so that runs
    // sharing the data folder never read each other's answer.
    platform::WorkFolder work;
    // errno is used at once for the message; another system call in between could replace it.
    if (!work.create(folder, "srim"))
        stop_run(" The SRIM module exchange folder cannot be made in " + folder + " (" +
                 platform::open_failure_text(errno) + ")");
    // An interrupt removes both files and the folder as it removes the run's temporaries.
    const std::string sr_in = work.file("sr.in");
    // This name must agree with the "sr.out" that srim_input_lines writes, which the module
    // resolves against its working folder.
    const std::string sr_out = work.file("sr.out");
    write_srim_input(sr_in, pair, energies, n);

    const std::string module = srim_module_file(folder);
    const int status = platform::run_program(module, {"SRModule.exe", " "}, work.path());
    // The exchange folder goes with the exchange: the messages name the file, not its folder.
    if (platform::ended_by_signal(status))
        stop_run(" Read error: the SRIM stopping module " + module + " was ended by " +
                 platform::signal_text(status) + ", so there is no sr.out");
    if (status == platform::program_timed_out)
        stop_run(" Read error: the SRIM stopping module " + module +
                 " was stopped after 600 s, so there is no sr.out");
    if (status < 0)
        stop_run(" Read error: the SRIM stopping module " + module +
                 " could not be started, so there is no sr.out");
    // A positive exit status alone is no failure: when sr.out exists it is read, and its content
    // decides.
    if (!platform::file_exists(sr_out))
        stop_run(" Read error: the SRIM stopping module " + module + " wrote no sr.out" +
                 (status > 0 ? " (exit status " + std::to_string(status) + ")" : std::string()));
    read_srim_output(sr_out, n, values);
}

void srim_exchange(const SrimPair& pair, const float* energies, int n, float* values) {
    srim_exchange(pair, energies, n, values, srim_data_folder());
}

// Rounds up to whole blocks, matching the number of passes of the loop in run_srmodule:
// srim_block_max points need one block, one point more needs two. Subtracting first avoids an
// overflow for a large innstop.
int srim_block_count(int innstop) {
    if (innstop < 1) return 0;
    return (innstop - 1) / srim_block_max + 1;
}

// Fills row[0..innstop], so the caller must provide innstop + 1 entries. An ion with z1 of 0 or
// less gets zeros and the module is not started.
void run_srmodule(const SrimPair& pair, const SrimGrid& grid, int innstop, float* row,
                  const std::string& folder) {
    if (pair.z1 <= 0) {
        std::fill(row, row + innstop + 1, 0.0f);
        return;
    }
    // The returned text is not needed here; the call stores the version in srim_state and clears
    // stale exchange folders before the first block makes its own.
    read_srim_version(folder);

    std::vector<float> energies(srim_block_max);
    std::vector<float> values(srim_block_max);
    for (int first = 1; first <= innstop; first += srim_block_max) {
        const int n = std::min(srim_block_max, innstop - first + 1);
        for (int j = 0; j < n; ++j) {
            const int i = first + j;
            energies[j] = grid.energy(i);
            // Shows the place in the block, the energy, the grid index and the step, for the plain
            // grid only.
            if (!grid.shifted) screen(list_line(j + 1, energies[j], i, grid.xnnstop));
        }
        srim_exchange(pair, energies.data(), n, values.data(), folder);
        // Only n entries are copied, because after a short last block the rest of the buffer still
        // holds values of the block before.
        std::copy(values.begin(), values.begin() + n, row + first);
    }
    // Index 0 is never sent to the module; its stopping is set to zero on either kind of grid.
    row[0] = 0.0f;
}

void run_srmodule(const SrimPair& pair, const SrimGrid& grid, int innstop, float* row) {
    run_srmodule(pair, grid, innstop, row, srim_data_folder());
}

// Works on the current geometry run_state.iong and takes the grid length from the upper bound of
// the table's second index. The values pass through a contiguous row because the exchange fills a
// plain array, and are then spread over that index.
void run_srmodule(int e, int k) {
    const int g = run_state.iong;
    auto& nn = secondary_arrays.nnstop;
    const int innstop = static_cast<int>(nn.ubound(2));
    const int z2 = model.elem.z2(e);
    // An atomic number outside 1..92 has no entry in the name list, so the module is given a blank
    // name.
    const std::string long_name =
        z2 >= 1 && z2 <= 92 ? stopping_options.element_full_names[static_cast<std::size_t>(z2)]
                            : std::string(13, ' ');
    std::vector<float> row(static_cast<std::size_t>(innstop) + 1);
    run_srmodule(srim_pair(g, e, k, long_name), srim_grid(g, k), innstop, row.data());
    for (int i = 0; i <= innstop; ++i) nn(e, i, g, k) = row[static_cast<std::size_t>(i)];
}

}  // namespace vyk
