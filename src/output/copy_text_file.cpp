/*
 * Copies a text file record by record through a reader and a writer, widening short records on the
 * way.
 */
#include "output/copy_text_file.hpp"

#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

constexpr std::size_t min_record = 132;

}  // namespace

void copy_text_file(const std::string& source, const std::string& target) {
    TextReader in;
    if (!in.open(std::string(trim(source))))
        stop_run(" Could not open " + std::string(trim(source)) + " to copy it");
    TextWriter out;
    if (!out.open(std::string(trim(target))))
        stop_run(" Could not write " + std::string(trim(target)));
    std::string line;
    while (in.read_record(line) == io_ok) {
        // Only short lines change: one of 80 characters gains 52 blanks, one of 200 passes uncut.
        if (line.size() < min_record) line.resize(min_record, ' ');
        out.write_record(verbatim(line));
    }
    out.close();
    in.close();
}

}  // namespace vyk
