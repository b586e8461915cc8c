// The measured-spectrum formats: the first byte of the input chooses the format number (0 to
// 40, so unknown numbers too), the rest is the data file. The file is counted as the pre-scan
// counts it, then read by the format step into views exactly as large as the pre-scan's count,
// so that any write past them is an address error.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "measured/data_formats.hpp"
#include "util/messages.hpp"

using namespace vyk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int fmt = data[0] % 41;
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vyk_fuzz_data_" + std::to_string(::getpid())))
            .string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                 std::streamsize(size - 1));
    std::ostringstream screen;
    set_screen_stream(&screen);
    try {
        const FormatChannels fc = format_channels(fmt);
        int channels = fc.rule == ChannelRule::fixed ? fc.channels : 0;
        if (fc.rule == ChannelRule::counted) {
            TextReader in;
            open_data_file(in, path);
            channels = count_data_file(fmt, in, path).channels;
        }
        std::vector<float> dataorig(std::size_t(channels > 0 ? channels : 0));
        std::vector<float> e0(std::size_t(channels > 0 ? channels : 0));
        SpectrumData d;
        d.dataorig = dataorig.data();
        d.dataorig_capacity = channels;
        if (fmt >= 32 && fmt <= 34) {
            d.e0_nrp = e0.data();
            d.e0_nrp_capacity = channels;
            d.e0_nrp_stride = 1;
            d.flag_nrp = fmt == 32;
            d.flag_sims = fmt != 32;
        }
        d.data_format = channels;
        TextReader in;
        open_data_file(in, path);
        read_format_step(fmt, in, path, d, nullptr);
    } catch (const RunStop&) {
        // The run ends with its message: an answer, not a finding.
    }
    set_screen_stream(nullptr);
    return 0;
}
