// The exchange-format library: the input is validated, each of its first samples is read,
// written back and the written file validated and read again. Findings: for an input that
// passed validation, a sample read but not written, a written file that fails validation or
// does not read back; for any input, a routine ended by an exception that is not a refusal of
// the input (its message is "<routine> failed ..."). A file that fails validation may be read
// into a tree the writer refuses: programs validate before they read.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex/writer.hpp"

using namespace vyk;

namespace {

std::string folder;

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_qex: %s: %s\n", what, detail.c_str());
    std::abort();
}

// QEX_OK, after checking that the last routine did not end by an internal failure.
bool ok_after(const char* routine) {
    const std::string m = qex_error_text();
    if (!QEXCOM.QEX_OK && m.find(" failed") != std::string::npos &&
        m.find_first_of(" :") == m.find(" failed"))
        finding(routine, m);
    return QEXCOM.QEX_OK;
}

bool validates(const std::string& file) {
    VALIDATE_FILE_QEX(file);
    return ok_after("VALIDATE_FILE_QEX");
}

void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string templ = (std::filesystem::temp_directory_path() / "vyk_fuzz_qex_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    folder = templ;
    std::atexit(remove_folder);
    // The validator and the reader report each call on standard output.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = folder + "/input.xml";
    const std::string written = folder + "/written.xml";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    reset_qex_state();
    INITIALISE_QEX();
    if (!QEXCOM.QEX_OK) finding("INITIALISE_QEX", qex_error_text());
    const bool valid = validates(input);
    GET_NSAMPLES_QEX(input);
    const int samples = ok_after("GET_NSAMPLES_QEX") ? QEXCOM.QEX_NSAMPLES : 0;
    for (int i = 1; i <= samples && i <= 3; ++i) {
        READ_FILE_QEX(input, i);
        if (!ok_after("READ_FILE_QEX")) continue;
        WRITE_FILE_QEX(20, written);
        if (!ok_after("WRITE_FILE_QEX") && valid)
            finding("sample read but not written", "sample " + std::to_string(i) + ": " + qex_error_text());
        if (!valid) continue;
        if (!validates(written))
            finding("written sample fails validation", "sample " + std::to_string(i) + ": " + qex_error_text());
        READ_FILE_QEX(written, 1);
        if (!ok_after("READ_FILE_QEX"))
            finding("written sample does not read back", "sample " + std::to_string(i) + ": " + qex_error_text());
    }
    reset_qex_state();
    return 0;
}
