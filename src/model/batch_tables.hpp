// The batch tables: per sample and spectrum the names, charges and links that the batch list
// gives, sized by the batch pre-scan (samples x largest sample) and kept for the whole run.
//
// prescan_batch counts the batch list twice (samples and the largest sample first, then every
// sample's spectra into dimension_counts.ngeom) and creates the tables; read_batch (run/
// batch_file.hpp) fills them; deallocate_batch releases them at the end of the run. The number
// of samples is run_state.nspec, the spectra per sample dimension_counts.ngeom.
#pragma once

#include <cstddef>
#include <string>

#include "util/farray.hpp"

namespace vyk {

constexpr int file_name_length = 132;  // characters of a file-name entry

struct BatchTables {
    FArray<float, 2> carga;                 // (sample, geometry): charge of each spectrum
    FArray<int, 1> ngeom_aux;               // (sample): spectra per sample of the .spx file
    FArray<int, 1> spectrum_format;         // (geometry): data-format number of the sample
                                            // being set up (sized by the largest sample)
    FArray<int, 2> batch_link1;             // (sample, geometry): added into spectrum n
    FArray<int, 2> batch_link2;             // keeps its charge ratio to geometry n
    FArray<int, 2> batch_link3;             // takes geometry n's energy calibration
    FArray<std::string, 2> spectrum_files;  // (sample, geometry): data file, 132 characters
    FArray<std::string, 2> geo_files;       // (sample, geometry): geometry file with ".geo"
    FArray<std::string, 1> structure_files; // (sample): structure file with ".str"
    FArray<bool, 1> sample_linked;          // (sample): a geometry line carries a link
    FArray<int, 1> batch_sample_count;      // (sample): the optional integer of the sample line
    FArray<int, 2> batch_lines;             // (sample, geometry): the line of the list read that
                                            // names the spectrum (for geometry 1 the sample line,
                                            // which names the structure file too); 0: none
    std::string list_read;                  // the list those lines belong to (the batch list, or
                                            // its companion in front-end mode)
};

extern BatchTables batch_tables;

// Releases every table (tests, and the start of a run).
void reset_batch_tables();

// The geometry file of spectrum g of sample s without its trailing blanks; empty when the
// table holds no such entry.
std::string geometry_file_of(int s, int g);

// The line of the list that names spectrum g of sample s (g = 1: the sample line, which names
// the sample's structure file too): "line 3 of demo.spc"; empty when no batch line is known (a
// run without a list).
std::string batch_line_of(int s, int g);
// For the messages on a file named there that cannot be opened: " (named on line 3 of
// demo.spc)", or empty.
std::string named_on_batch_line(int s, int g);

// The message on geometry file g of the current sample that cannot be opened: " Problem with
// geometry file <name in `width` characters> number <g> of sample <s>", then where the list
// names the file.
std::string unopened_geometry_message(int g, std::size_t width = 20);
// Says what is wrong with geometry file g of the current sample (" Geometry file demx.geo does
// not exist") and ends the run with unopened_geometry_message.
[[noreturn]] void stop_unopened_geometry(int g, std::size_t width = 20);

// Splits the batch line in line_buffer into the shared word table. Words are parted by blanks
// and tabs; a comma followed by a blank, a tab or the end of the line parts them as a blank does
// ("10.0, demo"), and becomes a blank in line_buffer. A comma between two characters of a word
// stays in it (a charge "12,5" is refused where it is read).
void split_batch_words();

// Class of the line in the shared word table (after split_batch_words): a sample line (4 or 5
// words, the fourth without an opening bracket), a geometry line (3 words, or 4 or 5 whose
// fourth word holds one of "(", "<", "[", "{") or any other line, which ends a batch list.
enum class BatchLine { sample, geometry, other };
BatchLine classify_batch_line();

// Counts the batch list options.batch_file: sets run_state.nspec, dimension_counts.ngeom_max
// and dimension_counts.ngeom, and creates the batch tables with their initial contents.
// A list that cannot be opened, holds no sample line, starts with a geometry line or holds a
// line that is no batch line stops the run.
void prescan_batch();

// Releases the batch tables and the per-sample spectrum counts.
void deallocate_batch();

}  // namespace vyk
