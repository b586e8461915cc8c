// Timing of VALIDATE_FILE_QEX on a generated exchange-format file of 100 spectra, each with
// 4096 channels of simple data (x and y, 16 values a line), about 6 MB.
//
// The file is written once into the temporary folder; the report line that each validation
// writes on standard output goes to /dev/null while the benchmark runs. It repeats 9 times;
// the median is the figure to quote.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qex/qex_state.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"

namespace {

using namespace vyk;

constexpr int spectra = 100;
constexpr int channels = 4096;

std::string write_file() {
    const auto path = std::filesystem::temp_directory_path() / "vyk_bench_qex_100x4096.xml";
    std::ofstream f(path);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<qex xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"urn:qex\" "
         "xsi:schemaLocation=\"urn:qex qex.xsd\">\n<sample>\n<description>benchmark</description>\n<spectra>\n";
    for (int s = 1; s <= spectra; ++s) {
        f << "<spectrum>\n<beam>\n<beamparticle>4He</beamparticle>\n"
             "<beamenergy units=\"keV\">2000</beamenergy>\n"
             "<beamenergyspread units=\"keV\" mode=\"FWHM\">1.5</beamenergyspread>\n</beam>\n"
             "<geometry>\n<geometrytype>IBM</geometrytype>\n"
             "<scatteringangle units=\"degree\">165</scatteringangle>\n</geometry>\n"
             "<data>\n<datamode>simple</datamode>\n<simpledata>\n";
        for (const char* axis : {"x", "y"}) {
            f << "<" << axis << ">\n";
            for (int c = 1; c <= channels; ++c) {
                f << (axis[0] == 'x' ? c : (c * 37 + s) % 5000);
                f << (c % 16 == 0 ? '\n' : ' ');
            }
            f << "</" << axis << ">\n";
        }
        f << "</simpledata>\n</data>\n</spectrum>\n";
    }
    f << "</spectra>\n</sample>\n</qex>\n";
    return path.string();
}

void ValidateFile(benchmark::State& state) {
    const std::string path = write_file();
    INITIALISE_QEX();
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    for (auto _ : state) {
        VALIDATE_FILE_QEX(path);
        benchmark::DoNotOptimize(QEXCOM.QEX_OK);
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    if (!QEXCOM.QEX_OK) state.SkipWithError(qex_error_text().c_str());
    state.counters["samples"] = QEXCOM.QEX_NSAMPLES;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(ValidateFile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
