// The header lines that open every output table of a sample: which program version wrote the
// file, when and under which name, and from which batch, structure, spectrum and geometry files
// it comes, with the element names or the molecule lines of the sample.
//
// Each writer takes the open output file, writes whole lines and neither opens nor closes it.
// The file header ends its own line, so the batch line that usually follows it stands on a line
// of its own.
#pragma once

#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

// "VYK v<version> <date> rev <date> run dd/mm/yyyy hh:mm:ss Filename: <name>", with the date and
// time of the writing and the first n characters of file_name, trimmed.
void write_file_header(TextWriter& out, int n, std::string_view file_name);
// "batch " and the batch list name.
void write_title_line(TextWriter& out);
// "str " and the structure file of the current sample.
void write_sample_line(TextWriter& out);
// "file " and the spectrum data file of geometry g.
void write_geometry_line(TextWriter& out, int g);
// "geo " and the geometry file of geometry g of the current sample.
void write_spectrum_line(TextWriter& out, int g);
// "elements " and the element count (2 columns); then the element names, one blank and five
// characters each, 92 to a line (an empty line when there are none).
void write_element_header(TextWriter& out);
// "molecules " and the molecule count (2 columns); then per molecule its density (F7.3), one
// blank and its definition text.
void write_molecule_header(TextWriter& out);
// "element " and the name of element e in five characters.
void write_element_name(TextWriter& out, int e);

// Density of molecule i (1e22 at/cm³): the sum over its groups of fraction times density, the
// first group always counted.
float output_molecule_density(int i);
// Density of layer l of layer set s (1e22 at/cm³): the molecules' fractions in the layer times
// their densities.
float output_layer_density(int l, int s);

}  // namespace vyk
