#include "measured/data_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "input/calibration_clamps.hpp"
#include "input/geometry_record.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "measured/data_formats.hpp"
#include "measured/pixe_result_files.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

SpectrumCompression spectrum_compression;
DataFileNotes data_file_notes;

void reset_spectrum_compression() {
    spectrum_compression = SpectrumCompression{};
    data_file_notes = DataFileNotes{};
}

const std::string& data_file_note(int g) {
    static const std::string none;
    const auto& n = data_file_notes.ended_early;
    return g >= 0 && std::size_t(g) < n.size() ? n[std::size_t(g)] : none;
}

namespace {

std::string data_file_name(int g) { return std::string(trim(model.text.data_files(g))); }

// The background spectrum of a background file: the second number of each of the first n
// lines (one record per line), scaled by the geometry's factor. A file that ends early, a line
// that does not hold two numbers or a value that is not finite ends the run naming the file,
// the line and the geometry: a simulation without its background would not be the one asked.
void read_background(int g, int n) {
    FArray<float, 2>& back = secondary_arrays.back;
    const std::string name(trim(model.ds.ds_file(g)));
    TextReader in;
    if (!in.open(platform::native_path(name))) stop_run(" Cannot open background file " + name);
    std::string line;
    for (int c = 1; c <= n; ++c) {
        float first = 0.0f, second = std::numeric_limits<float>::quiet_NaN();
        if (in.read_record(line) != io_ok)
            stop_run(" File " + name + ": the background file of geometry file " +
                     geo_file_name(g) + " ends after " + std::to_string(c - 1) + " lines (" +
                     std::to_string(n) + " channels need a line each)");
        if (read_list_str(line, first, second) != io_ok)
            stop_run(" File " + name + ": line " + std::to_string(c) +
                     " of the background file of geometry file " + geo_file_name(g) +
                     " does not hold a channel and a background value: " +
                     std::string(trim(line)));
        if (!std::isfinite(second))
            stop_bad_value(name, "background on line " + std::to_string(c), second,
                           "it must be a finite number");
        back(c, g) = second;
    }
    in.close();
    const float f = model.ds.ds_corr(g);
    if (f != 1.0f)
        for (int c = 1; c <= n; ++c) back(c, g) *= f;
}

// Counts and times of a data file that no calculation can use: a count or a live or real time
// that is not a finite number ends the run naming the file, the channel and the value.
// Negative counts (a spectrum with a background taken away) are kept as the formats give them.
void check_data_values(int g) {
    const std::string name = data_file_name(g);
    const SecondaryArrays& s = secondary_arrays;
    const int nd = std::min<long>(model.kind.data_format(g), s.dataorig.extent(1));
    for (int c = 1; c <= nd; ++c)
        if (!std::isfinite(s.dataorig(c, g)))
            stop_bad_value(name, "counts of channel " + std::to_string(c), s.dataorig(c, g),
                           "it must be a finite number");
    if (!std::isfinite(model.pile.livetime(g)))
        stop_bad_value(name, "live time", model.pile.livetime(g), "it must be a finite number");
    if (!std::isfinite(model.pile.realtime(g)))
        stop_bad_value(name, "real time", model.pile.realtime(g), "it must be a finite number");
}

// The format step on the geometry's data file, into dataorig (and e0_nrp for curves) and, for
// the PIXE result formats, into the measured-line records of the geometry.
void read_data_file(int g, int fmt) {
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    SpectrumData d;
    // A sample whose spectra are all PIXE line files has no channels at all.
    d.dataorig = s.dataorig.extent(1) > 0 ? s.dataorig.ptr(1, g) : nullptr;
    d.dataorig_capacity = int(s.dataorig.extent(1));
    if (s.e0_nrp.allocated() && s.e0_nrp.extent(2) > 0) {
        d.e0_nrp = s.e0_nrp.ptr(g, 1);
        d.e0_nrp_capacity = int(s.e0_nrp.extent(2));
        d.e0_nrp_stride = int(s.e0_nrp.extent(1));
    }
    d.data_format = sm.kind.data_format(g);
    d.livetime = 0.0f;
    d.realtime = 0.0f;
    d.flag_nrp = sm.kind.flag_nrp(g);
    d.flag_sims = sm.kind.flag_sims(g);
    d.flag_sims_log = sm.kind.flag_sims_log(g);
    d.flag_nrp_yield0 = sm.reac.flag_nrp_yield0(g);
    d.nrp_yield0 = sm.reac.nrp_yield0(g);
    d.emaxnrp = sm.reac.emaxnrp(g);

    PixeRead pixe;
    const int nels = dimension_counts.nels;
    if ((fmt == 26 || fmt == 28) && nels > 0) {
        pixe.records = sm.pixe.PIXEDATA.ptr(g, 1);
        pixe.record_stride = int(sm.pixe.PIXEDATA.extent(1));
        pixe.nels = nels;
        pixe.z2 = sm.elem.z2.ptr(1);
        pixe.m = sm.elem.m.ptr(1);
    }

    const std::string name = data_file_name(g);
    TextReader in;
    open_data_file(in, name, named_on_batch_line(run_state.current_sample, g));
    read_format_step(fmt, in, name, d, pixe.records ? &pixe : nullptr);
    in.close();
    auto& notes = data_file_notes.ended_early;
    if (notes.size() <= std::size_t(g)) notes.resize(std::size_t(g) + 1);
    notes[std::size_t(g)] = d.read_note;

    sm.kind.data_format(g) = d.data_format;
    sm.pile.livetime(g) = d.livetime;
    sm.pile.realtime(g) = d.realtime;
    sm.kind.flag_nrp(g) = d.flag_nrp;
    sm.kind.flag_sims(g) = d.flag_sims;
    sm.kind.flag_sims_log(g) = d.flag_sims_log;
    sm.reac.flag_nrp_yield0(g) = d.flag_nrp_yield0;
    sm.reac.nrp_yield0(g) = d.nrp_yield0;
    sm.reac.emaxnrp(g) = d.emaxnrp;
}

// Live and real time, from where the format's layout keeps them (channels 1 and 2 of formats 0,
// 2 and 4, the header of the others that hold them): rejected (with the pile-up factor) when
// they do not make sense or the dead time exceeds 75 %, whatever the pile-up method: every
// method divides the counts by the live time. A format that holds counts in every channel
// (format 12, the one the QEX converter writes, format 35, ...) has no times: its first two
// counts are never taken for them, so the spectrum gets no pile-up correction, said when one
// was asked for.
void check_times(int g, int fmt) {
    PileupArrays& p = model.pile;
    const auto no_times = [&] {
        p.livetime(g) = 0.0f;
        p.realtime(g) = 0.0f;
        p.pilupfct(g) = 0.0f;
    };
    if (fmt >= 32 && fmt <= 34) {
        no_times();
        return;
    }
    const std::string file = fixed(data_file_name(g), 30);
    if (format_time_source(fmt) == TimeSource::none) {
        if (p.pilupfct(g) > 0.0f)
            screen_and_log(" File " + file + " (format " + std::to_string(fmt) +
                           (fmt == 12 ? ", channels and counts" : ", counts in every channel") +
                           ") gives no live and real time: the spectrum gets no pile-up correction");
        no_times();
        return;
    }
    switch (check_live_real(p.livetime(g), p.realtime(g))) {
    case TimesVerdict::kept: return;
    case TimesVerdict::live_real_problem:
        screen_and_log(" File " + file + " has a problem with real/livetime");
        break;
    case TimesVerdict::dead_time: screen_and_log(" File " + file + " has too much deadtime"); break;
    }
    no_times();
}

// The data channels summed (curves: averaged) into the used channels.
void compress_data(int g) {
    SecondaryArrays& s = secondary_arrays;
    const int n = model.kind.nchannels(g);
    const int nd = model.kind.data_format(g);
    if (n <= 0) return;  // nothing is used of this spectrum
    if (n == nd) {
        for (int c = 1; c <= n; ++c) s.data(c, g) = s.dataorig(c, g);
        return;
    }
    const int r = nd / n;
    if (r < 1)
        stop_run(" File " + data_file_name(g) + " holds " + std::to_string(nd) +
                 " channels, fewer than the " + std::to_string(n) + " its geometry " +
                 geo_file_name(g) + " uses");
    spectrum_compression.compression_ratio = r;
    const bool curve = model.kind.flag_nrp(g) || model.kind.flag_sims(g);
    for (int i = 1; i <= n; ++i) {
        float sum = 0.0f;
        for (int j = 1; j <= r; ++j) sum += s.dataorig((i - 1) * r + j, g);
        s.data(i, g) = curve ? sum / float(r) : sum;
    }
    if (curve && s.e0_nrp.allocated()) {
        const int points = int(s.e0_nrp.extent(2));
        for (int i = 1; i <= n && i * r <= points; ++i) {
            float sum = 0.0f;
            for (int j = 1; j <= r; ++j) sum += s.e0_nrp(g, (i - 1) * r + j);
            s.e0_nrp(g, i) = sum / float(r);
        }
    }
}

// A logarithmic SIMS profile on the natural-log scale. A channel that holds no positive value
// has no logarithm: it is flagged and stays 0 (the figure of merit skips it).
void take_sims_log(int g) {
    SecondaryArrays& s = secondary_arrays;
    const int n = model.kind.nchannels(g);
    for (int c = 1; c <= n; ++c) {
        const bool zero = s.data(c, g) <= 0.0f;
        s.sims_log_measured_zero(c, g) = zero;
        s.sims_log_underflow_flag(c, g) = zero;
        s.data(c, g) = zero ? 0.0f : std::log(s.data(c, g));
    }
}

// A format number that gives no spectrum (an unknown number, or format 17, which is named but
// not read) ends the run: there would be no channels to fit.
void check_format_number(int g, int fmt) {
    // The line the format was read from, while the geometry's values are known.
    const InputPlace at = value_place(&batch_tables.spectrum_format(g), geo_file_name(g));
    switch (format_channels(fmt).rule) {
    case ChannelRule::unknown: refuse_value(at, "data format", fmt, "no data format has this number");
    case ChannelRule::not_read:
        refuse_value(at, "data format", fmt, "format 17, PNL binary, is not read");
    default: break;
    }
}

// The spectrum's arrays were sized by the pre-scan of the geometry's first line. When the
// geometry reader took another format from the file (a first line that is no number leaves the
// head at its default format), the data file may give more channels than were made room for.
void check_channels_sized(int g, int fmt) {
    const int nd = model.kind.data_format(g);
    const long room = secondary_arrays.dataorig.extent(1);
    if (nd > room)
        stop_bad_value(geo_file_name(g), "data format", fmt,
                       "its data file " + data_file_name(g) + " gives " + std::to_string(nd) +
                           " channels, but the first line of the geometry file gave room for " +
                           std::to_string(room));
}

}  // namespace

void auto_roi() {
    const int g = run_state.iong;
    SpectrumKinds& k = model.kind;
    const FArray<float, 2>& data = secondary_arrays.data;
    const int n = k.nchannels(g);
    int low = 3, high = n;
    for (int c = 3; c <= n; ++c)
        if (data(c, g) > 2.0f) {
            low = c;
            break;
        }
    for (int c = n; c >= 3; --c)
        if (data(c, g) > 2.0f) {
            high = c;
            break;
        }
    k.n_roi(g) = 1;
    k.roi_start(g, 1) = low;
    k.roi_end(g, 1) = high;
    if (options.run_mode != simulate_mode)
        screen_and_log(" " + geo_file_name(g) + " ROI defined by VYK: " + fmt_i(low, 5) + " " +
                       fmt_i(high, 5));
}

void read_spectrum() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    const int n = sm.kind.nchannels(g);

    for (long c = 1; c <= s.dataorig.extent(1); ++c) s.dataorig(c, g) = 0.0f;
    for (int c = 1; c <= n; ++c) s.back(c, g) = 0.0f;

    if (sm.ds.flag_ds_file(g)) read_background(g, n);

    const int fmt = batch_tables.spectrum_format(g);
    check_format_number(g, fmt);
    sm.pile.livetime(g) = 0.0f;
    sm.pile.realtime(g) = 0.0f;
    read_data_file(g, fmt);
    check_channels_sized(g, fmt);
    check_data_values(g);

    if (fmt != 26 && fmt != 28) {
        check_times(g, fmt);
        compress_data(g);
        if (sm.kind.flag_sims(g) && sm.kind.flag_sims_log(g)) take_sims_log(g);
        if (sm.ds.flag_ds_recalc(g))
            for (int c = 1; c <= n; ++c) s.back_ds(c, g) = s.back(c, g);
    }
    if (sm.pile.flag_auto_roi(g)) auto_roi();
}

void read_spectra() {
    const int ng = dimension_counts.ngeom(run_state.current_sample);
    data_file_notes.ended_early.assign(std::size_t(std::max(ng, 0)) + 1, std::string());
    for (int g = 1; g <= ng; ++g) {
        run_state.iong = g;
        read_spectrum();
    }
    clamp_channel_corrections();
}

}  // namespace vyk
