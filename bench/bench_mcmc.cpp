// Timing of the Markov chain of the Bayesian analysis on the Au-on-Si sample of
// bench_sample.hpp (1024 channels, fit data = the first simulation raised by 3 % and one count),
// thicknesses fitted:
//
//   BM_mcmc/AuSi_merit   the bare simulation and scoring of the sample (fit_merit)
//   BM_mcmc/AuSi_moved   the thickness proposal of layer 1 and the simulation and scoring of
//                        the moved sample, without test, keep or undo: the reference for the
//                        cost of a step (a moved structure is set up again by the engine)
//   BM_mcmc/AuSi_step    one Metropolis step: a thickness proposal of layer 1, the simulation
//                        and test, the keep or undo
//   BM_mcmc/AuSi_sweep   one thickness-only sweep (a step per layer, then the state restored
//                        and scored again)
//
// Each benchmark repeats 9 times; the median is the figure to quote.
#include <benchmark/benchmark.h>

#include <string>

#include "fit/fit_state.hpp"
#include "mcmc/mcmc_block_moves.hpp"
#include "mcmc/mcmc_keep_undo.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/mcmc_sweep.hpp"
#include "sample_benchmarks.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;
using vyk::bench::BenchSample;
using vyk::bench::SampleCache;
using vyk::bench::SampleKind;

SampleCache cache(vyk::bench::fixtures_folder());

enum class What { merit, moved, step, sweep };

void chain(benchmark::State& state, What what) {
    std::string why;
    if (cache.get(SampleKind::au_si, 1, &why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::ostringstream quiet;
    set_screen_stream(&quiet);
    fit_settings.fit_thickness = 1;
    fit_settings.fit_comp = 0;
    fit_settings.fit_nlayers = 0;
    structure_settings.mcmc_running = true;
    mcmc_state.width_divisor = 1.0f;
    // Only the thicknesses move: the geometry parameters of the fixture's file stay put.
    for (int g = 1; g <= dimension_counts.ngeom(1); ++g)
        for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.rough.fit_par(k, g) = false;
    for (int l = 1; l <= model.lay.nlayers(1); ++l) model.lay.sl_thick(l) = 0.01f * model.lay.thick(l, 1);
    float x2 = 0.0f;
    BenchSample::flag_all();
    fit_merit(x2);
    save_state();
    keep_merits();
    keep_thick_mcmc();
    for (auto _ : state) {
        if (what == What::merit) {
            BenchSample::flag_all();
            fit_merit(x2);
        } else if (what == What::moved) {
            move_thick_range_mcmc(1, 1);
            BenchSample::flag_all();
            fit_merit(x2);
            undo_thick_mcmc();
        } else if (what == What::step) {
            keep_thick_mcmc();
            move_thick_range_mcmc(1, 1);
            float x2new = 0.0f;
            bool ok = false;
            metropolis_test(x2, x2new, ok);
            if (ok) {
                x2 = x2new;
                keep_thick_mcmc();
            } else {
                undo_thick_mcmc();
            }
        } else {
            mcmc_sweep(x2);
        }
        benchmark::DoNotOptimize(x2);
        quiet.str("");
    }
    structure_settings.mcmc_running = false;
    set_screen_stream(nullptr);
    state.counters["chi2"] = x2;
}

struct Case {
    const char* name;
    SampleKind kind;
    int mode;
    What what;
};
constexpr Case cases[] = {
    {"BM_mcmc/AuSi_merit", SampleKind::au_si, 1, What::merit},
    {"BM_mcmc/AuSi_moved", SampleKind::au_si, 1, What::moved},
    {"BM_mcmc/AuSi_step", SampleKind::au_si, 1, What::step},
    {"BM_mcmc/AuSi_sweep", SampleKind::au_si, 1, What::sweep},
};

}  // namespace

int main(int argc, char** argv) {
    return vyk::bench::run_sample_benchmarks(argc, argv, cache, cases, [](const Case& c) {
        return benchmark::RegisterBenchmark(c.name, chain, c.what);
    });
}
