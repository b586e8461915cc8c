// Timing of the exchange-format conversion on generated files of 100, 359 and 1000 samples, each
// a gold film on silicon with one RBS spectrum of 256 channels (about 4 kB a sample):
//
// - Convert: the converter QEX2VYK.exe (beside this program) on 100 and on 359 samples, the
//   most one batch list of the program holds (it refuses more);
// - ReadSamples: what the converter asks of the library, on 100 and 1000 samples: one
//   validation of the file, then every sample read from where the validation found it;
// - ReadWriteSamples: the library's own read path, on 100 and 359 samples: every sample read
//   with READ_FILE_QEX (which validates the file and reads its head once while it is unchanged) and written
//   back with WRITE_FILE_QEX;
// - ReadFileSamples: READ_FILE_QEX alone on every sample, on 50 to 800 samples, with the
//   time per sample (time_per_sample, CPU time).
//
// All should grow with the number of samples, not with its square: the time per sample
// (items_per_second) about the same for every size. Each conversion runs in its own temporary
// folder (the files of the run before are replaced); the converter's lines on standard output
// go to /dev/null while it runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex/writer.hpp"

namespace {

namespace fs = std::filesystem;

// One sample: its elements, two layers, and one spectrum with its beam, geometry, detector,
// resolution, calibration and 256 channels of counts.
std::string sample_text(int k) {
    std::string s =
        "<sample>\n<description>film " + std::to_string(k) +
        "</description>\n<elementsandmolecules>\n<elements>\n<nelements>2</nelements>\n"
        "<element>\n<name>Au</name>\n</element>\n<element>\n<name>Si</name>\n</element>\n</elements>\n"
        "</elementsandmolecules>\n<structure>\n<layeredstructure>\n<nlayers>2</nlayers>\n<layers>\n"
        "<layer>\n<layerthickness units=\"1e15at/cm2\">50</layerthickness>\n<layerelements>\n<layerelement>\n"
        "<name>Au</name>\n<concentration units=\"fraction\">1</concentration>\n</layerelement>\n</layerelements>\n"
        "</layer>\n<layer>\n<layerthickness units=\"1e15at/cm2\">100000</layerthickness>\n<layerelements>\n"
        "<layerelement>\n<name>Si</name>\n<concentration units=\"fraction\">1</concentration>\n</layerelement>\n"
        "</layerelements>\n</layer>\n</layers>\n</layeredstructure>\n</structure>\n<spectra>\n<spectrum>\n<beam>\n"
        "<beamparticle>4He</beamparticle>\n<beamenergy units=\"MeV\">2</beamenergy>\n"
        "<beamenergyspread units=\"keV\" mode=\"FWHM\">10</beamenergyspread>\n"
        "<beamfluence units=\"uC\">10</beamfluence>\n</beam>\n<geometry>\n<geometrytype>IBM</geometrytype>\n"
        "<incidenceangle units=\"degree\">0</incidenceangle>\n"
        "<scatteringangle units=\"degree\">165</scatteringangle>\n</geometry>\n<detection>\n<detector>\n"
        "<solidangle units=\"msr\">3.6</solidangle>\n</detector>\n</detection>\n<calibrations>\n"
        "<detectorresolutions>\n<detectorresolution>\n<resolutionparameters>\n"
        "<resolutionparameter units=\"keV\" mode=\"FWHM\">15</resolutionparameter>\n</resolutionparameters>\n"
        "</detectorresolution>\n</detectorresolutions>\n<energycalibrations>\n<energycalibration>\n"
        "<calibrationparameters>\n<calibrationparameter units=\"keV\">0</calibrationparameter>\n"
        "<calibrationparameter units=\"keV/channel\">8</calibrationparameter>\n</calibrationparameters>\n"
        "</energycalibration>\n</energycalibrations>\n</calibrations>\n<reactions>\n<technique>RBS</technique>\n"
        "</reactions>\n<data>\n<datamode>simple</datamode>\n<simpledata>\n<y>";
    for (int c = 1; c <= 256; ++c) s += std::to_string((c * 37 + k) % 5000) + (c < 256 ? " " : "");
    s += "</y>\n</simpledata>\n</data>\n</spectrum>\n</spectra>\n</sample>\n";
    return s;
}

// A folder holding run.xml with n samples.
fs::path make_folder(int n) {
    std::string templ = (fs::temp_directory_path() / "vyk_bench_qex_convert_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    std::ofstream f(fs::path(templ) / "run.xml", std::ios::binary);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<qex xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"urn:qex:v1\" "
         "xsi:schemaLocation=\"urn:qex:v1 qexv1.xsd\">\n";
    for (int k = 1; k <= n; ++k) f << sample_text(k);
    f << "</qex>\n";
    return templ;
}

void Convert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const fs::path folder = make_folder(n);
    const std::string converter = vyk::platform::exe_folder() + "QEX2VYK.exe";
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    int status = 0;
    for (auto _ : state) {
        ::dup2(null, STDOUT_FILENO);
        status = vyk::platform::run_program(converter, {converter, "run.xml"}, folder.string());
        ::dup2(saved, STDOUT_FILENO);
        if (status != 0) break;
    }
    ::close(null);
    ::close(saved);
    if (status != 0) state.SkipWithError(("QEX2VYK.exe ended with status " + std::to_string(status)).c_str());
    state.counters["file_MB"] = static_cast<double>(fs::file_size(folder / "run.xml")) / 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    std::error_code ec;
    fs::remove_all(folder, ec);
}
// The converter runs as a process of its own: its time is the wall-clock time.
BENCHMARK(Convert)->Arg(100)->Arg(359)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The end of a benchmark of reads of the n samples in folder/run.xml: its figures, or the
// library's message when a read failed; the library's state and the folder are let go.
void finish_reads(benchmark::State& state, bool ok, const fs::path& folder, int n) {
    if (!ok) state.SkipWithError(vyk::qex_error_text().c_str());
    state.counters["file_MB"] = static_cast<double>(fs::file_size(folder / "run.xml")) / 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    vyk::reset_qex_state();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void ReadSamples(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const fs::path folder = make_folder(n);
    const std::string xml = (folder / "run.xml").string();
    bool ok = true;
    for (auto _ : state) {
        vyk::reset_qex_state();
        vyk::INITIALISE_QEX();
        ok = vyk::qex_file_is_valid(xml) && vyk::QEXCOM.QEX_NSAMPLES == n;
        for (int i = 1; i <= n && ok; ++i) {
            vyk::read_sample_of_valid_file_qex(xml, i);
            ok = vyk::QEXCOM.QEX_OK;
        }
        if (!ok) break;
    }
    finish_reads(state, ok, folder, n);
}
BENCHMARK(ReadSamples)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every sample of the n samples of folder/run.xml read with READ_FILE_QEX, each written back
// to written.xml when write_back, the library's report lines sent to /dev/null.
void read_file_samples(benchmark::State& state, bool write_back) {
    const int n = static_cast<int>(state.range(0));
    const fs::path folder = make_folder(n);
    const std::string xml = (folder / "run.xml").string();
    const std::string written = (folder / "written.xml").string();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    bool ok = true;
    for (auto _ : state) {
        vyk::reset_qex_state();
        vyk::INITIALISE_QEX();
        ::dup2(null, STDOUT_FILENO);
        for (int i = 1; i <= n && ok; ++i) {
            vyk::READ_FILE_QEX(xml, i);
            ok = vyk::QEXCOM.QEX_OK;
            if (ok && write_back) vyk::WRITE_FILE_QEX(20, written);
            ok = ok && vyk::QEXCOM.QEX_OK;
        }
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        if (!ok) break;
    }
    ::close(null);
    ::close(saved);
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    finish_reads(state, ok, folder, n);
}

void ReadWriteSamples(benchmark::State& state) { read_file_samples(state, true); }
BENCHMARK(ReadWriteSamples)->Arg(100)->Arg(359)->Unit(benchmark::kMillisecond)->Iterations(1);

// READ_FILE_QEX alone on every sample of files of 50 to 800 samples, as a program that reads
// the library's files calls it: time_per_sample (CPU time) should be the same for every size.
void ReadFileSamples(benchmark::State& state) { read_file_samples(state, false); }
BENCHMARK(ReadFileSamples)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
