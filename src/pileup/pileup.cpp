// Pile-up driver: which spectra get a correction, the pulse-shape constants of the chosen
// method, the temporary compression of a long spectrum to fewer channels (undone exactly
// afterwards), the cache file and the result added to the background.
#include "pileup/pileup.hpp"
#include "model/output_kinds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "pileup/pileup_algorithms.hpp"
#include "measured/data_formats.hpp"
#include "input/keyword_section.hpp"
#include "input/keywords_detector.hpp"
#include "model/batch_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "model/file_names.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_check.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// Lines of the cache file before the channel lines.
constexpr int cache_header_lines = 18;

// The calibration of geometry g: quadratic term, gain, offset.
struct Calibration {
    float c2 = 0.0f, c1 = 0.0f, c0 = 0.0f;
    float at(float x) const { return c0 + c1 * x + c2 * x * x; }
};

Calibration calibration_of(int g) {
    const FArray<float, 2>& ep = model.geo.exp_par;
    return {ep(ExpPar::calib_quadratic, g), ep(ExpPar::calib_gain, g), ep(ExpPar::calib_offset, g)};
}

void set_calibration(int g, const Calibration& c) {
    FArray<float, 2>& ep = model.geo.exp_par;
    ep(ExpPar::calib_quadratic, g) = c.c2;
    ep(ExpPar::calib_gain, g) = c.c1;
    ep(ExpPar::calib_offset, g) = c.c0;
}

void clear_pup(int n) {
    for (int c = 1; c <= n; ++c) secondary_arrays.pup(c) = 0.0f;
}

// Channels 1..n of spectrum g as computed (compressed) that the correction takes below 0:
// data + pup < 0, with the lowest of them.
struct BelowZero {
    int channels = 0;
    int lowest = 0;          // its channel
    float lowest_sum = 0.0f; // data + pup there
    float counts = 0.0f;     // data there
};

// What the range line of a calculation is made of: the probability and the count rate of the
// method's last iteration and the rate before it, the rate times the pile-up time of the
// method's probability (tau1 R for the fast method, tau2 R for the 1976 and 2009 methods),
// the channels as computed, the channels summed into each, and those taken below 0. The cache
// file keeps them, so that a correction read back says what its calculation said.
struct UnfoldRange {
    PileupUnfold unfold;
    float tau_rate = 0.0f;
    int n = 0;
    int w = 1;
    BelowZero below;
};

// The word that begins the cache line of the range figures, after the channel lines.
constexpr const char* range_word = "unfold";

bool is_range_line(const std::string& line) {
    const std::string_view t = trim(line);
    return t.compare(0, 6, range_word) == 0 && (t.size() == 6 || t[6] == ' ');
}

Formatted range_line(const UnfoldRange& r) {
    return list_line(range_word, r.unfold.probability, r.unfold.rate, r.unfold.rate_before, r.tau_rate, r.n, r.w,
                     r.below.channels,
                     r.below.lowest, r.below.lowest_sum, r.below.counts);
}

// The range figures of a cache line as range_line wrote them: false for any other line.
bool read_range_line(const std::string& line, UnfoldRange& r) {
    if (!is_range_line(line)) return false;
    const std::string_view t = trim(line);
    float extra = 0.0f;
    const std::string values(t.substr(6));
    PileupUnfold& u = r.unfold;
    if (read_list_str_items(values, {ListTarget(u.probability), ListTarget(u.rate), ListTarget(u.rate_before),
                                     ListTarget(r.tau_rate), ListTarget(r.n), ListTarget(r.w),
                                     ListTarget(r.below.channels), ListTarget(r.below.lowest),
                                     ListTarget(r.below.lowest_sum), ListTarget(r.below.counts), ListTarget(extra)},
                            NonFinite::accept) != io_end)
        return false;
    for (float v : {u.probability, u.rate, u.rate_before, r.tau_rate, r.below.lowest_sum, r.below.counts})
        if (!std::isfinite(v)) return false;
    u.found = true;
    return r.n >= 1 && r.w >= 1 && r.below.channels >= 0 && r.below.channels <= r.n && r.below.lowest >= 0 &&
           r.below.lowest <= r.n;
}

// The value as a channel line of the cache file holds it: one blank and the value in E14.7.
Formatted channel_field(float v) { return " " + fmt_e(v, 14, 7); }

// The value read back from its channel-line field, so that a calculated result and one read
// from the cache are the same numbers.
float as_cached(float v) {
    float r = v;
    if (read_list_str_items(channel_field(v), {ListTarget(r)}, NonFinite::accept) != io_ok) return v;
    return r;
}

// The header lines of the cache, one value from each record; false at the end of the file
// (`ended` set) or on a bad value. The cache is the program's own file: a value that is not
// finite marks it damaged (it then matches nothing and is recalculated) rather than ending
// the run.
struct HeaderReader {
    TextReader& in;
    ValueCheck& check;
    bool ended = false;
    template <class T>
    bool operator()(T& v) {
        std::string line;
        if (in.read_record(line) != io_ok) {
            ended = true;
            return false;
        }
        check.add(line);
        return read_list_str_items(line, {ListTarget(v)}, NonFinite::accept) == io_ok;
    }
    // Where a header that could not be read failed.
    std::string failure() const {
        if (ended)
            return "it ends at line " + std::to_string(in.record_number()) + ", inside its header";
        return "line " + std::to_string(in.record_number()) + " of its header cannot be read";
    }
};

// The largest magnitude a value of a channel line may have. The figure of merit squares
// counts, and the square of a larger one overflows single precision (above 1.8e19); no
// spectrum holds that many particles in a channel.
constexpr float largest_cached_count = 1e19f;

// The values of a channel line as the cache writes them: pup, gains, losses, the counts less
// pup, and those counts again where they are 0 or more (0 where they are below), five finite
// numbers within largest_cached_count and nothing else. A value left out (or ended by "/"), a
// further value (two lines joined) or a fifth value that is not the fourth's part of 0 or
// more fails, as the line the writer wrote cannot hold them.
bool read_channel_line(const std::string& line, float (&v)[4]) {
    float kept = std::numeric_limits<float>::quiet_NaN();
    float extra = 0.0f;
    for (float& x : v) x = std::numeric_limits<float>::quiet_NaN();
    if (read_list_str_items(line, {ListTarget(v[0]), ListTarget(v[1]), ListTarget(v[2]), ListTarget(v[3]),
                                   ListTarget(kept), ListTarget(extra)},
                            NonFinite::accept) != io_end)
        return false;
    for (float x : v)
        if (!(std::fabs(x) <= largest_cached_count)) return false;
    return kept == std::max(0.0f, v[3]);
}

// The counts the cache was computed from agree with those of the spectrum (both finite).
bool same_counts(float cached, float now) {
    const float scale = std::max({1.0f, std::fabs(cached), std::fabs(now)});
    return std::fabs(cached - now) <= 1e-5f * scale;
}

// The names of the header lines of the cache, for the message on one that does not match.
constexpr const char* header_names[cache_header_lines] = {
    "pilespeed value", "lld switch", "lld channel", "pure simulation switch",
    "pile-up method", "pile-up factor", "pile-up rejection time", "Tp/Tw",
    "partial overlap gamma", "sixth pile word", "shaper filter", "shaper R",
    "baseline restorer", "late pulse-pair switch", "real time", "live time",
    "channel count", "calibration"};

// Reads the cache of spectrum g into pup, pupgains and puplosses, and the figures of the
// calculation's range into range, when it fits the spectrum's settings, calibration and counts
// and its values lie in their domain. Returns why it does not fit (the screen and the log say
// it before the calculation), empty when it was read.
std::string read_cache(const std::string& name, int g, UnfoldRange& range) {
    TextReader in;
    if (!in.open(name)) return "it cannot be opened";
    const PileupArrays& pile = model.pile;
    const SpectrumKinds& kind = model.kind;
    int i1 = 0, i3 = 0, i5 = 0, i11 = 0, i17 = 0;
    bool l2 = false, l4 = false, l14 = false;
    float r[10] = {};
    Calibration cal;
    // The check of every line before it, header and channel lines.
    ValueCheck check;
    HeaderReader read_value{in, check};
    const bool header =
        read_value(i1) && read_value(l2) && read_value(i3) && read_value(l4) &&
        read_value(i5) && read_value(r[0]) && read_value(r[1]) && read_value(r[2]) &&
        read_value(r[3]) && read_value(r[4]) && read_value(i11) && read_value(r[5]) &&
        read_value(r[6]) && read_value(l14) && read_value(r[7]) && read_value(r[8]) &&
        read_value(i17);
    if (!header) return read_value.failure();
    std::string line;
    if (in.read_record(line) != io_ok)
        return "it ends at line " + std::to_string(in.record_number()) + ", inside its header";
    if (read_list_str_items(line, {ListTarget(cal.c2), ListTarget(cal.c1), ListTarget(cal.c0)},
                            NonFinite::accept) != io_ok)
        return "line 18 of its header cannot be read";
    check.add(line);
    const bool same[cache_header_lines - 1] = {
        i1 == switches.pilespeed_flag, l2 == kind.flag_lld(g), i3 == pile.ch_lld(g),
        l4 == options.pure_simulation, i5 == pile.pileup_method(g), r[0] == pile.pilupfct(g),
        r[1] == pile.pur(g), r[2] == pile.TpTw(g), r[3] == pile.gamma_amsel(g),
        r[4] == pile.purco(g), i11 == pile.shaper_filter(g), r[5] == pile.r_molodtsov(g),
        r[6] == pile.blr(g), l14 == pile.flag_first_pulse_lost(g), r[7] == pile.realtime(g),
        r[8] == pile.livetime(g), i17 == kind.nchannels(g)};
    for (int i = 0; i < cache_header_lines - 1; ++i)
        if (!same[i])
            return "it was made for another " + std::string(header_names[i]) + " (line " +
                   std::to_string(i + 1) + ")";
    // The calibrations agree at the middle of the fitted region.
    const int nroi = std::max(1, kind.n_roi(g));
    const float h = float(kind.roi_start(g, 1) + kind.roi_end(g, nroi)) / 2.0f;
    const float l = calibration_of(g).at(h);
    const float m = cal.at(h);
    if (!(std::fabs(2.0f * (l - m) / (l + m)) < 0.01f))
        return "it was made for another calibration (line 18)";
    // Gains and losses are counts the 1976 and 2009 methods add and remove: gains 0 or more,
    // losses 0 or less. The fast method gives neither.
    const bool signed_terms = i5 == 3 || i5 == 4;
    // The channel lines, and the counts they were computed from.
    for (int c = 1; c <= kind.nchannels(g); ++c) {
        float v[4];
        const std::string where = "line " + std::to_string(cache_header_lines + c);
        if (in.read_record(line) != io_ok || recorded_check(line) || is_range_line(line))
            return "it ends after " + std::to_string(c - 1) + " of its " +
                   std::to_string(kind.nchannels(g)) + " channel lines";
        check.add(line);
        if (!read_channel_line(line, v))
            return where + " does not hold the five finite values of at most 1e19 of a channel line";
        if (signed_terms && !(v[1] >= 0.0f && v[2] <= 0.0f))
            return where + " holds gains below 0 or losses above 0";
        if (!same_counts(v[0] + v[3], secondary_arrays.data(c, g)))
            return "it was made from other counts (channel " + std::to_string(c) + ")";
        secondary_arrays.pup(c) = v[0];
        secondary_arrays.pupgains(c) = v[1];
        secondary_arrays.puplosses(c) = v[2];
    }
    // A line doubled where the counts of neighbouring channels agree moves every later channel
    // by one without a count that differs: the file then holds a line after its last channel.
    // The line of the range figures follows the channel lines, then the check line; a value
    // changed in place or two lines exchanged no longer match it.
    if (in.read_record(line) != io_ok || recorded_check(line))
        return "it records no figures of its calculation's range after its channel lines (a file of an earlier "
               "version)";
    if (!read_range_line(line, range)) {
        const std::string at = "line " + std::to_string(in.record_number());
        if (is_range_line(line)) return at + " does not hold the figures of its calculation's range";
        return at + " follows the last of its " + std::to_string(kind.nchannels(g)) + " channel lines";
    }
    check.add(line);
    const CheckEnd end = read_check_end(in, check, line);
    const std::string where = "line " + std::to_string(end.record);
    switch (end.kind) {
        case CheckEnd::matches: return {};
        case CheckEnd::line_after: return where + " follows the check of its values";
        case CheckEnd::not_check:
            return where + " follows the last of its " + std::to_string(kind.nchannels(g)) + " channel lines";
        case CheckEnd::missing: return "it records no check of its values (a file of an earlier version)";
        case CheckEnd::differs: break;
    }
    return "its values do not match their check (a value changed or lines exchanged since it was written)";
}

void write_cache(const std::string& name, int g, const UnfoldRange& range) {
    TextWriter file;
    if (!file.open(name)) stop_run(" Cannot write the pile-up file " + name);
    // Every line goes into the check that the last line records.
    CheckedWriter out(file);
    const PileupArrays& pile = model.pile;
    const SpectrumKinds& kind = model.kind;
    const Calibration cal = calibration_of(g);
    out.put(list_item(switches.pilespeed_flag));
    out.put(list_item(bool(kind.flag_lld(g))));
    out.put(list_item(pile.ch_lld(g)));
    out.put(list_item(options.pure_simulation));
    out.put(list_item(pile.pileup_method(g)));
    for (float v : {pile.pilupfct(g), pile.pur(g), pile.TpTw(g), pile.gamma_amsel(g), pile.purco(g)})
        out.put(list_item(v));
    out.put(list_item(pile.shaper_filter(g)));
    out.put(list_item(pile.r_molodtsov(g)));
    out.put(list_item(pile.blr(g)));
    out.put(list_item(bool(pile.flag_first_pulse_lost(g))));
    out.put(list_item(pile.realtime(g)));
    out.put(list_item(pile.livetime(g)));
    out.put(list_item(kind.nchannels(g)));
    out.put(list_line(cal.c2, cal.c1, cal.c0));
    Formatted line;
    for (int c = 1; c <= kind.nchannels(g); ++c) {
        const float p = secondary_arrays.pup(c);
        const float rest = secondary_arrays.data(c, g) - p;
        line = Formatted();
        for (float v : {p, secondary_arrays.pupgains(c), secondary_arrays.puplosses(c), rest,
                        std::max(0.0f, rest)})
            line += channel_field(v);
        out.put(line);
    }
    out.put(range_line(range));
    out.put_check();
    file.close();
}

// What a compression changes and its end restores.
struct Uncompressed {
    int n = 0;
    Calibration cal;
    float xcmprfct = 0.0f;
    int lld_channel = 0;
};

// Sums each w channels of spectrum g into one, with the calibration re-expressed for the
// centres of the summed channels.
Uncompressed compress_spectrum(int g, int w) {
    SpectrumKinds& kind = model.kind;
    Uncompressed u{kind.nchannels(g), calibration_of(g), model.cmpr.xcmprfct(g), model.pile.ch_lld(g)};
    float* saved = pileup_work.saved.data();
    for (int c = 1; c <= u.n; ++c) saved[c - 1] = secondary_arrays.data(c, g);
    pileup_state.compression_factor = w;
    model.cmpr.xcmprfct(g) = float(w);
    pileup_state.centred_compression = true;
    const float y = float(w - 1) / 2.0f;
    const float W = float(w);
    set_calibration(g, {u.cal.c2 * W * W, u.cal.c1 * W - 2.0f * u.cal.c2 * y * W,
                        u.cal.c2 * y * y - u.cal.c1 * y + u.cal.c0});
    const int n = u.n / w;
    kind.nchannels(g) = n;
    for (int k = 1; k <= n; ++k) {
        float sum = 0.0f;
        for (int c = (k - 1) * w + 1; c <= k * w; ++c) sum += saved[c - 1];
        secondary_arrays.data(k, g) = sum;
    }
    if (kind.flag_lld(g)) model.pile.ch_lld(g) = int(float(u.lld_channel) / W) + 1;
    return u;
}

void restore_spectrum(int g, const Uncompressed& u) {
    model.kind.nchannels(g) = u.n;
    const float* saved = pileup_work.saved.data();
    for (int c = 1; c <= u.n; ++c) secondary_arrays.data(c, g) = saved[c - 1];
    set_calibration(g, u.cal);
    model.cmpr.xcmprfct(g) = u.xcmprfct;
    model.pile.ch_lld(g) = u.lld_channel;
}

// The channel target of the calculation of geometry g (leaves it in limits.pileup_channels).
void choose_channel_target(int g) {
    int& target = limits.pileup_channels;
    const int n = model.kind.nchannels(g);
    if (switches.pilespeed_flag != 0) {
        target = switches.pilespeed_flag;
        return;
    }
    switch (model.pile.pileup_method(g)) {
    case 1: target = n; break;
    case 2: target = std::min(n, 512); break;
    case 3: target = std::min(n, 256); break;
    default: break;
    }
}

// The discriminator channel on the computed scale, within 1..n - 2 so that the line below it
// is fitted to channels of the spectrum; a channel moved into that range is said.
void discriminator_channel(int g, int n, PileupConstants& k) {
    k.lld_flag = model.kind.flag_lld(g);
    if (!k.lld_flag) return;
    const int L = model.pile.ch_lld(g);
    if (n < 3) {
        k.lld_flag = false;
        screen_and_log(" lld channel ignored by the pile-up of geometry file " + geo_name(g) +
                       ": the spectrum has fewer than 3 channels");
        return;
    }
    k.lld_channel = std::clamp(L, 1, n - 2);
    if (k.lld_channel != L)
        screen_and_log(" lld channel " + fmt_i(L, 0) + " corrected to " + fmt_i(k.lld_channel, 0) +
                       " for the pile-up of geometry file " + geo_name(g));
}

// Constants of the calculation of spectrum g, n channels as computed.
PileupConstants calculation_constants(int g, int n) {
    const PileupArrays& pile = model.pile;
    PileupConstants k;
    k.n = n;
    const int t = limits.pileup_channels / 128;
    k.q = t < 3 ? 2 : (t == 3 ? 3 : 4);
    // Channels between the zero-energy channel and channel 0, bounded far outside any loop.
    const float span = 4.0f * float(pileup_work.capacity) + 8.0f;
    const float z = 0.5f - zero_energy_channel();
    k.nzero = std::isnan(z) ? 0 : int(std::clamp(z, -span, span));
    discriminator_channel(g, n, k);
    // Channel energies of the computed scale, over the whole table.
    float* E = pileup_work.energy.data();
    const int nE = 2 * pileup_work.capacity;
    for (int c = 1; c <= nE; ++c) E[c - 1] = chan_to_energy(c);
    k.a = pile.pilupfct(g) * pile.TpTw(g);
    if (pile.pileup_method(g) == 4) {
        k.tau1 = k.tau2 = shaper_time(pile.shaper_filter(g), pile.pilupfct(g), pile.r_molodtsov(g));
    } else {
        k.tau1 = std::sqrt(2.0f) * k.a;
        k.tau2 = 2.0f * k.a;
    }
    k.iterations = options.pure_simulation ? 1 : 5;
    PulsePairSettings& ps = k.pair;
    ps.energy = std::span<const float>(E, std::size_t(nE));
    ps.gain = model.geo.exp_par(ExpPar::calib_gain, g);
    ps.offset = model.geo.exp_par(ExpPar::calib_offset, g);
    ps.quadratic = model.geo.exp_par(ExpPar::calib_quadratic, g);
    ps.pilupfct = pile.pilupfct(g);
    ps.blr = pile.blr(g);
    ps.blr_flag = pile.flag_blr(g);
    ps.shaper_type = pile.shaper_filter(g);
    ps.nchannels = n;
    return k;
}

// Runs the method of spectrum g; `found` false when the fast method found nothing to pile up.
PileupUnfold run_method(int g, const PileupConstants& k) {
    const int method = model.pile.pileup_method(g);
    if (method == 3 || method == 4) {
        screen_and_log(method == 3 ? " calculate pile-up with parabolic pulse pairs, nim133(1976)303 "
                                   : " calculate pile-up with the parametrised shaper response, nimb267(2009)3484 ");
        return pileup_pair_methods(k);
    }
    screen_and_log(list_line("calculate pile-up with the Poisson pair-sum algorithm: fast!"));
    return pileup_fast(k);
}

// The method of spectrum g as the range line names it.
std::string method_name(int g) {
    switch (model.pile.pileup_method(g)) {
    case 3: return "the 1976 method (wg)";
    case 4: return "the 2009 method (mg)";
    default: return "the fast method";
    }
}

BelowZero channels_below_zero(int g, int n) {
    BelowZero b;
    const float* pup = &secondary_arrays.pup(1);
    for (int c = 1; c <= n; ++c) {
        const float d = secondary_arrays.data(c, g);
        const float v = d + pup[c - 1];
        if (!(v < 0.0f)) continue;
        ++b.channels;
        if (b.lowest == 0 || v < b.lowest_sum) {
            b.lowest = c;
            b.lowest_sum = v;
            b.counts = d;
        }
    }
    return b;
}

// A probability or a rate as the range line gives it: four significant digits.
std::string four_digits(float v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4g", double(v));
    return buf;
}

// Counts as the range line gives them: whole.
std::string whole_counts(float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f", double(v));
    return buf;
}

// The range figures of a calculation of spectrum g: n channels as computed, w channels summed
// into each, k the calculation's constants.
UnfoldRange unfold_range(int g, int n, int w, const PileupConstants& k, const PileupUnfold& u) {
    UnfoldRange r;
    r.unfold = u;
    const int method = model.pile.pileup_method(g);
    r.tau_rate = (method == 3 || method == 4 ? k.tau2 : k.tau1) * u.rate;
    r.n = n;
    r.w = w;
    r.below = channels_below_zero(g, n);
    return r;
}

// A method's unfold of the measured counts holds while the pile-up is a small part of the
// spectrum, and never past the rate at which its pile-up probability is largest: beyond it the
// probability falls as the rate rises, so that two rates give the same measured counts and the
// unfold cannot tell them apart. That rate is tau1 R = ln 2 for the fast method (P = e (1 - e),
// e = exp(-tau1 R)) and tau2 R = 1 for the 1976 and 2009 methods (P = R tau1 exp(-tau2 R)). A
// pure simulation computes the pile-up of its own spectrum in one pass and unfolds nothing.
// Where the rate of an unfold lies past that maximum, where the count rate of its unfold
// still moves in its last iteration, or where the correction takes computed channels below 0,
// the run says so once per spectrum, with the probability and the rate of that method's last
// iteration; the numbers stay as computed. The same figures come from a calculation or from
// the cache file that keeps them.
void note_range(int g, const UnfoldRange& r) {
    const PileupUnfold& u = r.unfold;
    if (!u.found) return;
    const int method = model.pile.pileup_method(g);
    const bool pair = method == 3 || method == 4;
    const float peak = pair ? 1.0f : std::log(2.0f);
    const bool past_peak = !options.pure_simulation && r.tau_rate > peak;
    const bool moving = u.moving();
    const BelowZero& below = r.below;
    if (!past_peak && !moving && below.channels == 0) return;
    if (!pileup_state.beyond_range_said.insert({run_state.current_sample, g}).second) return;
    std::string line = " Pile-up of spectrum " + std::to_string(g) + " (geometry file " + geo_name(g) +
                       ") is beyond the range of " + method_name(g) + " at a pile-up probability of " +
                       four_digits(u.probability) + " and a count rate of " +
                       four_digits(u.rate) + " counts/s:";
    if (past_peak) {
        const std::string tau = pair ? "τ2" : "τ";
        line += " " + tau + (pair ? " R = " : "R = ") + four_digits(r.tau_rate) + " (" + tau + " = " +
                four_digits(u.rate > 0.0f ? r.tau_rate / u.rate : 0.0f) + " s) lies past " +
                (pair ? "1, where its pile-up probability R τ1 exp(-τ2 R)"
                      : "ln 2 = 0.6931, where its pile-up probability e (1 - e), e = exp(-τR),") +
                " is largest and beyond which it falls as the rate rises, so the measured counts no longer "
                "fix the rate of the unfold;";
    }
    if (moving)
        line += " the count rate of its unfold still moves from " + four_digits(u.rate_before) +
                " to " + four_digits(u.rate) + " counts/s in its last iteration;";
    if (below.channels > 0) {
        line += " the correction takes " + std::to_string(below.channels) + " of its " + std::to_string(r.n) +
                " channels";
        if (r.w >= 2) line += " (" + std::to_string(r.w) + " channels summed into each)";
        line += " below 0, channel " + std::to_string(below.lowest) + " to " +
                whole_counts(below.lowest_sum) + " counts where the spectrum holds " +
                whole_counts(below.counts);
        // The calculation's channel in the spectrum's own channels.
        if (r.w >= 2)
            line += " (its channels " + std::to_string((below.lowest - 1) * r.w + 1) + " to " +
                    std::to_string(below.lowest * r.w) + ")";
        line += ";";
    }
    line += " the correction is used as computed";
    screen_and_log(line);
}

// The live and real time the pile-up of spectrum g divides its counts by, and where its data
// file keeps them: said once per spectrum in a run, whether the correction is computed or read
// back from its cache.
void say_times(int g) {
    if (!pileup_state.times_said.insert({run_state.current_sample, g}).second) return;
    const PileupArrays& pile = model.pile;
    std::string line = " Pile-up of spectrum " + std::to_string(g) + " (geometry file " + geo_name(g) +
                       "): live time " + value_text(pile.livetime(g)) + " s, ";
    line += pile.realtime(g) > 0.0f ? "real time " + value_text(pile.realtime(g)) + " s" : "no real time";
    // (A model made without its batch tables knows no data file.)
    if (batch_tables.spectrum_format.allocated() && model.text.data_files.allocated()) {
        const int format = batch_tables.spectrum_format(g);
        // A raw KLEF header with an "Ltime" line and no "RTime" line gave the live time alone.
        const std::string where = format == 1 && !(pile.realtime(g) > 0.0f) ? time_source_text(27)
                                                                            : time_source_text(format);
        if (!where.empty()) line += ", from " + where + " data file " + std::string(trim(model.text.data_files(g)));
    }
    screen_and_log(line);
}

// Pulses of the width Tw of the pile line, one for each count, cannot together last longer than
// the measurement: two pulses closer than Tw are recorded as one. A width for which the counts
// of spectrum g (channels 3 to n, where the methods count them; channels 1 and 2 may hold the
// times) would last longer than its real time (the live time where the file gives no real
// time) has no meaning for a pulse shape: a time in microseconds written for one in seconds
// (2 for 2e-6) gives a pile-up probability of 0 and no correction. The run ends naming the
// pile line and the value.
void check_pulse_width(int g, int n) {
    const PileupArrays& pile = model.pile;
    const double tw = double(pile.pilupfct(g));
    const double time = double(std::max(pile.realtime(g), pile.livetime(g)));
    double counts = 0.0;
    for (int c = 3; c <= n; ++c) counts += std::max(0.0, double(secondary_arrays.data(c, g)));
    const double lasting = counts * tw;
    if (!(lasting > time)) return;
    refuse_value(pile_line_place(g), "pile-up factor (word 3 of the pile line)", tw,
                 "pulses of that width for the " + value_text(std::round(counts)) +
                     " counts of the spectrum would last " +
                     value_text(lasting) + " s, longer than its " +
                     (pile.realtime(g) >= pile.livetime(g) ? "real" : "live") + " time of " + value_text(time) +
                     " s: the pulse width is in seconds, 2e-06 for 2 microseconds");
}

}  // namespace

bool pileup_applies(int g) {
    const SpectrumKinds& kind = model.kind;
    if (kind.flag_pixe(g) || kind.flag_sims(g) || kind.flag_nrp(g)) return false;
    if (batch_tables.batch_link1(run_state.current_sample, g) != 0) return false;
    return model.pile.livetime(g) > 0.0f && model.pile.pilupfct(g) > 1e-15f;
}

std::string pileup_cache_name(int g) {
    return output_name(OutputKind::pileup_cache, options.batch_file, {run_state.current_sample, g});
}

void pileup() {
    const int g = run_state.iong;
    SpectrumKinds& kind = model.kind;
    PileupArrays& pile = model.pile;
    const int N = kind.nchannels(g);

    if (!pileup_applies(g)) {
        clear_pup(N);
        return;
    }
    if (pile.pileup_method(g) == 4 && pile.shaper_filter(g) != 1 && pile.shaper_filter(g) != 2)
        geo_key_error(" Something wrong with the pileup correction in geometry file ", g, 40);
    check_pulse_width(g, N);

    say_times(g);

    reserve_pileup_work(std::max(dimension_counts.nchcompr_max, N));
    const std::string name = pileup_cache_name(g);
    if (platform::file_exists(name)) {
        UnfoldRange range;
        const std::string misfit = read_cache(name, g, range);
        if (misfit.empty()) {
            for (int c = 1; c <= N; ++c) secondary_arrays.back(c, g) += secondary_arrays.pup(c);
            screen_and_log(list_line("previously calculated pileup is used: ", name));
            note_range(g, range);
            return;
        }
        screen_and_log(" Pile-up file " + name + " is not used for geometry " +
                       std::string(trim(batch_tables.geo_files(run_state.current_sample, g))) +
                       ": " + misfit + "; pile-up is calculated again");
    }

    choose_channel_target(g);
    pileup_state.compression_factor = 1;
    const int target = limits.pileup_channels;
    const int W = (target < 1 || N < 2 * target) ? 1 : N / target;
    Uncompressed saved;
    if (W >= 2) saved = compress_spectrum(g, W);
    const int n = kind.nchannels(g);

    const PileupConstants k = calculation_constants(g, n);
    const PileupUnfold unfold = run_method(g, k);
    const bool found = unfold.found;
    const UnfoldRange range = unfold_range(g, n, W, k, unfold);
    note_range(g, range);
    if (found && W >= 2) pileup_expand(n, W);
    if (W >= 2) restore_spectrum(g, saved);
    if (!found) {
        screen_and_log(list_line("pileup factor corrected to 0."));
        pile.pilupfct(g) = 0.0f;
        clear_pup(N);
        return;
    }
    // The result as the cache holds it, so that a later run that reads it back gives the same
    // background.
    for (int c = 1; c <= N; ++c) {
        secondary_arrays.pup(c) = as_cached(secondary_arrays.pup(c));
        secondary_arrays.pupgains(c) = as_cached(secondary_arrays.pupgains(c));
        secondary_arrays.puplosses(c) = as_cached(secondary_arrays.puplosses(c));
        secondary_arrays.back(c, g) += secondary_arrays.pup(c);
    }
    write_cache(name, g, range);
}

}  // namespace vyk
