// Where the program finds its data files.
//
// Two folders: the data folder "VYK/tarsel/" under the executable's folder (element, isotope
// and stopping tables), and the folder named by the environment variable pathvyk (compound
// and alias tables, cross-section libraries, caches, PIXE databases), the working folder when
// the variable is unset.
#pragma once

#include <string>
#include <string_view>

namespace vyk {

struct DataPaths {
    // Folder of the running executable, ending with "/" (blank when unknown).
    std::string exe_folder;
    // Value of pathvyk without trailing blanks; empty when the variable is unset.
    std::string data_path;
};
extern DataPaths data_paths;

// Longest pathvyk value accepted; a longer one ends the run with a request to set it anew.
constexpr std::size_t data_path_max = 199;

// Sets exe_folder and data_path.
void find_data_path();
// Clears both (tests).
void reset_data_paths();

// exe_folder + "VYK/tarsel/" + name: the files of the executable's data folder.
std::string tarsel_file(std::string_view name);
// data_path + "/" + name, or the bare name (working folder) when data_path is empty.
std::string data_path_file(std::string_view name);

}  // namespace vyk
