// The "depth(nm) concentration" file of a SIMS spectrum in the final simulation: the table
// header, then per measured point its depth and the concentration that its measured signal
// corresponds to (sims_response), both in E13.6 followed by one blank.
#include <string>

#include "model/file_names.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "sim/sims_response.hpp"
#include "sim/sims_spectrum.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

void write_sims_concentration_file(int g, int el) {
    const std::string name =
        element_profile_name(options.batch_file, run_state.current_sample, g, el);
    TextWriter out;
    open_output_or_stop(out, name);
    write_file_header(out, static_cast<int>(name.size()), name);
    write_title_line(out);
    write_sample_line(out);
    write_geometry_line(out, g);
    write_spectrum_line(out, g);
    write_element_name(out, el);
    out.write_record(list_line("depth(nm) concentration"));
    const SimsState& S = sims_state;
    const int N = model.kind.nchannels(g);
    for (int c = 1; c <= N; ++c) {
        const float conc = c <= static_cast<int>(S.concentration.size()) ? S.concentration[c - 1] : 0.0f;
        out.write_record(fmt_e(sims_point_depth(g, c), 13, 6) + " " + fmt_e(conc, 13, 6) + " ");
    }
    out.close();
}

}  // namespace vyk
