#include "stopping/stopping_tables.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <span>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/keyword_section.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_table.hpp"
#include "stopping/mstar_stopping.hpp"
#include "stopping/srim_cache.hpp"
#include "stopping/srim_exchange.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/interpolation.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

StoppingOptions stopping_options;

void reset_stopping_options() { stopping_options = StoppingOptions{}; }

TableLayout pair_table_layout(const std::string& what_kind) {
    // An energy of 0 or more and a stopping or an effective charge of 0 or more, in ascending
    // energy; a third column (an uncertainty) may stand after them and is not read. Words after
    // the numbers are a note; a fourth number is refused (two points joined on one line).
    TableLayout layout{what_kind,
                       {{"energy", at_least(0)},
                        {what_kind == "charge-state file" ? "effective charge" : "stopping", at_least(0)},
                        {"third column", finite_number()}}};
    layout.least = 2;
    layout.ascending = true;
    layout.comment_after = true;
    return layout;
}

int read_pair_table(const std::string& file, const std::string& what_kind) {
    auto& sec = secondary_arrays;
    const std::string name(trim(file));
    TextReader in;
    if (!in.open(name)) stop_run(" The " + what_kind + " " + name + " cannot be opened");
    const long capacity = std::min(sec.aux1_nnstop.extent(1), sec.aux2_nnstop.extent(1));
    const TableLayout layout = pair_table_layout(what_kind);
    TableReader table(in);
    std::vector<double> point;
    int n = 0;
    while (table.next(layout, point)) {
        if (n >= capacity) {
            screen_and_log(" The " + what_kind + " " + name + " has more than " +
                           std::to_string(capacity) + " pairs; the rest is not read");
            break;
        }
        ++n;
        sec.aux1_nnstop(n) = static_cast<float>(point[0]);
        sec.aux2_nnstop(n) = static_cast<float>(point[1]);
    }
    in.close();
    return n;
}

namespace {

// The grid of ion kind k of geometry g.
struct Grid {
    bool shifted = false;
    float step = 0.0f;
    float origin = 0.0f;
    float energy(int i) const { return origin + static_cast<float>(i) * step; }
};

Grid grid_of(int g, int k) {
    Grid gr;
    gr.shifted = k == 2 && model.kind.flag_nra(g);
    if (gr.shifted) {
        gr.origin = model.stop.onnstop(g);
        gr.step = model.stop.cnnstop(g);
    } else {
        gr.step = model.stop.xnnstop(g);
    }
    return gr;
}

std::span<const float> aux_x(int n) { return {secondary_arrays.aux1_nnstop.data(), static_cast<std::size_t>(n)}; }
std::span<const float> aux_y(int n) { return {secondary_arrays.aux2_nnstop.data(), static_cast<std::size_t>(n)}; }

// A table file (user or molecule) interpolated onto the grid: the first value below the table,
// the last above it; times factor.
void fill_from_table(int g, int k, int r, const Grid& gr, int innstop, const std::string& file,
                     const std::string& what_kind, float factor) {
    auto& nn = secondary_arrays.nnstop;
    const int n = read_pair_table(file, what_kind);
    if (n < 1)
        stop_run(" The " + what_kind + " " + std::string(trim(file)) + " holds no energy-stopping pair");
    int hint = 1;
    int flag = 0;
    for (int i = 0; i <= innstop; ++i)
        nn(r, i, g, k) = interp_hint_up(aux_x(n), aux_y(n), gr.energy(i), hint, n, flag) * factor;
}

void srim_row(int g, int e, int k, const Grid& gr, int innstop) {
    auto& sec = secondary_arrays;
    auto& nn = sec.nnstop;
    const float scale = sec.scalese(g, e, k);
    const int z1 = model.kin.z1(g, k);
    if (z1 <= 0) {
        for (int i = 0; i <= innstop; ++i) nn(e, i, g, k) = 0.0f;
        return;
    }
    const int z2 = model.elem.z2(e);
    const std::string long_name =
        z2 >= 1 && z2 <= 92 ? stopping_options.element_full_names[static_cast<std::size_t>(z2)] : "";
    const SrimPair pair = srim_pair(g, e, k, long_name);

    const float emax = gr.energy(innstop);
    char letter = 'a';
    float ecache = 0.0f;
    std::string file;
    if (srim_cache_range(emax, letter, ecache)) file = srim_cache_file(g, e, k, letter);
    const int N = limits.max_stop_values;
    if (file.empty() || N < 1 || model.stop.s_stopfile.ubound(1) < N) {
        // No cache for this range or name: the module on the geometry's own grid.
        run_srmodule(e, k);
        for (int i = 0; i <= innstop; ++i) nn(e, i, g, k) *= scale;
        return;
    }

    auto& s = model.stop.s_stopfile;
    srim_cache_values(pair, ecache, N, file, &s(1));

    const float v = ecache / static_cast<float>(N);
    for (int i = 0; i <= innstop; ++i) {
        const float E = gr.energy(i);
        float S = 0.0f;
        if (E > 0.0f) {
            int j = static_cast<int>(E / v);
            j = std::min(std::max(j, 0), N - 1);
            const float lo = j == 0 ? 0.0f : s(j);
            S = linear_interp(static_cast<float>(j) * v, lo, static_cast<float>(j + 1) * v, s(j + 1), E);
        }
        nn(e, i, g, k) = S * scale;
    }
}

// Electronic stopping of the ZBL editions at E: 0 for a neutral particle.
inline float zbl90(const IonTarget& it, float E) { return electronic_stopping_zbl90(it, E); }
inline float zbl00(const IonTarget& it, float E) { return electronic_stopping_zbl00(it, E); }

// Row e of the table: the electronic stopping of element e by its stopping model, times its
// factor. MSTAR may fall back to ZBL and then stores the model it used.
void electronic_row(int g, int k, int e, const Grid& gr, int innstop) {
    auto& sec = secondary_arrays;
    auto& nn = sec.nnstop;
    float mc[8];
    const IonTarget it = sample_ion_target(g, e, k, mc);
    const float scale = sec.scalese(g, e, k);
    const int model_code = sec.stop_model(g, k, e);
    switch (model_code) {
        case StopModel::zbl1990:
            for (int i = 0; i <= innstop; ++i) nn(e, i, g, k) = zbl90(it, gr.energy(i)) * scale;
            break;
        case StopModel::mstar: {
            nn(e, 0, g, k) = 0.0f;
            if (it.z1 <= 0) {
                for (int i = 1; i <= innstop; ++i) nn(e, i, g, k) = 0.0f;
                break;
            }
            // MSTAR reads its database from the data folder.
            mstar.database_file = tarsel_file("msdbs1.d");
            const float rho = model.elem.rho(e);
            const float atrho = model.elem.atrho(e);
            int code = StopModel::mstar;
            for (int i = 1; i <= innstop; ++i)
                nn(e, i, g, k) = mstar_table_point(it, rho, atrho, gr.energy(i), code) * scale;
            // One line for the element's table, however many of its points fell back.
            if (code != 3) screen(mstar_fallback_message);
            sec.stop_model(g, k, e) = code;
            break;
        }
        case StopModel::srim:
            srim_row(g, e, k, gr, innstop);
            break;
        case StopModel::table:
            if (it.z1 <= 0) {
                for (int i = 0; i <= innstop; ++i) nn(e, i, g, k) = 0.0f;
                break;
            }
            fill_from_table(g, k, e, gr, innstop, sec.elem_stop_files(g, k, e), "stopping file",
                            scale);
            break;
        default:  // StopModel::zbl2000, the default
            for (int i = 0; i <= innstop; ++i) nn(e, i, g, k) = zbl00(it, gr.energy(i)) * scale;
            break;
    }
}

// Charge-state file: the model's effective charge replaced by the measured one where the ion's
// energy loss from the beam energy lies inside the file's range (ZBL and SRIM rows only).
void apply_charge_state_file(int g, int k, const Grid& gr, int innstop) {
    auto& sec = secondary_arrays;
    auto& nn = sec.nnstop;
    const int z1 = model.kin.z1(g, k);
    const int n = z1 > 0 ? read_pair_table(model.text.cha_eff_file(g, k), "charge-state file") : 0;
    if (n <= 0) return;
    const float e0 = model.geo.exp_par(ExpPar::beam_energy, g);
    const float z1sq = static_cast<float>(z1 * z1);
    for (int e = 1; e <= stopping_options.nels_running; ++e) {
        const int code = sec.stop_model(g, k, e);
        if (code != StopModel::zbl1990 && code != StopModel::zbl2000 && code != StopModel::srim)
            continue;
        int hint = n;
        for (int i = 1; i <= innstop; ++i) {
            const float E = gr.energy(i);
            float F = 1.0f;
            effective_charge(E, e, k, F);
            int flag = 0;
            const float y = interp_hint_down(aux_x(n), aux_y(n), e0 - E, hint, n, flag);
            const float q = F * z1sq;
            if (flag == 0 && q != 0.0f) nn(e, i, g, k) = y * y * nn(e, i, g, k) / q;
        }
    }
}

// Nuclear stopping added to every element row that is not a table file; the fitted row's own
// values kept in nuclearstopping(g, ., k).
void add_nuclear_stopping(int g, int k, const Grid& gr, int innstop) {
    auto& sec = secondary_arrays;
    auto& nn = sec.nnstop;
    const bool fit = stopping_options.flag_fit_stop;
    const int fit_row = stopping_options.fit_stop_slot;
    for (int e = 1; e <= stopping_options.nels_running; ++e) {
        if (sec.stop_model(g, k, e) == StopModel::table) continue;
        float mc[8];
        const IonTarget it = sample_ion_target(g, e, k, mc);
        const float scale = sec.scalese(g, e, k);
        for (int i = 0; i <= innstop; ++i) {
            const float sn = scale * nuclear_stopping_zbl(it, gr.energy(i));
            nn(e, i, g, k) += sn;
            if (fit && e == fit_row) sec.nuclearstopping(g, i, k) = sn;
        }
    }
}

// Row r = nelstot + j of molecule j with a stopping of its own: a table file as read (without
// factor and nuclear stopping), or the ZBL1990 stopping of the molecule's coefficients plus the
// nuclear stopping of its elements, each weighted by its stoichiometry in the group times the
// group's fraction, times the row's factor.
void molecule_row(int g, int k, int j, const Grid& gr, int innstop) {
    auto& sec = secondary_arrays;
    auto& nn = sec.nnstop;
    const auto& mol = model.mol;
    const int r = dimension_counts.nelstot_final + j;
    if (sec.stop_model(g, k, r) == StopModel::table) {
        if (model.kin.z1(g, k) <= 0) {
            for (int i = 0; i <= innstop; ++i) nn(r, i, g, k) = 0.0f;
            return;
        }
        fill_from_table(g, k, r, gr, innstop, sec.elem_stop_files(g, k, r),
                        "molecule stopping file", 1.0f);
        return;
    }
    float mc[8];
    const IonTarget it = sample_ion_target(g, r, k, mc);
    const float scale = sec.scalese(g, r, k);
    std::vector<IonTarget> parts;
    std::vector<float> stoich, fraction;
    std::vector<std::array<float, 8>> coefs;
    for (int s = 1; s <= mol.ngroups(j); ++s) {
        for (int p = 1; p <= mol.nels_group(j, s); ++p) {
            coefs.emplace_back();
            parts.push_back(sample_ion_target(g, mol.iel_group(j, s, p), k, coefs.back().data()));
            parts.back().mcoeff = nullptr;  // nuclear stopping needs no coefficients
            stoich.push_back(mol.mol_stoich(j, s, p));
            fraction.push_back(mol.molsubcomp(j, s));
        }
    }
    const bool fit = stopping_options.flag_fit_stop;
    const int fit_row = stopping_options.fit_stop_slot;
    for (int i = 0; i <= innstop; ++i) {
        const float E = gr.energy(i);
        const float S = zbl90(it, E);
        float sn = 0.0f;
        for (std::size_t q = 0; q < parts.size(); ++q)
            sn += nuclear_stopping_zbl(parts[q], E) * stoich[q] * fraction[q];
        nn(r, i, g, k) = (S + sn) * scale;
        if (fit && r == fit_row) sec.nuclearstopping(g, i, k) = sn * scale;
    }
}

// Point 0 of every row holds the value of point 1; a fitted stopping keeps the nuclear
// stopping of the beam's row for the detected particle too.
void finish_tables(int g, int k, int innstop) {
    auto& sec = secondary_arrays;
    auto& nn = sec.nnstop;
    if (innstop >= 1) {
        const int rows = static_cast<int>(nn.extent(1));
        for (int r = 1; r <= rows; ++r) nn(r, 0, g, k) = nn(r, 1, g, k);
    }
    if (stopping_options.flag_fit_stop) {
        auto& ns = sec.nuclearstopping;
        for (int i = 0; i <= innstop; ++i) ns(g, i, 2) = ns(g, i, 1);
    }
}

// The stopping rows of geometry g and kind k whose ZBL1990 coefficients a stopping file gave:
// the elements with such a file, and the molecules with a coefficient file of their own.
template <class Visit>
void coefficient_file_rows(int g, int k, Visit&& visit) {
    const auto& sec = secondary_arrays;
    for (int e = 1; e <= stopping_options.nels_running; ++e)
        if (sec.elem_stop_flag(g, k, e) && sec.stop_model(g, k, e) == StopModel::zbl1990)
            visit(e, std::string(trim(element_list.element_names[e])));
    if (!stopping_options.flag_molstop_geo[static_cast<std::size_t>(g)]) return;
    const int nf = dimension_counts.nelstot_final;
    for (int j = 1; j <= dimension_counts.nmols; ++j)
        if (model.stop.flag_molstop(g, k, j) && sec.stop_model(g, k, nf + j) != StopModel::table)
            visit(nf + j, "molecule " + std::string(trim(model.text.mol_text(j))));
}

// Coefficients a1 to a8 of `file` (geometry g) that give the stopping S, not finite, of the
// particle in the target at E keV, one of the energies the run needs (`needs`): the run ends
// naming the file, the particle, the target, the geometry file, E and S.
[[noreturn]] void refuse_coefficient_file(const std::string& file, const std::string& particle,
                                          const std::string& target, int g, float E, float S,
                                          const std::string& needs) {
    stop_run(" File " + file + ": its stopping coefficients a1 to a8 (" + particle + " in " + target +
             ", geometry file " + geometry_file_of(run_state.current_sample, g) + ") give no finite stopping at " +
             value_text(E) + " keV (" + value_text(S) + "), within the energies " + needs);
}

// Coefficients of a file that give no finite stopping somewhere on the grid (a1 to a8 where
// the formula has no value, as ln 0 of a7 = a8 = 0 in the helium form, or where its two parts
// cancel in the denominator) end the run naming the file and the first such energy.
void refuse_nonfinite_coefficient_rows(int g, int k, const Grid& gr, int innstop) {
    coefficient_file_rows(g, k, [&](int r, const std::string& target) {
        // Point 0 holds the value of point 1.
        for (int i = std::min(1, innstop); i <= innstop; ++i) {
            const float S = secondary_arrays.nnstop(r, i, g, k);
            if (std::isfinite(S)) continue;
            refuse_coefficient_file(std::string(trim(secondary_arrays.elem_stop_files(g, k, r))),
                                    std::string(trim(model.text.particle_name(g, k))), target, g, gr.energy(i), S,
                                    "the run needs (0 to " + value_text(gr.energy(innstop)) + " keV)");
        }
    });
}

}  // namespace

void make_stopping_tables(int k) {
    const int g = run_state.iong;
    const int innstop = static_cast<int>(secondary_arrays.nnstop.ubound(2));
    const Grid gr = grid_of(g, k);

    platform::make_folder(srim_cache_folder());

    // 1. Electronic stopping of every element by its model.
    for (int e = 1; e <= stopping_options.nels_running; ++e) electronic_row(g, k, e, gr, innstop);

    // 2. The measured effective charge of a charge-state file.
    if (stopping_options.charge_state_flag[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)])
        apply_charge_state_file(g, k, gr, innstop);

    // 3. Nuclear stopping.
    add_nuclear_stopping(g, k, gr, innstop);

    // 4. Molecules with stopping of their own.
    if (stopping_options.flag_molstop_geo[static_cast<std::size_t>(g)])
        for (int j = 1; j <= dimension_counts.nmols; ++j)
            if (model.stop.flag_molstop(g, k, j)) molecule_row(g, k, j, gr, innstop);

    // 5. Point 0 and the fitted nuclear stopping.
    finish_tables(g, k, innstop);

    // 6. Coefficients of a file that give no stopping.
    refuse_nonfinite_coefficient_rows(g, k, gr, innstop);
}

void refuse_nonfinite_curve_coefficients() {
    const int g = geo_keys.fitsc_geometry;
    const int n = std::min(geo_keys.n_fitsc, static_cast<int>(secondary_arrays.nnstop.ubound(2)));
    const auto& e = model.stop.e_fitsc;
    for (int i = 1; i <= n; ++i) {
        const float S = secondary_arrays.nnstop(stopping_options.fit_stop_slot, i, 1, 1);
        if (std::isfinite(S)) continue;
        const std::string curve(trim(secondary_arrays.elem_stop_files(g, 1, 1)));
        refuse_coefficient_file(std::string(trim(secondary_arrays.elem_stop_files(g, 1, 2))),
                                std::string(trim(model.text.particle_name(1, 1))),
                                "molecule " + std::string(trim(model.text.mol_text(1))), g, e(i), S,
                                "of the stopping curve " + curve + " (" + value_text(e(1)) + " to " +
                                    value_text(e(n)) + " keV)");
    }
}

}  // namespace vyk
