#include "input/keywords_foils.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "stopping/stopping_tables.hpp"
#include "input/absorber_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

enum class Material { beamfoil, foil, dead };

// One layer l of a material of geometry g (the dead layer has only layer 1).
struct Layer {
    Material mat;
    int g;
    int l;
};

// Element slot k of layer L: the same quantity lives in one array per material, the beam
// foil and the foil by (slot, geometry, layer), the dead layer by (slot, geometry).
template <class T>
T& slot_value(const Layer& L, int k, FArray<T, 3>& beamfoil, FArray<T, 3>& foil,
              FArray<T, 2>& dead) {
    switch (L.mat) {
    case Material::beamfoil: return beamfoil(k, L.g, L.l);
    case Material::foil: return foil(k, L.g, L.l);
    case Material::dead: break;
    }
    return dead(k, L.g);
}

std::string& name_of(const Layer& L, int k) {
    SampleTexts& t = model.text;
    return slot_value(L, k, t.beamfoil_el_name, t.foil_el_name, t.dead_el_name);
}
int& z_of(const Layer& L, int k) {
    GeometryFoils& f = model.geo;
    return slot_value(L, k, f.zbeamfoil, f.zfoil, f.zdead);
}
float& mass_of(const Layer& L, int k) {
    GeometryFoils& f = model.geo;
    return slot_value(L, k, f.mbeamfoil, f.mfoil, f.mdead);
}
float& amount_of(const Layer& L, int k) {
    GeometryFoils& f = model.geo;
    return slot_value(L, k, f.cpbeamfoil, f.cpfoil, f.cpdead);
}
int& slot_of(const Layer& L, int k) {
    GeometryFoils& f = model.geo;
    return slot_value(L, k, f.beamfoil2nelstot, f.foil2nelstot, f.dead2nelstot);
}
int& count_of(const Layer& L) {
    GeometryFoils& f = model.geo;
    switch (L.mat) {
    case Material::beamfoil: return f.nelsbeamfoil(L.g, L.l);
    case Material::foil: return f.nelsfoil(L.g, L.l);
    case Material::dead: break;
    }
    return f.nelsdead(L.g);
}

const char* material_name(Material m) {
    switch (m) {
    case Material::beamfoil: return "beamfoil";
    case Material::foil: return "foil";
    case Material::dead: break;
    }
    return "dead";
}

// A material's error: its message and the start of the geometry file name go to the log and
// the screen, then the run ends naming the line (the line just read, or `at`) and why.
[[noreturn]] void material_stop(std::string_view message, int g, int width, const std::string& why,
                                const InputPlace* at) {
    geo_key_error(message, g, width,
                  input_place_text(at != nullptr ? *at : shared_line.origin) + ": " + why);
}
[[noreturn]] void beamfoil_error(int g, const std::string& why, const InputPlace* at = nullptr) {
    material_stop(" There is something wrong with the beam foil in geometry file ", g, 12, why, at);
}
[[noreturn]] void foil_error(int g, const std::string& why, const InputPlace* at = nullptr) {
    material_stop(" There is something wrong with the foil in geometry file ", g, 12, why, at);
}
[[noreturn]] void dead_error(int g, int width, const std::string& why,
                             const InputPlace* at = nullptr) {
    material_stop(" There is something wrong with the dead layer in geometry file ", g, width, why,
                  at);
}
// The active layer's errors carry the dead layer's message.
[[noreturn]] void active_error(int g, const std::string& why) { dead_error(g, 40, why); }

[[noreturn]] void material_error(const Layer& L, bool element, const std::string& why,
                                 const InputPlace* at = nullptr) {
    switch (L.mat) {
    case Material::beamfoil: beamfoil_error(L.g, why, at);
    case Material::foil: foil_error(L.g, why, at);
    case Material::dead: break;
    }
    dead_error(L.g, element ? 12 : 40, why, at);
}

// Why word k of the line just read is no number: it is missing, or what it holds.
std::string no_number(int k, std::string_view what) {
    const std::string w = word_text(k);
    return w.empty() ? std::string(what) + " is missing"
                     : std::string(what) + " " + w + " is no number";
}

// A thickness or an amount of layer L must be a finite number of 0 or more; otherwise the run
// ends naming the geometry file, the keyword, the layer and the value.
void check_layer_value(const Layer& L, const std::string& what, float v) {
    if (!std::isfinite(v) || v < 0.0f)
        stop_bad_value(geo_name(L.g),
                       what + " of " + material_name(L.mat) + " layer " + std::to_string(L.l), v,
                       "it must be a finite number of 0 or more");
}

// The pairs (element, amount) of the shared line from word `first` on, npairs of them, into the
// layer; the amounts normalised to a sum of 1 (a sum of 0 leaves them).
void read_composition(const Layer& L, int first, int npairs) {
    if (npairs > 92)  // more elements than a layer holds
        material_error(L, false, "the line names " + std::to_string(npairs) +
                                     " elements; a layer holds at most 92");
    for (int k = 1; k <= npairs; ++k) {
        std::string& name = name_of(L, k);
        name = fixed(word_text(first + 2 * (k - 1)), 5);
        capitalise_word(name);
        std::string symbol;
        int mass_number = 0, alias = 0;
        parse_element_name(name, symbol, -1, z_of(L, k), mass_of(L, k), mass_number, alias);
        if (z_of(L, k) == -1)
            material_error(L, true, "the word " + word_text(first + 2 * (k - 1)) +
                                        " is no element or isotope (the line must hold pairs of "
                                        "an element and its amount)");
        if (!word_real(first + 2 * (k - 1) + 1, amount_of(L, k)))
            material_error(L, false, no_number(first + 2 * (k - 1) + 1,
                                               "the amount of " + std::string(trim(name))));
        check_layer_value(L, "amount of " + std::string(trim(name)), amount_of(L, k));
    }
    count_of(L) = npairs;
}

void normalise(const Layer& L, const InputPlace* place) {
    float sum = 0;
    for (int k = 1; k <= count_of(L); ++k) sum += amount_of(L, k);
    if (sum == 0.0f && count_of(L) > 0) {
        std::string pairs;
        for (int k = 1; k <= count_of(L); ++k)
            pairs += (k > 1 ? " " : "") + std::string(trim(name_of(L, k))) + " " +
                     value_text(amount_of(L, k));
        stop_run((place != nullptr ? input_place_text(*place) : " Geometry file " + geo_name(L.g)) +
                 ": the amounts of " +
                 material_name(L.mat) + " layer " + std::to_string(L.l) + " (" + pairs +
                 ") sum to 0: a layer needs an element of an amount above 0");
    }
    if (sum == 0.0f) return;
    for (int k = 1; k <= count_of(L); ++k) amount_of(L, k) /= sum;
}

void enter_layer_elements(const Layer& L) {
    for (int k = 1; k <= count_of(L); ++k) {
        // A layer whose composition was never read has no names to enter.
        if (len_trim(name_of(L, k)) == 0) continue;
        slot_of(L, k) = enter_element(name_of(L, k), L.g);
    }
}

// The one composition line of a single-layer material (all its words pairs): read, normalised
// and its elements entered.
void read_layer_line(const Layer& L) {
    read_composition(L, 1, shared_line.nwords / 2);
    normalise(L, &shared_line.origin);
    enter_layer_elements(L);
}

// The line after a material's keyword line: true when it is a line to read, false when a blank
// line or the end mark ends the keyword there; the end of the file is the material's error.
bool next_material_line(GeoKeywordFile& f, const Layer& L) {
    const InputPlace keyword_line = shared_line.origin;
    switch (f.next_line()) {
    case LineRead::end:
        material_error(L, false,
                       "the file ends after the " + std::string(material_name(L.mat)) +
                           " line, where the line of its elements and their amounts must follow",
                       &keyword_line);
    case LineRead::blank:
    case LineRead::ctrl_z: return false;
    case LineRead::line: break;
    }
    return true;
}

// Why a material line has no composition: the line after it is empty, or the file ends there.
std::string no_composition(const Layer& L) {
    return "the line after it is empty or ends the file, where the line of the " +
           std::string(material_name(L.mat)) +
           " layer's elements and their amounts (as C 10 H 8 O 4) must follow";
}

// The line after a beam foil's or dead layer's keyword line holds an odd count of words. A
// composition that lost or gained a word (it begins with an element and its amount, as C 1 7) is
// refused on its own line; another line (a keyword's) is handed back, the layer keeping the
// elements an earlier line of the geometry gave it, and without them (has_elements false: a dead
// layer) refused naming the keyword line.
KeywordOutcome odd_material_line(const Layer& L, const InputPlace& keyword_line, bool has_elements) {
    const std::string words =
        std::to_string(shared_line.nwords) + (shared_line.nwords == 1 ? " word" : " words");
    std::string name = fixed(word_text(1), 5), symbol;
    capitalise_word(name);
    int z = -1, mass_number = 0, alias = 0;
    float mass = 0, amount = 0;
    parse_element_name(name, symbol, -1, z, mass, mass_number, alias);
    if (z != -1 && shared_line.nwords >= 3 && word_real(2, amount))
        material_error(L, false,
                       "the line of the " + std::string(material_name(L.mat)) +
                           " layer's elements must hold pairs of an element and its amount (it holds " +
                           words + ")");
    if (!has_elements)
        material_error(L, false,
                       "the line after it holds " + words + ", where the line of the " +
                           material_name(L.mat) +
                           " layer's elements and their amounts (as C 10 H 8 O 4) must follow",
                       &keyword_line);
    return KeywordOutcome::hand_back;
}

void enter_silicon(int g) {
    if (model.kind.flag_nil(g)) model.geo.active2nelstot(g) = enter_element(fixed("Si", 5), g);
}

void default_factornil_if_unset(int g) {
    if (model.strag.factornil(g) < 0.0f) model.strag.factornil(g) = default_factornil(model.kin.m1(g, 2));
}

}  // namespace

float default_factornil(float m) {
    if (m <= 56.3f) return 0.559f + m * (0.0109f + m * (-0.0009103f + m * (1.864e-5f - 1.09e-7f * m)));
    return 0.654f + m * (-0.00288f + 5.898e-6f * m);
}

int enter_element(const std::string& name, int g) {
    StoppingOptions& st = stopping_options;
    for (int j = 1; j <= st.nels_running; ++j)
        if (element_list.element_names[j] == name) return j;
    if (st.nels_running >= dimension_counts.nelstot_final)
        stop_run(" Geometry file " + geo_name(g) + " adds element " + std::string(trim(name)) +
                 " beyond the " + std::to_string(dimension_counts.nelstot_final) +
                 " elements the sample was sized for");
    const int j = ++st.nels_running;
    element_list.element_names[j] = name;
    std::string copy = name, symbol;
    int z = 0, mass_number = 0, alias = 0;
    float mass = 0;
    parse_element_name(copy, symbol, j, z, mass, mass_number, alias);
    model.elem.z2(j) = z;
    model.elem.m(j) = mass;
    model.elem.imol_alias(j) = alias;
    model.text.el_symbol(j) = fixed(symbol, 2);
    read_element_isotopes(z, mass, j);
    return j;
}

KeywordOutcome geo_key_beamfoil(GeoKeywordFile& f) {
    const int g = f.g;
    GeometryFoils& geo = model.geo;
    const Layer L{Material::beamfoil, g, 1};
    if (shared_line.nwords != 2) {
        if (model.kind.flag_beamfoil(g) && geo.nlaybeamfoil(g) >= 1) enter_layer_elements(L);
        return KeywordOutcome::next_line;
    }
    if (model.kind.flag_nrp(g))
        geo_key_error(" Beamfoil not implemented for NRP in geometry file ", g, 40);
    float t = 0;
    if (!word_real(2, t)) beamfoil_error(g, no_number(2, "the thickness"));
    check_layer_value(L, "thickness", t);
    foil_steps(t, 100, &shared_line.origin);
    model.kind.flag_beamfoil(g) = true;
    geo.nlaybeamfoil(g) = 1;
    geo.thbeamfoil(g, 1) = t;

    const InputPlace foil_line = shared_line.origin;
    if (!next_material_line(f, L)) return KeywordOutcome::next_line;
    // A beam foil may go without elements (a keyword line follows): it leaves the beam as it is.
    if (shared_line.nwords % 2 != 0) return odd_material_line(L, foil_line, true);
    read_layer_line(L);
    return KeywordOutcome::next_line;
}

KeywordOutcome geo_key_foil(GeoKeywordFile& f) {
    const int g = f.g;
    GeometryFoils& geo = model.geo;
    const int nw = shared_line.nwords;
    if (nw != 2 && nw != 3) {
        if (model.kind.flag_foil(g) && geo.nlayfoil(g) >= 1)
            for (int l = 1; l <= std::min(geo.nlayfoil(g), limits.max_foil_layers); ++l)
                enter_layer_elements(Layer{Material::foil, g, l});
        return KeywordOutcome::next_line;
    }

    if (!model.kind.flag_pixe(g)) {
        geo.nlayfoil(g) = 1;
        model.kind.flag_foil(g) = true;
        if (!word_real(2, geo.thfoil(g, 1))) foil_error(g, no_number(2, "the thickness"));
        if (nw == 3 && !word_real(3, geo.inhfoil(g, 1)))
            foil_error(g, no_number(3, "the thickness inhomogeneity"));
        const Layer L{Material::foil, g, 1};
        check_layer_value(L, "thickness", geo.thfoil(g, 1));
        foil_steps(geo.thfoil(g, 1), 1000, &shared_line.origin);
        if (nw == 3) check_layer_value(L, "thickness inhomogeneity", geo.inhfoil(g, 1));
        // A foil of no elements has no stopping: the particles crossing it would get energies
        // that are no numbers. The composition line must follow the foil line.
        const InputPlace foil_line = shared_line.origin;
        if (!next_material_line(f, L)) material_error(L, false, no_composition(L), &foil_line);
        if (shared_line.nwords % 2 != 0)
            foil_error(g, "the line of the foil's elements must hold pairs of an element and its "
                          "amount (it holds " + std::to_string(shared_line.nwords) + " words)");
        read_layer_line(L);
        return KeywordOutcome::next_line;
    }

    // A PIXE absorber of several layers, each on a line of its own.
    model.kind.flag_foil(g) = true;
    if (!word_int(2, geo.nlayfoil(g)))
        foil_error(g, no_number(2, "the layer count") + " (a whole number)");
    const int nlay = geo.nlayfoil(g);
    if (nlay < 0)
        stop_bad_value(geo_name(g), "layer count (word 2 of the foil line)", nlay,
                       "it must be 0 or more");
    if (nlay > limits.max_foil_layers) stop_run("Maximum of 10 layers in foil+dead layer allowed");
    for (int l = 1; l <= nlay; ++l) {
        const Layer L{Material::foil, g, l};
        if (!next_material_line(f, L)) return KeywordOutcome::next_line;
        if (shared_line.nwords % 2 == 0)
            foil_error(g, "the line of layer " + std::to_string(l) +
                              " must hold its thickness and pairs of an element and its amount (it "
                              "holds " + std::to_string(shared_line.nwords) + " words)");
        if (!word_real(1, geo.thfoil(g, l)))
            foil_error(g, no_number(1, "the thickness of layer " + std::to_string(l)));
        check_layer_value(L, "thickness", geo.thfoil(g, l));
        read_composition(L, 2, (shared_line.nwords - 1) / 2);
    }
    for (int l = 1; l <= nlay; ++l) normalise(Layer{Material::foil, g, l}, nullptr);
    for (int l = 1; l <= nlay; ++l) enter_layer_elements(Layer{Material::foil, g, l});
    return KeywordOutcome::next_line;
}

KeywordOutcome geo_key_dead(GeoKeywordFile& f) {
    const int g = f.g;
    GeometryFoils& geo = model.geo;
    const Layer L{Material::dead, g, 1};
    if (shared_line.nwords != 2) {
        if (model.kind.flag_dead(g) && geo.nelsdead(g) >= 1) enter_layer_elements(L);
        enter_silicon(g);
        return KeywordOutcome::next_line;
    }
    model.kind.flag_nil(g) = true;
    default_factornil_if_unset(g);
    model.kind.flag_dead(g) = true;
    if (!word_real(2, geo.thdead(g))) dead_error(g, 40, no_number(2, "the thickness"));
    check_layer_value(L, "thickness", geo.thdead(g));
    foil_steps(geo.thdead(g), 10, &shared_line.origin);

    // A dead layer of no elements has no stopping: its composition must follow, unless an
    // earlier dead line of this geometry gave it one.
    const InputPlace dead_line = shared_line.origin;
    if (!next_material_line(f, L)) {
        if (geo.nelsdead(g) < 1) material_error(L, false, no_composition(L), &dead_line);
        return KeywordOutcome::next_line;
    }
    if (shared_line.nwords % 2 != 0) return odd_material_line(L, dead_line, geo.nelsdead(g) >= 1);
    read_layer_line(L);
    enter_silicon(g);
    return KeywordOutcome::next_line;
}

namespace {

// The active-layer thickness distribution of an open file, read free-format: a count line (the
// number n of thicknesses, 1 up to `table`, the entries the pre-scan sized from the same line;
// words after it are a note), then n points of a thickness and its weight, each 0 or more, read
// as util/table_reader.hpp reads a table: a point's values may run on over lines ("100" then
// "0.5"), and words after them are a note ("100 0.5 thin"). Text may follow the last point; a
// further point would be lost, so it ends the run naming its line, as a damaged line does. The
// weights are divided by their sum, which must be above 0 (else the active layer's error).
// Returns n.
int read_active_distribution(TextReader& in, int g, long table) {
    GeometryFoils& geo = model.geo;
    TableLayout count_layout{"active-layer thickness file",
                             {{"thickness count", at_least(1), TableNumber::integer}}};
    count_layout.comment_after = true;
    TableLayout point_layout{"active-layer thickness file",
                             {{"thickness", at_least(0)}, {"weight", at_least(0)}}};
    point_layout.run_on = true;
    point_layout.comment_after = true;
    TableReader lines(in);
    std::vector<double> v;
    lines.require(count_layout, v, "the count of thicknesses");
    const int n = static_cast<int>(v[0]);
    // More entries than the pre-scan sized the sample for, and weights of sum 0, keep the
    // active layer's own message.
    if (n > table)
        active_error(g, "the active-layer thickness file gives " + std::to_string(n) +
                            " thicknesses; the sample was sized for " + std::to_string(table));
    float sum = 0;
    double wide_sum = 0;  // weights near the largest real overflow a float sum
    for (int k = 1; k <= n; ++k) {
        lines.require(point_layout, v, "thickness " + std::to_string(k) + " of the " + std::to_string(n) +
                                           " the first line gives");
        geo.thick_active(g, k) = static_cast<float>(v[0]);
        geo.p_thick_active(g, k) = static_cast<float>(v[1]);
        sum += geo.p_thick_active(g, k);
        wide_sum += v[1];
    }
    if (lines.next(point_layout, v))
        refuse_at(lines.place(), "a thickness beyond the " + std::to_string(n) + " the first line gives");
    if (wide_sum == 0.0)
        active_error(g, "the weights of the active-layer thickness file sum to 0; one must be above 0");
    for (int k = 1; k <= n; ++k)
        geo.p_thick_active(g, k) = std::isfinite(sum) ? geo.p_thick_active(g, k) / sum
                                                      : static_cast<float>(geo.p_thick_active(g, k) / wide_sum);
    return n;
}

}  // namespace

void geo_key_active(int g) {
    GeometryFoils& geo = model.geo;
    const int nw = shared_line.nwords;
    const long table = geo.thick_active.extent(2);  // entries of the thickness distribution
    model.kind.flag_active(g) = true;
    model.kind.flag_nil(g) = true;
    if (nw == 2 || nw == 4) default_factornil_if_unset(g);

    if (nw == 2) {
        const std::string file(trim_right(file_name_as_written(2, g, "active-layer thickness file name")));
        bool from_file = false;
        TextReader in;
        if (in.open(platform::native_path(file))) {
            const int n = read_active_distribution(in, g, table);
            in.close();
            geo.loop_deltfoil_n(g) = n;
            geo.flag_thick_active(g) = true;
            geo.file_thick_active(g) = fixed(file, 132);
            geo.loop_function(g) = true;
            from_file = true;
        }
        if (!from_file) {
            if (!word_real(2, geo.thick_active(g, 1)))
                active_error(g, no_number(2, "the thickness") + " and names no file that can be opened" +
                                    comma_cut_name(2));
            geo.flag_thick_active(g) = false;
            geo.p_thick_active(g, 1) = 1.0f;
            geo.loop_deltfoil_n(g) = 1;
        }
    } else if (nw == 4) {
        geo.flag_thick_active(g) = false;
        float a = 0, b = 0;
        int n = 0;
        if (!word_real(2, a)) active_error(g, no_number(2, "the first thickness"));
        if (!word_real(3, b)) active_error(g, no_number(3, "the last thickness"));
        if (!word_int(4, n)) active_error(g, no_number(4, "the thickness count") + " (a whole number)");
        if (n < 1 || n > table)
            active_error(g, "the thickness count " + std::to_string(n) + " must lie from 1 to " +
                                std::to_string(table));
        geo.loop_deltfoil_n(g) = n;
        for (int k = 1; k <= n; ++k) geo.p_thick_active(g, k) = 1.0f / static_cast<float>(n);
        if (n > 1) {
            geo.loop_function(g) = true;
            for (int k = 1; k <= n; ++k)
                geo.thick_active(g, k) = a + static_cast<float>(k - 1) * (b - a) / static_cast<float>(n - 1);
        } else {
            geo.thick_active(g, 1) = (a + b) / 2.0f;
        }
    }
    enter_silicon(g);
}

void geo_key_nil(int g) {
    if (shared_line.nwords == 2) {
        if (!word_real(2, model.strag.factornil(g))) geo_conversion_error(g, 2);
    } else {
        model.strag.factornil(g) = default_factornil(model.kin.m1(g, 2));
    }
    enter_silicon(g);
}

}  // namespace vyk
