// What a user meets converting exchange-format files, one row a case with its outcome: the
// 359 samples of the README's limit convert and run under an open-file limit of 64; a signal
// at any point of a 359-sample conversion, sent to the converter or as a terminal sends it to the
// program that runs it, leaves the old files or only new ones, no hidden file, and says which;
// 281 samples under a name of one or two characters run; tabs where XML allows white space, and
// the largest float, convert, white space after "</" is refused naming its line; the floats
// of the data reach the converted files bit for bit; a link at an output's name is replaced as
// the program replaces it, what it pointed to kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qex/qex_convert_support.hpp"
#include "support/scratch_folder.hpp"

extern char** environ;

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::files_of;
using testing::many_samples;
using testing::replaced;
using testing::ScratchFolder;
using testing::slurp;
using testing::which_files;

const fs::path film = fs::path(VYK_FIXTURES) / "qex" / "film";
const std::string converter = std::string(VYK_BIN) + "/QEX2VYK.exe";

// How a child is run: its open-file limit, a variable added to its environment, and a signal
// sent once it has printed a number of "wrote" lines (or a line that begins with a text). A
// child in a process group of its own gets the signal as a terminal sends it, to the group:
// it is then waited for before the rest of its output is read.
// The rows name only what they change (`{.open_files = 64}`); g++ 12 warns of every member a
// designated initializer leaves to its default, which is what the rows mean.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct Run {
    rlim_t open_files = 0;  // 0: the limit of the test
    std::string environment;
    int signal = 0;
    int after_wrote = 0;
    bool own_group = false;
    std::string after_line;
};

struct Ended {
    int status = -1;  // exit status; -1 when a signal ended it
    int signal = 0;
    std::string out, err;
    int wrote = 0;  // "wrote" lines on its standard output
    // A process that the child started still held its standard output when the child ended.
    bool output_held_after = false;
};

// The process that a converter paused for a test names (" QEX2VYK: paused for a test in
// process N"), 0 when none.
pid_t paused_process(const std::string& out) {
    const std::string mark = " QEX2VYK: paused for a test in process ";
    const std::size_t p = out.find(mark);
    return p == std::string::npos ? 0 : pid_t(std::atol(out.c_str() + p + mark.size()));
}

// Runs program with args in dir: standard output through a pipe of one page, read line by line
// (a child that prints past the page waits for the reader, so a signal sent after the k-th line
// comes before its end); standard error to a file outside dir. The limit is set in the child
// after the fork, before the program starts.
Ended run_child(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                const Run& how) {
    std::vector<std::string> store{program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
    if (!how.environment.empty()) env_store.push_back(how.environment);
    std::vector<char*> envp;
    for (std::string& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string err_file = dir.string() + ".stderr";
    int pipe_fds[2];
    Ended e;
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return e;
    // A pipe of one or two pages: what the child prints after the line a signal waits for is
    // more, so it cannot end before the signal comes.
    const int capacity = ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
    EXPECT_TRUE(capacity > 0 && capacity <= 8192) << "pipe capacity " << capacity;
    const pid_t pid = ::fork();
    if (pid < 0) return e;
    if (pid == 0) {
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(pipe_fds[1], 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::close(err);
        ::close(in);
        if (how.own_group && ::setpgid(0, 0) != 0) ::_exit(126);
        // Started as from a user's shell: the signals at their default action, none blocked.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (how.open_files > 0) {
            const rlimit limit{how.open_files, how.open_files};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string line;
    char buf[4096];
    bool sent = false;
    while (!(sent && how.own_group)) {
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            e.out.push_back(buf[i]);
            if (buf[i] != '\n') {
                line.push_back(buf[i]);
                continue;
            }
            if (line.starts_with(" QEX2VYK: wrote ")) ++e.wrote;
            const bool at_line = !how.after_line.empty() && line.starts_with(how.after_line);
            line.clear();
            if (how.signal != 0 && !sent && (how.after_line.empty() ? e.wrote == how.after_wrote : at_line)) {
                ::kill(how.own_group ? -pid : pid, how.signal);
                sent = true;
            }
        }
    }
    int st = 0;
    if (sent && how.own_group) {
        // The child ended: whatever it started has ended too unless the pipe still has a writer.
        ::waitpid(pid, &st, 0);
        ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n > 0) {
                e.out.append(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            e.output_held_after = n < 0 && errno == EAGAIN;
            break;
        }
        // A converter left paused would wait for ever: it is ended here, once found out.
        if (const pid_t paused = paused_process(e.out); e.output_held_after && paused > 0) ::kill(paused, SIGKILL);
        ::fcntl(pipe_fds[0], F_SETFL, 0);
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            e.out.append(buf, std::size_t(n));
        }
    }
    ::close(pipe_fds[0]);
    if (!(sent && how.own_group)) ::waitpid(pid, &st, 0);
    e.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    e.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    e.err = slurp(err_file);
    fs::remove(err_file);
    return e;
}

Ended convert(const fs::path& dir, const fs::path& xml, const Run& how = {}) {
    return run_child(dir, converter, {xml.string()}, how);
}

std::string hidden_files(const fs::path& dir) {
    std::string list;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') list += " " + e.path().filename().string();
    return list;
}

// The floats of a converted data file's counts.
std::vector<float> counts_of(const fs::path& dat) {
    std::vector<float> v;
    for (const std::string& l : testing::lines_of(dat)) {
        std::istringstream is(l);
        std::string channel, count;
        is >> channel >> count;
        v.push_back(std::strtof(count.c_str(), nullptr));
    }
    return v;
}

// 1. 359 samples, the README's limit: 1438 files staged at once, under a limit of 64 open
// files; the program then runs them all under the same limit (it converts the file itself).
std::string many_samples_under_a_low_open_file_limit() {
    ScratchFolder dir{false, "vyk_conv_limit"};
    std::ofstream(dir.path() / "many.xml", std::ios::binary) << many_samples(359);
    const Run low{.open_files = 64};
    const Ended c = convert(dir.path(), "many.xml", low);
    EXPECT_EQ(c.status, 0) << c.err << c.out.substr(0, 2000);
    ScratchFolder run{false, "vyk_conv_limit_run"};
    fs::copy_file(dir.path() / "many.xml", run.path() / "many.xml");
    const Ended r =
        run_child(run.path(), std::string(VYK_BIN) + "/vyk", {"many.xml", "p", "0", "1", "0", "0", "0", "p", "1", "0"}, low);
    EXPECT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    int results = 0;
    for (const auto& e : fs::directory_iterator(run.path()))
        if (e.path().extension() == ".res") ++results;
    return "status " + std::to_string(c.status) + ", " + std::to_string(c.wrote) + " files written; run status " +
           std::to_string(r.status) + ", " + std::to_string(results) + " results";
}

// 2. A signal at several points of a 359-sample conversion over the files of a 300-sample one:
// while staging, during the renames, after them (after the k-th "wrote" line). Each leaves the
// old files or the new ones, no hidden file, says which, and ends as the signal ends it. So
// does a terminal's interrupt (SIGINT to the foreground process group) while the program runs
// the conversion (vyk many.xml ...), during the staging (the converter paused there for the
// test) and after the renames: the converter gets it and has ended, having said what it
// leaves, when the program ends as the interrupt ends it.
std::string a_signal_at_any_point_of_a_large_conversion() {
    ScratchFolder xml{false, "vyk_conv_signal_xml"};
    std::ofstream(xml.path() / "many.xml", std::ios::binary) << many_samples(300, 50);
    ScratchFolder old_dir{false, "vyk_conv_signal_old"};
    EXPECT_EQ(convert(old_dir.path(), xml.path() / "many.xml").status, 0);
    const std::map<std::string, std::string> old_files = files_of(old_dir.path());
    std::ofstream(xml.path() / "many.xml", std::ios::binary) << many_samples(359, 500);
    ScratchFolder new_dir{false, "vyk_conv_signal_new"};
    fs::copy(old_dir.path(), new_dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const Ended whole = convert(new_dir.path(), xml.path() / "many.xml");
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.wrote, 4 * 359 + 2);
    const std::map<std::string, std::string> new_files = files_of(new_dir.path());

    const struct {
        const char* point;
        Run how;
        const char* leaves;
        const char* says;
        bool by_the_program = false;
    } points[] = {
        {"SIGTERM after the first file staged", {.environment = "QEX2VYK_TEST_SIGNAL=TERM staged 1"},
         "the old files", "interrupted: old files kept"},
        {"SIGINT after 700 files staged", {.environment = "QEX2VYK_TEST_SIGNAL=INT staged 700"}, "the old files",
         "interrupted: old files kept"},
        {"SIGTERM after the last file staged", {.environment = "QEX2VYK_TEST_SIGNAL=TERM staged 1438"},
         "the old files", "interrupted: old files kept"},
        {"SIGTERM after the first rename", {.environment = "QEX2VYK_TEST_SIGNAL=TERM renamed 1"}, "the new files",
         "interrupted: all files are new"},
        {"SIGINT after 900 renames", {.environment = "QEX2VYK_TEST_SIGNAL=INT renamed 900"}, "the new files",
         "interrupted: all files are new"},
        {"SIGTERM after the first wrote line", {.signal = SIGTERM, .after_wrote = 1}, "the new files",
         "interrupted: all files are new"},
        {"SIGINT after 1000 wrote lines", {.signal = SIGINT, .after_wrote = 1000}, "the new files",
         "interrupted: all files are new"},
        {"Ctrl-C on the program while staging",
         {.environment = "QEX2VYK_TEST_SIGNAL=PAUSE staged 700", .signal = SIGINT, .own_group = true,
          .after_line = " QEX2VYK: paused for a test"},
         "the old files", "interrupted: old files kept", true},
        {"Ctrl-C on the program after 1000 wrote lines", {.signal = SIGINT, .after_wrote = 1000, .own_group = true},
         "the new files", "interrupted: all files are new", true},
    };
    std::string outcome;
    for (const auto& p : points) {
        SCOPED_TRACE(p.point);
        ScratchFolder dir{false, "vyk_conv_signal"};
        fs::copy(old_dir.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string many = (xml.path() / "many.xml").string();
        const Ended e = p.by_the_program
                            ? run_child(dir.path(), std::string(VYK_BIN) + "/vyk",
                                        {many, "0", "0", "1", "0", "0", "0", "n", "1", "0"}, p.how)
                            : convert(dir.path(), many, p.how);
        const int sig = p.how.signal != 0 ? p.how.signal : std::string(p.how.environment).find("INT") != std::string::npos
                                                               ? SIGINT
                                                               : SIGTERM;
        EXPECT_EQ(e.signal, sig) << "status " << e.status << "\n" << e.err;
        EXPECT_FALSE(e.output_held_after) << "the converter went on after the program had ended";
        EXPECT_EQ(hidden_files(dir.path()), "");
        const std::string leaves = which_files(dir.path(), old_files, new_files);
        EXPECT_EQ(leaves, p.leaves);
        EXPECT_NE(e.err.find(std::string("QEX2VYK: ") + (xml.path() / "many.xml").string() + ": " + p.says),
                  std::string::npos)
            << e.err;
        // The lines printed before the signal are on the screen: the staged ones print none.
        if (p.how.after_wrote > 0) {
            EXPECT_GE(e.wrote, p.how.after_wrote);
        }
        outcome += std::string(outcome.empty() ? "" : "; ") + p.point + ": " + leaves;
        if (e.output_held_after) outcome += ", the converter still running";
    }
    return outcome;
}

// 2b. A one- or two-character name and 281 samples: the data files of samples 100 and later
// ("rs101g1.dat") have the form of outputs of elements no sample has; the batch runs as it
// does under a longer name (row 1).
std::string a_short_name_and_many_samples() {
    std::string outcome;
    for (const std::string stem : {"r", "ab"}) {
        ScratchFolder dir{false, "vyk_conv_short"};
        std::ofstream(dir.path() / (stem + ".xml"), std::ios::binary) << many_samples(281);
        const Ended r = run_child(dir.path(), std::string(VYK_BIN) + "/vyk",
                                  {stem + ".xml", "p", "0", "1", "0", "0", "0", "p", "1", "0"}, {});
        EXPECT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        int results = 0;
        for (const auto& f : fs::directory_iterator(dir.path()))
            if (f.path().extension() == ".res") ++results;
        outcome += (outcome.empty() ? "" : "; ") + stem + ".xml: status " + std::to_string(r.status) + ", " +
                   std::to_string(results) + " results";
    }
    return outcome;
}

// 3. Tabs where XML allows white space: after a closing tag, after a group's opening tag,
// between the attributes; the files are those of the file with blanks.
std::string tabs_where_xml_allows_white_space() {
    const std::string good = slurp(film / "film.xml");
    std::string tabs = replaced(good, "<beamenergy units=\"MeV\">2</beamenergy>\n",
                                "<beamenergy units=\"MeV\">2</beamenergy>\t\n");
    tabs = replaced(tabs, "<beam>\n", "<beam>\t\n");
    tabs = replaced(tabs, "<resolutionparameter units=\"keV\" mode=\"FWHM\">",
                    "<resolutionparameter\tunits=\"keV\"\tmode=\"FWHM\">");
    tabs = replaced(tabs, "<scatteringangle units=\"degree\">", "<scatteringangle\tunits\t=\t\"degree\"\t>");
    ScratchFolder with_blanks{false, "vyk_conv_blanks"}, with_tabs{false, "vyk_conv_tabs"};
    std::ofstream(with_blanks.path() / "film.xml", std::ios::binary) << good;
    std::ofstream(with_tabs.path() / "film.xml", std::ios::binary) << tabs;
    const Ended b = convert(with_blanks.path(), "film.xml");
    const Ended t = convert(with_tabs.path(), "film.xml");
    EXPECT_EQ(t.status, 0) << t.err;
    fs::remove(with_blanks.path() / "film.xml");
    fs::remove(with_tabs.path() / "film.xml");
    const bool same = files_of(with_tabs.path()) == files_of(with_blanks.path());
    return "status " + std::to_string(t.status) + (same ? ", the files of the file with blanks" : ", other files");
}

// 3b. White space between "</" and a tag's name, which XML does not allow: a tab there, or a
// blank behind a value, makes no closing tag and is refused naming its line; blanks before the
// name of a closing tag on a line of its own are read over, as they always were.
std::string white_space_after_the_slash_of_a_closing_tag() {
    const std::string good = slurp(film / "film.xml");
    const long energy_line = testing::line_of(good, "</beamenergy>");
    const long beam_line = testing::line_of(good, "\t\t\t\t</beam>\n") ;
    const struct {
        const char* what;
        std::string from, to;
        long line;  // 0: converts
    } cases[] = {
        {"a tab behind a value", "</beamenergy>", "</\tbeamenergy>", energy_line},
        {"a blank behind a value", "</beamenergy>", "</ beamenergy>", energy_line},
        {"a tab on a line of its own", "\t\t\t\t</beam>\n", "\t\t\t\t</\tbeam>\n", beam_line},
        {"a blank on a line of its own", "\t\t\t\t</beam>\n", "\t\t\t\t</ beam>\n", 0},
    };
    std::string outcome;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_conv_slash"};
        std::ofstream(dir.path() / "film.xml", std::ios::binary) << replaced(good, c.from, c.to);
        const Ended e = convert(dir.path(), "film.xml");
        const std::string place = " at line " + std::to_string(c.line) + " of file film.xml";
        const bool named = e.err.find("white space after \"</\" in the closing tag") != std::string::npos &&
                           e.err.find(place) != std::string::npos;
        if (c.line == 0) {
            EXPECT_EQ(e.status, 0) << e.err;
        } else {
            EXPECT_TRUE(e.status != 0 && named) << e.status << " " << e.err;
        }
        outcome += std::string(outcome.empty() ? "" : "; ") + c.what + ": " +
                   (e.status == 0 ? "converts" : named ? "refused naming its line" : "refused: " + e.err);
    }
    return outcome;
}

// 4. The largest float converts, and the counts reach the data file bit for bit, the value
// that a read through a double would turn into its neighbour among them.
std::string the_largest_float_and_every_float_bit_for_bit() {
    const float values[] = {FLT_MAX, 0x1.5c87fap-84f, FLT_MIN, 16777215.0f, 2000.0625f, 0.1f};
    const char* texts[] = {"3.4028235e38", "7.038531e-26", "1.1754944e-38", "16777215", "2000.0625", "0.1"};
    std::string y = "<y>";
    for (const char* t : texts) y += std::string(t) + " ";
    y += "1 1 1 1 1 1 1 1 1 1</y>";
    std::string text = slurp(film / "film.xml");
    const std::size_t a = text.find("<y>");
    text.replace(a, text.find("</y>") + 4 - a, y);
    const std::size_t xa = text.find("<x>");
    text.erase(xa, text.find("</x>") + 4 - xa);
    ScratchFolder dir{false, "vyk_conv_float"};
    std::ofstream(dir.path() / "film.xml", std::ios::binary) << text;
    const Ended c = convert(dir.path(), "film.xml");
    EXPECT_EQ(c.status, 0) << c.err;
    const std::vector<float> counts = counts_of(dir.path() / "films1g1.dat");
    int same = 0;
    for (std::size_t k = 0; k < std::size(values) && k < counts.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(counts[k]), std::bit_cast<std::uint32_t>(values[k])) << texts[k];
        if (std::bit_cast<std::uint32_t>(counts[k]) == std::bit_cast<std::uint32_t>(values[k])) ++same;
    }
    return "status " + std::to_string(c.status) + ", " + std::to_string(same) + " of " +
           std::to_string(std::size(values)) + " values bit for bit";
}

// 9. A link at an output's name, to a file of the user's or to nothing, is replaced by the
// converted file as the program replaces it; the file it pointed to stays as it was.
std::string a_link_at_an_output_name() {
    ScratchFolder dir{false, "vyk_conv_link"};
    fs::copy_file(film / "film.xml", dir.path() / "film.xml");
    std::ofstream(dir.path() / "mine.txt", std::ios::binary) << "the user's\n";
    fs::create_symlink("mine.txt", dir.path() / "films1.str");
    fs::create_symlink("nowhere.txt", dir.path() / "films1g1.geo");
    const Ended c = convert(dir.path(), "film.xml");
    EXPECT_EQ(c.status, 0) << c.err;
    const bool replaced_both = fs::is_regular_file(fs::symlink_status(dir.path() / "films1.str")) &&
                               fs::is_regular_file(fs::symlink_status(dir.path() / "films1g1.geo"));
    EXPECT_TRUE(c.out.find(" QEX2VYK: wrote films1.str (replacing the file of that name)") != std::string::npos)
        << c.out;
    const bool kept = slurp(dir.path() / "mine.txt") == "the user's\n" && !fs::exists(dir.path() / "nowhere.txt");
    return "status " + std::to_string(c.status) + (replaced_both ? ", links replaced" : ", a link left") +
           (kept ? ", the user's file kept" : ", the user's file changed") + hidden_files(dir.path());
}

TEST(ConversionOutcomes, EachCaseEndsAsTheUserExpects) {
    const struct {
        const char* finding;
        std::function<std::string()> run;
        std::string outcome;
    } rows[] = {
        {"359 samples under ulimit -n 64", many_samples_under_a_low_open_file_limit,
         "status 0, 1438 files written; run status 0, 359 results"},
        {"a signal at several points of a 359-sample conversion", a_signal_at_any_point_of_a_large_conversion,
         "SIGTERM after the first file staged: the old files; SIGINT after 700 files staged: the old files; "
         "SIGTERM after the last file staged: the old files; SIGTERM after the first rename: the new files; "
         "SIGINT after 900 renames: the new files; SIGTERM after the first wrote line: the new files; "
         "SIGINT after 1000 wrote lines: the new files; Ctrl-C on the program while staging: the old files; "
         "Ctrl-C on the program after 1000 wrote lines: the new files"},
        {"a one- or two-character .xml name with 281 samples", a_short_name_and_many_samples,
         "r.xml: status 0, 281 results; ab.xml: status 0, 281 results"},
        {"tabs after tags, between attributes and around =", tabs_where_xml_allows_white_space,
         "status 0, the files of the file with blanks"},
        {"white space after </", white_space_after_the_slash_of_a_closing_tag,
         "a tab behind a value: refused naming its line; a blank behind a value: refused naming its line; "
         "a tab on a line of its own: refused naming its line; a blank on a line of its own: converts"},
        {"FLT_MAX and floats bit for bit", the_largest_float_and_every_float_bit_for_bit,
         "status 0, 6 of 6 values bit for bit"},
        {"a link at an output's name", a_link_at_an_output_name, "status 0, links replaced, the user's file kept"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.finding);
        EXPECT_EQ(row.run(), row.outcome);
    }
}

}  // namespace
}  // namespace vyk
