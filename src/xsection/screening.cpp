#include "xsection/screening.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_check.hpp"
#include "util/value_domain.hpp"
#include "xsection/rutherford.hpp"
#include "xsection/screening_integral.hpp"

namespace vyk {

namespace {

constexpr float pi_f = 3.14159265f;

bool is_potential(char c) { return c == 'b' || c == 'l' || c == 'm' || c == 'u'; }

// A symbol as it may stand in a file name: its letters and digits only.
std::string name_symbol(std::string_view s) {
    std::string r;
    for (char c : trim(s))
        if (std::isalnum(static_cast<unsigned char>(c))) r += c;
    return r;
}

std::string cache_folder() {
    const std::string dp(trim(data_paths.data_path));
    return dp.empty() ? std::string("scr") : dp + "/scr";
}

// Mean composition of the sample as the medium of the ion: the layers weighted by the square
// root of their thickness (the fourth root for the last of several), normalised to 1. A
// structure without any amount (no layers yet) leaves the target element e as the medium.
void mean_composition(int e) {
    SampleModel& sm = model;
    const int nels = dimension_counts.nels;
    const int nl = sm.lay.nlayers(1);
    float total = 0.0f;
    for (int k = 1; k <= nels; ++k) {
        float s = 0.0f;
        for (int l = 1; l <= nl; ++l) {
            const float t = sm.lay.thick(l, 1) > 0.0f ? sm.lay.thick(l, 1) : 0.0f;
            const float w = (l == nl && nl > 1) ? std::sqrt(std::sqrt(t)) : std::sqrt(t);
            s += w * sm.lay.amnt(k, l, 1);
        }
        sm.lay.eamnt(k, 1) = s;
        total += s;
    }
    for (int k = 1; k <= nels; ++k)
        sm.lay.eamnt(k, 1) = total > 0.0f ? sm.lay.eamnt(k, 1) / total : (k == e ? 1.0f : 0.0f);
}

// The uncovered points of one table, reported once.
struct Coverage {
    int uncovered = 0;
    float e_low = 0.0f, e_high = 0.0f;
    void note(bool covered, float e) {
        if (covered) return;
        if (uncovered == 0 || e < e_low) e_low = e;
        if (uncovered == 0 || e > e_high) e_high = e;
        ++uncovered;
    }
    void report(const std::string& who, float theta) const {
        if (uncovered == 0) return;
        screen_and_log(" Warning: the screening integral for " + who + " does not reach " +
                       fmt_f(theta * 180.0f / pi_f, 0, 2) + " deg at " + std::to_string(uncovered) +
                       " energies from " + fmt_f(e_low, 0, 2) + " to " + fmt_f(e_high, 0, 2) +
                       " keV; no screening correction there");
    }
};

// The values a screening table holds: ratios of the screened to the Rutherford cross section,
// which screening makes 1 or less; the bound above leaves room for the rounding of the
// numerical derivative and refuses what no screened potential gives.
const ValueDomain& screening_ratio_domain() {
    static const ValueDomain d = within(0, 2);
    return d;
}

// The last line of a cache file: the key it was computed for, the file name's own part
// (ion, target, matrix, energy range, angle code, option), so that a file copied or renamed
// under another key is not taken for it.
std::string cache_key(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string key = slash == std::string::npos ? path : path.substr(slash + 1);
    if (key.size() > 4) key.resize(key.size() - 4);  // ".scn"
    return key;
}

// Reads a cached table: true when it holds what it was made for, the count line, one value a
// line, each a screening ratio, its key, and the check of those lines (ValueCheck) that they
// match. A file that is there but fails says on the screen and in the log which line fails and
// why: the table is then computed again and written anew. A file of an earlier version, without
// the check, is computed again in the same way.
bool read_cache(const std::string& path, std::vector<float>& s, int npts) {
    if (!platform::file_exists(path)) return false;
    auto fails = [&](const InputPlace& place, const std::string& problem) {
        screen_and_log(input_place_text(place) + ": " + problem +
                       "; the screening table is computed again");
        return false;
    };
    TextReader in;
    if (!in.open(path)) return fails({path, 0, ""}, "the screening cache cannot be read");
    std::string line;
    auto next = [&](const std::string& what) {
        if (in.read_record(line) == io_ok) return true;
        fails({path, 0, ""}, "the screening cache ends after line " +
                                 std::to_string(in.record_number()) + ", before its " + what);
        return false;
    };
    ValueCheck check;
    if (!next("count line")) return false;
    check.add(line);
    InputPlace place{path, in.record_number(), line};
    int count = 0;
    if (read_list_str(line, count) != io_ok)
        return fails(place, "the count of the table's values cannot be read");
    if (count != npts)
        return fails(place, "the table holds " + std::to_string(count) + " values where " +
                                std::to_string(npts) + " are computed");
    for (int i = 1; i <= npts; ++i) {
        if (!next("value " + std::to_string(i))) return false;
        check.add(line);
        place = {path, in.record_number(), line};
        float v = 0.0f;
        const std::vector<std::string_view> w = blank_separated_words(line);
        if (w.size() != 1 || read_list_str_items(w[0], {ListTarget(v)}, NonFinite::accept) != io_ok)
            return fails(place, "the line holds no value of the table (one number a line)");
        if (!screening_ratio_domain().holds(v))
            return fails(place, "screening ratio " + value_text(v) + " cannot be used (" +
                                    screening_ratio_domain().rule() + ")");
        s[i] = v;
    }
    if (!next("key line (what the table was made for)")) return false;
    place = {path, in.record_number(), line};
    if (std::string(trim(line)) != cache_key(path))
        return fails(place, "the table was made for " + std::string(trim(line)) + ", not for " +
                                cache_key(path));
    check.add(line);
    const CheckEnd end = read_check_end(in, check, line);
    place = {path, end.record, line};
    switch (end.kind) {
        case CheckEnd::matches: break;
        case CheckEnd::missing:
            return fails({path, 0, ""}, "the screening cache records no check of its values (a file of an "
                                        "earlier version)");
        case CheckEnd::not_check:
            return fails(place, "the line is no check of the table's values (check and 16 hexadecimal digits)");
        case CheckEnd::line_after: return fails(place, "the line follows the check of the table's values");
        case CheckEnd::differs:
            return fails(place, "the table's values do not match their check (a value changed or lines "
                                "exchanged since it was written)");
    }
    s[0] = 0.0f;
    return true;
}

void write_cache(const std::string& path, const std::vector<float>& s, int npts) {
    TextWriter out;
    if (!out.open(path)) stop_run(" Error writing the screening cache file " + path);
    CheckedWriter lines(out);
    lines.put(list_item(npts));
    for (int i = 1; i <= npts; ++i) lines.put(list_item(s[i]));
    lines.put(verbatim(cache_key(path)));
    lines.put_check();
    out.close();
}

}  // namespace

float screening_integral(int j, int k, float energy, float angle, char letter, bool* covered) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    const int z1 = sm.kin.z1(g, 1);
    const float m1 = sm.kin.m1(g, 1);
    float gamma2 = 1.0f;
    if (letter != 'b' && energy != 0.0f) {
        std::array<float, 8> coef{};
        for (int c = 0; c < 8; ++c) coef[c] = secondary_arrays.mcoeff(g, 1, k, c + 1);
        IonTarget it;
        it.z1 = z1;
        it.m1 = m1;
        it.z2 = sm.elem.z2(k);
        it.m2 = sm.elem.m(k);
        it.vfermi = secondary_arrays.vfermi(k);
        it.ambda = sm.stop.ambda(g, 1);
        it.mcoeff = coef.data();
        // Start value 0 (a neutral ion) where the model leaves the effective charge as passed.
        gamma2 = effective_charge(it, secondary_arrays.stop_model(g, 1, k), energy, 0.0f);
    }
    const ScreeningIntegralResult r = screening_integral_ratio(
        z1, m1, sm.elem.z2(j), sm.elem.m(j), gamma2, energy, angle, letter);
    if (covered) *covered = r.covered;
    return r.ratio;
}

int screening_angle_code(float theta) {
    const float d = theta * 180.0f / pi_f;
    if (d < 2.0f) return static_cast<int>(std::lround(10.0f * d));
    if (d < 5.0f) return 2 * static_cast<int>(std::lround(5.0f * d));
    if (d < 20.0f) return 5 * static_cast<int>(std::lround(2.0f * d));
    return 10 * static_cast<int>(std::lround(d));
}

std::string screening_cache_name(const std::string& ion, const std::string& target,
                                 const std::string& matrix, int range_code, int angle_code,
                                 char letter) {
    const std::string a = name_symbol(ion), b = name_symbol(target), c = name_symbol(matrix);
    const std::string dp(trim(data_paths.data_path));
    if (dp.size() + a.size() + b.size() + c.size() > 120) return {};
    if (range_code < -1 || range_code > 24) return {};
    return cache_folder() + "/" + a + b + c + static_cast<char>(98 + range_code) +
           fmt_i(angle_code, 4, 4) + letter + ".scn";
}

std::string screening_label(char letter) {
    switch (letter) {
        case 'n': return "No screening";
        case 'a': return "Andersen screening";
        case 'e': return "l'Ecuyer screening";
        case 'b': return "Bohr potential screening";
        case 'l': return "Lenz-Jensen potential screening";
        case 'm': return "Moliere potential screening";
        case 'u': return "Universal potential screening";
        default: return {};
    }
}

void calc_screening(int e) {
    const int g = run_state.iong;
    const int icross = dimension_counts.icross;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const std::string opt = sm.text.screening_option(g);
    const char letter = opt.empty() ? ' ' : opt[0];
    const int z1 = sm.kin.z1(g, 1);
    const float m1 = sm.kin.m1(g, 1);
    const float m2 = sm.elem.m(e);
    const int z2 = sm.elem.z2(e);
    const float step = sm.stop.scross(g);

    if (!is_potential(letter)) {
        const float h = step / (m1 / m2 + 1.0f);
        sa.screenin(e, 0, g) = 1.0f;
        const float s = sa.sith2_cm(g, e);
        for (int r = 1; r <= icross; ++r) {
            const float ecm = static_cast<float>(r) * h;
            if (letter == 'a') {
                if (s != 0.0f) sa.screenin(e, r, g) = andersen_factor(z1, z2, ecm, s);
            } else if (letter == 'e') {
                sa.screenin(e, r, g) = lecuyer_factor(z1, z2, ecm);
            }
        }
        for (int r = 1; r <= icross; ++r)
            if (sa.screenin(e, r, g) < 0.0f) sa.screenin(e, r, g) = 0.0f;
        return;
    }

    // Potential options.
    platform::make_folder(cache_folder());
    const float phi = sm.geo.exp_par(ExpPar::theta, g);
    float theta = std::fabs(phi);
    if (!sm.kind.flag_rbs(g) && sm.kind.flag_erda(g))
        theta = std::fabs(std::atan(std::sin(2.0f * phi) / (m1 / m2 - std::cos(2.0f * phi))));
    mean_composition(e);
    for (int l = 0; l <= icross; ++l) sa.screenin(e, l, g) = 0.0f;

    const std::string ion(trim(sm.text.particle_name(g, 1)));
    const std::string target(trim(element_list.element_names[e]));
    const int nels = dimension_counts.nels;
    const int npts = limits.n_scn_points;
    // An angle at pi lies in the first impact-parameter interval, where the finite difference
    // is least accurate: it is taken just below pi.
    const float theta_calc =
        std::fabs(theta - pi_f) <= 1e-5f * pi_f ? pi_f - 1e-5f : theta;
    for (int k = 1; k <= nels; ++k) {
        const float weight = sm.lay.eamnt(k, 1);
        if (weight == 0.0f) continue;  // an element absent from the sample adds nothing
        const std::string matrix(trim(element_list.element_names[k]));
        const std::string who = name_symbol(ion) + "/" + name_symbol(matrix) + "(" +
                                name_symbol(target) + ")";
        Coverage cov;
        const float emax = static_cast<float>(icross) * step;
        const float lq = std::log(emax / 0.1f) / 0.6931472f;
        const int mr = std::isfinite(lq) && std::fabs(lq) < 1e6f ? static_cast<int>(lq) : -100;
        const int code = screening_angle_code(theta);
        const std::string path = screening_cache_name(ion, target, matrix, mr, code, letter);
        if (path.empty()) {
            screen(" Calculating potential " + std::string(1, letter) + " screening for " +
                   name_symbol(ion) + "/" + name_symbol(matrix) + "(" + name_symbol(target) +
                   " with screen_cross_ratio");
            for (int l = 0; l <= icross; ++l) {
                bool covered = true;
                const float en = static_cast<float>(l) * step;
                sa.screen_cross_ratio(l) = screening_integral(e, k, en, theta_calc, letter, &covered);
                cov.note(covered, en);
                sa.screenin(e, l, g) += weight * sa.screen_cross_ratio(l);
            }
            cov.report(who, theta);
            continue;
        }
        const float etop = 0.1f * std::pow(2.0f, static_cast<float>(mr + 1));
        std::vector<float> s(npts + 1, 0.0f);
        if (!read_cache(path, s, npts)) {
            screen(" Calculating potential " + std::string(1, letter) + " screening for " + who +
                   " at " + fmt_i(code, 4, 4) + "/10 \u00ba");
            s[0] = 0.0f;
            for (int i = 1; i <= npts; ++i) {
                bool covered = true;
                const float en = static_cast<float>(i) * etop / static_cast<float>(npts);
                s[i] = screening_integral(e, k, en, theta_calc, letter, &covered);
                cov.note(covered, en);
            }
            write_cache(path, s, npts);
            cov.report(who, theta);
        }
        for (int i = 0; i <= npts; ++i) sm.xs.s_screenfile(i) = s[i];
        const float nstep = etop / static_cast<float>(npts);
        for (int l = 0; l <= icross; ++l) {
            const float en = static_cast<float>(l) * step;
            if (en == 0.0f) continue;
            int i = static_cast<int>(en / nstep);
            if (i > npts - 1) i = npts - 1;
            const float y = s[i] + (en - static_cast<float>(i) * nstep) * (s[i + 1] - s[i]) / nstep;
            sa.screenin(e, l, g) += weight * y;
        }
    }
}

}  // namespace vyk
