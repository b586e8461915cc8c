// An entry of the SRIM stopping cache read for 4He in silicon on the range up to 3276.8 keV:
// the version line, line 2 with the count, the pair and the check, the value lines and what
// follows them. Every input is an answer: the entry is used or why not is said. No entry,
// however damaged, ends the run: it is computed again (a run stop is a finding).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stopping/srim_cache.hpp"
#include "util/messages.hpp"

using namespace vyk;

namespace {

const std::string& entry_file() {
    static const std::string file = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "vyk_fuzz_srim_XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        return templ + "/HeSip.se";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(entry_file(), std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    SrimPair pair;
    pair.z1 = 2;
    pair.m1 = 4.0026f;
    pair.z2 = 14;
    pair.m2 = 28.0855f;
    pair.rho = 2.33f;
    pair.long_name = "Silicon";
    // A few values, so that an entry stays small enough for the fuzzer to change as a whole.
    constexpr int N = 4;
    std::vector<float> values(N);
    try {
        (void)read_srim_cache(entry_file(), "SRIM-2013.00", pair, 3276.8f, N, values.data());
    } catch (const RunStop&) {
        std::abort();
    }
    return 0;
}
