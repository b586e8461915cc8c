// Timing of READ_FILE_QEX and WRITE_FILE_QEX on a sample of 100 spectra, each with 4096
// channels of simple data (x, xerror, y, yerror).
//
// The file is made once by the writer from a tree filled in memory; the read then times the
// four passes over it, the write the writing of that tree. The report line of each read goes
// to /dev/null while the benchmark runs. Each repeats 9 times; the medians are the figures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qex/count_variables.hpp"
#include "qex/derived_counts.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/tree_allocation.hpp"
#include "qex/units_table.hpp"
#include "qex/writer.hpp"

namespace {

using namespace vyk;

constexpr int spectra = 100;
constexpr int channels = 4096;

const std::string& file_path() {
    static const std::string p = (std::filesystem::temp_directory_path() / "vyk_bench_qex_io.xml").string();
    return p;
}

// A tree of 100 spectra of 4096 simple-data points each.
void fill_tree() {
    QexCom& q = QEXCOM;
    q.QEXNSPECTRA = spectra;
    q.QEXNELEMENTS = 1;
    q.QEXNMOLECULES = 0;
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    for (int s = 1; s <= spectra; ++s) {
        q.datamode_qex(s) = "simple";
        q.NDATAPOINTS_QEX(s) = channels;
    }
    ALLOCATE_QEX_TAGS();
    for (int s = 1; s <= spectra; ++s) {
        qex_spectrum& sp = q.SAMPLE.spectra.spectrum(s);
        sp.beam.beamparticle = "4He";
        sp.beam.beamenergy.value = 2000.0f;
        sp.beam.beamenergy.units = "keV";
        sp.data.datamode = "simple";
        qex_simpledata& d = sp.data.simpledata;
        for (int c = 1; c <= channels; ++c) {
            d.x(c) = float(c);
            d.y(c) = float((c * 37 + s) % 5000);
            d.yerror(c) = 0.5f * float(c % 17);
        }
    }
    GET_AUXILIARY_VARIABLES_QEX();
}

void WriteFile(benchmark::State& state) {
    reset_qex_state();
    fill_tree();
    for (auto _ : state) {
        WRITE_FILE_QEX(20, file_path());
        benchmark::DoNotOptimize(QEXCOM.QEX_OK);
    }
    if (!QEXCOM.QEX_OK) state.SkipWithError(qex_error_text().c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(file_path())));
}
BENCHMARK(WriteFile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void ReadFile(benchmark::State& state) {
    reset_qex_state();
    fill_tree();
    WRITE_FILE_QEX(20, file_path());
    INITIALISE_QEX();
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    for (auto _ : state) {
        READ_FILE_QEX(file_path(), 1);
        benchmark::DoNotOptimize(QEXCOM.QEX_OK);
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    if (!QEXCOM.QEX_OK) state.SkipWithError(qex_error_text().c_str());
    state.counters["spectra"] = QEXCOM.QEXNSPECTRA;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(file_path())));
    std::filesystem::remove(file_path());
}
BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
