// The harnesses without libFuzzer: every file named on the command line, and every file of
// every folder named there (in name order), is given once to LLVMFuzzerTestOneInput. A finding
// ends the process as it does under the fuzzer (abort, signal or an escaping exception);
// status 0 means every input was an answer. A folder that does not exist holds no inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // The paths are taken whole before the harness may change the working folder.
    std::vector<fs::path> inputs;
    for (int a = 1; a < argc; ++a) {
        const fs::path p = fs::absolute(argv[a]);
        if (fs::is_directory(p)) {
            std::vector<fs::path> in_folder;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.') in_folder.push_back(e.path());
            std::sort(in_folder.begin(), in_folder.end());
            inputs.insert(inputs.end(), in_folder.begin(), in_folder.end());
        } else if (fs::is_regular_file(p)) {
            inputs.push_back(p);
        } else if (fs::exists(p)) {
            std::fprintf(stderr, "%s is neither a file nor a folder\n", p.c_str());
            return 2;
        }
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& p : inputs) {
        std::fprintf(stderr, "input %s\n", p.c_str());
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s cannot be read\n", p.c_str());
            return 2;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs, every one an answer\n", inputs.size());
    return 0;
}
