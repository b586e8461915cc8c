/*
 * Fills the table of element names from isotopes.dat, then decodes the sample's written element
 * names into the element slots of the sample model. Both happen in one call, the whole name table
 * first. The number of the current sample and the counts in dimension_counts must be set before
 * the call, since they bound the loops.
 */
#include "input/isotope_names.hpp"

#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

ElementNameTable element_name_table;

void reset_element_name_table() { element_name_table = ElementNameTable{}; }

void read_isotopes() {
    ElementNameTable& t = element_name_table;
    t.element_full_names.fill(std::string(13, ' '));

    const std::string path = tarsel_file("isotopes.dat");
    TextReader in;
    if (!in.open(path)) stop_run("File isotopes.dat does not exist");
    std::string line;
    if (in.read_record(line) != io_ok)
        stop_run(" File " + path + " ends before the names of the 92 elements");
    for (int z = 1; z <= 92; ++z) {
        if (in.read_record(line) != io_ok)
            stop_run(" File " + path + " ends before the names of the 92 elements");
        // A tab at position 13 or later is already cut off here; an empty line leaves a blank
        // name.
        std::string name = line.substr(0, 13);
        const std::size_t tab = name.find('\t');
        if (tab != std::string::npos) name.resize(tab);
        t.element_full_names[z] = fixed(name, 13);
    }
    in.close();

    SampleModel& sm = model;
    const int nels = dimension_counts.nels;
    // Every slot is cleared before the first name is decoded, so none still holds an earlier
    // sample's values meanwhile.
    for (int e = 1; e <= nels; ++e) {
        sm.elem.z2(e) = 0;
        sm.elem.m(e) = 0.0f;
        sm.text.el_symbol(e) = fixed("", 2);
    }
    const int saved_iong = run_state.iong;
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    for (int e = 1; e <= nels; ++e) {
        const std::string written = fixed(element_list.element_names[e], 5);
        // The parser works on a copy, because the comparison below needs the name as written.
        std::string name = written;
        std::string symbol;
        int z = 0, mass_number = 0, alias = 0;
        float mass = 0.0f;
        parse_element_name(name, symbol, e, z, mass, mass_number, alias);
        // D and nn are flagged even when the name equals its symbol.
        sm.geo.flag_single_isotope(e) =
            !text_eq(written, symbol) || text_eq(symbol, "D") || text_eq(symbol, "nn");
        sm.text.el_symbol(e) = fixed(symbol, 2);
        sm.elem.z2(e) = z;
        sm.elem.m(e) = mass;
        sm.elem.imol_alias(e) = alias;
        // The geometry is no argument of read_element_isotopes; it is set in run_state.iong, hence
        // the save and restore.
        for (int g = 1; g <= ngeom; ++g) {
            run_state.iong = g;
            read_element_isotopes(sm.elem.z2(e), sm.elem.m(e), e);
        }
    }
    run_state.iong = saved_iong;
}

}  // namespace vyk
