// One annealing of the two-layer sample (100e15 at/cm² Au over 400e15 at/cm² Ni60Si40 on Si,
// 2 MeV 4He RBS, 1024 channels) with the Normal cooling schedule (option 3): the preparation
// (start temperature from the mean uphill change, chain length, cooling factor) and the
// annealing from the default start of 20 equal layers, no local search, on one core. The set-up
// of the sample and its noisy synthetic data are outside the timing. Counters: the spectra
// simulated per annealing and per second, the chain length and the temperatures.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/fit/anneal_sample.hpp"
#include "fit/merit.hpp"

namespace {

using vyk::testing::AnnealSample;

void BM_annealing_normal(benchmark::State& state) {
    long long spectra = 0;
    double temperatures = 0;
    int chain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AnnealSample sample("", vyk::testing::Schedule{}, 3, '3');
        vyk::reset_random_state();
        sample.make_noisy_data();
        vyk::merit_settings.spectra_simulated = 0;
        state.ResumeTiming();
        sample.anneal(vyk::testing::true_profile);
        state.PauseTiming();
        spectra += vyk::merit_settings.spectra_simulated;
        chain = vyk::fit_settings.sa_chain_length;
        const std::string s = sample.screen();
        for (std::size_t at = s.find(" T="); at != std::string::npos; at = s.find(" T=", at + 1))
            temperatures += 0.5;  // each line goes to the screen and the log stream
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["spectra"] = static_cast<double>(spectra) / n;
    state.counters["spectra_per_s"] = benchmark::Counter(static_cast<double>(spectra), benchmark::Counter::kIsRate);
    state.counters["chain_length"] = chain;
    state.counters["temperatures"] = temperatures / n;
}
BENCHMARK(BM_annealing_normal)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
