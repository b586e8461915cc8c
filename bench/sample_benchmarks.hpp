// The main program of the benchmarks that time a set-up sample (bench_sample.hpp): every case
// whose sample sets up is registered, repeated 9 times with only the aggregates reported (the
// median is the figure to quote); a case whose set-up stops is named with the reason and not
// timed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "bench_sample.hpp"

namespace vyk::bench {

// cases: each with a name, a sample kind and a convolution mode; add(c) registers the
// benchmark of case c and returns it.
template <class Case, std::size_t N, class Register>
int run_sample_benchmarks(int argc, char** argv, SampleCache& cache, const Case (&cases)[N],
                          Register add) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const Case& c : cases) {
        std::string why;
        if (cache.get(c.kind, c.mode, &why) == nullptr) {
            std::printf("%s not run: %s\n", c.name, why.c_str());
            continue;
        }
        add(c)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
    }
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cache.clear();  // before the program's global state goes
    return 0;
}

}  // namespace vyk::bench
