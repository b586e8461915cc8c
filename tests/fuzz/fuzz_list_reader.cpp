// The list-directed reader: every line of the input read as one record into several target
// lists (an internal read) and its reals counted, and the whole input read as a file by list
// reads that run on over records, until the reads fail. A non-finite number ends the run by design (RunStop).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "util/fortran_io.hpp"
#include "util/messages.hpp"

using namespace vyk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        int i = 0;
        long l = 0;
        float f = 0.0f;
        double d = 0.0;
        std::string s;
        bool b = false;
        float col[4] = {};
        int icol[3] = {};
        try {
            read_list_str(line, i, f, s);
        } catch (const RunStop&) {
        }
        try {
            read_list_str(line, d, l, b);
        } catch (const RunStop&) {
        }
        try {
            read_list_str_items(line, {list_array(col, 4), list_array(icol, 3), ListTarget(s)});
        } catch (const RunStop&) {
        }
        read_list_str_items(line, {list_array(col, 4), list_array(icol, 3), ListTarget(s)},
                            NonFinite::accept);
        try {
            (void)count_list_reals(line);
        } catch (const RunStop&) {
        }
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }

    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vyk_fuzz_list_" + std::to_string(::getpid())))
            .string();
    std::ofstream(path, std::ios::binary) << text;
    TextReader in;
    if (!in.open(path)) return 0;
    for (int k = 0; k < 1000; ++k) {
        int i = 0;
        float f[3] = {};
        std::string s;
        int st = io_error;
        try {
            st = (k % 2 == 0) ? in.read_list(i, s) : in.read_list_items({list_array(f, 3)});
        } catch (const RunStop&) {
        }
        if (st != io_ok) break;
    }
    in.close();
    return 0;
}
