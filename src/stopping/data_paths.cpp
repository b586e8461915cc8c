/*
 * Keeps the two data folders in one global record and builds file names from it. find_data_path
 * has to run before the name builders, which otherwise see blank folders and return relative
 * names.
 */
#include "stopping/data_paths.hpp"

#include "platform/platform.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

DataPaths data_paths;

void reset_data_paths() { data_paths = DataPaths{}; }

void find_data_path() {
    data_paths.exe_folder = platform::exe_folder();
    if (!data_paths.exe_folder.empty() && data_paths.exe_folder.back() != '/')
        data_paths.exe_folder += '/';

    data_paths.data_path.clear();
    if (auto value = platform::env("pathvyk")) {
        std::string_view v = trim_right(*value);
        // The length is tested after trailing blanks are cut, so a value of 199 characters
        // followed by padding still passes.
        if (v.size() > data_path_max)
            stop_run(" The environment variable pathvyk is longer than " +
                     std::to_string(data_path_max) +
                     " characters. Please set pathvyk to the folder of the data files.");
        data_paths.data_path = std::string(v);
    }
}

std::string tarsel_file(std::string_view name) {
    return std::string(trim_right(data_paths.exe_folder)) + "VYK/tarsel/" + std::string(name);
}

std::string data_path_file(std::string_view name) {
    // A blank folder must not reach join_path: the bare name keeps the file in the working folder.
    std::string_view folder = trim_right(data_paths.data_path);
    if (folder.empty()) return std::string(name);
    return platform::join_path(std::string(folder), std::string(name));
}

}  // namespace vyk
