#include "output/depth_profile_tables.hpp"

#include <string>
#include <vector>

#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

DepthProfileMeans depth_profile_means;

void reset_depth_profile_means() { depth_profile_means = DepthProfileMeans{}; }

namespace {

constexpr int fields_per_line = 92;

// Running depths of a table: 1e15 at/cm², nm and µg/cm².
struct Depths {
    float d = 0.0f;
    float n = 0.0f;
    float m = 0.0f;
    // Depth of a top row: just below the depth reached, so that each edge shows as two rows.
    float top() const { return d == 0.0f ? 1e-6f : d * 1.00001f; }
};

// One data row: the depth as E13.6, then each value as one blank and E11.4, 92 values to a line.
void write_row(TextWriter& out, float depth, const std::vector<float>& comp, float nm,
               float density, float mass) {
    Formatted line = fmt_e(depth, 13, 6);
    int on_line = 0;
    auto add = [&](float v) {
        if (on_line == fields_per_line) {
            out.write_record(line);
            line = Formatted();
            on_line = 0;
        }
        line += " " + fmt_e(v, 11, 4);
        ++on_line;
    };
    for (float c : comp) add(c);
    add(nm);
    add(density);
    add(mass);
    out.write_record(line);
}

// Mass depth of a thickness t of layer l (µg/cm²), from the layer's element fractions. The
// products are taken in double precision: t × 1e21 alone passes the largest real for a layer
// thicker than 3e17 (1e15 at/cm²) whose mass depth a real still holds.
float mass_of(int l, float t) {
    const LayerArrays& lay = model.lay;
    double mass = 0.0;
    for (int el = 1; el <= dimension_counts.nels; ++el)
        mass += double(lay.amnt(el, l, 1)) * t * 1e21 * model.elem.m(el) / constants.avogadro;
    return static_cast<float>(mass);
}

bool is_equation_layer(int l) {
    return structure_switches.structure_has_equation && model.rough.flag_formula_split(l);
}

// The geometry with the longest sub-layer range of layer l (the lowest on ties).
int widest_geometry(int l) {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    const FArray<int, 3>& r = secondary_arrays.roi_reallayer_formula;
    if (ngeom < 2) return 1;
    int best = 1;
    for (int g = 2; g <= ngeom; ++g)
        if (r(g, l, 2) - r(g, l, 1) > r(best, l, 2) - r(best, l, 1)) best = g;
    return best;
}

// Opens a table and writes its head: file header, title, sample, the molecule or element
// header and the column line.
void start_table(TextWriter& out, const std::string& name, bool molecules) {
    open_output_or_stop(out, name);
    write_file_header(out, static_cast<int>(name.size()), name);
    write_title_line(out);
    write_sample_line(out);
    if (molecules)
        write_molecule_header(out);
    else
        write_element_header(out);
    out.write_record(verbatim(std::string("total_thick(1e15at/cm2) ") +
                              (molecules ? "...molecules..." : "...elements...") +
                              " total_thick(nm) r(1e22at/cm3) total_thick(ug/cm2)"));
}

// A slab of layer l, t thick (dn nm), of one composition: a row at its top and one at its
// bottom, the running depths moved past it in between.
void write_slab(TextWriter& out, Depths& z, const std::vector<float>& comp, float density, int l,
                float t, float dn) {
    write_row(out, z.top(), comp, z.n, density, z.m);
    z.n += dn;
    z.d += t;
    z.m += mass_of(l, t);
    write_row(out, z.d, comp, z.n, density, z.m);
}

// The nm of a sub-layer t thick in a layer of thickness thick and nm_layer nm (none for an
// empty layer).
float sublayer_nm(float nm_layer, float t, float thick) {
    return thick != 0.0f ? nm_layer * t / thick : 0.0f;
}

// Calls visit(j, t) for each sub-layer j of equation layer l on geometry g's grid, t being its
// thickness (1e15 at/cm²).
template <class Visit>
void for_each_sublayer(int g, int l, Visit visit) {
    const SecondaryArrays& sa = secondary_arrays;
    for (int j = sa.roi_reallayer_formula(g, l, 1); j <= sa.roi_reallayer_formula(g, l, 2); ++j)
        visit(j, sa.sublayer_thick(g, j, 1));
}

// Writes one table: its head, a row at depth 0, then each layer. A plain layer is one slab whose
// column i holds 100 value(i, l); an equation layer is written by equation_layer(l, comp, slab),
// which fills comp (percentages) for each sub-layer and then calls slab(t) with its thickness.
template <class Value, class EquationLayer>
void write_table(const std::string& name, bool molecules, int columns, Value value,
                 EquationLayer equation_layer) {
    const LayerArrays& lay = model.lay;
    const FArray<float, 1>& nm = results_state.layer_thickness_nm;

    TextWriter out;
    start_table(out, name, molecules);

    std::vector<float> comp(static_cast<std::size_t>(columns), 0.0f);
    write_row(out, 0.0f, comp, 0.0f, output_layer_density(1, 1), 0.0f);
    Depths z;
    for (int l = 1; l <= lay.nlayers(1); ++l) {
        const float density = output_layer_density(l, 1);
        const float thick = lay.thick(l, 1);
        if (!is_equation_layer(l)) {
            for (int i = 1; i <= columns; ++i)
                comp[static_cast<std::size_t>(i - 1)] = 100.0f * value(i, l);
            write_slab(out, z, comp, density, l, thick, nm(l));
            continue;
        }
        auto slab = [&](float t) {
            write_slab(out, z, comp, density, l, t, sublayer_nm(nm(l), t, thick));
        };
        equation_layer(l, comp, slab);
    }
    out.close();
}

// Molecule percentages. An equation layer is written on the grid of its widest geometry (which
// becomes run_state.iong): the equation molecule's fraction is the sum over its groups'
// elements in each sub-layer, the other molecules share the rest in the layer's proportions.
void write_molecule_table(const std::string& name) {
    const LayerArrays& lay = model.lay;
    const SecondaryArrays& sa = secondary_arrays;
    const int nmols = dimension_counts.nmols;
    FArray<float, 2>& mean = depth_profile_means.layer_comp;

    auto value = [&](int i, int l) { return lay.layer_comp(i, l, 1); };
    auto equation_layer = [&](int l, std::vector<float>& comp, auto& slab) {
        const int f = structure_switches.equation_molecule;
        const int g = widest_geometry(l);
        run_state.iong = g;
        float amount = 0.0f;
        for_each_sublayer(g, l, [&](int j, float t) {
            float x = 0.0f;
            for (int k = 1; k <= model.mol.ngroups(f); ++k)
                for (int c = 1; c <= model.mol.nels_group(f, k); ++c)
                    x += sa.sublayer_comp(j, model.mol.iel_group(f, k, c), 1);
            amount += x * t;
            for (int i = 1; i <= nmols; ++i)
                comp[static_cast<std::size_t>(i - 1)] =
                    i == f ? 100.0f * x : 100.0f * lay.layer_comp(i, l, 1) * (1.0f - x);
            slab(t);
        });
        const float thick = lay.thick(l, 1);
        const float a = thick != 0.0f ? amount / thick : 0.0f;
        for (int i = 1; i <= nmols; ++i) mean(i, l) = i == f ? a : lay.layer_comp(i, l, 1) * (1.0f - a);
    };
    write_table(name, true, nmols, value, equation_layer);
}

// Element percentages. An equation layer is written on the grid of geometry run_state.iong (the
// one the molecule table left).
void write_element_table(const std::string& name) {
    const LayerArrays& lay = model.lay;
    const SecondaryArrays& sa = secondary_arrays;
    const int nels = dimension_counts.nels;
    FArray<float, 2>& mean = depth_profile_means.amnt;
    const int g = run_state.iong;

    auto value = [&](int el, int l) { return lay.amnt(el, l, 1); };
    auto equation_layer = [&](int l, std::vector<float>& comp, auto& slab) {
        std::vector<float> amount(static_cast<std::size_t>(nels), 0.0f);
        for_each_sublayer(g, l, [&](int j, float t) {
            for (int el = 1; el <= nels; ++el) {
                const float c = sa.sublayer_comp(j, el, 1);
                amount[static_cast<std::size_t>(el - 1)] += c * t;
                comp[static_cast<std::size_t>(el - 1)] = 100.0f * c;
            }
            slab(t);
        });
        const float thick = lay.thick(l, 1);
        for (int el = 1; el <= nels; ++el)
            mean(el, l) = thick != 0.0f ? amount[static_cast<std::size_t>(el - 1)] / thick : 0.0f;
    };
    write_table(name, false, nels, value, equation_layer);
}

// Some molecule is more than a single element.
bool has_compound_molecule() {
    for (int i = 1; i <= dimension_counts.nmols; ++i)
        if (model.mol.ngroups(i) > 1 || model.mol.nels_group(i, 1) > 1) return true;
    return false;
}

// The means start as copies of the model's compositions.
void copy_compositions() {
    const LayerArrays& lay = model.lay;
    DepthProfileMeans& d = depth_profile_means;
    const long L = lay.layer_comp.extent(2);
    d.layer_comp.allocate("depth_profile_means.layer_comp", dimension_counts.nmols, L);
    d.amnt.allocate("depth_profile_means.amnt", dimension_counts.nels, L);
    for (long l = 1; l <= L; ++l) {
        for (int i = 1; i <= dimension_counts.nmols; ++i) d.layer_comp(i, l) = lay.layer_comp(i, l, 1);
        for (int el = 1; el <= dimension_counts.nels; ++el) d.amnt(el, l) = lay.amnt(el, l, 1);
    }
}

}  // namespace

void write_depth_profile_tables() {
    make_results_names();
    copy_compositions();
    write_molecule_table(results_state.prftable_name);
    if (!has_compound_molecule()) return;
    const std::string el_name = profile_element_table_name(results_state.prftable_name);
    if (!el_name.empty()) write_element_table(el_name);
}

}  // namespace vyk
