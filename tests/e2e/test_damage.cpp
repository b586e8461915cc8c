// Every input file of every example, and of the small cases of tests/fixtures/damage/, damaged
// in a fixed, seeded family of ways (a line deleted, duplicated, swapped with the next, split,
// joined with the next, the file cut, a digit turned into a letter, a word inserted, a keyword
// respelled, a number replaced by 1e38, -1 or nan), each damaged case run in simulate mode (the
// fit-control case in a short custom fit). Each run must
//   - end with status 1 and a message that names the damaged file, or
//   - write the outputs of the undamaged run (times and dates aside), or
//   - for a number changed into another number, end with status 0 (the file then means another
//     sample, and the run shows it).
// The damages a format cannot see are the exceptions below, each with its reason, and each is
// printed when it occurs. A table per case counts the outcomes for every input file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "example_cases.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::RunningVyk;
using testing::ScratchFolder;

using Case = testing::ExampleCase;
using Input = testing::ExampleInput;
using testing::prepare_case;
using testing::run_outputs;

// ---- The damages -------------------------------------------------------------------------

// A fixed generator (xorshift64*), so that the family is the same on every machine.
class Random {
public:
    explicit Random(const std::string& seed) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char ch : seed) h = (h ^ ch) * 1099511628211ull;
        s_ = h ? h : 1;
    }
    std::uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 2685821657736338717ull;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

private:
    std::uint64_t s_;
};

struct Damage {
    std::string kind;
    int line = 0;          // 1-based line of the change
    std::string before;    // the line(s) as the file holds them
    std::string after;     // the line(s) as damaged
    std::string text;      // the damaged file
    bool number_to_number = false;
    std::string describe() const {
        return kind + ", line " + std::to_string(line) + ": \"" + before + "\" -> \"" + after + "\"";
    }
};

struct Lines {
    std::vector<std::string> l;
    bool final_newline = true;
    explicit Lines(const std::string& text) {
        std::string cur;
        for (char ch : text) {
            if (ch == '\n') {
                l.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        final_newline = cur.empty();
        if (!cur.empty()) l.push_back(cur);
    }
    std::string join() const {
        std::string t;
        for (std::size_t i = 0; i < l.size(); ++i) {
            t += l[i];
            if (i + 1 < l.size() || final_newline) t += '\n';
        }
        return t;
    }
};

// Words of a line with their positions (blanks, tabs and commas separate them).
struct Word {
    std::size_t at, size;
};
std::vector<Word> words_of(const std::string& s) {
    std::vector<Word> w;
    std::size_t i = 0;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
    while (i < s.size()) {
        while (i < s.size() && sep(s[i])) ++i;
        const std::size_t b = i;
        while (i < s.size() && !sep(s[i])) ++i;
        if (i > b) w.push_back({b, i - b});
    }
    return w;
}

bool is_number(const std::string& w) {
    static const std::regex n(R"([+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?)");
    return std::regex_match(w, n);
}

bool is_comment(const std::string& l) { return !l.empty() && l[0] == '\\'; }

const std::vector<std::string> kinds = {
    "line deleted",    "line duplicated", "line swapped with the next", "line split",
    "line joined with the next", "file cut", "digit turned into a letter", "word inserted",
    "keyword respelled", "number to 1e38", "number to -1", "number to nan"};

// One damage of the kind, at a place the generator picks; false when the file has no place
// for it.
bool make_damage(const std::string& text, const std::string& kind, Random& rnd, Damage& d) {
    Lines f(text);
    const std::size_t n = f.l.size();
    if (n == 0) return false;
    d = Damage{};
    d.kind = kind;
    auto pick_line = [&](auto&& ok) -> long {
        std::vector<std::size_t> c;
        for (std::size_t i = 0; i < n; ++i)
            if (ok(i)) c.push_back(i);
        if (c.empty()) return -1;
        return static_cast<long>(c[rnd.below(c.size())]);
    };
    auto nonblank = [&](std::size_t i) { return !words_of(f.l[i]).empty(); };
    if (kind == "line deleted" || kind == "line duplicated") {
        const long i = pick_line(nonblank);
        if (i < 0) return false;
        d.line = i + 1;
        d.before = f.l[i];
        if (kind == "line deleted") {
            d.after = "";
            f.l.erase(f.l.begin() + i);
        } else {
            d.after = f.l[i] + "\" / \"" + f.l[i];
            f.l.insert(f.l.begin() + i, f.l[i]);
        }
    } else if (kind == "line swapped with the next" || kind == "line joined with the next") {
        const long i = pick_line([&](std::size_t k) { return k + 1 < n && f.l[k] != f.l[k + 1]; });
        if (i < 0) return false;
        d.line = i + 1;
        d.before = f.l[i] + "\" / \"" + f.l[i + 1];
        if (kind == "line swapped with the next") {
            std::swap(f.l[i], f.l[i + 1]);
            d.after = f.l[i] + "\" / \"" + f.l[i + 1];
        } else {
            f.l[i] = f.l[i] + " " + f.l[i + 1];
            f.l.erase(f.l.begin() + i + 1);
            d.after = f.l[i];
        }
    } else if (kind == "line split") {
        const long i = pick_line(nonblank);
        if (i < 0) return false;
        const std::string s = f.l[i];
        const std::vector<Word> w = words_of(s);
        std::size_t cut;
        if (w.size() >= 2) {
            const std::size_t k = 1 + rnd.below(w.size() - 1);
            cut = w[k].at;
        } else {
            if (w[0].size < 2) return false;
            cut = w[0].at + 1 + rnd.below(w[0].size - 1);
        }
        d.line = i + 1;
        d.before = s;
        f.l[i] = s.substr(0, cut);
        f.l.insert(f.l.begin() + i + 1, s.substr(cut));
        d.after = f.l[i] + "\" / \"" + f.l[i + 1];
    } else if (kind == "file cut") {
        if (text.size() < 2) return false;
        const std::size_t at = 1 + rnd.below(text.size() - 1);
        std::size_t ln = 1;
        for (std::size_t k = 0; k < at; ++k) ln += text[k] == '\n';
        d.line = static_cast<int>(ln);
        Lines kept(text.substr(0, at));
        d.before = ln <= n ? f.l[ln - 1] : "";
        d.after = "(the file ends";
        if (kept.l.size() >= ln && !kept.final_newline) d.after += " after \"" + kept.l.back() + "\"";
        d.after += ")";
        d.text = text.substr(0, at);
        return true;
    } else if (kind == "digit turned into a letter") {
        const long i = pick_line([&](std::size_t k) {
            return f.l[k].find_first_of("0123456789") != std::string::npos;
        });
        if (i < 0) return false;
        std::vector<std::size_t> pos;
        for (std::size_t k = 0; k < f.l[i].size(); ++k)
            if (f.l[i][k] >= '0' && f.l[i][k] <= '9') pos.push_back(k);
        const std::size_t p = pos[rnd.below(pos.size())];
        static const char letter[] = "OlZBASGTBq";
        d.line = i + 1;
        d.before = f.l[i];
        f.l[i][p] = letter[f.l[i][p] - '0'];
        d.after = f.l[i];
    } else if (kind == "word inserted") {
        const long i = pick_line(nonblank);
        if (i < 0) return false;
        const std::vector<Word> w = words_of(f.l[i]);
        const std::size_t k = rnd.below(w.size() + 1);
        d.line = i + 1;
        d.before = f.l[i];
        if (k == w.size())
            f.l[i] += " xyz";
        else
            f.l[i].insert(w[k].at, "xyz ");
        d.after = f.l[i];
    } else if (kind == "keyword respelled") {
        const long i = pick_line([&](std::size_t k) {
            const std::vector<Word> w = words_of(f.l[k]);
            if (w.empty() || is_comment(f.l[k])) return false;
            const char c0 = f.l[k][w[0].at];
            return w[0].size >= 2 && std::isalpha(static_cast<unsigned char>(c0));
        });
        if (i < 0) return false;
        const Word w = words_of(f.l[i])[0];
        d.line = i + 1;
        d.before = f.l[i];
        std::string& s = f.l[i];
        if (w.size >= 3) {
            s.erase(w.at + 1 + rnd.below(w.size - 2), 1);  // a letter inside the word left out
        } else {
            std::swap(s[w.at], s[w.at + 1]);
        }
        d.after = s;
    } else {
        const std::string value = kind == "number to 1e38" ? "1e38" : kind == "number to -1" ? "-1" : "nan";
        std::vector<std::pair<std::size_t, Word>> nums;
        for (std::size_t k = 0; k < n; ++k) {
            if (is_comment(f.l[k])) continue;
            for (const Word& w : words_of(f.l[k]))
                if (is_number(f.l[k].substr(w.at, w.size)) && f.l[k].substr(w.at, w.size) != value)
                    nums.push_back({k, w});
        }
        if (nums.empty()) return false;
        const auto [k, w] = nums[rnd.below(nums.size())];
        d.line = static_cast<int>(k + 1);
        d.before = f.l[k];
        f.l[k].replace(w.at, w.size, value);
        d.after = f.l[k];
        d.number_to_number = value != "nan";
    }
    d.text = f.join();
    return d.text != text;
}

// Damages per input file: this many of each kind at most, the same places on every run.
constexpr int per_kind = 2;

std::vector<Damage> damages_of(const std::string& case_name, const std::string& file, const std::string& text) {
    std::vector<Damage> v;
    std::set<std::string> seen;
    Random rnd(case_name + "/" + file);
    for (int round = 0; round < per_kind; ++round) {
        for (const std::string& kind : kinds) {
            for (int attempt = 0; attempt < 4; ++attempt) {
                Damage d;
                if (!make_damage(text, kind, rnd, d)) continue;
                if (!seen.insert(d.text).second) continue;
                v.push_back(d);
                break;
            }
        }
    }
    return v;
}

// ---- Damages a format cannot see ---------------------------------------------------------

// A line of numbers only.
bool numbers_only(const std::string& l) {
    const std::vector<Word> w = words_of(l);
    if (w.empty()) return false;
    for (const Word& x : w)
        if (!is_number(l.substr(x.at, x.size))) return false;
    return true;
}

bool has_suffix(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The two lines of a swap or a join, as the file held them.
std::pair<std::string, std::string> pair_of(const Damage& d) {
    const std::size_t p = d.before.find("\" / \"");
    if (p == std::string::npos) return {d.before, ""};
    return {d.before.substr(0, p), d.before.substr(p + 5)};
}

// The damages whose file means something else through them, read as written (or, for a data
// file that ends early, read as the format reads a short file, which the run says): the reason,
// or empty when the damage is no such one.
std::string not_seen(const std::string& file, const Damage& d, const Outcome& r) {
    const auto [first, second] = pair_of(d);
    if (has_suffix(file, ".spc") && d.kind == "line duplicated")
        return "a batch list holds any number of sample lines: the copy is a second sample of the same files";
    if (has_suffix(file, ".dat") && (d.kind == "line deleted" || d.kind == "file cut") && r.status == 0 &&
        r.has("Data file " + file + " ends at line"))
        return "a data file that ends early is read as far as it goes, the rest of the channels 0, and the run says so";
    if (has_suffix(file, ".dat") && (d.kind == "line duplicated" || d.kind == "line split") && r.status == 0 &&
        r.has("Data file " + file + " holds ") && (r.has(" was not read") || r.has(" were not read")))
        return "a data file that holds more lines than its format reads is read up to the format's last line, and the "
               "run names the lines it did not read";
    if (has_suffix(file, ".dat") && d.kind == "line swapped with the next" && numbers_only(first) &&
        numbers_only(second))
        return "two lines of counts exchanged are another measured spectrum";
    if (file == "vyk.prf" && d.kind == "line swapped with the next" && d.line >= 2 &&
        words_of(first).size() == words_of(second).size())
        return "two layer lines exchanged are another sample";
    if (file == "demo.ovr" && d.kind == "line deleted")
        return "each line of an override file is optional: without it the head's value holds";
    if (file == "d.txt" && (d.kind == "line duplicated" || d.kind == "line swapped with the next") &&
        numbers_only(first) && (second.empty() || numbers_only(second)))
        return "a distribution table is kept as read, in any order: a doubled point is another distribution, "
               "two points exchanged the same one listed in another order";
    if (file == "eq.txt" && d.kind == "line swapped with the next" && d.line >= 2 && numbers_only(first) &&
        numbers_only(second))
        return "parameter rows carry no names: two rows exchanged, each value within the other's bounds, are "
               "another formula's parameters";
    if (file == "eq.txt" && r.status == 0 && r.has("which the formula does not use"))
        return "an equation file may give a row for a parameter its formula does not use (a row doubled, or the "
               "formula line lost and a row read as a formula of numbers): the row is read, and the run names it";
    if (file == "vyk.tcn" && r.status == 0 &&
        (d.kind == "line deleted" || d.kind == "line duplicated" || d.kind == "line joined with the next" ||
         d.kind == "line split") &&
        r.has(" vyk.tcn holds rows 1 to "))
        return "rows 23 to 30 of a fit-control file are optional and each takes any value of its kind: a row "
               "deleted, doubled, joined or split moves the later rows, and the run says which rows the file held";
    if (file == "vyk.tcn" && d.kind == "line swapped with the next" && numbers_only(first.substr(0, 9)) &&
        numbers_only(second.substr(0, 9)) && words_of(first).size() == words_of(second).size() &&
        d.line >= 26)
        return "two 0/1 switch rows exchanged are another fit (rows 26 to 30 hold one switch each)";
    if (file == "d.res" && d.line <= 6 && (d.kind == "line deleted" || d.kind == "line joined with the next") &&
        r.status == 0 && r.has(" DEPTH file d.res: header line 6 (") &&
        (r.has(" holds the numbers of a row; the six first lines of the file are its header") ||
         r.has(" ends in the numbers of a row, ")))
        return "the six first lines of a DEPTH result file are its header, whatever they hold: with one of them "
               "lost the first row is read as the sixth, with the sixth joined to the first row the row stands at "
               "its end, and the run names that line";
    if (file == "d.res" && (d.kind == "line duplicated" || d.kind == "line swapped with the next") && d.line > 6 &&
        numbers_only(first) && (second.empty() || numbers_only(second)))
        return "the rows of a DEPTH result file are kept as read: a doubled row is another table, two rows "
               "exchanged the same rows in another order";
    if ((file == "det.eff" || file == "st.txt" || file == "d.txt" || file == "d.res" || has_suffix(file, ".r33")) &&
        ((d.kind == "line deleted" && numbers_only(d.before)) || (d.kind == "file cut" && d.after == "(the file ends)")))
        return "a table of points may hold fewer points: without the line, or cut after a whole line, it is another "
               "table";
    // The keyword section of a geometry may end at any line: a cut inside a note or at a line
    // end, or a note deleted, leaves a shorter section of whole keyword lines.
    if (has_suffix(file, ".geo") && (d.kind == "file cut" || d.kind == "line deleted")) {
        const bool note = !d.before.empty() && d.before[0] == '\\';
        const bool at_line_end = d.after == "(the file ends)";
        if (note || at_line_end)
            return "the keyword section may end at any line: the cut leaves fewer keyword lines";
    }
    return "";
}

// ---- Value domains ------------------------------------------------------------------------

// A number changed into another number is a change of meaning only inside the domain of the
// value; these are the values whose domain the damage leaves, by file and line.
std::string outside_domain(const std::string& file, const Damage& d) {
    const bool negative = d.kind == "number to -1";
    // A negative count in a .dat file is in its domain: a spectrum with a background taken
    // away holds such counts, and they are read as written. (A negative live or real time, the
    // first two numbers of the examples' data files, ends the run naming the file.)
    if (negative && (file == "det.eff" || file == "st.txt"))
        return "energies, efficiencies and stoppings are not negative";
    // A negative detector FWHM (geometry head or override) is in its domain: the geometry
    // reads it as no resolution (its step is then not read) and the run says "taken as 0".
    if (file == "vyk.tcn" && d.line >= 18 && d.line <= 30 && d.line != 23 && d.line != 24 && d.line != 25)
        return "rows 18 to 22 and 26 to 30 are switches";
    return "";
}
// ---- Known failures ----------------------------------------------------------------------

// Damages the readers take without a word, or refuse without naming the file, while a fault is
// being mended: printed when the test runs ("known:"), not asserted; one that passes is printed
// as such, and its line is then to be removed. Every reader now passes: the list is empty, and
// any such damage fails the test.
const std::set<std::string> known_failures = {};

// ---- Running ----------------------------------------------------------------------------

std::string differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [n, t] : a) {
        auto it = b.find(n);
        if (it == b.end() || it->second != t) names += (names.empty() ? "" : ", ") + n;
    }
    for (const auto& [n, t] : b)
        if (!a.count(n)) names += (names.empty() ? "" : ", ") + n + " (not written)";
    return names;
}

std::string last_lines(const std::string& out, int count) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.find_first_not_of(' ') != std::string::npos) v.push_back(l);
    std::string s;
    for (std::size_t i = v.size() > static_cast<std::size_t>(count) ? v.size() - count : 0; i < v.size(); ++i)
        s += v[i] + "\n";
    return s;
}

struct Job {
    std::string file;
    Damage damage;
    std::unique_ptr<ScratchFolder> dir;
    std::unique_ptr<RunningVyk> run;
    std::chrono::steady_clock::time_point started;
    Outcome outcome;
    bool stopped = false;
};

// Runs every job, `parallel` at a time; a run still going after `limit` is stopped.
void run_all(const Case& c, std::vector<Job>& jobs, int parallel, std::chrono::seconds limit) {
    std::size_t next = 0, done = 0;
    std::vector<Job*> running;
    while (done < jobs.size()) {
        while (running.size() < static_cast<std::size_t>(parallel) && next < jobs.size()) {
            Job& j = jobs[next++];
            j.dir = std::make_unique<ScratchFolder>(false, "vyk_damage");
            prepare_case(c, j.dir->path(), j.file, j.damage.text);
            j.run = std::make_unique<RunningVyk>(j.dir->path(), c.args);
            j.started = std::chrono::steady_clock::now();
            running.push_back(&j);
        }
        bool any = false;
        for (auto it = running.begin(); it != running.end();) {
            Job& j = **it;
            const bool late = std::chrono::steady_clock::now() - j.started > limit;
            if (j.run->ended() || late) {
                j.stopped = late && !j.run->ended();
                j.outcome = j.run->wait_or_stop();
                it = running.erase(it);
                ++done;
                any = true;
            } else {
                ++it;
            }
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

enum class Verdict { named, same, changed, excepted, known, failed };

struct Tally {
    int named = 0, same = 0, changed = 0, excepted = 0, known = 0, failed = 0;
};

class DamagedInput : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedInput, EndsNamingTheFileOrRunsAsWritten) {
    const Case& c = GetParam();
    std::set<std::string> input_names;
    for (const Input& i : c.inputs) input_names.insert(i.name);

    // The undamaged run.
    ScratchFolder sound{false, "vyk_damage"};
    prepare_case(c, sound.path(), "", "");
    const Outcome base = testing::run_vyk(sound.path(), c.args);
    ASSERT_EQ(base.status, 0) << base.output;
    const auto base_outputs = run_outputs(sound.path(), input_names);
    ASSERT_FALSE(base_outputs.empty());

    std::vector<Job> jobs;
    for (const Input& i : c.inputs) {
        if (!i.damaged) continue;
        for (const Damage& d : damages_of(c.name, i.name, bytes(i.from))) {
            Job j;
            j.file = i.name;
            j.damage = d;
            jobs.push_back(std::move(j));
        }
    }
    run_all(c, jobs, 6, std::chrono::seconds(60));

    std::map<std::string, Tally> tally;
    std::ostringstream detail;
    std::string report;
    for (Job& j : jobs) {
        const Outcome& r = j.outcome;
        const std::string key = c.name + ": " + j.file + ": " + j.damage.describe();
        Verdict v;
        std::string why;
        if (!j.stopped && r.status == 1 && last_lines(r.output, 3).find(j.file) != std::string::npos) {
            v = Verdict::named;
        } else if (!j.stopped && r.status == 0 && run_outputs(j.dir->path(), input_names) == base_outputs) {
            v = Verdict::same;
        } else if (!j.stopped && r.status == 0 && j.damage.number_to_number &&
                   outside_domain(j.file, j.damage).empty()) {
            v = Verdict::changed;
        } else {
            if (j.stopped)
                why = "did not end within 60 s";
            else if (r.status == 0 && j.damage.number_to_number)
                why = "status 0, a value outside its domain taken (" + outside_domain(j.file, j.damage) + ")";
            else if (r.status == 0)
                why = "status 0, outputs differ: " + differing(base_outputs, run_outputs(j.dir->path(), input_names));
            else if (r.status == 1)
                why = "status 1, the message does not name " + j.file;
            else
                why = "status " + std::to_string(r.status);
            const std::string unseen = j.stopped || (r.status != 0 && r.status != 1) ? "" : not_seen(j.file, j.damage, r);
            if (!unseen.empty()) {
                v = Verdict::excepted;
                std::cout << "  not seen by the format: " << key << " (" << unseen << ")\n";
            } else if (known_failures.count(key)) {
                v = Verdict::known;
            } else {
                v = Verdict::failed;
            }
            if (v != Verdict::excepted) {
                detail << (v == Verdict::known ? "known: " : "FAILED: ") << key << "\n    " << why << "\n";
                for (const std::string& l : {last_lines(r.output, 2)})
                    detail << "    | " << std::regex_replace(l, std::regex("\n(?=.)"), "\n    | ");
                report += "- `" + j.file + "` " + j.damage.kind + ", line " + std::to_string(j.damage.line) +
                          ": `" + j.damage.before + "` → `" + j.damage.after + "`: " + why + "; last line: `" +
                          std::regex_replace(last_lines(r.output, 1), std::regex("\n"), "") + "`\n";
            }
        }
        if (v == Verdict::changed)
            report += "- (changed) `" + j.file + "` " + j.damage.kind + ", line " + std::to_string(j.damage.line) +
                      ": `" + j.damage.before + "` → `" + j.damage.after + "`\n";
        Tally& t = tally[j.file];
        switch (v) {
            case Verdict::named: ++t.named; break;
            case Verdict::same: ++t.same; break;
            case Verdict::changed: ++t.changed; break;
            case Verdict::excepted: ++t.excepted; break;
            case Verdict::known: ++t.known; break;
            case Verdict::failed: ++t.failed; break;
        }
        if (v != Verdict::known && known_failures.count(key))
            detail << "known failure now passes (remove it from the list): " << key << "\n";
        if (v == Verdict::failed) ADD_FAILURE() << key << "\n" << why << "\n" << last_lines(r.output, 3);
        j.dir.reset();
    }

    std::set<std::string> hit;
    for (const Job& j : jobs) hit.insert(c.name + ": " + j.file + ": " + j.damage.describe());
    for (const std::string& k : known_failures) {
        if (k.rfind(c.name + ": ", 0) != 0) continue;
        if (!hit.count(k)) {
            detail << "known failure no longer in the family (remove it): " << k << "\n";
        }
    }

    std::ostringstream table;
    table << "\n  case " << c.name << " (" << jobs.size() << " damaged runs)\n";
    table << "  file            named  same  changed  not-seen  known  failed\n";
    for (const auto& [f, t] : tally) {
        char row[160];
        std::snprintf(row, sizeof row, "  %-14s %6d %5d %8d %9d %6d %7d\n", f.c_str(), t.named, t.same, t.changed,
                      t.excepted, t.known, t.failed);
        table << row;
    }
    std::cout << table.str() << detail.str() << std::flush;
    if (const char* path = std::getenv("VYK_DAMAGE_REPORT")) {
        std::ofstream(std::string(path) + "." + c.name + ".md") << report;
    }
}

// The cases with a file to damage (the PIXE example serves the sound variants only).
std::vector<Case> cases_to_damage() {
    std::vector<Case> cases = testing::example_cases();
    std::erase_if(cases, [](const Case& c) {
        return std::none_of(c.inputs.begin(), c.inputs.end(), [](const Input& i) { return i.damaged; });
    });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Examples, DamagedInput, ::testing::ValuesIn(cases_to_damage()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace vyk
