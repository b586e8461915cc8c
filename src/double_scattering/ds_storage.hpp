// Run-wide storage of the double-scattering calculation: the event pair, the depth grid along
// the beam, the direction grid with its per-direction tables, the element-pair tables, the
// intermediate-path tables and the multiple-scattering factors. Every table has a fixed
// capacity (2000 depth points, 2002 path points, 5000 directions, 92 elements) and lives in
// static storage, so a calculation allocates nothing; each calculation rebuilds what it reads.
//
// Indices are those of the calculation: depth point t (1 = surface), path point i, direction j,
// element k (1..92). A two-index table DsMat(a, b) keeps its second index contiguous; the
// comments give which index is which.
#pragma once

#include <array>
#include <cstddef>

#include "util/farray.hpp"

namespace vyk {

// Fixed-capacity vector with indices lo..hi; index checks as FArray's in checked builds.
template <class T, long Lo, long Hi>
class DsVec {
public:
    static constexpr long lo = Lo, hi = Hi;
    T& operator()(long i) { return d_[at(i)]; }
    const T& operator()(long i) const { return d_[at(i)]; }
    T* ptr(long i) { return d_.data() + at(i); }
    void fill(const T& v) { d_.fill(v); }

private:
    static std::size_t at(long i) {
#ifdef VYK_CHECKED
        if (i < Lo || i > Hi) array_index_failure("double-scattering table", 1, i, Lo, Hi);
#endif
        return static_cast<std::size_t>(i - Lo);
    }
    std::array<T, static_cast<std::size_t>(Hi - Lo + 1)> d_{};
};

// Fixed-capacity table (a, b), a in Lo1..Hi1, b in Lo2..Hi2, b contiguous.
template <class T, long Lo1, long Hi1, long Lo2, long Hi2>
class DsMat {
public:
    static constexpr long n2 = Hi2 - Lo2 + 1;
    T& operator()(long a, long b) { return d_[at(a, b)]; }
    const T& operator()(long a, long b) const { return d_[at(a, b)]; }
    // The contiguous row of a, from its element b.
    T* row(long a, long b = Lo2) { return d_.data() + at(a, b); }
    const T* row(long a, long b = Lo2) const { return d_.data() + at(a, b); }
    void fill(const T& v) { d_.fill(v); }

private:
    static std::size_t at(long a, long b) {
#ifdef VYK_CHECKED
        if (a < Lo1 || a > Hi1) array_index_failure("double-scattering table", 1, a, Lo1, Hi1);
        if (b < Lo2 || b > Hi2) array_index_failure("double-scattering table", 2, b, Lo2, Hi2);
#endif
        return static_cast<std::size_t>((a - Lo1) * n2 + (b - Lo2));
    }
    std::array<T, static_cast<std::size_t>((Hi1 - Lo1 + 1) * (Hi2 - Lo2 + 1))> d_{};
};

constexpr int ds_max_depth = 2000;     // depth points of the grid along the beam
constexpr int ds_max_path = 2000;      // points of an intermediate path
constexpr int ds_path_cap = 2002;      // path tables: point n + 1 of a full path is read
constexpr int ds_energy_cap = 2501;    // moving-particle energies per element
constexpr int ds_max_dir = 5000;       // directions of the grid
constexpr int ds_max_rings = 72;       // ring tables (at most 69 rings)
constexpr int ds_max_el = 92;          // elements
constexpr int ds_stop_layers = 64;     // layers whose stopping is tabulated per calculation
constexpr int ds_stop_points = 20000;  // energy points of those tables

// Collision kinds of a path.
enum class DsEvent { rbs, erd, other };

struct DsWork {
    // The event pair of the path being calculated: kinds of the two collisions and the element
    // range of each, and the particle that moves between them (1 the beam ion, 2 the detected
    // particle), calc_double_scattering's argument.
    int path = 1;
    std::array<DsEvent, 3> ds_event_kind{DsEvent::other, DsEvent::other, DsEvent::other};
    std::array<int, 3> ds_el_first{0, 1, 1};
    std::array<int, 3> ds_el_last{0, 0, 0};

    // Depth grid along the beam: point 1 the surface, points 2..ds_npoints the sub-slabs,
    // every one of which hosts first collisions.
    int ds_npoints = 0;
    float ds_step = 0.0f;
    DsVec<float, 1, ds_max_depth> ds_point_thick;
    DsVec<int, 1, ds_max_depth> ds_point_layer;
    DsMat<float, 1, ds_max_depth, 1, ds_max_el> ds_point_comp;  // (t, k)
    DsVec<float, 1, ds_max_depth> ds_point_rest;
    DsVec<float, 1, ds_max_depth> ds_point_energy;
    DsVec<float, 1, ds_max_depth> ds_path_in;
    DsVec<float, 1, ds_max_depth> ds_path_out;
    DsVec<float, 1, ds_max_depth> ds_survival;
    DsVec<float, 1, ds_max_depth> ds_loss;  // scratch of the particle loss

    // Direction grid.
    int nc = 0;
    int nsub_c = 8;
    float dtheta_eq = 0.0f;
    DsVec<int, 0, ds_max_rings> np_c;
    DsVec<int, 0, ds_max_rings> np_c_cum;
    DsVec<int, 0, ds_max_rings> np_c_move;
    DsVec<float, 0, ds_max_rings> theta_c;
    DsVec<float, 0, ds_max_rings> domega_c;
    DsVec<float, 0, ds_max_rings> domega_c2;
    DsVec<float, 1, ds_max_dir> theta_p;
    DsVec<float, 1, ds_max_dir> phi_p;
    DsVec<float, 1, ds_max_dir> w_omega;
    DsVec<float, 1, ds_max_dir> w_move;
    DsVec<bool, 1, ds_max_dir> flag_ms_p;

    // Direction selection.
    DsVec<float, 1, ds_max_dir> psi1_p;
    DsVec<float, 1, ds_max_dir> psi2_p;
    DsVec<float, 1, ds_max_dir> theta_in_p;
    DsVec<float, 1, ds_max_dir> cos_ref_p;
    DsVec<bool, 1, ds_max_dir> flag_p_regular;
    DsVec<bool, 1, ds_max_dir> flag_p_ratio;
    DsVec<bool, 1, ds_max_dir> flag_p_keep;
    DsVec<float, 1, ds_max_dir> contrib_p;
    DsMat<float, 1, ds_max_dir, 1, ds_max_el> xs1_p;  // (j, k)
    DsMat<float, 1, ds_max_dir, 1, ds_max_el> xs2_p;  // (j, k)
    DsVec<bool, 1, ds_max_dir> ds_inward_p;

    // Direction and element-pair tables.
    DsVec<bool, 1, ds_max_dir> flag_p_refined;
    DsVec<float, 1, ds_max_dir> inv_cos_p;
    DsMat<float, 1, ds_max_dir, 1, ds_max_el> fac1_p;  // (j, k): fac1_p(k, j)
    DsMat<float, 1, ds_max_dir, 1, ds_max_el> fac2_p;  // (j, k): fac2_p(k, j)
    DsMat<bool, 1, ds_max_el, 1, ds_max_el> pair_down;  // (k, k2)
    DsMat<bool, 1, ds_max_el, 1, ds_max_el> pair_up;    // (k, k2)
    DsVec<bool, 1, ds_max_el> ds_el_used;
    DsMat<float, 1, ds_max_el, 1, ds_max_el> pair_w_up;    // (k, k2) scratch
    DsMat<float, 1, ds_max_el, 1, ds_max_el> pair_w_down;  // (k, k2) scratch
    DsVec<float, 1, 2 * ds_max_el * ds_max_el> pair_sort_w;

    // Intermediate path of the current depth point and direction.
    int ds_npath = 0;
    DsVec<float, 1, ds_path_cap> ds_path_step;
    DsMat<float, 1, ds_path_cap, 1, ds_max_el> ds_path_comp;  // (i, k)
    DsVec<int, 1, ds_path_cap> ds_path_layer;
    DsVec<int, 1, ds_energy_cap> ds_path_point;
    DsVec<float, 1, ds_path_cap> ds_path_frac;
    // ds_path_length(t1, i) of the current first-collision point t1 only: every reader takes
    // the column of the depth point being worked on.
    DsVec<float, 1, ds_path_cap> ds_path_length;
    DsMat<float, 1, ds_max_el, 1, ds_energy_cap + 1> ds_path_energy;  // (k, i): (i, k)
    DsMat<float, 1, ds_max_el, 1, ds_path_cap> ds_exit_energy;        // (k2, i): (i, k2)
    DsVec<int, 1, ds_max_el> ds_exit_last;
    DsVec<bool, 1, ds_max_el> ds_exit_rising;
    DsVec<int, 1, ds_max_el> ds_exit_sign;
    DsVec<int, 1, ds_max_el> ds_path_last;

    // Share of each path step (i) that the accumulation counts, when ds_path_banded is set: the
    // path stands for a band of directions of which only a part reaches that step (see
    // ds_equator_bands).
    bool ds_path_banded = false;
    DsVec<float, 1, ds_path_cap> ds_band_factor;

    // Per-call copy of a pair's areal densities along the path (A, then its running sum Q).
    DsVec<float, 1, ds_path_cap + 1> ds_pair_q;

    // Stopping of each layer's composition for particles 1 and 2 at every energy point of the
    // stopping tables (row 2 (layer - 1) + p), filled at the start of a calculation when the
    // sample's layers and the tables fit; the depth and path points take their layer's row.
    // layer_stop_top is the stopping tables' last energy index, where higher indices stop.
    bool layer_stop_ready = false;
    int layer_stop_top = 0;
    DsMat<float, 1, 2 * ds_stop_layers, 0, ds_stop_points> layer_stop;

    // Andersen screening per direction: sin(theta_cm / 2) of each collision on each element
    // (-1 where the factor is 0), and per element the constant of the screening potential.
    DsMat<float, 1, ds_max_dir, 1, ds_max_el> scr_half_sin1;  // (j, k)
    DsMat<float, 1, ds_max_dir, 1, ds_max_el> scr_half_sin2;  // (j, k)
    DsMat<float, 1, 2, 1, ds_max_el> scr_const;               // (p, k)

    // Multiple-scattering factors (k, l).
    DsMat<float, 1, ds_max_el, 1, ds_max_path> ds_ms_factor;

    // The event counters of the accumulation.
    int ds_count_rising = 0;
    int ds_count_falling = 0;
    int ds_count_reversed = 0;
    static constexpr int ds_grazing_factor = 4;

    // Foil recoils: depth points of each element, exit energies per element and depth point,
    // the exit-energy histogram and the foil slice energies.
    DsVec<int, 1, ds_max_el> foil_depth_points;
    DsMat<float, 1, ds_max_el, 1, ds_max_depth> foil_exit_energy;  // (v, t)
    DsVec<float, 0, 500> sample_exit_hist;
    DsVec<float, 1, 501> foil_beam_energy;
    DsVec<float, 1, 501> foil_recoil_energy;

    // Counts of the last calculation, for the benchmark (bench_double_scattering reports them).
    long kept_directions = 0;  // direction visits of the depth loop
    long active_pairs = 0;     // accumulations (depth point x direction x pair)
};

extern DsWork ds_work;

// The event pair and counters at their start values (start of a run).
void reset_ds_work();

}  // namespace vyk
