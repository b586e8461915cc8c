// One local grid search of the two-layer sample (100e15 at/cm² Au over 400e15 at/cm² Ni60Si40
// on Si, 2 MeV 4He RBS, 1024 channels) as option x runs it, from a start profile 20 % off
// (both layers 20 % thick, Ni 20 % low), the thicknesses and compositions searched, no geometry
// parameter, on one core. The set-up of the sample, its noisy synthetic data and the profile
// start are outside the timing. Counters: sweeps, figure-of-merit evaluations per search and
// per second, spectra simulated.
#include <benchmark/benchmark.h>

#include "../tests/fit/anneal_sample.hpp"
#include "../tests/fit/thin_film_sample.hpp"
#include "fit/local_search.hpp"
#include "model/model_codes.hpp"

namespace {

using vyk::testing::AnnealSample;

void BM_local_search_20_percent_off(benchmark::State& state) {
    long long sweeps = 0, merits = 0, spectra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AnnealSample sample("", vyk::testing::Schedule{}, 2, 'x');
        vyk::reset_random_state();
        sample.make_noisy_data();
        for (int g = 1; g <= vyk::dimension_counts.ngeom(1); ++g)
            for (int k = vyk::ExpPar::first; k <= vyk::ExpPar::last; ++k) vyk::model.rough.fit_par(k, g) = false;
        vyk::testing::Profile start = vyk::testing::true_profile;
        start[0].thick *= 1.2;
        start[1].thick *= 1.2;
        start[1].ni *= 0.8;
        start[1].si = 1.0 - start[1].ni;
        sample.start_from_profile(start);
        const long long s0 = vyk::fit_state.search_sweeps, m0 = vyk::fit_state.search_merits;
        const long long p0 = vyk::merit_settings.spectra_simulated;
        state.ResumeTiming();
        vyk::local_grid_search();
        state.PauseTiming();
        sweeps += vyk::fit_state.search_sweeps - s0;
        merits += vyk::fit_state.search_merits - m0;
        spectra += vyk::merit_settings.spectra_simulated - p0;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sweeps"] = static_cast<double>(sweeps) / n;
    state.counters["merits"] = static_cast<double>(merits) / n;
    state.counters["merits_per_s"] = benchmark::Counter(static_cast<double>(merits), benchmark::Counter::kIsRate);
    state.counters["spectra"] = static_cast<double>(spectra) / n;
}
BENCHMARK(BM_local_search_20_percent_off)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One local grid search of a 100e15 at/cm² gold film on silicon (tests/fit/thin_film_sample.hpp)
// from a film 1.7 times as thick, the start whose search ended early when the first sweep that
// left the figure of merit unchanged ended it.
void BM_local_search_thin_film_from_1_7(benchmark::State& state) {
    long long sweeps = 0, merits = 0, spectra = 0;
    double film = 0.0, x2 = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        vyk::testing::ThinFilmSample sample("");
        state.ResumeTiming();
        const vyk::testing::FilmSearch r = sample.search(1.7 * vyk::testing::thin_film_truth);
        state.PauseTiming();
        sweeps += r.sweeps;
        merits += r.merits;
        spectra += r.spectra;
        film = r.film;
        x2 = r.x2;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sweeps"] = static_cast<double>(sweeps) / n;
    state.counters["merits"] = static_cast<double>(merits) / n;
    state.counters["spectra"] = static_cast<double>(spectra) / n;
    state.counters["film"] = film;
    state.counters["x2"] = x2;
}
BENCHMARK(BM_local_search_thin_film_from_1_7)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
