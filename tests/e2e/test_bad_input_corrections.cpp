// Values that the run corrects, or reads otherwise than they are written, and go on: each case
// runs (status 0) and says on the screen (and in the log) what it read and the value it took,
// naming the argument, or the file and the line. Beside them the words that named the wrong
// thing: a double-scattering mode misspelt, a cross-section table whose energies fall, a
// calibration whose channel energies overflow.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::run_bad_input_cases;
using testing::simulate_args;

// The example's geometry file has its first keyword line at line 13.
constexpr int keyword_line = 13;

// Builds a case for a run that goes on after its message, where the plain braced rows describe a
// run that is refused. The caller can still change the returned case, which is how the argument
// cases below get their own command line.
BadInputCase said(const char* what, const char* file, int line, const std::string& text, std::string message) {
    // The braces fill the leading members in their declared order, so a member added among them in
    // BadInputCase would shift these values; status, args and extra keep their defaults.
    BadInputCase c{what, file, line, text, std::move(message)};
    // Without this the case would expect the failing status of the refusal tables, although the
    // value is only corrected or ignored.
    c.status = 0;
    return c;
}

// The simulation command line with argument n (1-based) replaced.
std::vector<std::string> with_argument(int n, const std::string& value) {
    // Works on a copy, since simulate_args is shared by the other cases and must keep its values.
    std::vector<std::string> a = simulate_args;
    // The messages count arguments from 1 and the vector from 0, so argument 10 is element 9. n
    // must lie between 1 and the size of the list: 0 would wrap to a huge index, and nothing here
    // checks it.
    a[static_cast<std::size_t>(n - 1)] = value;
    return a;
}

// The first four cases vary the command line and the others a line of an input file. Each expected
// text holds both what was read and what the run uses instead, so a changed default or correction
// shows up here.
TEST(BadInputCorrections, CorrectedValuesAreSaidWithTheValueTheyBecame) {
    // A case always edits some file, so this one writes a usable batch line and leaves the odd
    // value to the argument.
    BadInputCase cutoff = said("a logarithmic cut-off below 1", "demo.spc", 1, "demo.dat 10.0 demo demo",
                               " Argument 10 (logarithmic cut-off) 0.5 corrected to 1 (the cut-off is at least "
                               "1.0; 0 gives the plain sum)");
    // 0.5 lies between the two accepted settings, 0 for the plain sum and 1 or more for a cut-off,
    // and is raised to 1.
    cutoff.args = with_argument(10, "0.5");
    // The copy carries over the batch line and the status 0; name, arguments and message must all
    // be replaced.
    BadInputCase negative_cutoff = cutoff;
    negative_cutoff.what = "a negative logarithmic cut-off";
    // A negative value also becomes 1, not 0, so it does not switch to the plain sum.
    negative_cutoff.args = with_argument(10, "-3");
    negative_cutoff.message = " Argument 10 (logarithmic cut-off) -3 corrected to 1 (the cut-off is at least 1.0; 0 "
                              "gives the plain sum)";
    BadInputCase option = said("a run option of two characters", "demo.spc", 1, "demo.dat 10.0 demo demo",
                               " Argument 2 (run option) px: only its first character is read, the run option "
                               "is p");
    // The second character x is dropped because only a p in that place has a meaning, which leaves
    // the option p.
    option.args = with_argument(2, "px");
    BadInputCase noisy_option = option;
    noisy_option.what = "a run option of three characters, the second p";
    // Here the second character is the noise p and is kept, so only the third is dropped: ppx is
    // read as pp, where px gave p.
    noisy_option.args = with_argument(2, "ppx");
    noisy_option.message = " Argument 2 (run option) ppx: only its first character and the p after it (Poisson "
                           "noise) are read, the run option is pp";
    // The pile rows separate two outcomes: without a pulse width there is no correction at all,
    // whatever the method, while an unknown method with a width (pile xx 1e-6) falls back to the
    // dn method. "cros Au 100" has 2 words after cros, where only 1 or 3 are accepted, so the
    // whole line is skipped.
    run_bad_input_cases({
        cutoff,
        negative_cutoff,
        option,
        noisy_option,
        said("a pile line without its method and pulse width", "demo.geo", keyword_line, "pile xx",
             " File demo.geo, line 13 (pile xx): xx is no pile-up method (dn, ga, wg or mg), and the pile line "
             "gives no pulse width Tw (pile CODE Tw ...): the spectrum gets no pile-up correction"),
        said("a pile line without its pulse width", "demo.geo", keyword_line, "pile dn",
             " File demo.geo, line 13 (pile dn): the pile line gives no pulse width Tw (pile CODE Tw ...): the "
             "spectrum gets no pile-up correction"),
        said("a pile line alone", "demo.geo", keyword_line, "pile",
             " File demo.geo, line 13 (pile): the pile line gives no method and no pulse width Tw (pile CODE Tw "
             "...): the spectrum gets no pile-up correction"),
        said("a pile line whose method is none", "demo.geo", keyword_line, "pile xx 1e-6",
             " File demo.geo, line 13 (pile xx 1e-6): xx is no pile-up method (dn, ga, wg or mg): the fast method "
             "(as dn) is used"),
        said("bohr without its factor", "demo.geo", keyword_line, "bohr",
             " File demo.geo, line 13 (bohr): bohr gives no straggling factor (bohr FACTOR): the line is not read, "
             "the straggling stays the corrected (Chu) model with the factor 1"),
        said("Chu with a number after its factor", "demo.geo", keyword_line, "Chu 1.2 0.8",
             " File demo.geo, line 13 (Chu 1.2 0.8): word 3 (0.8) is a number the chu line does not read (it holds "
             "the straggling factor)"),
        said("a cros line of three words", "demo.geo", keyword_line, "cros Au 100",
             " File demo.geo, line 13 (cros Au 100): the cros line holds 2 words after cros, where it takes an "
             "element, or an element and the energies of the fitted points (cros EL [EMIN EMAX]): the line is not "
             "read"),
        said("a cros line for an element the sample does not hold", "demo.geo", keyword_line, "cros Fe",
             " File demo.geo, line 13 (cros Fe): Fe is no element of the sample: the line asks for the fit of no "
             "cross section"),
        said("a smallest layer thickness below 0", "demo.str", 1, "-10 0",
             " File demo.str, line 1 (-10 0): smallest layer thickness -10 corrected to 0 (a thickness is 0 or "
             "more)"),
    });
}

// Mixes one refused run, the plain braced row, with runs that end with status 0, so the status of
// each row depends on whether it is built by said().
TEST(BadInputCorrections, MessagesNameTheWordAndTheReason) {
    // The keyword line makes the run read au.txt for Au; the message names that table and not the
    // geometry file.
    BadInputCase falling = said("a cross-section table whose energies fall", "demo.geo", keyword_line, "Au au.txt",
                                " File au.txt: the energies of 2 points (the Check point lines above) are not above "
                                "the energies of the points before them: the points are sorted by energy before they "
                                "are used (a table lists its points with rising energies)");
    // Each point is compared with the one before it: 2000 is below 3000 and 1000 below 2000, which
    // gives the 2 points of the message.
    falling.extra = {{"au.txt", "3000 1\n2000 1\n1000 1\n"}};
    BadInputCase one_falling = falling;
    one_falling.what = "a cross-section table with one point out of order";
    // Only 2000 after 3000 falls here, so the count is 1 and the message takes its singular
    // wording.
    one_falling.extra = {{"au.txt", "1000 1\n3000 1\n2000 1\n"}};
    one_falling.message = " File au.txt: the energy of 1 point (the Check point line above) is not above the "
                          "energy of the point before it: the points are sorted by energy before they are used (a "
                          "table lists its points with rising energies)";
    // The word norml is tried as a background file once it matches no mode, so the message has to
    // give both readings. The gain 1e38 is finite and above 0 and so passes the gain check, but
    // channel 4 would already end at 4e38, above 3.402823e+38; both ends of the region, channels
    // 100 and 1000, therefore show as inf.
    run_bad_input_cases({
        {"a misspelt double-scattering mode", "demo.geo", keyword_line, "ds norml",
         " File demo.geo, line 13 (ds norml): the word norml is no double-scattering mode (full, precise, normal "
         "or fast), and no background file norml can be opened (a word after ds that is no mode names the file of "
         "the double-scattering spectrum)"},
        falling,
        one_falling,
        said("a calibration gain beyond range", "demo.geo", 11, "1e38 50.0",
             " Geometry demo.geo: the simulated spectrum holds no counts in its region of interest (channels 100 "
             "to 1000, inf to inf keV): the gain 1e+38 keV per channel is beyond range: the energies of these "
             "channels overflow the largest number the program holds (3.402823e+38) (gain 1e+38 keV per channel, "
             "offset 50 keV)"),
    });
}

}  // namespace
}  // namespace vyk
