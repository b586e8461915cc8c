// Fit runs by simulated annealing of the built program on the two-layer sample (Au over NiSi on
// Si): the synthetic measured spectrum made by the program's own noise option ("pp"), then
// option 6 with the fit-control file asking for the annealing alone. The console and the log
// show the schedule and one progress line per temperature, the report the annealing's
// parameters; two runs with the same seeds give the same log and results; the input files stay
// as they were; a broken input ends the run with status 1 naming the file.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fit_run_sample.hpp"

namespace vyk {
namespace {

using namespace fit_run;

TEST(AnnealRun, OptionSixAnnealsEndToEndAndRepeats) {
    ScratchFolder a{false, "vyk_e2e_anneal"}, b{false, "vyk_e2e_anneal"};
    for (const ScratchFolder* d : {&a, &b}) {
        write_sample(*d);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::vector<std::string> before;
    for (const char* f : inputs) before.push_back(text_of(a.path() / f));

    const Outcome ra = run_vyk(a.path(), fit_args);
    ASSERT_EQ(ra.status, 0) << ra.output;
    const Outcome rb = run_vyk(b.path(), fit_args);
    ASSERT_EQ(rb.status, 0) << rb.output;

    const std::string log = text_of(a.path() / "run01.log");
    for (const std::string& where : {ra.output, log}) {
        EXPECT_NE(where.find(" t0 = "), std::string::npos);
        EXPECT_NE(where.find(" LMarkov =     18"), std::string::npos);
        EXPECT_NE(where.find(" cooling =  0.600"), std::string::npos);
        EXPECT_NE(where.find("Start simulated annealing"), std::string::npos);
        EXPECT_TRUE(std::regex_search(where, std::regex(R"(\n T=[ -]\d\.\d{3}E[+-]\d\d  X2=[ -]\d\.\d{4}E[+-]\d\d  Best=[ -]\d\.\d{4}E[+-]\d\d\n)")))
            << where;
    }
    const std::string report = text_of(a.path() / "run01.res");
    EXPECT_NE(report.find("Custom cooling: T0 ="), std::string::npos) << report;
    EXPECT_NE(report.find("Cooling factor: 0.600"), std::string::npos) << report;
    EXPECT_NE(report.find("Maximum number of functions proposed at each T:    18"), std::string::npos);
    EXPECT_EQ(report.find("WARNING: Fit did not respect"), std::string::npos);

    EXPECT_EQ(timeless_lines(log), timeless_lines(text_of(b.path() / "run01.log")));
    EXPECT_EQ(timeless_lines(report), timeless_lines(text_of(b.path() / "run01.res")));
    EXPECT_EQ(timeless_lines(text_of(a.path() / "run01.prf")), timeless_lines(text_of(b.path() / "run01.prf")));

    for (std::size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(text_of(a.path() / inputs[i]), before[i]) << inputs[i] << " was changed";
}

TEST(AnnealRun, BrokenStructureEndsTheFitRun) {
    ScratchFolder d{false, "vyk_e2e_anneal"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    d.write("st.str", "0 0\n3\nAu\n0 0\n");
    const Outcome r = run_vyk(d.path(), fit_args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("st.str"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vyk
