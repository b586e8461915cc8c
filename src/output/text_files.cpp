/*
 * Reads records until the first status other than io_ok, keeping what lines already held.
 */
#include "output/text_files.hpp"


namespace vyk {

bool read_text_lines(const std::string& path, std::vector<std::string>& lines) {
    TextReader in;
    if (!in.open(path)) return false;
    std::string line;
    while (in.read_record(line) == io_ok) lines.push_back(line);
    return true;
}

}  // namespace vyk
