/*
 * Writes one text table per geometry from the arrays that the simulation has filled. Both public
 * functions use run_state.iong itself as the loop counter, so it stands at ngeom + 1 afterwards
 * and callers must not rely on its old value. Each pass opens its own file, writes the common
 * header group, then the table, and closes the file. The fit files choose a table by spectrum
 * kind, while the partial files skip geometries that are not RBS.
 */
#include "output/yield_files.hpp"

#include <array>
#include <string>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// Header group of a spectrum table: file header, batch, structure, spectrum file, geometry file.
void spectrum_header(TextWriter& out, const std::string& name, int g) {
    // The full length is passed so that the header line does not cut the name.
    write_file_header(out, static_cast<int>(name.size()), name);
    write_title_line(out);
    write_sample_line(out);
    write_geometry_line(out, g);
    write_spectrum_line(out, g);
}

// The leading blank is needed: in the formats used here w is d + 7, which a negative number fills
// completely, as -0.123456E+01 does with its 13 characters, and neighbouring columns would
// otherwise touch.
Formatted field(double v, int w, int d) { return " " + fmt_e(v, w, d); }

// PIXE: the K, L and M totals of each element, when measured or simulated.
void write_pixe_table(TextWriter& out, int g) {
    struct Shell {
        // Counted from 1, so one is subtracted before it indexes the area, sigma and yield arrays.
        int slot;
        const char* tag;
    };
    static constexpr std::array<Shell, 3> shells{{{2, " K:"}, {10, " l:"}, {22, " M:"}}};
    out.write_record("element  data        error          fit");
    for (int el = 1; el <= dimension_counts.nels; ++el) {
        const PixeLineData& data = model.pixe.PIXEDATA(g, el);
        const PixeLineFit& fit = model.pixe.PIXEFIT(g, el);
        for (const Shell& s : shells) {
            const std::size_t k = static_cast<std::size_t>(s.slot - 1);
            const double area = data.area[k];
            // Narrowed before the test, so the yield that is compared is the same value that is
            // printed.
            const float yield = static_cast<float>(fit.yield[k]);
            // One of the two reaching 1 is enough: area 0.4 with yield 3 gives a row, 0.4 with 0.9
            // gives none. Written as a negation, the test also skips a row where both are NaN.
            if (!(area >= 1.0 || yield >= 1.0f)) continue;
            out.write_record(fixed(model.text.el_symbol(el), 2) + s.tag + field(area, 13, 6) +
                             field(data.sigma[k], 13, 6) + field(yield, 13, 6));
        }
    }
}

void write_nrp_table(TextWriter& out, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    out.write_record(list_line("energy data fit"));
    // The index order differs between the arrays: e0_nrp takes the geometry first, data and totspc
    // take the channel first.
    for (int ch = 1; ch <= model.kind.nchannels(g); ++ch)
        out.write_record(field(sa.e0_nrp(g, ch), 15, 8) + field(sa.data(ch, g), 15, 8) +
                         field(sa.totspc(ch, g), 15, 8));
}

void write_sims_table(TextWriter& out, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    const FArray<float, 2>& p = model.geo.exp_par;
    out.write_record(list_line("depth data fit"));
    for (int ch = 1; ch <= model.kind.nchannels(g); ++ch) {
        // The calibration turns the e0_nrp value into the depth: gain 2, offset 5 and a value of
        // 10 give 25.
        const float depth =
            p(ExpPar::calib_gain, g) * sa.e0_nrp(g, ch) + p(ExpPar::calib_offset, g);
        Formatted line = field(depth, 15, 8) + field(sa.data(ch, g), 15, 8);
        // A flagged point has no fit value to show, so its row ends after the data column and a
        // reader must accept two columns there.
        if (!sa.sims_log_underflow_flag(ch, g)) line += field(sa.totspc(ch, g), 15, 8);
        out.write_record(line);
    }
}

void write_channel_table(TextWriter& out, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    const int n = model.kind.nchannels(g);
    out.write_record(list_line("channel data fit"));
    // The integral line stands above the channel rows, so the sums need a pass of their own over
    // the same channels 1..n.
    float sum_data = 0.0f;
    float sum_fit = 0.0f;
    for (int ch = 1; ch <= n; ++ch) {
        sum_data += sa.data(ch, g);
        sum_fit += sa.totspc(ch, g);
    }
    out.write_record("integral" + field(sum_data, 12, 5) + field(sum_fit, 12, 5));
    for (int ch = 1; ch <= n; ++ch)
        out.write_record(fmt_i(ch, 5) + field(sa.data(ch, g), 12, 5) +
                         field(sa.totspc(ch, g), 12, 5));
}

}  // namespace

void write_fit_spectrum_files() {
    make_results_names();
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    const SpectrumKinds& kind = model.kind;
    for (run_state.iong = 1; run_state.iong <= ngeom; ++run_state.iong) {
        const int g = run_state.iong;
        const std::string name = results_state.fit_names(g);
        TextWriter out;
        open_output_or_stop(out, name);
        spectrum_header(out, name, g);
        // The order decides when more than one flag is set: the first match gives the table.
        if (kind.flag_pixe(g))
            write_pixe_table(out, g);
        else if (kind.flag_nrp(g))
            write_nrp_table(out, g);
        else if (kind.flag_sims(g))
            write_sims_table(out, g);
        else
            write_channel_table(out, g);
        out.close();
    }
}

void write_partial_spectra_files() {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    const SecondaryArrays& sa = secondary_arrays;
    const int nels = dimension_counts.nels;
    for (run_state.iong = 1; run_state.iong <= ngeom; ++run_state.iong) {
        const int g = run_state.iong;
        // The test sits inside the loop, so iong ends at ngeom + 1 even when no file is written.
        if (!run_state.final_sim_flag || !model.kind.flag_rbs(g)) continue;
        std::string name;
        // No geometry is passed here, so the loop has to keep run_state.iong at the geometry being
        // written.
        make_dat_name(name);
        TextWriter out;
        open_output_or_stop(out, name);
        spectrum_header(out, name, g);
        write_element_header(out);

        // Declared inside the loop so that each geometry starts from zero. It is indexed by el -
        // 1, which requires nels to be at most 92.
        std::array<float, 92> sums{};
        out.write_record(list_line("channel elements... background"));
        for (int ch = 1; ch <= model.kind.nchannels(g); ++ch) {
            Formatted line = fmt_i(ch, 6);
            for (int el = 1; el <= nels; ++el) {
                const float v = sa.partial(el, ch, g);
                line += field(v, 12, 5);
                sums[static_cast<std::size_t>(el - 1)] += v;
            }
            line += field(sa.back(ch, g), 12, 5);
            out.write_record(line);
        }
        // The background sum runs over every channel slot of the geometry's background.
        float sum_back = 0.0f;
        // The element sums cover only channels 1..nchannels(g), so this total can differ from the
        // sum of the background column printed above it.
        for (long ch = sa.back.lbound(1); ch <= sa.back.ubound(1); ++ch) sum_back += sa.back(ch, g);
        Formatted line = "sum";
        for (int el = 1; el <= nels; ++el) line += field(sums[static_cast<std::size_t>(el - 1)], 12, 5);
        line += field(sum_back, 12, 5);
        out.write_record(line);
        out.close();
    }
}

}  // namespace vyk
