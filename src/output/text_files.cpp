#include "output/text_files.hpp"

#include <cerrno>

#include "platform/output_file.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

void open_output_or_stop(TextWriter& out, const std::string& name, bool growing) {
    const std::string file(trim(name));
    if (!(growing ? out.open_growing(file) : out.open(file)))
        stop_run(" Could not write the output file " + file + " (" + platform::open_failure_text(errno) + ")");
}

bool read_text_lines(const std::string& path, std::vector<std::string>& lines) {
    TextReader in;
    if (!in.open(path)) return false;
    std::string line;
    while (in.read_record(line) == io_ok) lines.push_back(line);
    return true;
}

}  // namespace vyk
