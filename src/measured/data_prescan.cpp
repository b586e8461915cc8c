#include "measured/data_prescan.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "measured/data_formats.hpp"
#include "input/geometry_record.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/value_words.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"
#include "util/open_problem.hpp"

namespace vyk {

namespace {

// Reads the data-format line of the geometry file (after an optional "readgeo" line): the
// format number and, when given, the channel count asked. False when the file cannot be opened.
bool read_format_line(const std::string& geo, int g) {
    TextReader in;
    if (!in.open(platform::native_path(geo))) return false;
    std::string line;
    if (in.read_record(line, 132) == io_ok) {
        set_line_buffer(line);
        split_words();
        if (shared_line.nwords >= 1 && is_readgeo_word(line_word(1))) {
            if (in.read_record(line, 132) != io_ok) line.clear();
            set_line_buffer(line);
            split_words();
        }
        // The values as the geometry reader splits them ("4 ,1024" is the format and the
        // channels); a value missing between commas is left to it to report.
        split_line_values(0);
        // A format or a channel count that is no integer leaves the value it had; the
        // geometry reader reports the line. A negative channel count counts as none.
        int fmt = 0;
        if (shared_line.nwords >= 1 && read_list_str(line_word(1), fmt) == io_ok)
            batch_tables.spectrum_format(g) = fmt;
        int ch = 0;
        if (shared_line.nwords >= 2 && read_list_str(line_word(2), ch) == io_ok)
            model.kind.nchannels_geo(g) = std::max(ch, 0);
    }
    in.close();
    return true;
}

// Format 4 begins with the live and the real time; a dead time above 75 % switches both off.
void format4_times(const std::string& data_file, int g) {
    TextReader in;
    open_data_file(in, data_file, named_on_batch_line(run_state.current_sample, g));
    float live = 0.0f, real = 0.0f;
    const int st = in.read_list(live, real);
    // The first two numbers are the times: 0 stands for unknown, below 0 for none that a
    // measurement had.
    const InputPlace place = current_input_place();
    in.close();
    require_value(at_least(0), live, "live time", place);
    require_value(at_least(0), real, "real time", place);
    model.pile.livetime(g) = live;
    model.pile.realtime(g) = real;
    if (st != io_ok) return;
    const char* dead = "dead time larger than 75%, algorithms for pileup not valid, will not calculate";
    if (live > real) {
        if (live / real < 0.25f) screen(dead);
        live = real = 0.0f;
    } else if (live > 0.0f && live / real < 0.25f) {
        screen(dead);
        live = real = 0.0f;
    }
    model.pile.livetime(g) = live;
    model.pile.realtime(g) = real;
}

// The next place among the sample's NRP and SIMS curves.
void number_curve(int g) {
    DimensionCounts& dc = dimension_counts;
    model.reac.pointer_nrp_iong(g) = dc.n_nrp + 1;
    ++dc.n_nrp;
}

// Channels used after compression, and the channel count asked corrected to at most the data's
// channels and to a power of two. The sample's spectra are pre-scanned more than once (for its
// dimensions, its allocation and its geometries' set-up); the screen hears of the corrections
// only when tell is set, at the first of them.
void compress_channels(const std::string& geo, int g, bool tell) {
    SpectrumKinds& k = model.kind;
    const int d = k.data_format(g);
    int asked = k.nchannels_geo(g);
    const int max_ch = options.compression_setting;
    const bool curve = k.flag_nrp(g) || k.flag_sims(g);
    float& factor = model.cmpr.xcmprfct(g);
    if (asked == 0) {
        if (d > max_ch) {
            k.nchannels(g) = max_ch;
            factor = curve ? 1.0f : static_cast<float>(d / max_ch);
        } else {
            k.nchannels(g) = d;
            factor = 1.0f;
        }
        return;
    }
    if (asked > d) {
        if (tell) {
            screen(" Too many channels in geometry " + fixed(geo, 20) + " were corrected to " +
                   fmt_i(d, 5));
            // A format that does not fit the file (a file of another format read with the
            // rules of the one declared) shows as a file with too few channels: the data file,
            // its format and both counts, on the screen and in the sample's log.
            screen_and_log_held(" Data file " + std::string(trim(model.text.data_files(g))) + " read as format " +
                                std::to_string(batch_tables.spectrum_format(g)) + " gives " +
                                std::to_string(d) + " channels, fewer than the " + std::to_string(asked) +
                                " that geometry " + geo + " declares: " + std::to_string(d) +
                                " channels are used");
        }
        asked = d;
    }
    if (asked >= 1) {
        const int pw = static_cast<int>(std::log(static_cast<float>(asked)) / 0.6931472f + 0.1f);
        const int p = static_cast<int>(std::lround(std::pow(2.0f, static_cast<float>(pw))));
        if (p != asked) {
            if (tell)
                screen("Channels in geometry " + fixed(geo, 20) +
                       " were corrected to smaller power of 2:" + fmt_i(p, 5));
            asked = p;
        }
    }
    k.nchannels_geo(g) = asked;
    if (d <= asked) {
        k.nchannels(g) = d;
        factor = 1.0f;
    } else {
        k.nchannels(g) = asked;
        factor = curve ? 1.0f : static_cast<float>(d / asked);
    }
    // The geometry's channel count holds over the compression of the command line: the screen
    // says which count is used where the two differ, and where the other count comes from (the
    // compression argument, or the data file where it holds no more channels than that).
    const int by_argument = d > max_ch ? max_ch : d;
    if (tell && k.nchannels(g) != by_argument)
        screen(" Geometry " + geo + " gives " + std::to_string(asked) + " channels: " +
               std::to_string(k.nchannels(g)) + " channels are used, not the " +
               std::to_string(by_argument) +
               (d > max_ch ? " of the compression argument" : " that the data file holds"));
}

// Pre-scan of geometry g; false when its geometry file cannot be opened. tell: the corrections
// of its channel count are said on the screen.
bool prescan_geometry_spectrum(int g, bool tell) {
    SampleModel& sm = model;
    const int s = run_state.current_sample;
    sm.text.data_files(g) = batch_tables.spectrum_files(s, g);
    sm.pile.livetime(g) = 0.0f;
    sm.pile.realtime(g) = 0.0f;
    const std::string geo(trim(batch_tables.geo_files(s, g)));
    if (!read_format_line(geo, g)) {
        tell_open_problem("Geometry file", geo, platform::native_path(geo));
        screen_and_log(unopened_geometry_message(g));
        return false;
    }

    const int fmt = batch_tables.spectrum_format(g);
    const std::string data_file(trim(sm.text.data_files(g)));
    const FormatChannels fc = format_channels(fmt);
    switch (fc.rule) {
    case ChannelRule::fixed:
        sm.kind.data_format(g) = fc.channels;
        if (fmt == 4) format4_times(data_file, g);
        break;
    case ChannelRule::counted: {
        if (fmt == 32) {
            number_curve(g);
            sm.kind.flag_nrp(g) = true;
            sm.reac.nrp_yield0(g) = 0.0f;
        } else if (fmt == 33 || fmt == 34) {
            number_curve(g);
            sm.kind.flag_sims(g) = true;
        }
        TextReader in;
        open_data_file(in, data_file, named_on_batch_line(run_state.current_sample, g));
        const DataFileCount c = count_data_file(fmt, in, data_file);
        in.close();
        sm.kind.data_format(g) = c.channels;
        // Times the spectrum reader's check refuses correct nothing: the charge factor made
        // from these at the geometries' set-up stays 1 (the reader says why).
        if (fmt == 1 && check_live_real(c.livetime, c.realtime) == TimesVerdict::kept) {
            sm.pile.livetime(g) = c.livetime;
            sm.pile.realtime(g) = c.realtime;
        }
        if (fmt == 32) {
            sm.reac.flag_nrp_yield0(g) = c.flag_nrp_yield0;
            if (c.flag_nrp_yield0) sm.reac.nrp_yield0(g) = c.nrp_yield0;
        }
        if (fmt >= 32 && fmt <= 34)
            dimension_counts.nrp_npoints = std::max(dimension_counts.nrp_npoints, c.channels);
        break;
    }
    case ChannelRule::pixe_result:
        sm.kind.data_format(g) = 0;
        sm.cmpr.xcmprfct(g) = 1.0f;
        sm.kind.nchannels(g) = 0;
        return true;
    case ChannelRule::not_read:
        screen_and_log("Format 17 - PNL binary - not implemented");
        break;
    case ChannelRule::unknown:
        break;
    }
    compress_channels(geo, g, tell);
    return true;
}

}  // namespace

void prescan_spectrum() { prescan_geometry_spectrum(run_state.iong, true); }

void prescan_spectra() {
    DimensionCounts& dc = dimension_counts;
    dc.n_nrp = 0;
    dc.nrp_npoints = 0;
    dc.nchcompr_max = 0;
    dc.nchdata_max = 0;
    const int ng = dc.ngeom(run_state.current_sample);
    for (int g = 1; g <= ng; ++g) {
        run_state.iong = g;
        prescan_geometry_spectrum(g, false);
        dc.nchcompr_max = std::max(dc.nchcompr_max, model.kind.nchannels(g));
        dc.nchdata_max = std::max(dc.nchdata_max, model.kind.data_format(g));
    }
    run_state.iong = ng + 1;
}

void read_yield_data() {
    SampleModel& sm = model;
    FArray<float, 2>& e0 = secondary_arrays.e0_nrp;
    const int ng = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= ng; ++g) {
        if (!sm.kind.flag_nrp(g)) continue;
        run_state.iong = g;
        TextReader in;
        open_data_file(in, std::string(trim(sm.text.data_files(g))), named_on_batch_line(run_state.current_sample, g));
        if (sm.reac.flag_nrp_yield0(g)) in.skip_record();
        const int n = std::min<long>(sm.kind.data_format(g), e0.extent(2));
        float emax = no_curve_maximum;
        for (int j = 1; j <= n; ++j) {
            float e = 0.0f;
            if (in.read_list(e) != io_ok) break;
            e0(g, j) = e;
            emax = std::max(emax, e);
        }
        in.close();
        sm.reac.emaxnrp(g) = emax;
    }
}

}  // namespace vyk
