// The benchmark samples (bench/bench_sample.hpp) that the simulation tests run through: Au on
// Si and three layers at 1024 channels, Au on Si and TiO2 / Ni / Si at 2048 channels with
// natural isotopes, with the detector resolution only (mode 1) and with straggling (mode 2).
#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "../../bench/bench_sample.hpp"

namespace vyk::testing {

struct BenchSampleCase {
    const char* name;  // also the stem of its reference spectrum
    bench::SampleKind kind;
    int mode;
};

// A failing case prints as its name, not as the bytes of its fields.
inline void PrintTo(const BenchSampleCase& c, std::ostream* os) { *os << c.name; }


inline constexpr BenchSampleCase bench_sample_cases[] = {
    {"AuSi_mode1", bench::SampleKind::au_si, 1},
    {"AuSi_mode2", bench::SampleKind::au_si, 2},
    {"Layers3_mode1", bench::SampleKind::layers3, 1},
    {"Layers3_mode2", bench::SampleKind::layers3, 2},
    {"AuSi2048_mode1", bench::SampleKind::au_si_2048, 1},
    {"AuSi2048_mode2", bench::SampleKind::au_si_2048, 2},
    {"TiO2NiSi2048_mode2", bench::SampleKind::tio2_ni_si, 2},
};

// A benchmark sample set up quietly from the test fixtures, as the benchmarks set it up; null
// with the set-up's message in `error` when the set-up fails.
inline std::unique_ptr<bench::BenchSample> set_up_bench_sample(bench::SampleKind kind, int mode,
                                                               std::string& error) {
    try {
        return std::make_unique<bench::BenchSample>(kind, mode, VYK_FIXTURES,
                                                    std::string(VYK_BIN) + "/", false);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace vyk::testing
