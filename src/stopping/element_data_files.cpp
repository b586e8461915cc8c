/*
 * Loads element, isotope, stopping and compound data from text files into the model. Readers of
 * the two built-in tables find an element by counting records from the top, whereas the compound
 * and alias readers search by name and rewrite the caller's text in place. read_element_isotopes
 * combines an isotope record, the pscoef.dat values and optional user coefficients for one
 * element; read_pscoef_ion fills one value per geometry and path. A missing built-in table ends
 * the run, but a missing compound or alias file just means no match.
 */
#include "stopping/element_data_files.hpp"

#include "model/dimension_counts.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "util/fortran_io.hpp"
#include "util/line_reader.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"


namespace vyk {

namespace {

constexpr std::size_t mol_text_length = 1000;

// Keeps the shared input line of the caller and puts it back when the reader returns (the
// word table is not restored: the caller splits its line again when it needs its words).
struct SavedLine {
    // Copied at construction, so a SavedLine has to be declared before the first read_line_buffer
    // call; the destructor then covers every return path.
    std::string line = shared_line.line_buffer;
    ~SavedLine() { shared_line.line_buffer = line; }
};

// A word without its first and last character (the delimiters of compound.dat).
std::string strip_delimiters(std::string_view w) {
    // A word of two characters or fewer has nothing between its delimiters and gives an empty
    // string.
    if (w.size() <= 2) return {};
    return std::string(w.substr(1, w.size() - 2));
}

[[noreturn]] void bad_file(const std::string& what, const TextReader& in) {
    stop_run(" Error reading " + what + " (" + in.path() + ", line " +
             std::to_string(in.record_number()) + ")");
}

}  // namespace

// Each element owns three records: number and isotope count, abundances, masses. Taking one value
// from a record is enough to pass it, so z = 14 first passes 13 * 3 = 39 records. The file must
// run in order of atomic number without gaps, since position alone selects the element.
IsotopeRecord read_isotope_record(int z, std::string_view missing_message) {
    TextReader in;
    if (!in.open(tarsel_file("rbssimnew.dat"))) stop_run(std::string(missing_message));
    float skip = 0;
    for (int iz = 1; iz < z; ++iz)
        for (int line = 0; line < 3; ++line)
            if (in.read_list(skip) != io_ok) bad_file("RBSSIMnew.DAT", in);
    int zfile = 0;
    IsotopeRecord r;
    if (in.read_list(zfile, r.n) != io_ok) bad_file("RBSSIMnew.DAT", in);
    // Tested before the lists are read, because r.n decides how many values are written into the
    // record's arrays.
    if (r.n > max_isotopes_file)
        stop_run(" RBSSIMnew.DAT lists " + std::to_string(r.n) + " isotopes for element " +
                 std::to_string(z) + "; at most " + std::to_string(max_isotopes_file) +
                 " are allowed (" + in.path() + ")");
    if (r.n < 1) {
        r.n = 0;
        return r;
    }
    if (in.read_list(list_array(r.abundance.data(), r.n)) != io_ok) bad_file("RBSSIMnew.DAT", in);
    if (in.read_list(list_array(r.mass.data(), r.n)) != io_ok) bad_file("RBSSIMnew.DAT", in);
    return r;
}

// The file holds two blocks of 92 records, and both parts of an element are found by position. The
// first loop overwrites e until record z is the last one read, the second passes the rest of that
// block, and the third repeats the overwriting for the coefficients. For z = 14 this reads 14 + 78
// + 14 = 106 records.
PscoefElement read_pscoef_element(int z) {
    TextReader in;
    if (!in.open(tarsel_file("pscoef.dat")))
        stop_run(" Can not find PSCOEF.DAT. Is it in the right directory? Is the path OK?");
    PscoefElement e;
    int iz = 0;
    float unused[3];
    for (int line = 1; line <= z; ++line)
        if (in.read_list(iz, unused[0], unused[1], unused[2], e.rho, e.atrho, e.vfermi) != io_ok)
            bad_file("PSCOEF.DAT", in);
    float skip = 0;
    for (int line = z + 1; line <= 92; ++line)
        if (in.read_list(skip) != io_ok) bad_file("PSCOEF.DAT", in);
    for (int line = 1; line <= z; ++line)
        if (in.read_list(skip, list_array(e.coef.data(), 8)) != io_ok) bad_file("PSCOEF.DAT", in);
    return e;
}

// Returns the eighth value of record z1 in the first block, the one following the seven that
// read_pscoef_element takes. A z1 below 1 gives 0 without opening the file.
float read_pscoef_lambda(int z1) {
    if (z1 < 1) return 0.0f;
    TextReader in;
    if (!in.open(tarsel_file("pscoef.dat")))
        stop_run(" Can't find PSCOEF.DAT. Is it in the right directory? Is the path OK?");
    float v[8] = {};
    for (int line = 1; line <= z1; ++line)
        if (in.read_list(list_array(v, 8)) != io_ok) bad_file("PSCOEF.DAT", in);
    return v[7];
}

std::array<float, 8> read_zbl90_parameter_file(const std::string& file, const std::string& geo_file) {
    TextReader in;
    if (!in.open(platform::native_path(std::string(trim(file))))) {
        screen_and_log(" Stopping power parameter file: " + std::string(trim(file)) + " given in geo " +
                       std::string(trim(geo_file)) + " does not exist");
        stop_run("Please correct this");
    }
    std::array<float, 8> a{};
    if (in.read_list(list_array(a.data(), 8)) != io_ok) {
        screen_and_log(" Need 8 parameters-for ZBL90 stopping power-in file " + fixed(file, 132) +
                       " given in geo " + fixed(geo_file, 132));
        stop_run("Please correct this");
    }
    return a;
}

// On a match, text becomes the compound's composition in lower case, padded to mol_text_length;
// without one it stays as it was. Names are compared without regard to case.
void read_compound_dat(std::string& text) {
    const SavedLine saved;
    const std::string wanted(trim_right(lower_ascii(text)));
    TextReader in;
    if (!in.open(data_path_file("compound.dat"))) return;

    std::string line;
    while (in.read_record(line) == io_ok) {
        const std::string name = lower_ascii(strip_delimiters(trim_right(line)));
        int c = 0;
        const int st = in.read_list(c);
        if (st == io_end) return;
        if (st != io_ok) bad_file("compound.dat", in);
        if (!text_eq(wanted, name)) {
            // Passes the c element lines and the closing line, so that the next record read is a
            // name again: an entry with c = 2 skips three records.
            for (int i = 0; i < c + 1; ++i)
                if (in.skip_record() != io_ok) return;
            continue;
        }
        // Element lines: the element between its delimiters and its amount; the closing line
        // adds its first word.
        std::string result;
        for (int i = 0; i < c; ++i) {
            if (read_line_buffer(in) != io_ok) bad_file("compound.dat", in);
            split_words();
            result += ' ' + strip_delimiters(line_word(1)) + ' ' + std::string(line_word(2));
        }
        if (read_line_buffer(in) != io_ok) bad_file("compound.dat", in);
        split_words();
        result += ' ' + std::string(line_word(1));
        text = fixed(lower_ascii(result), mol_text_length);
        return;
    }
}

// Does nothing until mcoeff and vfermi are allocated. The neutron gets fixed values and zero
// coefficients for all geometries without touching a file; other elements fill the coefficients of
// the current geometry only, so run_state.iong must be set before the call.
void read_element_isotopes(int z, float mass, int iel) {
    auto& sec = secondary_arrays;
    auto& elem = model.elem;
    if (!sec.mcoeff.allocated() || !sec.vfermi.allocated()) return;
    const int ngeo = static_cast<int>(sec.mcoeff.extent(1));

    if (z == 0 && mass == 1.0f) {  // the neutron
        for (int j = 1; j <= max_isotopes_file; ++j) {
            elem.ISABUN(iel, j) = j == 1 ? 1.0f : 0.0f;
            elem.ISMASS(iel, j) = j == 1 ? 1.0f : 0.0f;
        }
        sec.vfermi(iel) = 0.0f;
        elem.atrho(iel) = 4.271f;
        for (int g = 1; g <= ngeo; ++g)
            for (int k = 1; k <= 2; ++k)
                for (int c = 1; c <= 8; ++c) sec.mcoeff(g, k, iel, c) = 0.0f;
        return;
    }
    // Unknown names reach here as atomic number -1: no record of the files belongs to them.
    if (z < 1 || z > 92)
        stop_run(" Element " + std::to_string(iel) + " of the sample is not a known element (atomic number " +
                 std::to_string(z) + "). Please correct this");

    const IsotopeRecord rec = read_isotope_record(
        z, " Can not find RBSSIMnew.DAT. Is it in the right directory? Is the path OK?");
    for (int j = 1; j <= rec.n; ++j) {
        elem.ISABUN(iel, j) = rec.abundance[j - 1];
        elem.ISMASS(iel, j) = rec.mass[j - 1];
    }

    const PscoefElement p = read_pscoef_element(z);
    elem.rho(iel) = p.rho;
    // A zero density in the table is replaced by 2, so atrho is not left at zero.
    elem.atrho(iel) = p.atrho == 0.0f ? 2.0f : p.atrho;
    sec.vfermi(iel) = p.vfermi;

    const int g = run_state.iong;
    for (int c = 1; c <= 8; ++c) {
        sec.mcoeff(g, 1, iel, c) = p.coef[c - 1];
        sec.mcoeff(g, 2, iel, c) = p.coef[c - 1];
    }
    // Has to follow the loop above: a user file replaces all eight built-in coefficients of its
    // own path k, while a path without the flag keeps them.
    for (int k = 1; k <= 2; ++k) {
        if (!sec.elem_stop_flag(g, k, iel)) continue;
        const auto a = read_zbl90_parameter_file(
            sec.elem_stop_files(g, k, iel), batch_tables.geo_files(run_state.current_sample, g));
        for (int c = 1; c <= 8; ++c) sec.mcoeff(g, k, iel, c) = a[c - 1];
    }
}

// Replaces an alias by its element name and reports this in is_alias. The first matching line
// wins; without a match text is only capitalised.
void read_element_extra(std::string& text, int imol, bool& is_alias) {
    is_alias = false;
    const SavedLine saved;
    capitalise_word(text);
    TextReader in;
    if (!in.open(data_path_file("element_extra.dat"))) return;

    while (read_line_buffer(in) == io_ok) {
        split_words();
        std::string alias = fixed(line_word(1), 5);
        capitalise_word(alias);
        const std::string element = fixed(line_word(2), 5);
        if (!text_eq(text, alias)) continue;
        is_alias = true;
        // The pre-scan of the structure file runs before the model exists: it only needs the
        // flag and the new text.
        auto& alias_texts = model.text.mol_text_alias;
        // Stored before text is overwritten below, since this is the last point where the alias is
        // still at hand.
        if (alias_texts.allocated() && imol >= alias_texts.lbound(1) && imol <= alias_texts.ubound(1))
            alias_texts(imol) = fixed(text, mol_text_length);
        text = fixed(element, mol_text_length);
        capitalise_word(text);
        return;
    }
}

// Needs kin.z1 of the current sample's geometries beforehand, as it selects the record for each
// path.
void read_pscoef_ion() {
    const int sample = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom(sample);
    for (int k = 1; k <= 2; ++k)
        for (int g = 1; g <= ngeom; ++g)
            model.stop.ambda(g, k) = read_pscoef_lambda(model.kin.z1(g, k));
}

}  // namespace vyk
