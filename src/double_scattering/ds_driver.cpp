#include "double_scattering/ds_driver.hpp"

#include <fstream>
#include "model/output_kinds.hpp"
#include <limits>
#include <string>

#include "double_scattering/ds_calculation.hpp"
#include "double_scattering/ds_foil_recoils.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/file_names.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "spread/whole_convolution.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_check.hpp"

namespace vyk {

namespace {

void set_event_pair(DsEvent a, DsEvent b, int f1, int l1, int f2, int l2) {
    DsWork& w = ds_work;
    w.ds_event_kind[1] = a;
    w.ds_event_kind[2] = b;
    w.ds_el_first[1] = f1;
    w.ds_el_last[1] = l1;
    w.ds_el_first[2] = f2;
    w.ds_el_last[2] = l2;
}

// Why the cache cannot be used for a spectrum of nch channels; empty when it fits. It fits
// when its lines, counted while their first item reads as an integer, are nch, or the last
// one read carries nch.
std::string cache_misfit(const std::string& name, int nch) {
    TextReader in;
    if (!in.open(name)) return "it cannot be opened";
    std::string line;
    int count = 0, last = 0;
    while (in.read_record(line) == io_ok) {
        int c = 0;
        if (read_list_str_items(line, {ListTarget(c)}, NonFinite::accept) != io_ok) break;
        ++count;
        last = c;
    }
    in.close();
    if (count > 0 && (count == nch || last == nch)) return {};
    return "it holds " + std::to_string(count) + " channel lines, the spectrum " +
           std::to_string(nch) + " channels";
}

// The largest count a channel of the cache may hold. The figure of merit squares counts, and
// the square of a larger one overflows single precision (above 1.8e19); no spectrum holds
// that many particles in a channel.
constexpr float largest_cached_count = 1e19f;

// The cache's values into counts(1..nch), one record per line, line ch holding channel ch and
// its count, then the line "check <16 digits>" (ValueCheck over the channel lines). Why it
// cannot be used, empty when it was loaded: a line that holds less than both (a value left out
// or ended by "/"), a line whose channel is not its own (a line doubled or deleted before it),
// a count that is not a finite number of 0 to largest_cached_count, a channel line after the
// last channel, no check (a cache of an earlier version) or a check its lines do not match (a
// value changed in place, values exchanged) marks the cache unusable; it is then calculated
// anew.
std::string load_cache(const std::string& name, int nch) {
    TextReader in;
    if (!in.open(name)) return "it cannot be opened";
    SecondaryArrays& sa = secondary_arrays;
    std::string line;
    auto where = [&] {
        return "line " + std::to_string(in.record_number()) + " (" + std::string(trim(line)) + ")";
    };
    ValueCheck check;
    for (int ch = 1; ch <= nch; ++ch) {
        int c = 0;
        float v = std::numeric_limits<float>::quiet_NaN();
        if (in.read_record(line) != io_ok || recorded_check(line))
            return "it ends after " + std::to_string(ch - 1) + " of its " + std::to_string(nch) +
                   " channel lines";
        if (read_list_str_items(line, {ListTarget(c), ListTarget(v)}, NonFinite::accept) != io_ok)
            return where() + " holds no channel and count";
        if (c != ch)
            return where() + " holds channel " + std::to_string(c) + " where channel " +
                   std::to_string(ch) + " belongs";
        if (!(v >= 0.0f && v <= largest_cached_count))
            return where() + ": a count must be a finite number of 0 to 1e19";
        sa.counts(ch) = v;
        check.add(line);
    }
    switch (read_check_end(in, check, line).kind) {
        case CheckEnd::matches: return {};
        case CheckEnd::line_after: return where() + " follows the check of its values";
        case CheckEnd::not_check: return where() + " follows the last of its " + std::to_string(nch) + " channel lines";
        case CheckEnd::missing: return "it records no check of its values (a file of an earlier version)";
        case CheckEnd::differs: break;
    }
    return "its values do not match their check (a value changed or lines exchanged since it was written)";
}

// Writes lines "channel value..." for channels 1..nch, and with_check the check of those lines
// after them; a file that cannot be opened or written ends the run naming it.
template <class Row>
void write_channel_file(const std::string& name, int nch, bool with_check, Row row) {
    TextWriter out;
    if (!out.open(name)) stop_run(" Cannot open the double scattering file " + name + " for writing");
    CheckedWriter lines(out);
    for (int ch = 1; ch <= nch; ++ch) {
        Formatted line = list_item(ch);
        row(ch, line);
        lines.put(line);
    }
    if (with_check) lines.put_check();
    out.close();
}

}  // namespace

std::string ds_cache_name(int s, int g) {
    return output_name(OutputKind::ds_cache, options.batch_file, {s, g});
}

std::string ds_extended_name(int s, int g) {
    return output_name(OutputKind::ds_extended_cache, options.batch_file, {s, g});
}

void double_scattering() {
    const int g = run_state.iong;
    const int s = run_state.current_sample;
    const int nels = dimension_counts.nels;
    SecondaryArrays& sa = secondary_arrays;
    SpectrumKinds& kind = model.kind;
    const int nch = kind.nchannels(g);
    const std::string cache = ds_cache_name(s, g);
    const bool extended = kind.flag_erda(g) && batch_tables.batch_sample_count(s) >= 2;
    const std::string ext_name = ds_extended_name(s, g);
    const float corr = model.ds.ds_corr(g);
    auto scale = [&] {
        if (corr != 1.0f)
            for (int ch = 1; ch <= nch; ++ch) sa.counts(ch) *= corr;
    };

    // A cache is said to be read only once all its values have been read and found sound; one
    // that does not fit the spectrum or is damaged is said so and calculated anew.
    if (model.ds.flag_ds_from_file(g) && platform::file_exists(cache)) {
        std::string misfit = cache_misfit(cache, nch);
        if (misfit.empty()) misfit = load_cache(cache, nch);
        if (misfit.empty()) {
            screen_and_log(" Reading DS for geo " + std::string(trim(batch_tables.geo_files(s, g))) +
                           " from file " + std::string(trim(cache)));
            scale();
            return;
        }
        screen_and_log(" Double scattering file " + std::string(trim(cache)) +
                       " is not used for geometry " + std::string(trim(batch_tables.geo_files(s, g))) +
                       ": " + misfit + "; it is calculated again");
    }

    for (int ch = 1; ch <= nch; ++ch) sa.counts(ch) = 0.0f;
    const bool foil = kind.flag_erda(g) && model.ds.flag_foil_recoils(g);
    if (kind.flag_rbs(g)) {
        set_event_pair(DsEvent::rbs, DsEvent::rbs, 1, nels, 1, nels);
        calc_double_scattering(1);
    } else if (kind.flag_erda(g)) {
        const int e = model.elem.iel_recoil(g);
        set_event_pair(DsEvent::rbs, DsEvent::erd, 1, nels, e, e);
        calc_double_scattering(1);
        if (extended)
            for (int ch = 1; ch <= nch; ++ch) sa.aux3_512(ch) = sa.counts(ch);
        set_event_pair(DsEvent::erd, DsEvent::rbs, e, e, 1, nels);
        calc_double_scattering(2);
        if (extended)
            for (int ch = 1; ch <= nch; ++ch) sa.aux2_512(ch) = sa.counts(ch) - sa.aux3_512(ch);
        if (foil) {
            set_event_pair(DsEvent::rbs, DsEvent::erd, 1, nels, 1, nels);
            recoils_stopping_foil();
            if (extended)
                for (int ch = 1; ch <= nch; ++ch)
                    sa.aux1_512(ch) = sa.counts(ch) - sa.aux3_512(ch) - sa.aux2_512(ch);
        }
    }

    // Smoothing over the whole spectrum; the foil column is kept aside from the convolution's
    // scratch.
    if (extended && foil)
        for (int ch = 1; ch <= nch; ++ch) sa.aux4_512(ch) = sa.aux1_512(ch);
    convolute_spectrum(-1, 1, nch);
    if (extended && foil)
        for (int ch = 1; ch <= nch; ++ch) sa.aux1_512(ch) = sa.aux4_512(ch);

    log_line(list_line("writing double scattering file ", cache));
    screen(list_line("writing double scattering file ", cache));
    write_channel_file(cache, nch, true, [&](int ch, Formatted& line) { line += list_item(sa.counts(ch)); });
    if (extended) {
        log_line(list_line("writing extended double scattering file ", ext_name));
        screen(list_line("writing extended double scattering file ", ext_name));
        write_channel_file(ext_name, nch, false, [&](int ch, Formatted& line) {
            line += list_item(sa.aux3_512(ch));
            line += list_item(sa.aux2_512(ch));
            if (foil) line += list_item(sa.aux1_512(ch));
        });
    }
    scale();
}

}  // namespace vyk
