// The library's stand-alone input: a keyword input file (beam, geometry, charge, file names),
// a sample definition file and a filter definition file, read in place of the input block.
#pragma once

#include <string>
#include <vector>

#include "pixe/lib/tovax_block.hpp"

namespace vyk::tovax {

void ReadInput(const std::string& file, ExpParams& exp, InputFileNames& names);
void readSampleFile(const std::string& file, std::int32_t& max_z, int& foil_count, std::vector<Foil>& sample);
void readFilterFile(const std::string& file, Filter& filter);
class WordFile;
// Reads n elements (symbol, amount) of one foil into its composition; returns the largest Z.
int readCOMPOUND(WordFile& in, int n, Foil& foil);

// The whole stand-alone input: ReadInput on `file`, then the sample and filter files it names.
void read_standalone_input(const std::string& file, ExpParams& exp, InputFileNames& names,
                           std::vector<Foil>& sample, int& foil_count, Filter& filter);

}  // namespace vyk::tovax
