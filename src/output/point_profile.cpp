/*
 * Turns the measured counts of the current spectrum into a depth profile for each element, one row
 * per channel with depth and concentration. write_depth_profile first fills the shared tables in
 * point_profile_state (boundary depths, yield factors, layer densities), then for each element
 * isolates its net counts, divides out multiple scattering and lets ElementProfile walk the
 * channels from the surface inwards. Each channel's energy is turned into beam energy and depth by
 * locate_depth_segment, or by extrapolation outside the table. The same pass sums the signal areas
 * and, for one chosen element, writes a correction file that is sorted afterwards. The simulated
 * spectra and sub-layer tables in secondary_arrays must already be filled for the geometry
 * run_state.iong.
 */
#include "output/point_profile.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/batch_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "model/interpolation.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "util/fortran_io.hpp"
#include "util/checked_int.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

PointProfileState point_profile_state;

void reset_point_profile_state() { point_profile_state = PointProfileState{}; }

namespace {

// The detector resolution in channels, truncated: trunc(k FWHM / gain).
int resolution_channels(float k, int g) {
    const FArray<float, 2>& p = model.geo.exp_par;
    const float gain = p(ExpPar::calib_gain, g);
    if (!(gain != 0.0f)) return 0;
    // With k = 3, a FWHM of 15 and a gain of 2 the quotient is 22.5, so 22 channels. A quotient
    // that is not finite gives 0, because casting it to int would be undefined.
    const float q = k * p(ExpPar::fwhm, g) / gain;
    return std::isfinite(q) ? static_cast<int>(q) : 0;
}

// Nearest point of the cross-section grid to energy E, truncated as the grid is read and kept
// at most icross; may be negative.
int grid_index(float E, int g) {
    // With a grid step of 5 an energy of 1003 gives 201.1, so point 201.
    const float q = E / model.stop.scross(g) + 0.5f;
    // The comparison is negated so that a NaN also ends here and never reaches the cast.
    if (!(q < static_cast<float>(dimension_counts.icross))) return dimension_counts.icross;
    if (!(q > -1.0e9f)) return -1;
    return static_cast<int>(q);
}
// For lookups that need a valid index whatever the energy; the concentration code calls grid_index
// itself because it must recognise a negative result.
int clamped_grid_index(float E, int g) { return std::max(grid_index(E, g), 0); }

// a / b, or 0 when the quotient is not a finite number (zero depth step, no yield factor, no
// cross section).
float safe_ratio(float a, float b) {
    const float r = a / b;
    return std::isfinite(r) ? r : 0.0f;
}

// One isotope with its flag set is enough for the element to count.
bool contributes(int e, int g) {
    for (int k = 1; k <= model.elem.n_isotopes(e); ++k)
        if (model.kin.fsigfact(e, k, g)) return true;
    return false;
}

// Step 1: depth of every boundary of the current geometry.
void fill_boundary_depths(int g) {
    PointProfileState& st = point_profile_state;
    const SecondaryArrays& sa = secondary_arrays;
    const int L = static_cast<int>(sa.sublayer_thick.extent(2));
    int N = 0;
    // The longest sub-layer list of any element sets how many boundaries are needed, capped by the
    // size of the thickness table.
    for (int e = 1; e <= dimension_counts.nels; ++e) N = std::max(N, sa.nsublayers_elem(g, e));
    N = std::min(N, L);
    // One boundary more than sub-layers. The array is not shrunk or cleared, so entries past N + 1
    // can be left from an earlier geometry.
    if (!st.boundary_depth.allocated() || st.boundary_depth.extent(1) < L + 1)
        st.boundary_depth.allocate("boundary_depth", L + 1);
    // Running sum: thicknesses 10 and 20 give the boundaries 0, 10 and 30.
    st.boundary_depth(1) = 0.0f;
    for (int j = 1; j <= N; ++j)
        st.boundary_depth(j + 1) = st.boundary_depth(j) + sa.sublayer_thick(g, j, 1);
}

// Step 2: yield factor of every contributing element.
void fill_yield_factors(int g) {
    PointProfileState& st = point_profile_state;
    const SampleModel& sm = model;
    const int nels = dimension_counts.nels;
    if (!st.element_yield_factor.allocated() || st.element_yield_factor.extent(1) < nels)
        st.element_yield_factor.allocate("element_yield_factor", std::max(nels, 1));
    const float q = sm.geo.exp_par(ExpPar::yield_factor, g) * sm.kin.cinc(g);
    for (int e = 1; e <= nels; ++e) {
        // An element that does not contribute keeps 0, so no value of an earlier geometry stays
        // behind.
        st.element_yield_factor(e) = 0.0f;
        if (!contributes(e, g)) continue;
        // For a reaction spectrum the factor holds no cross section; channel() divides by the
        // tabulated one at each beam energy instead.
        if (sm.kind.flag_nra(g)) {
            st.element_yield_factor(e) =
                sm.geo.exp_par(ExpPar::yield_factor, g) * (1e-21f / constants.e_charge) * sm.kin.cinc(g);
            continue;
        }
        float s = 0.0f;
        // Sum of the isotope factors weighted by abundance, so one factor serves the whole
        // element.
        for (int k = 1; k <= sm.elem.n_isotopes(e); ++k)
            s += sm.kin.sigfact(e, k, g) * sm.elem.ABUN(e, k);
        st.element_yield_factor(e) = q * s;
    }
}

// Step 4: atomic density of each layer (the report's layer density: each molecule's groups
// weighted by their fractions).
void fill_layer_densities() {
    PointProfileState& st = point_profile_state;
    const int n = std::max(model.lay.nlayers(1), 1);
    if (!st.profile_layer_density.allocated() || st.profile_layer_density.extent(1) < n)
        st.profile_layer_density.allocate("profile_layer_density", n);
    for (int l = 1; l <= model.lay.nlayers(1); ++l)
        st.profile_layer_density(l) = layer_density(l, 1);
}

// Density of layer l, l kept within the layers (a sub-layer outside them takes the last one).
float density_of(int l) {
    const int n = model.lay.nlayers(1);
    // With a density of 0 safe_ratio returns 0, so the nm depth simply does not advance.
    if (n < 1) return 0.0f;
    if (l < 1 || l > n) l = n;
    return point_profile_state.profile_layer_density(l);
}

// Step 3: first and last element of the spectrum (none: first > last).
void spectrum_elements(int g, int& first, int& last) {
    const SampleModel& sm = model;
    // An empty range to start with: if no kind of spectrum matches, the element loop of
    // write_depth_profile does nothing.
    first = 1;
    last = 0;
    if (sm.kind.flag_rbs(g)) {
        last = dimension_counts.nels;
        return;
    }
    int e = 0;
    if (sm.kind.flag_nra(g)) e = sm.reac.iel_reaction(g);
    // Tested after the reaction case, so the recoil element wins if both flags are set.
    if (sm.kind.flag_erda(g)) e = sm.elem.iel_recoil(g);
    if (e >= 1 && e <= dimension_counts.nels) first = last = e;
}

bool ndp_channel(int g, int ch) {
    const SpectrumKinds& k = model.kind;
    const int nroi = k.n_roi(g);
    // The range runs from the start of the first region to the end of the last, gaps included:
    // with regions 10-20 and 40-50, channel 30 counts too.
    return nroi >= 1 && ch >= k.roi_start(g, 1) && ch <= k.roi_end(g, nroi);
}

float ndp_background(int ch) {
    const FArray<float, 1>& b = model.fitv.ndpback;
    // Exponential in the channel number: b(1) = 100 and b(2) = -0.01 give 10 at channel 100.
    return b(1) * std::pow(10.0f, b(2) * static_cast<float>(ch));
}

// Steps 6.2 and 6.3: the net counts of element e into Y, and its signal areas.
void net_counts_and_areas(int e, int g, std::vector<float>& Y) {
    const SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int s = run_state.current_sample;
    const int nch = sm.kind.nchannels(g);
    const int nels = dimension_counts.nels;
    // Number of the spectrum this one is linked to, 0 when there is none.
    const int L = batch_tables.batch_link1(s, g);
    const bool rbs = sm.kind.flag_rbs(g);
    const bool ndp_back = !rbs && sm.kind.flag_ndp(g) && L == 0;
    Y.assign(static_cast<std::size_t>(std::max(nch, 0)), 0.0f);
    auto y = [&Y](int ch) -> float& { return Y[static_cast<std::size_t>(ch - 1)]; };
    for (int ch = 1; ch <= nch; ++ch) {
        float v = sa.data(ch, g) - sa.back(ch, g);
        // In a backscattering spectrum the signals overlap, so the simulated parts of all the
        // other elements are taken off to leave the counts of e.
        if (rbs)
            for (int f = 1; f <= nels; ++f)
                if (f != e) v -= sa.partial(f, ch, g);
        if (ndp_back) {
            if (ndp_channel(g, ch)) v -= ndp_background(ch);
        } else if (L != 0) {
            // Takes off what the simulated total of the linked spectrum holds beyond this
            // spectrum's own total.
            v -= sa.totspc(ch, L) - sa.totspc(ch, g);
        }
        y(ch) = v;
    }
    // Later spectra that are linked to this one have their simulated totals subtracted as well.
    for (int gl = g + 1; gl <= dimension_counts.ngeom(s); ++gl)
        if (batch_tables.batch_link1(s, gl) == g)
            for (int ch = 1; ch <= nch; ++ch) y(ch) -= sa.totspc(ch, gl);
    // The first two channels are blanked, and the area sums below start at channel 3 to match.
    for (int ch = 1; ch <= std::min(nch, 2); ++ch) y(ch) = 0.0f;

    const int gb = L != 0 ? L : g;
    const bool ndp_raw = (sm.kind.flag_erda(g) || sm.kind.flag_nra(g)) && sm.kind.flag_ndp(g);
    for (int ch = 3; ch <= nch; ++ch) {
        // The simulated signal picks the channels that count towards the areas, so noise outside
        // the element's signal does not add up.
        if (!(sa.partial(e, ch, g) > 0.1f)) continue;
        // Adds to the stored areas, which write_depth_profile has to zero before the element loop.
        sa.area_data(e, g) += y(ch);
        float raw = y(ch) + sa.back(ch, gb);
        if (ndp_raw && ndp_channel(g, ch)) raw += ndp_background(ch);
        sa.area_data_raw(e, g) += raw;
    }
}

// Step 6.4: the multiple-scattering polynomial divided out below its cut-off channel.
void divide_ms_polynomial(int e, int g, std::vector<float>& Y) {
    const PileupArrays& p = model.pile;
    const int nch = model.kind.nchannels(g);
    // A cut-off at channel 50 in a longer spectrum gives n = 48. With a cut-off of 2 or less n is
    // 0 and nothing is divided.
    const int n = std::min(std::max(p.ch_cutoff(e, g) - 1, 1), nch) - 1;
    const float c1 = p.mspoly(e, 1, g), c2 = p.mspoly(e, 2, g);
    const float c3 = p.mspoly(e, 3, g), c4 = p.mspoly(e, 4, g);
    for (int ch = 1; ch <= n; ++ch) {
        const float x = static_cast<float>(ch);
        Y[static_cast<std::size_t>(ch - 1)] /= c4 * x * x * x + c3 * x * x + c2 * x + c1;
    }
}

// Step 6.12: the correction file put in ascending energy order, its first nonruth_n1 and last
// nonruth_n2 pairs left out. A file of fewer than two lines stays as it was written.
void reorder_nonruth_file(const std::string& name, int nch) {
    TextReader in;
    if (!in.open(name)) return;
    float e1 = 0.0f, e2 = 0.0f;
    std::string line;
    // The first pass reads just two energies: they show which way the file runs and whether there
    // is enough in it to reorder.
    bool two = in.read_record(line) == io_ok && read_list_str(line, e1) == io_ok;
    two = two && in.read_record(line) == io_ok && read_list_str(line, e2) == io_ok;
    in.close();
    if (!two) return;

    std::vector<float> energy, ratio;
    if (!in.open(name)) return;
    // All pairs are held in memory before the same name is opened for writing. Reading ends at the
    // first line that does not parse, and later lines are dropped.
    for (int j = 1; j <= nch; ++j) {
        if (in.read_record(line) != io_ok) break;
        float a = 0.0f, b = 0.0f;
        if (read_list_str(line, a, b) != io_ok) break;
        energy.push_back(a);
        ratio.push_back(b);
    }
    in.close();

    TextWriter out;
    open_output_or_stop(out, name);
    const int n = static_cast<int>(energy.size());
    // The pairs left out are counted in the order of the file as written, before any reversal: 100
    // pairs with nonruth_n1 = 2 and nonruth_n2 = 3 keep pairs 3 to 97.
    const int first = options.nonruth_n1 + 1, last = n - options.nonruth_n2;
    if (last > options.nonruth_n1) {
        auto pair = [&](int j) {
            out.write_record(list_line(energy[static_cast<std::size_t>(j - 1)],
                                       ratio[static_cast<std::size_t>(j - 1)]));
        };
        // The first two energies decide the direction; equal ones count as ascending.
        if (e1 > e2)
            for (int j = last; j >= first; --j) pair(j);
        else
            for (int j = first; j <= last; ++j) pair(j);
    }
    out.close();
}

// The channel loop of one element (steps 6.6 to 6.11); false when its surface energy cannot be
// placed in the sub-layer table (no file is then written).
class ElementProfile {
public:
    ElementProfile(int e, int g, const std::vector<float>& Y, TextWriter* nonruth)
        : e_(e), g_(g), Y_(Y), nonruth_(nonruth) {}

    bool run() {
        const SecondaryArrays& sa = secondary_arrays;
        const int nsub = sa.nsublayers_elem(g_, e_);
        const int m5 = std::min(nsub, 5);
        // Entry 2 of the table serves as the detected energy at the surface; the depth formulas
        // give 0 there.
        T2_ = T(2);
        // Channel step towards greater depth: +1 when the detected energy rises from entry 2 to
        // entry 5 (or the last one if there are fewer), otherwise -1.
        d_ = m5 >= 1 && T(m5) - T2_ > 0.0f ? 1 : -1;
        // First channel on the deep side of the surface energy, hence one higher when the table
        // rises with depth. Channels before it are extrapolated.
        c0_ = to_int_within(energy_to_chan(T2_), -(1 << 30), 1 << 30, "the channel of a detected energy") +
              (d_ == 1 ? 1 : 0);
        Es_ = chan_to_energy(c0_);
        int flag = 0;
        // The call may move Es_ by 0.01 if it falls on a table entry, and surface_point works with
        // the moved value. A failure returns before the output file is opened.
        locate_depth_segment(e_, Es_, Eb0_, X0_, flag);
        if (flag != 0) return false;

        const int nch = model.kind.nchannels(g_);
        // The rows start three FWHM outside the surface so that the blurred edge is shown: c0_ =
        // 400, d_ = -1 and 22 channels give 422, kept within the spectrum.
        const int c1 = std::clamp(c0_ - d_ * resolution_channels(3.0f, g_), 1, std::max(nch, 1));
        const int c2 = d_ == -1 ? 3 : nch - 2;
        const float Ep = chan_to_energy(c1 - d_);
        // Depth of the channel just before the first one, by the surface formula, so that the
        // first row already has a depth step to divide by.
        X_prev_ = Es_ == T2_ ? 0.0f : (Ep - T2_) * X0_ / (Es_ - T2_);

        const std::string name(trim(model.text.depthprofile_file(g_, e_)));
        TextWriter out;
        open_output_or_stop(out, name);
        const std::string& field = model.text.depthprofile_file(g_, e_);
        write_file_header(out, static_cast<int>(field.size()), field);
        write_title_line(out);
        write_sample_line(out);
        write_geometry_line(out, g_);
        write_spectrum_line(out, g_);
        write_element_name(out, e_);
        out.write_record(list_line("depth(at/cm2) element>0 element depth(nm)"));

        for (int ch = c1; d_ == 1 ? ch <= c2 : ch >= c2; ch += d_) {
            if (!channel(ch, out)) break;
        }
        out.close();
        return true;
    }

private:
    enum class Region { surface, table, beyond };

    float T(int j) const { return secondary_arrays.sublayer_elem_table(g_, j, e_); }
    float y(int ch) const { return Y_[static_cast<std::size_t>(ch - 1)]; }

    // Surface region: beam energy and depth extrapolated linearly from the surface.
    void surface_point(float E, float& E_beam, float& X) const {
        // Fraction of the way from the surface energy to the reference channel c0_; it is negative
        // outside the surface, and so is the depth for a positive X0_.
        const float r = Es_ == T2_ ? 0.0f : (E - T2_) / (Es_ - T2_);
        const float E0 = model.geo.exp_par(ExpPar::beam_energy, g_);
        E_beam = E0 + (Eb0_ - E0) * r;
        X = X0_ * r;
    }

    // Beyond the table: the last segment extended.
    void beyond_point(float E, float& E_beam, float& X) const {
        const SecondaryArrays& sa = secondary_arrays;
        const int M = sa.nsublayers_elem(g_, e_);
        // run() has already placed the surface energy in the table, which takes at least three
        // entries, so M - 1 is a valid index here.
        const float step = T(M) - T(M - 1);
        const float s = step != 0.0f ? (E - T(M)) / step : 0.0f;
        E_beam = sa.ein(g_, M) + (sa.ein(g_, M) - sa.ein(g_, M - 1)) * s;
        // The absolute value makes the depth grow beyond the last boundary whichever way the
        // energies run.
        X = point_profile_state.boundary_depth(M) + std::fabs(sa.sublayer_thick(g_, M - 1, 1) * s);
    }

    // One channel; false when the loop ends before it.
    bool channel(int ch, TextWriter& out) {
        const SampleModel& sm = model;
        const SecondaryArrays& sa = secondary_arrays;
        const PointProfileState& st = point_profile_state;
        const float E0 = chan_to_energy(ch);
        float E = E0;
        float E_beam = 0.0f, X = 0.0f;
        Region region;
        if (d_ == -1 ? ch > c0_ : ch < c0_) {
            region = Region::surface;
            surface_point(E, E_beam, X);
            // Worked out from the surface for each row instead of summed, so the last surface row
            // hands its nm depth to the sum that goes on in the table.
            D_nm_ = safe_ratio(X, density_of(1));
        } else {
            region = Region::beyond;
            // The flag is not reset: after the first channel outside the table no later channel is
            // looked up again.
            if (flag_ == 0) {
                locate_depth_segment(e_, E, E_beam, X, flag_);
                if (flag_ == 0) {
                    region = Region::table;
                    // Z_ is the bottom of the current layer. With layers of 100 and 200, a depth
                    // of 120 moves to layer 2 and Z_ to 300. A channel moves on by one layer at
                    // most, and its whole depth step takes the new layer's density.
                    if (X > Z_ && layer_ < sm.lay.nlayers(1)) {
                        ++layer_;
                        Z_ += sm.lay.thick(layer_, 1);
                    }
                    D_nm_ += safe_ratio(X - X_prev_, density_of(layer_));
                }
            }
            if (region == Region::beyond) {
                const int nch = sm.kind.nchannels(g_);
                // The end is fixed once, at the first channel past the table, two FWHM further on:
                // channel 100 with d_ = -1 and 15 channels gives 85.
                if (!stop_fixed_) {
                    c_stop_ = std::clamp(ch + d_ * resolution_channels(2.0f, g_), 1, std::max(nch, 1));
                    stop_fixed_ = true;
                }
                // Returning false before the row is written ends the loop in run().
                if (d_ == 1 ? ch > c_stop_ : ch < c_stop_) return false;
                beyond_point(E0, E_beam, X);
                const int M = sa.nsublayers_elem(g_, e_);
                // Segment M - 1 is the one being extended, so its layer supplies the density.
                D_nm_ += safe_ratio(X - X_prev_, density_of(sa.sublayer_layer(M - 1, 1)));
            }
        }

        // Concentration.
        const float W = st.element_yield_factor(e_);
        // The unclamped index is kept because a negative one, an extrapolated energy below the
        // grid, must leave the concentration at 0.
        const int i = grid_index(E_beam, g_);
        const int ic = std::max(i, 0);
        const float dX = X - X_prev_;
        float c = 0.0f;
        float E_row = E_beam;
        if (sm.kind.flag_nra(g_)) {
            // Counts divided by yield factor and cross section give the areal amount, and the
            // depth step turns that into a fraction.
            if (i >= 0) c = safe_ratio(safe_ratio(y(ch), W * sa.nonrutcs(e_, ic, g_)), dX);
        } else if (region == Region::table) {
            const float G = sm.geo.exp_par(ExpPar::calib_gain, g_);
            // The beam energy interval is one channel's gain wide, centred on the channel's beam
            // energy.
            const float E_lo = E_beam - 0.5f * G, E_hi = E_beam + 0.5f * G;
            float ratio = 1.0f, screen = 1.0f;
            avg_table_interval(e_, E_lo, E_hi, ratio, screen);
            // The squared energy cancels the 1/E^2 fall of the Rutherford cross section; ratio
            // carries the departure from Rutherford and screen the electron screening.
            c = safe_ratio(safe_ratio(E_lo * E_lo * y(ch), ratio * screen * W), dX);
            // The correction file row then uses the lower end of the interval, the same energy as
            // the concentration.
            E_row = E_lo;
        } else {
            // The next channel's beam energy by the same region formula.
            float E_next = 0.0f, X_next = 0.0f;
            if (region == Region::surface)
                surface_point(chan_to_energy(ch + d_), E_next, X_next);
            else
                beyond_point(chan_to_energy(ch + d_), E_next, X_next);
            // Outside the table the energy is the midpoint between this channel and the next one.
            const float Em = 0.5f * (E_beam + E_next);
            float ratio = 1.0f, screen = 1.0f;
            // A non-Rutherford element takes its ratio from the table and keeps a screening factor
            // of 1.
            if (sm.xs.flag_nonruth(e_, g_)) {
                ratio = sa.nonrutcs(e_, ic, g_);
            } else {
                const std::string& opt = sm.text.screening_option(g_);
                // An option that starts with "n" switches screening off; an empty one leaves it
                // on.
                if (opt.empty() || opt[0] != 'n')
                    screen = sa.screenin(e_, clamped_grid_index(Em, g_), g_);
            }
            if (i >= 0) c = safe_ratio(safe_ratio(Em * Em * y(ch), ratio * W * screen), dX);
        }

        // Columns: depth, percentage as computed, percentage with negative values set to 0, and
        // depth in nm.
        out.write_record(fmt_e(X, 13, 6) + " " + fmt_e(100.0f * c, 13, 6) + " " +
                         fmt_e(100.0f * std::max(c, 0.0f), 13, 6) + " " + fmt_e(D_nm_, 13, 6) + " ");
        // Updated last, since both the nm depth and the depth step above need the previous
        // channel's value.
        X_prev_ = X;

        // The new ratio is the current one scaled by measured over simulated counts: 120 against
        // 100 with a ratio of 1.1 gives 1.32. Channels without positive counts on both sides get
        // no row.
        if (nonruth_ != nullptr && y(ch) > 0.0f && sa.partial(e_, ch, g_) > 0.0f) {
            const int ir = clamped_grid_index(E_row, g_);
            nonruth_->write_record(" " + fmt_e(E_row, 12, 5) + " " +
                                   fmt_e(y(ch) / sa.partial(e_, ch, g_) * sa.nonrutcs(e_, ir, g_), 12, 5));
        }
        return true;
    }

    int e_, g_;
    // Held by reference, so the caller's counts must outlive this object and stay unchanged during
    // run().
    const std::vector<float>& Y_;
    TextWriter* nonruth_;
    float T2_ = 0.0f;
    int d_ = -1, c0_ = 0;
    float Es_ = 0.0f, Eb0_ = 0.0f, X0_ = 0.0f;
    float X_prev_ = 0.0f, D_nm_ = 0.0f;
    int layer_ = 1;
    // Depth of the bottom of layer_, starting with the first layer's thickness; the two advance
    // together.
    float Z_ = model.lay.thick(1, 1);
    int flag_ = 0;
    bool stop_fixed_ = false;
    int c_stop_ = 0;
};

}  // namespace

// Finds the first segment of the current geometry's table that encloses E and interpolates
// linearly in it. With energies 500 and 480 and boundaries 30 and 50, E = 490 gives a weight of
// 0.5 and a depth of 40. E itself may be changed.
void locate_depth_segment(int e, float& E, float& E_beam, float& depth, int& flag) {
    const SecondaryArrays& sa = secondary_arrays;
    PointProfileState& st = point_profile_state;
    const int g = run_state.iong;
    const int n = sa.nsublayers_elem(g, e) - 1;
    if (n >= 2) {
        for (int j = 2; j <= n; ++j) {
            const float Tj = sa.sublayer_elem_table(g, j, e);
            const float Tk = sa.sublayer_elem_table(g, j + 1, e);
            // Minimum and maximum are used because the detected energy can rise or fall with
            // depth.
            if (!(std::min(Tj, Tk) <= E && E <= std::max(Tj, Tk))) continue;
            // An end of the segment: 0.01 keV into it, whichever way the table runs.
            const float inward = Tk > Tj ? 0.01f : (Tk < Tj ? -0.01f : 0.0f);
            if (E == Tj) E = Tj + inward;
            if (E == Tk) E = Tk - inward;
            const float w = Tk != Tj ? (E - Tj) / (Tk - Tj) : 0.0f;
            st.segment_weight = w;
            E_beam = sa.ein(g, j) + w * (sa.ein(g, j + 1) - sa.ein(g, j));
            depth = st.boundary_depth(j) + w * (st.boundary_depth(j + 1) - st.boundary_depth(j));
            return;
        }
    }
    // The flag is written on failure alone and the other results are then left untouched, so a
    // caller must set it to 0 beforehand.
    flag = -1;
}

void write_depth_profile() {
    // locate_depth_segment reads the geometry from run_state too, so iong must not change while
    // this runs.
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    SecondaryArrays& sa = secondary_arrays;
    PointProfileState& st = point_profile_state;

    fill_boundary_depths(g);
    fill_yield_factors(g);
    int first = 1, last = 0;
    spectrum_elements(g, first, last);
    fill_layer_densities();
    for (int e = 1; e <= nels; ++e) {
        sa.area_data(e, g) = 0.0f;
        sa.area_data_raw(e, g) = 0.0f;
    }

    const int nr = options.nonruth_element;
    // An element number of 0 means no correction file was asked for; any other number outside the
    // sample is reported, and the profiles are still written.
    if (nr != 0 && (nr < 1 || nr > nels))
        screen_and_log(" Element " + std::to_string(nr) + " of non_ruth.cor is not an element of"
                       " the sample: no non-Rutherford correction file");

    for (int e = first; e <= last; ++e) {
        const bool is_nr = e == nr;
        std::string nr_name;
        TextWriter nonruth;
        if (is_nr) {
            nr_name = std::string(trim(nonruth_correction_name(options.nonruth_file,
                                                               run_state.current_sample, g)));
        }
        if (!contributes(e, g)) {
            if (is_nr) {
                // The chosen element still gets its file, with no rows, even when it does not
                // contribute to this spectrum.
                open_output_or_stop(nonruth, nr_name);
                nonruth.close();
                reorder_nonruth_file(nr_name, model.kind.nchannels(g));
            }
            continue;
        }
        // The order matters: the areas are summed from counts that still contain multiple
        // scattering, and the division then changes only what the profile uses.
        net_counts_and_areas(e, g, st.net_counts);
        divide_ms_polynomial(e, g, st.net_counts);
        if (is_nr) open_output_or_stop(nonruth, nr_name);
        ElementProfile profile(e, g, st.net_counts, is_nr ? &nonruth : nullptr);
        const bool written = profile.run();
        if (is_nr) {
            nonruth.close();
            // The file must be closed before it is read back. If run() gave up, it has no rows and
            // there is nothing to sort.
            if (written) reorder_nonruth_file(nr_name, model.kind.nchannels(g));
        }
    }
}

}  // namespace vyk
