// The end of the local grid search on a thin gold film (tests/fit/thin_film_sample.hpp): from
// a start far from the truth the first sweep's line search takes many steps and leaves a large
// step behind; the next sweep overshoots on both sides with it, every line search is restored,
// and the figure of merit is the same as after the sweep before. That sweep must not end the
// search: it has only shrunk the steps, and the search goes on until a sweep made with the
// steps the last one left is within the tolerance too. When the first sweep within the
// tolerance ended the search, the starts 1.5 and 1.7 times the truth ended after two sweeps at
// 99.10e15 and 103.29e15 at/cm² with a figure of merit 20 % and 78 % above the minimum (and the
// start at the truth after one sweep, 3 % above it); now every start from 0.3 to 4 times the
// truth ends at 100.59e15 within 0.01 % of the same figure of merit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "fit/thin_film_sample.hpp"
#include "support/search_progress.hpp"

namespace vyk::test {
namespace {

using testing::FilmSearch;
using testing::ThinFilmSample;
using testing::thin_film_truth;

TEST(LocalSearchEnd, ThinFilmFromFarStartsEndsAtTheMinimum) {
    // The search from the truth gives the minimum to compare with.
    const double factors[] = {1.0, 1.5, 1.7};
    std::vector<FilmSearch> runs;
    double counts = 0.0;
    for (double f : factors) {
        ThinFilmSample film(VYK_BIN);
        counts = film.gold_counts();
        runs.push_back(film.search(f * thin_film_truth));
    }
    float lowest = runs.front().x2;
    for (const FilmSearch& r : runs) lowest = std::min(lowest, r.x2);
    const double sigma = thin_film_truth / std::sqrt(counts);  // the counting error of the film
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const FilmSearch& r = runs[i];
        SCOPED_TRACE(factors[i]);
        std::cout << "start " << factors[i] << " x truth: film " << r.film << ", X2 " << r.x2 << ", "
                  << r.sweeps << " sweeps, " << r.merits << " evaluations\n";
        EXPECT_LE(r.x2, 1.02f * lowest) << r.screen;
        EXPECT_NEAR(r.film, thin_film_truth, sigma) << r.screen;
        EXPECT_EQ(r.screen.find("Local grid search ended after"), std::string::npos) << r.screen;
        // Every sweep writes its line (screen and log, one stream here), after the start's line;
        // none lies above the one before.
        const std::vector<double> lines = testing::search_progress(r.screen);
        ASSERT_EQ(lines.size(), 2u * static_cast<std::size_t>(r.sweeps + 1)) << r.screen;
        for (std::size_t k = 2; k < lines.size(); k += 2) EXPECT_LE(lines[k], lines[k - 2]) << r.screen;
    }
}

}  // namespace
}  // namespace vyk::test
