// The measured-spectrum data formats: how each numbered format lays out its file, how many
// channels it gives, and the format step that reads one open data file into a spectrum.
//
// The format step fills a caller-given SpectrumData: a view of the geometry's `dataorig`
// column (and, for curves, of its `e0_nrp` row) with their capacities, and the per-geometry
// values the format sets. The spectrum reader copies those values into the sample model.
// Nothing is ever stored past the capacity of a view, whatever the file holds.
//
// Naming: `spectrum_format` is the data-format number (first number of the geometry head
// line); `data_format` is the number of channels (or curve points) of the data file, as the
// sample model calls it.
#pragma once

#include <string>
#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

struct PixeRead;  // pixe_result_files.hpp

// How a format fixes its channel count.
enum class ChannelRule {
    fixed,        // the format's own count
    counted,      // counted from the file (formats 1, 12, 32 to 35)
    pixe_result,  // PIXE result file: no channels (26, 28)
    not_read,     // named but not read (17)
    unknown       // not a format
};

struct FormatChannels {
    ChannelRule rule;
    int channels;  // fixed: the count; counted: the largest count the format allows (0: no bound)
};

// The one table of channel counts, shared by the pre-scan and the format step.
FormatChannels format_channels(int spectrum_format);

// Where a format's layout keeps the live and real time of its spectrum. Only these times are
// times: the first two channels of a format that holds counts in every channel are counts.
enum class TimeSource {
    none,         // no time: counts in every channel, curves and PIXE line files
    channels,     // channels 1 and 2 hold the live and the real time (formats 0, 2, 4)
    header_both,  // the header's "Ltime" and "RTime" (format 1)
    header_live,  // a live time in the header and no real time (14, 15, 16, 22, 23, 27)
};

TimeSource format_time_source(int spectrum_format);

// Where a time of format spectrum_format stands in its file, for messages ("channels 1 and 2
// of", "the header of"); empty for a format that holds none.
const char* time_source_text(int spectrum_format);

// What the check of a spectrum's live and real time (seconds, 0 when not given) finds: times
// that can be used, a live time of 0 or one above the real time, or a dead time above 75 %
// (a live time below a quarter of the real time). Refused times correct nothing: neither the
// charge nor the pile-up.
enum class TimesVerdict { kept, live_real_problem, dead_time };

TimesVerdict check_live_real(float livetime, float realtime);

// Largest channel count of format 12.
constexpr int format12_max_channels = 32768;
// Most negative single-precision number: the largest energy of a curve without points.
constexpr float no_curve_maximum = -3.4028235e38f;

// What the format step reads into, for the current geometry.
struct SpectrumData {
    // Views of the model's arrays (in). dataorig[c - 1] is channel c; point p of the curve is
    // e0_nrp[(p - 1) * e0_nrp_stride] (the model holds e0_nrp by geometry, then point).
    float* dataorig = nullptr;
    int dataorig_capacity = 0;
    float* e0_nrp = nullptr;
    int e0_nrp_capacity = 0;
    int e0_nrp_stride = 1;

    // Channel count of the data file. In: the pre-scan's value, which formats that set no
    // count (17, 26, 28, unknown numbers) keep. Out: the count the format gives.
    int data_format = 0;
    // Live and real time (s); formats that give no time leave them as they are.
    float livetime = 0.0f;
    float realtime = 0.0f;

    // Curves (formats 32 to 34).
    bool flag_nrp = false;
    bool flag_sims = false;
    bool flag_sims_log = false;
    bool flag_nrp_yield0 = false;
    float nrp_yield0 = 0.0f;
    float emaxnrp = 0.0f;

    // Whether the format step reported a read problem (the warning was written), and the
    // sentence it wrote after the warning: where the file ended and how many of its channels
    // were read.
    bool read_problem = false;
    std::string read_note;
};

// Opens a data file for the format step; a file that cannot be opened ends the run with a
// message naming it, followed by named_at: where the name was given (named_on_batch_line).
void open_data_file(TextReader& in, const std::string& path, std::string_view named_at = {});

// The format step: reads the data file `in` (open, at its start) in format spectrum_format
// into out. data_file is the name used in messages. Formats 26 and 28 are read by the PIXE
// result readers into *pixe when it is given.
// A file that ends before the format's last channel (or lacks the header lines its format
// needs) writes " WARNING: Problem with data file <name> CHECK IT" and a line saying where the
// file ended and how many channels were read to the screen and the log, and ends the step with
// what was read (the other channels stay 0). What cannot be read as the format gives ends the
// run naming the file, the line and the word: text where a number is expected, a line that
// holds fewer numbers than its format gives while later lines follow (every later channel
// would be shifted), a line of another layout (a single column given to a format of two or
// three columns), an unreadable live time, "yield" value or header length, a binary file
// shorter than its records. Counted formats (12, 32 to 35) end their count at text where a
// number is expected, with no message; a file of a counted format that gives no channel (text
// or the end of the file before its first point, a raw KLEF file without its separator line or
// with too few lines after it) ends the run naming the file and its first line. Counts are
// taken with their sign.
void read_format_step(int spectrum_format, TextReader& in, const std::string& data_file,
                      SpectrumData& out, PixeRead* pixe = nullptr);

// ---- Counting, shared by the pre-scan and the format step ---------------------------------

// What counting a data file of a counted format gives.
struct DataFileCount {
    int channels = 0;
    float livetime = 0.0f;  // format 1: after "Ltime"
    float realtime = 0.0f;  // format 1: after "RTime"
    bool flag_nrp_yield0 = false;  // format 32: the file starts with a "yield" line
    float nrp_yield0 = 0.0f;
};

// Counts the channels (points) of a file of a counted format (1, 12, 32 to 35), open at its
// start, exactly as the format step will read them. Other formats give 0. Errors that end the
// run in the format step (unreadable live time or "yield" value, a file that gives no channel)
// end it here too.
DataFileCount count_data_file(int spectrum_format, TextReader& in, const std::string& data_file);

// Channel count of a raw KLEF file (format 1) with L data lines: 512 × nint(10 L / 512).
int klef_channels(int data_lines);

}  // namespace vyk
