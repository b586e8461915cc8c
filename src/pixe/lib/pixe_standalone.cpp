/*
 * Turns text files into the description of a run: the keyword file comes first because it names
 * the sample and filter files read after it. ReadInput stores each command as it meets it, then
 * checks that the required ones were present and computes the values that depend on several
 * commands. Sample and filter share one foil reader, which hands each element list to readCOMPOUND
 * and then converts mass thicknesses. Missing commands and files that end early end the run, while
 * unknown and deprecated commands print a message and wait for a key.
 */
#include "pixe/lib/pixe_standalone.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "pixe/lib/pixe_databases.hpp"
#include "pixe/lib/tovaxmain.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk::tovax {

namespace {

// getchar returns at once at end of input, so a run whose standard input is exhausted does not
// block here.
void wait_for_key() { (void)std::getchar(); }

void warn_and_wait(const std::string& text) {
    std::cerr << text;
    std::cerr.flush();
    wait_for_key();
}

// The number at the start of a word (0 when it does not begin with one).
double leading_number(const std::string& w) { return std::strtod(w.c_str(), nullptr); }

// The values serve both as indices into the given array and as the numbers in the "Missing
// command" message, so reordering them changes what the user sees. They run without gaps from 2 to
// 9, which the check loop at the end of ReadInput relies on.
enum Required { req_ion = 2, req_kev, req_incang, req_exitang, req_beamcol, req_solid, req_charge, req_livetime };

}  // namespace

// Reads one command and its argument per line between BEGIN_INPUT and END_INPUT; further words on
// the line are ignored. A repeated command overwrites the earlier value. Values that combine
// several commands are computed after the loop, because the commands may come in different orders.
void ReadInput(const std::string& file, ExpParams& exp, InputFileNames& names) {
    WordFile in(file);
    exp = ExpParams{};
    names = InputFileNames{};
    // A negative charge marks "not given". The IONCHARGE command stores an absolute value, so it
    // cannot produce this mark itself.
    exp.IONCHARGE = -1.0;
    bool begun = in.find("BEGIN_INPUT");
    bool ended = false;
    std::array<bool, 20> given{};
    int solid_kind = 0, calib_kind = 0;
    std::string line;
    while (begun && !ended && in.rest_of_line(line)) {
        // A line longer than 255 characters counts as several lines.
        for (std::size_t at = 0; !ended && (at == 0 || at < line.size()); at += 255) {
            // A line of 600 characters is parsed as pieces starting at 0, 255 and 510, each with
            // its own command. An empty line still passes once through the loop and is dropped as
            // having no words.
            std::string text = line.substr(at, 255);
            // Tabs then separate words like blanks, and the carriage return of a CRLF line ending
            // cannot stay attached to the last word, such as a file name.
            for (char& c : text)
                if (c == '\t' || c == '\r') c = ' ';
            const auto words = blank_separated_words(text);
            if (words.empty()) continue;
            const std::string cmd(words[0]);
            if (cmd[0] == '#') continue;
            // Tested before the argument check because END_INPUT stands alone on its line.
            if (cmd == "END_INPUT") {
                ended = true;
                continue;
            }
            // This also covers unknown commands: one without an argument ends the run here instead
            // of reaching the warning at the end of the chain.
            if (words.size() < 2)
                pixe_error("\n ERROR:ReadInput: command '" + cmd + "' needs an argument\n");
            const std::string arg(words[1]);
            // Converted before the command is known; the commands that take a name ignore x.
            const double x = leading_number(arg);
            if (cmd == "ION") {
                std::snprintf(exp.ION, sizeof exp.ION, "%s", arg.substr(0, 3).c_str());
                int z = symbol_position(arg);
                // An unknown symbol becomes 100 so that the next test refuses it together with the
                // elements beyond uranium: "Xx" is reported as atomic number 100, "Np" as 93.
                if (z == 0) z = 100;
                if (z > 92) atomic_number_unavailable(z);
                exp.ion_z = z;
                exp.ion_mass_number = most_abundant_mass_number[std::size_t(z - 1)];
                // ION sets the natural weight here, so an IONMASS command has a lasting effect
                // only when it follows ION. The mass used for stopping stays that of the most
                // abundant isotope in either case.
                exp.IONMASS = natural_atomic_weight[std::size_t(z - 1)];
                exp.ion_stopping_mass = most_abundant_mass[std::size_t(z - 1)];
                given[req_ion] = true;
            } else if (cmd == "IONMASS") {
                exp.IONMASS = x;
            } else if (cmd == "IONCHARGE") {
                // Sign and fraction are dropped: -2.7 is stored as 2.
                exp.IONCHARGE = std::fabs(std::trunc(x));
            } else if (cmd == "KEV") {
                exp.KEV = x;
                given[req_kev] = true;
            } else if (cmd == "INCANG") {
                // The factor is pi/180, so angles are given in degrees and kept in radians.
                exp.INCANG = x * 0.017453292519943295;
                exp.cos_incidence = std::cos(exp.INCANG);
                given[req_incang] = true;
            } else if (cmd == "EXITANG") {
                exp.EXITANG = x * 0.017453292519943295;
                exp.cos_exit = std::cos(exp.EXITANG);
                given[req_exitang] = true;
            } else if (cmd == "BEAMCOL") {
                exp.BEAMCOL = x;
                // The factor is pi/400: the area of a circle of diameter x, divided by 100 as in
                // going from mm2 to cm2. x = 2 gives about 0.0314.
                exp.beam_area = x * x * 0.007853981633974483;
                given[req_beamcol] = true;
            } else if (cmd == "DETCOLFAC") {
                exp.DETCOLFAC = x;
                // solid_kind and calib_kind remember which command came last in their group. 0
                // means none, and the pair decides the calibration mode at the end.
                solid_kind = 1;
                warn_and_wait("\n WARNING: Deprecated command '" + cmd + "'. It may trigger bugs.\n Press <INTRO> to continue ...***\n");
            } else if (cmd == "SOLIDANGLE") {
                // The factor is 1/(4000 pi), which turns millisteradians into a fraction of the
                // full sphere: 10 msr gives about 7.96e-4.
                exp.solid_angle_fraction = x * 7.957747154594768e-5;
                solid_kind = 2;
                warn_and_wait("\n WARNING: Deprecated command '" + cmd +
                              "'. Use SOLIDANGLEFRAC or SOLIDANGLEMSR instead.\n Press <INTRO> to continue ...***\n");
            } else if (cmd == "SOLIDANGLEMSR") {
                exp.solid_angle_fraction = x * 7.957747154594768e-5;
                solid_kind = 3;
            } else if (cmd == "SOLIDANGLEFRAC") {
                exp.solid_angle_fraction = x;
                solid_kind = 4;
            } else if (cmd == "CHARGE") {
                exp.CHARGE = x;
                given[req_charge] = true;
            } else if (cmd == "LIVETIME") {
                exp.LIVETIME = x;
                given[req_livetime] = true;
            } else if (cmd == "ALLOWSXFCORR") {
                exp.ALLOWSXFCORR = int(x);
            } else if (cmd == "ALLOWXEQCALC") {
                exp.ALLOWXEQCALC = int(x);
            } else if (cmd == "CALIBFILE" || cmd == "DTCALIBFILE") {
                names.efficiency_file = arg;
                calib_kind = 1;
                warn_and_wait("\n WARNING: Deprecated command '" + cmd + "'. It may trigger bugs.\n Press <INTRO> to continue ...***\n");
            } else if (cmd == "EFFCALIBFILE") {
                names.efficiency_file = arg;
                calib_kind = 2;
            } else if (cmd == "SAMPLEFILE") {
                names.sample_file = arg;
            } else if (cmd == "FILTERFILE") {
                names.filter_file = arg;
            } else if (cmd == "CFLAGSFILE" || cmd == "DTAREASFILE") {
                names.flags_file = arg;
                names.flags_kind = cmd == "CFLAGSFILE" ? 1 : 2;
            } else if (cmd == "ABSCOEFFILE") {
                names.ABSCOEFFILE = arg;
            } else if (cmd == "FCKCOEFFILE") {
                names.FCKCOEFFILE = arg;
            } else if (cmd == "XRAYENERFILE") {
                names.XRAYENERFILE = arg;
            } else if (cmd == "DBPATH") {
                names.DBPATH = arg;
            } else if (cmd == "OUTPUTFILE") {
                names.output_file = arg;
                names.output_flag = 1;
            } else if (cmd == "DETECTORFILE") {
                names.detector_file = arg;
                names.detector_flag = 1;
            } else {
                warn_and_wait("\n ERROR:ReadInput: command '" + cmd + "' not known. Press <INTRO> to continue ...***\n");
            }
        }
    }
    // The first gap found ends the run, so only one missing command is reported at a time.
    const auto missing = [](int n) {
        pixe_error("\n ERROR:ReadInput: Missing command in inputfile (#" + std::to_string(n) + ")\n");
    };
    if (!begun || !ended) missing(1);
    // The solid angle has no entry in the given array; solid_kind carries that information, since
    // several commands can supply it.
    for (int n = req_ion; n <= req_livetime; ++n)
        if (n == req_solid ? solid_kind == 0 : !given[std::size_t(n)]) missing(n);
    if (calib_kind == 0) missing(12);
    if (names.sample_file.empty()) missing(13);
    if (names.filter_file.empty()) missing(14);
    if (names.flags_kind == 0) missing(15);
    // The set-up needs the three databases and the stopping folder as well.
    if (names.ABSCOEFFILE.empty()) missing(16);
    if (names.FCKCOEFFILE.empty()) missing(17);
    if (names.XRAYENERFILE.empty()) missing(18);
    if (names.DBPATH.empty()) missing(19);
    // calcLayerYields multiplies a path along the beam by this ratio to get the path out towards
    // the detector. With 0 degrees in and 60 degrees out it is 1 / 0.5 = 2.
    exp.path_ratio = exp.cos_incidence / exp.cos_exit;
    // A tenth of the beam energy, but at most 100 keV: 500 keV gives 50, and 3000 keV gives 100.
    exp.final_energy = std::min(0.1 * exp.KEV, 100.0);
    // The default must be in place before the ion count below divides by the charge. Hydrogen gets
    // it silently, since 1 is its only positive charge.
    if (exp.IONCHARGE < 0.0) {
        exp.IONCHARGE = 1.0;
        if (exp.ion_z >= 2) screen("\n Warning: Ion charge not provided, assuming =1\n");
    }
    // The constant is the elementary charge in microcoulomb, so 1 microcoulomb of singly charged
    // ions with a LIVETIME of 1 gives about 6.24e12 ions.
    exp.ion_count = exp.LIVETIME * exp.CHARGE / (exp.IONCHARGE * 1.60217646e-13);
    // The kinds 2 to 4 all fill the same solid_angle_fraction and so count as one here. Mixing an
    // old command with a new one ends the run.
    if (solid_kind == 1 && calib_kind == 1)
        names.calibration_mode = 0;
    else if (solid_kind >= 2 && calib_kind == 2)
        names.calibration_mode = 1;
    else
        pixe_error("\n ERROR:use either [DETCOLFAC+CALIBFILE] or [SOLIDANGLE+EFFCALIBFILE] \n");
}

// Fills the foil's elements one by one and computes the fractions last, because they need the
// amounts of the whole foil. The foil's thickness must be set before the call, as it is passed on
// to init_foil.
int readCOMPOUND(WordFile& in, int n, Foil& foil) {
    if (n < 1) pixe_error("\n ERROR: readCOMPOUND must read at least 1 element\n");
    init_foil(foil, foil.thickness, n);
    int largest = 0;
    std::string sym, w;
    for (std::size_t j = 0; j < std::size_t(n); ++j) {
        if (!in.next_chars(sym, 2) || !in.next(w))
            pixe_error("\n ERROR: readCOMPOUND: the file ends before its elements\n");
        int z = symbol_position(sym);
        if (z == 0) z = 100;
        if (z > 92) atomic_number_unavailable(z);
        FoilElement& e = foil.elements[j];
        std::snprintf(e.symbol, sizeof e.symbol, "%s", sym.c_str());
        e.Z = z;
        e.mass_number = most_abundant_mass_number[std::size_t(z - 1)];
        e.mass = natural_atomic_weight[std::size_t(z - 1)];
        e.mass_most_abundant = most_abundant_mass[std::size_t(z - 1)];
        foil.amounts[j] = leading_number(w);
        largest = std::max(largest, z);
    }
    fill_fractions(foil);
    return largest;
}

namespace {

// kind and alloc_name only shape the messages. On return max_z is the largest Z over the foils, or
// 0 when the file declares no foils.
void read_foils(const std::string& file, const char* kind, const char* alloc_name, std::int32_t& max_z,
                int& foil_count, std::vector<Foil>& foils) {
    WordFile in(file);
    const std::string ends = std::string("\n Error: ") + kind + " definition file '" + file + "' ends before its foils\n";
    std::string w;
    // Zero foils are accepted and leave an empty list. A negative count has to stop here, because
    // the cast to an unsigned size below would make it huge.
    if (!in.find("NUMBER_OF_FOILS") || !in.next(w) || !word_to_int(w, foil_count) || foil_count < 0) pixe_error(ends);
    try {
        foils.assign(std::size_t(foil_count), Foil{});
    } catch (const std::bad_alloc&) {
        pixe_error(std::string("\n Error allocating memory (") + alloc_name + ")\n");
    }
    max_z = 0;
    for (Foil& foil : foils) {
        std::string thick, unit, count;
        int k = 0;
        if (!in.find("FOIL") || !in.next(thick) || !in.next_chars(unit, 10) || !in.next(count)) pixe_error(ends);
        if (unit != "cm2" && unit != "mg")
            pixe_error(std::string("\n Error: Bad syntax in ") + kind + " definition file: '" + unit +
                       "' is not a known thickness unit\n");
        // A count word that does not begin with a number gives 0, which readCOMPOUND refuses.
        k = int(leading_number(count));
        foil.thickness = leading_number(thick);
        max_z = std::max(max_z, std::int32_t(readCOMPOUND(in, k, foil)));
        // The conversion has to follow readCOMPOUND, since the mean atomic mass needs the atomic
        // fractions. The factor is Avogadro's number scaled from mg to units of 1e15 atoms: 1
        // mg/cm2 of carbon (12.011 u) becomes about 50140.
        if (unit == "mg") {
            double mean = 0.0;
            for (std::size_t j = 0; j < foil.elements.size(); ++j)
                mean += foil.elements[j].mass * foil.atomic_fractions[j];
            foil.thickness = foil.thickness * 602214.1 / mean;
        }
    }
}

}  // namespace

void readSampleFile(const std::string& file, std::int32_t& max_z, int& foil_count, std::vector<Foil>& sample) {
    read_foils(file, "sample", "Sample", max_z, foil_count, sample);
}

// Resets the filter, so its transmission table is empty afterwards and has to be computed before
// the yields use it. The list of present elements comes last because it is built from the foils
// and max_z just read.
void readFilterFile(const std::string& file, Filter& filter) {
    filter = Filter{};
    filter.path_factor = 1.0;
    int n = 0;
    read_foils(file, "filter", "Filter->foil", filter.max_z, n, filter.foils);
    filter.foil_count = n;
    createPresentElems(filter.max_z, filter.foil_count, filter.foils, filter.present);
}

// ReadInput must run first: it supplies the two file names, and it resets exp, which would wipe
// the MaxZ that the sample reader stores there.
void read_standalone_input(const std::string& file, ExpParams& exp, InputFileNames& names,
                           std::vector<Foil>& sample, int& foil_count, Filter& filter) {
    ReadInput(file, exp, names);
    readSampleFile(names.sample_file, exp.MaxZ, foil_count, sample);
    readFilterFile(names.filter_file, filter);
}

}  // namespace vyk::tovax
