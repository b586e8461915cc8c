/*
 * Turns a layer's distribution file into a list of thickness points and weights in model.rough.
 * read_roughdist clears the layer's entries, reads the mode line, then walks the keyword sections.
 * A "distribution" table is stored directly as points with its weights scaled to sum to 1, while
 * segments and deltas are kept as read until apply_roughdist samples them. That second step
 * converts units, shares the total weight of 1 between deltas and segments, spaces the points,
 * merges coincident ones and centres them for mode "n". The parsing helpers share the line last
 * read through shared_line, so they depend on call order.
 */
#include "input/layer_distribution.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "input/profile_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/sort_spline.hpp"
#include "util/table_reader.hpp"
#include "util/unread_numbers.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

std::string file_of(int layer) { return std::string(trim(model.rough.file_roughdist(layer))); }
std::string profile_name() { return std::string(trim(profile_settings.prf_file)); }

// The points of a "distribution" section and a "delta": a position and a weight; the ends of a
// "segment": a position and a weight density. Positions are in 1e15 at/cm2 or nm, and may be
// negative where they are deviations from the layer's thickness. Each is read free-format: a
// pair may run on over lines, and words after its numbers are a note; a further number is
// refused (a line of two pairs is not read as one).
TableLayout pair_layout(const char* table, const char* second) {
    // The position may have either sign, but a negative second value is refused, so no later sum
    // of weights can be lowered by a negative term.
    TableLayout layout{table, {{"position", finite_number()}, {second, at_least(0)}}};
    layout.comment_after = true;
    layout.run_on = true;
    return layout;
}
const TableLayout distribution_layout = pair_layout("distribution section", "weight");
const TableLayout delta_layout = pair_layout("delta", "weight");
const TableLayout segment_layout = pair_layout("segment", "weight density");

// Each says why, and where a line is the cause, which line.
[[noreturn]] void invalid_file(int layer, const std::string& why) {
    screen_and_log("Roughness distribution file " + file_of(layer) + " in prf file " +
                   profile_name() + " is not valid: " + why);
    stop_run(" ");
}

// Used for trouble in the numbers taken together, such as a sum or a point count, where no single
// line is the cause.
[[noreturn]] void invalid_weights(int layer, const std::string& why) {
    screen_and_log("Roughness distribution " + file_of(layer) + " in prf " + profile_name() +
                   " is not valid: " + why);
    stop_run(" ");
}

// Takes the number from shared_line, so it fits only while the line last read into that buffer is
// the cause. The loop over distribution points asks current_input_place() instead, because its
// lines come through a TableReader.
std::string at_line(const std::string& what) {
    return "line " + std::to_string(shared_line.origin.line) + " " + what;
}

// Atomic density of a layer (1e22 at/cm³) from its concentrations as they stand and the
// densities of the molecules' groups.
float layer_atomic_density(int layer) {
    const MoleculeArrays& mol = model.mol;
    float total = 0.0f;
    for (int i = 1; i <= dimension_counts.nmols; ++i) {
        float d = 0.0f;
        // A molecule with no groups counted still contributes its first entry, since the loop runs
        // at least once.
        const int ng = std::max(mol.ngroups(i), 1);
        for (int s = 1; s <= ng; ++s) d += mol.moldens(i, s) * mol.molsubcomp(i, s);
        total += d * model.lay.layer_comp(i, layer, 1);
    }
    return total;
}

float density_at(float x1, float p1, float x2, float p2, float x) {
    // Equal ends would divide by zero below, so the mean of the two densities stands in. Otherwise
    // the value is linear in x: from 1 at x = 0 to 3 at x = 10, x = 5 gives 2.
    if (x1 == x2) return 0.5f * (p1 + p2);
    return p1 + (p2 - p1) * (x - x1) / (x2 - x1);
}

// The first line: mode letter, units, depth-step divisor and least points per segment.
void read_mode_line(TextReader& in, int layer) {
    RoughnessArrays& ra = model.rough;
    if (read_line_buffer(in) != io_ok) invalid_file(layer, "the file is empty");
    lowercase_line();
    split_words();
    const int n = shared_line.nwords;
    if (n < 1 || line_word(1) != "mode")
        invalid_file(layer, at_line("does not begin with \"mode\", as the first line must"));
    const std::string_view w2 = line_word(2);
    // The whole line was lowercased above, so the later comparison with "n" also holds for a
    // capital in the file. A missing mode word is stored as a blank.
    ra.mode_roughdist(layer) = w2.empty() ? std::string(" ") : std::string(1, w2[0]);
    // Defaults come first, because the rest of the line is optional and a shorter or differently
    // worded line leaves them in force.
    ra.units_roughdist(layer) = fixed("1e15at/cm2", 12);
    ra.xdiv_roughdist(layer) = 1.0f;
    ra.nmin_roughdist(layer) = 2;
    // A unit word other than "nm" counts as 1e15at/cm2 and is not refused.
    if (n >= 4 && line_word(3) == "units")
        ra.units_roughdist(layer) = fixed(line_word(4) == "nm" ? "nm" : "1e15at/cm2", 12);
    // The full form has eight words, as in "mode t units nm xdiv 2 nmin 5". With any other count
    // both settings keep their defaults, 1 and 2.
    if (n == 8) {
        // Any number is taken and held within its range; a word that is no number ends the
        // run naming it.
        double v = 0;
        if (line_word(5) == "xdiv") {
            read_value(line_word(6), 1, finite_number(), "depth-step divisor", shared_line.origin, v);
            // The lower bound keeps the divisor above zero for the division in apply_roughdist: an
            // xdiv of 0 becomes 0.01.
            ra.xdiv_roughdist(layer) = static_cast<float>(std::clamp(v, 0.01, 100.0));
        }
        if (line_word(7) == "nmin") {
            read_value(line_word(8), 1, integer_number(), "least number of points per segment",
                       shared_line.origin, v);
            // At least 1, so that each segment later gets a point: an nmin of 0 becomes 1.
            ra.nmin_roughdist(layer) = static_cast<int>(std::clamp(v, 1.0, 100.0));
        }
    }
}

}  // namespace

void read_roughdist(int layer) {
    RoughnessArrays& ra = model.rough;
    const int npoint_extent = ra.thick_lay_roughdist.extent(2);
    const int nseg_extent = ra.x1_segment_roughdist.extent(2);
    const int ndelta_extent = ra.x_delta_roughdist.extent(2);

    // Cleared over the full extent before the file is opened, so that points and counts from an
    // earlier reading of this layer cannot mix with the new ones.
    ra.rough_npoints(layer) = 0;
    for (int k = 1; k <= npoint_extent; ++k) {
        ra.thick_lay_roughdist(layer, k) = 0.0f;
        ra.p_thick_lay_roughdist(layer, k) = 0.0f;
    }
    ra.flag_roughdist(layer) = false;
    ra.nseg_roughdist(layer) = 0;
    ra.ndelta_roughdist(layer) = 0;

    TextReader in;
    if (!in.open(platform::native_path(file_of(layer)))) invalid_file(layer, "it cannot be opened");
    read_mode_line(in, layer);

    bool in_distribution = false;
    // The flag is tested before the read, so once a distribution table has ended the loop takes no
    // further line from the file.
    while (!in_distribution && read_line_buffer(in) == io_ok) {
        lowercase_line();
        split_words();
        const std::string_view w1 = line_word(1);
        // A keyword line holds its keyword alone and its values begin on the next line: a
        // number after the keyword ("distribution -30 0.2") is not read.
        if (w1 == "distribution" || w1 == "segment" || w1 == "delta")
            say_unread_number(shared_line.origin, value_words(shared_line.line_buffer), 2, w1,
                              "its keyword alone: its values begin on the next line");
        if (w1 == "distribution") {
            // Both forms fill the same point arrays from index 1, so apply_roughdist would write
            // over a distribution's points if the two were mixed.
            if (ra.nseg_roughdist(layer) > 0 || ra.ndelta_roughdist(layer) > 0)
                invalid_file(layer, at_line("begins a \"distribution\" after a segment or delta"));
            in_distribution = true;
            int n = 0;
            TableReader table(in);
            std::vector<double> point;
            while (table.next(distribution_layout, point)) {
                // Tested before n is raised, so the write below stays inside the arrays: a table
                // that exactly fills the extent passes and one more point ends the run.
                if (n >= npoint_extent)
                    invalid_file(layer, "line " + std::to_string(current_input_place().line) +
                                            " is a point beyond the " + std::to_string(npoint_extent) +
                                            " a layer may have");
                ++n;
                ra.thick_lay_roughdist(layer, n) = static_cast<float>(point[0]);
                ra.p_thick_lay_roughdist(layer, n) = static_cast<float>(point[1]);
            }
            ra.rough_npoints(layer) = n;
            if (n >= 1) {
                ra.flag_rough_layer(layer) = true;
                ra.flag_roughdist(layer) = true;
                // Summed in double: weights near the largest real would overflow a float sum
                // and leave every weight 0.
                double sum = 0.0;
                for (int k = 1; k <= n; ++k) sum += ra.p_thick_lay_roughdist(layer, k);
                if (sum == 0.0) invalid_weights(layer, "the weights of its points sum to 0");
                // The sum is held apart, so overwriting the weights as the loop goes does not
                // disturb it. Weights 1 and 3 become 0.25 and 0.75.
                for (int k = 1; k <= n; ++k)
                    ra.p_thick_lay_roughdist(layer, k) =
                        static_cast<float>(ra.p_thick_lay_roughdist(layer, k) / sum);
            }
        } else if (w1 == "segment") {
            // The next free slot; the layer's count is raised only after both ends have been read
            // and the slot is known to exist.
            const int s = ra.nseg_roughdist(layer) + 1;
            if (s > nseg_extent)
                invalid_file(layer, at_line("begins a segment beyond the " + std::to_string(nseg_extent) +
                                            " a file may have"));
            TableReader table(in);
            std::vector<double> start, end;
            table.require(segment_layout, start, "the start of the segment");
            table.require(segment_layout, end, "the end of the segment");
            // Kept in the file's own units and scale; apply_roughdist converts positions and
            // scales densities once all sections are known.
            const float x1 = static_cast<float>(start[0]), p1 = static_cast<float>(start[1]);
            const float x2 = static_cast<float>(end[0]), p2 = static_cast<float>(end[1]);
            ra.flag_roughdist(layer) = true;
            ra.flag_rough_layer(layer) = true;
            ra.nseg_roughdist(layer) = s;
            ra.x1_segment_roughdist(layer, s) = x1;
            ra.p1_segment_roughdist(layer, s) = p1;
            ra.x2_segment_roughdist(layer, s) = x2;
            ra.p2_segment_roughdist(layer, s) = p2;
        } else if (w1 == "delta") {
            const int d = ra.ndelta_roughdist(layer) + 1;
            if (d > ndelta_extent)
                invalid_file(layer, at_line("begins a delta beyond the " + std::to_string(ndelta_extent) +
                                            " a file may have"));
            TableReader table(in);
            std::vector<double> point;
            table.require(delta_layout, point, "the delta");
            const float x = static_cast<float>(point[0]), p = static_cast<float>(point[1]);
            ra.flag_roughdist(layer) = true;
            ra.flag_rough_layer(layer) = true;
            ra.ndelta_roughdist(layer) = d;
            ra.x_delta_roughdist(layer, d) = x;
            ra.p_delta_roughdist(layer, d) = p;
        } else {
            // Other lines are notes; a line of numbers is a point outside any section (one
            // before its keyword), which the distribution would lose.
            std::vector<double> point;
            const InputPlace place = shared_line.origin;
            if (read_table_line(place.text, TableLayout{"distribution file", {{"position"}}, 1, true, true},
                                place, point) == TableLine::point)
                refuse_at(place, "a line of numbers stands outside a distribution, segment or delta "
                                 "section: each point follows its keyword");
        }
    }

    if (!in_distribution && ra.nseg_roughdist(layer) == 0 && ra.ndelta_roughdist(layer) == 0)
        invalid_file(layer, "it holds no distribution, segment or delta");
    if (ra.nseg_roughdist(layer) >= 1) apply_roughdist(layer);
    in.close();
}

// Works in place on the stored segments and deltas, so it should run once per reading: with units
// of nm a second call would multiply the positions by the density again. Deltas take points 1 to
// nd and the segments' points follow.
void apply_roughdist(int layer) {
    RoughnessArrays& ra = model.rough;
    const int ns = ra.nseg_roughdist(layer);
    const int nd = ra.ndelta_roughdist(layer);
    const int npoint_extent = ra.thick_lay_roughdist.extent(2);

    if (text_eq(ra.units_roughdist(layer), "nm")) {
        float sum = 0.0f;
        for (int i = 1; i <= dimension_counts.nmols; ++i) sum += model.lay.layer_comp(i, layer, 1);
        if (sum == 0.0f)
            invalid_weights(layer, "its positions are in nm, and the layer holds no molecule to "
                                   "give a density");
        // Dividing by the sum makes the result independent of whether the concentrations add up to
        // 1. A density in 1e22 at/cm³ times a length in nm gives 1e15 at/cm2 with no further
        // factor: 10 nm at density 5 becomes 50. The weight densities need no conversion, because
        // they are scaled to the converted area below.
        const float h = layer_atomic_density(layer) / sum;
        for (int s = 1; s <= ns; ++s) {
            ra.x1_segment_roughdist(layer, s) *= h;
            ra.x2_segment_roughdist(layer, s) *= h;
        }
        for (int d = 1; d <= nd; ++d) ra.x_delta_roughdist(layer, d) *= h;
    }

    // Must come before the copy below, which writes one point per delta without a bound of its
    // own.
    if (nd > npoint_extent)
        invalid_weights(layer, std::to_string(nd) + " deltas, more than the " +
                                   std::to_string(npoint_extent) + " points a layer may have");
    int np = nd;
    float f = 0.0f;
    for (int d = 1; d <= nd; ++d) {
        ra.thick_lay_roughdist(layer, d) = ra.x_delta_roughdist(layer, d);
        ra.p_thick_lay_roughdist(layer, d) = ra.p_delta_roughdist(layer, d);
        // Delta weights are taken as they stand, not normalised; f is the share of the total
        // weight of 1 they use up, and the segments get what is left.
        f += ra.p_delta_roughdist(layer, d);
    }

    // Length and area summed in double, so that densities near the largest real scale as any
    // others (a float area would overflow and leave every weight 0).
    double len_sum = 0.0, area = 0.0;
    for (int s = 1; s <= ns; ++s) {
        const double w = static_cast<double>(ra.x2_segment_roughdist(layer, s)) -
                         ra.x1_segment_roughdist(layer, s);
        len_sum += w;
        // The trapezoid under a straight line: positions 0 to 10 with densities 1 and 3 give an
        // area of 20.
        area += 0.5 * w *
                (static_cast<double>(ra.p1_segment_roughdist(layer, s)) + ra.p2_segment_roughdist(layer, s));
    }
    if (f > 1.0f) invalid_weights(layer, "the deltas weigh " + value_text(f) + " together, more than 1");
    if (area > 0.0 && f == 1.0f)
        invalid_weights(layer, "the deltas weigh 1 together and leave the segments no weight");
    if (area == 0.0 && f < 1.0f)
        invalid_weights(layer, "the segments hold no area to carry the weight " + value_text(1.0f - f) +
                                   " the deltas leave");
    // Brings the segments' area to the weight the deltas leave. With deltas of 0.4 and an area of
    // 20 the scale is 0.03, so densities 1 and 3 become 0.03 and 0.09, whose area is 0.6.
    const double scale = (1.0 - static_cast<double>(f)) / area;
    for (int s = 1; s <= ns; ++s) {
        ra.p1_segment_roughdist(layer, s) =
            static_cast<float>(ra.p1_segment_roughdist(layer, s) * scale);
        ra.p2_segment_roughdist(layer, s) =
            static_cast<float>(ra.p2_segment_roughdist(layer, s) * scale);
    }
    const float len = static_cast<float>(len_sum);

    // Depth step: the finest sub-layer step of the sample's geometries over the divisor,
    // widened when the points would exceed the most a layer may have.
    float xdmin = FLT_MAX;
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= ngeom; ++g) xdmin = std::min(xdmin, model.stop.xdmin(g));
    // A larger divisor gives a finer step: a smallest step of 20 with xdiv 4 becomes 5.
    float e = xdmin / ra.xdiv_roughdist(layer);
    const int m = ra.nmin_roughdist(layer);
    const int nmax = limits.n_gamma_points;
    // Counts the deltas, the least number of points for all segments but one, and the steps along
    // the whole length. It is formed in double because a long segment over a tiny step could
    // exceed the range of an int.
    const double estimate = static_cast<double>(nd) + static_cast<double>(ns - 1) * m +
                            std::trunc(static_cast<double>(len) / static_cast<double>(e));
    if (estimate > nmax) e = len / static_cast<float>(nmax - nd - (ns - 1) * m);

    for (int s = 1; s <= ns; ++s) {
        const float x1 = ra.x1_segment_roughdist(layer, s);
        const float x2 = ra.x2_segment_roughdist(layer, s);
        const float p1 = ra.p1_segment_roughdist(layer, s);
        const float p2 = ra.p2_segment_roughdist(layer, s);
        // Whole steps plus one give the points, but not fewer than nmin. A segment from 0 to 10
        // with step 3 has 3 whole steps and so 4 points, which are then spread evenly at 3.33
        // apart.
        const double steps = std::trunc(static_cast<double>(x2 - x1) / static_cast<double>(e));
        const double nd_points = std::max(steps + 1.0, static_cast<double>(m));
        // Compared while still a double and before the cast, which is undefined for a value too
        // large for int. The negated form also refuses a count that is not a number.
        if (!(nd_points <= static_cast<double>(npoint_extent - np)))
            invalid_weights(layer, "segment " + std::to_string(s) + " needs more points than the " +
                                       std::to_string(npoint_extent) + " a layer may have");
        const int n = static_cast<int>(nd_points);
        if (n == 1) {
            // A segment shorter than the step with a single point: the point stands at the
            // segment's middle with the segment's whole weight.
            ++np;
            ra.thick_lay_roughdist(layer, np) = 0.5f * (x1 + x2);
            ra.p_thick_lay_roughdist(layer, np) = 0.5f * (x2 - x1) * (p1 + p2);
            continue;
        }
        // At least two points remain here, so the divisor is 1 or more and both ends of the
        // segment receive a point.
        const float d = (x2 - x1) / static_cast<float>(n - 1);
        for (int k = 1; k <= n; ++k) {
            const float x = x1 + static_cast<float>(k - 1) * d;
            // The end points stand for half a step each, so the weights add up to the segment's
            // area. A constant density of 0.1 from 0 to 10 with three points gives 0.25, 0.5 and
            // 0.25.
            const float w = (k == 1 || k == n) ? 0.5f * d : d;
            ++np;
            ra.thick_lay_roughdist(layer, np) = x;
            ra.p_thick_lay_roughdist(layer, np) = density_at(x1, p1, x2, p2, x) * w;
        }
    }
    ra.rough_npoints(layer) = np;

    // Merge points that stand at the same position (within 5e-6 of their sum).
    std::vector<float> pos(static_cast<std::size_t>(np));
    std::vector<int> idx(static_cast<std::size_t>(np));
    for (int k = 1; k <= np; ++k) {
        pos[static_cast<std::size_t>(k - 1)] = ra.thick_lay_roughdist(layer, k);
        idx[static_cast<std::size_t>(k - 1)] = k;
    }
    // Only the index list is used in sorted order; the points keep their places. Sorting brings
    // equal positions next to each other, which the merge needs, as it compares neighbours only.
    index_shell_sort(np, pos, idx);
    bool merged = false;
    // Each pass handles one group: a is its first point, keeps its position and collects the
    // weights of those that match it. Two adjoining segments thus share one point at their common
    // end. Near 100 the tolerance is about 0.001.
    for (int k = 0; k < np;) {
        const int a = idx[static_cast<std::size_t>(k)];
        int next = k + 1;
        while (next < np) {
            const int b = idx[static_cast<std::size_t>(next)];
            const float xa = ra.thick_lay_roughdist(layer, a);
            const float xb = ra.thick_lay_roughdist(layer, b);
            if (!(5e-6f * (xa + xb) >= std::fabs(xa - xb))) break;
            ra.p_thick_lay_roughdist(layer, a) += ra.p_thick_lay_roughdist(layer, b);
            ra.thick_lay_roughdist(layer, b) = 0.0f;
            ra.p_thick_lay_roughdist(layer, b) = 0.0f;
            merged = true;
            ++next;
        }
        k = next;
    }
    if (merged) {
        int kept = 0;
        for (int k = 1; k <= np; ++k) {
            // Weight 0 marks a point absorbed above; one that had no weight to begin with goes
            // too, which leaves the mean unchanged. The copy down is sound in place because kept
            // never passes k.
            if (ra.p_thick_lay_roughdist(layer, k) == 0.0f) continue;
            ++kept;
            ra.thick_lay_roughdist(layer, kept) = ra.thick_lay_roughdist(layer, k);
            ra.p_thick_lay_roughdist(layer, kept) = ra.p_thick_lay_roughdist(layer, k);
        }
        for (int k = kept + 1; k <= np; ++k) {
            ra.thick_lay_roughdist(layer, k) = 0.0f;
            ra.p_thick_lay_roughdist(layer, k) = 0.0f;
        }
        np = kept;
        ra.rough_npoints(layer) = np;
    }

    if (text_eq(ra.mode_roughdist(layer), "n")) {
        // The weights sum to 1 up to rounding, so this sum is the mean without a division. Points
        // 10 and 30 with weights 0.25 and 0.75 have mean 25 and move to -15 and 5.
        float mean = 0.0f;
        for (int k = 1; k <= np; ++k)
            mean += ra.thick_lay_roughdist(layer, k) * ra.p_thick_lay_roughdist(layer, k);
        for (int k = 1; k <= np; ++k) ra.thick_lay_roughdist(layer, k) -= mean;
    }
}

}  // namespace vyk
