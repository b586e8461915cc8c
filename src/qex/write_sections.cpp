// The sections of the written file: users, notes and attributes, the sample's structure, and
// per spectrum its head, detection, calibrations, reactions and data, and process.
#include "qex/count_variables.hpp"
#include "qex/qex_state.hpp"
#include "qex/writer.hpp"
#include "util/ftext.hpp"

namespace vyk {

using namespace qexw;

namespace {

// Default units of quantities held as text: a time interval in seconds, a time point in the
// format's free unit "0".
constexpr const char* interval_units = "s";
constexpr const char* time_units = "0";

// Serves both elements and molecules, the three tag names telling them apart. With n at 0 or below
// nothing is written, unless notes_within reports something for this same level and tag; then the
// group appears with its count tag and no entries. Keep the level and tag given to notes_within
// equal to those given to open_tag below.
void element_list(int level, const char* list_tag, const char* count_tag, const char* entry_tag, std::int32_t n,
                  const QexList<qex_element>& list, const std::string& path) {
    if (n <= 0 && !notes_within(level, list_tag)) return;
    // The count is stored apart from the list, so the two can disagree. The check has to come
    // before list(i) is indexed, and it stands before open_tag so that a refused count is met
    // before the group is begun.
    check_count(n, list.extent(), path);
    open_tag(level, list_tag);
    integer_tag(level + 1, count_tag, n);
    for (long i = 1; i <= n; ++i) {
        open_tag(level + 1, entry_tag);
        // An entry without a name loses its density too, but its tag is still opened and closed.
        // The number of entry tags requested therefore stays equal to n, and later entries keep
        // their position.
        if (!list(i).name.blank()) {
            data_tag(level + 2, "name", list(i).name.str());
            quantity_tag(level + 2, "density", list(i).density);
        }
        close_tag(level + 1, entry_tag);
    }
    close_tag(level, list_tag);
}

// Works like element_list but writes no count tag, and an entry with a blank name still passes its
// name and concentration on. The two callers in layer_body use it for layerelements and
// layermolecules.
void layer_entries(int level, const char* list_tag, const char* entry_tag, std::int32_t n,
                   const QexList<qex_logicelement_conc>& list, const std::string& path) {
    if (n <= 0 && !notes_within(level, list_tag)) return;
    check_count(n, list.extent(), path);
    open_tag(level, list_tag);
    for (long k = 1; k <= n; ++k) {
        open_tag(level + 1, entry_tag);
        data_tag(level + 2, "name", list(k).name.str());
        quantity_tag(level + 2, "concentration", list(k).concentration);
        close_tag(level + 1, entry_tag);
    }
    close_tag(level, list_tag);
}

// The quantities and element (and molecule) lists of a layer, its children at level.
void layer_body(int level, const qex_layer& l, bool molecules, const std::string& path) {
    // Order matters to the reader of the result: the three quantities come first, then elements,
    // then molecules. The caller opens and closes the surrounding tag, which is why the same body
    // serves layer and deadlayer.
    quantity_tag(level, "layerthickness", l.layerthickness);
    quantity_tag(level, "layeruniformity", l.layeruniformity);
    quantity_tag(level, "layerdensity", l.layerdensity);
    layer_entries(level, "layerelements", "layerelement", l.layerelements.count, l.layerelements.layerelement,
                  path + "%layerelements%layerelement");
    // A layer without molecules (of a foil, a detector, the dead layer) still writes the users
    // and notes of its molecule group.
    layer_entries(level, "layermolecules", "layermolecule", molecules ? l.layermolecules.count : 0,
                  l.layermolecules.layermolecule, path + "%layermolecules%layermolecule");
}

// Writes only the layer tags, not a group around them, and does not ask whether there is anything
// to write; foil and layers_group settle that first. With count 0 the loop does not run. The path
// handed down names the list but not the layer's index, so each layer of one list reports under
// the same path.
void layer_list(int level, const qex_layers& layers, bool molecules, const std::string& path) {
    check_count(layers.count, layers.layer.extent(), path);
    for (long j = 1; j <= layers.count; ++j) {
        open_tag(level, "layer");
        layer_body(level + 1, layers.layer(j), molecules, path);
        close_tag(level, "layer");
    }
}

void axis_group(int level, const char* tag, const qex_axis& a) {
    // An axis needs a name or a unit to be written. Either one alone is enough, and the other is
    // then passed to data_tag blank.
    if (a.axisname.blank() && a.axisunit.blank() && !notes_within(level, tag)) return;
    open_tag(level, tag);
    data_tag(level + 1, "axisname", a.axisname.str());
    data_tag(level + 1, "axisunit", a.axisunit.str());
    close_tag(level, tag);
}

// True when one of the first n values of list is set (not 0); values beyond the list count
// as not set (the list's own check refuses such a count when it is written).
bool any_set(const QexList<float>& list, long n) {
    // Both bounds are needed: n may be larger than the list, and list(k) must not be read past its
    // extent. The comparison is exact, so a tiny or negative value counts as set.
    for (long k = 1; k <= n && k <= list.extent(); ++k)
        if (list(k) != 0.0f) return true;
    // Reached when every value looked at was 0. A count larger than the list answers true, so that
    // the caller goes on to numbers and its check_count instead of leaving the list out silently.
    // For example n = 5 with three zeros gives 5 > 3, true; n = 3 with the same list gives false.
    return n > list.extent();
}

// number_array gets a bare pointer and n, so the extent check must come first. The tag completes
// the path: for the measured data of spectrum 1 the checked name becomes
// sample%spectra%spectrum(1)%data%simpledata%y.
void numbers(int level, const char* tag, const QexList<float>& list, long n, const std::string& path) {
    check_count(n, list.extent(), path + "%" + tag);
    open_tag(level, tag);
    number_array(list.items().data(), n);
    close_tag(level, tag);
}

// The counterpart of numbers for the texts of a line series, with the same need to check n before
// the raw pointer is handed to word_array.
void words(int level, const char* tag, const QexList<QexText<20>>& list, long n, const std::string& path) {
    check_count(n, list.extent(), path + "%" + tag);
    open_tag(level, tag);
    word_array(list.items().data(), n);
    close_tag(level, tag);
}

// A series x, xerror, y, yerror: its axes at axes_level (when with_axes), its lists at
// list_level, n values each when n > 0.
void point_series(int axes_level, int list_level, const qex_simpledata& d, long n, bool with_axes,
                  const std::string& path) {
    // The beam's charge states have no axes and pass false here. The axes are handled before the
    // count is looked at, so a series without points can still show its axis names and units.
    if (with_axes) {
        axis_group(axes_level, "xaxis", d.xaxis);
        axis_group(axes_level, "xerroraxis", d.xerroraxis);
        axis_group(axes_level, "yaxis", d.yaxis);
        axis_group(axes_level, "yerroraxis", d.yerroraxis);
    }
    if (n <= 0) return;
    // x and the two error lists are optional and are left out when all their n values are 0. With
    // n = 3, x = 0, 1, 2 is written because its second value is set, while xerror = 0, 0, 0 is
    // not.
    if (any_set(d.x, n)) numbers(list_level, "x", d.x, n, path);
    if (any_set(d.xerror, n)) numbers(list_level, "xerror", d.xerror, n, path);
    // y is written without the any_set test: a spectrum of zero counts is still data, and the n
    // values must stay in the file.
    numbers(list_level, "y", d.y, n, path);
    if (any_set(d.yerror, n)) numbers(list_level, "yerror", d.yerror, n, path);
}

// A series of line data: axes lineaxis (or xaxis), yaxis, yerroraxis; the words under
// word_tag, then y and yerror.
void line_series(int axes_level, int list_level, const qex_simpledata& d, long n, bool efficiency,
                 const std::string& path) {
    // The efficiency flag changes two tags and one source: true uses d.xaxis under xaxis and the
    // words under xline, false uses d.lineaxis under lineaxis and the words under line. The words
    // come from d.line in both cases.
    axis_group(axes_level, efficiency ? "xaxis" : "lineaxis", efficiency ? d.xaxis : d.lineaxis);
    axis_group(axes_level, "yaxis", d.yaxis);
    axis_group(axes_level, "yerroraxis", d.yerroraxis);
    if (n <= 0) return;
    // Words and y values are paired by position, so both lists are written with the same n.
    // Neither is tested for being empty; only yerror may be left out.
    words(list_level, efficiency ? "xline" : "line", d.line, n, path);
    numbers(list_level, "y", d.y, n, path);
    if (any_set(d.yerror, n)) numbers(list_level, "yerror", d.yerror, n, path);
}

void shape_group(int level, const char* tag, const qex_shape& s, bool l3) {
    // Opened without a test of its own and ended with close_group, unlike the list writers around
    // it, which return before opening. The l3 flag is false for the geometry's spot, which is
    // written with l1 and l2 only.
    open_tag(level, tag);
    data_tag(level + 1, "shape", s.shape.str());
    quantity_tag(level + 1, "l1", s.l1);
    quantity_tag(level + 1, "l2", s.l2);
    if (l3) quantity_tag(level + 1, "l3", s.l3);
    close_group(level, tag);
}

void slit_list(int level, const char* tag, const qex_slits& slits, const std::string& path) {
    // A count of 0 or below writes nothing unless the group has notes. In that case the loop is
    // skipped and only the group's own tags are requested.
    if (slits.count <= 0 && !notes_within(level, tag)) return;
    check_count(slits.count, slits.slit.extent(), path);
    open_tag(level, tag);
    for (long k = 1; k <= slits.count; ++k) {
        open_tag(level + 1, "slit");
        shape_group(level + 2, "slitshape", slits.slit(k).slitshape, true);
        quantity_tag(level + 2, "slitdistancetosample", slits.slit(k).slitdistancetosample);
        close_tag(level + 1, "slit");
    }
    close_tag(level, tag);
}

void foil(int level, const char* tag, const qex_foil& f, const std::string& path) {
    // The number of layers decides whether the foil is written. With count 0 and no notes within
    // the group, foildistancetosample is left out as well, whatever its value.
    if (f.foillayers.count <= 0 && !notes_within(level, tag)) return;
    open_tag(level, tag);
    quantity_tag(level + 1, "foildistancetosample", f.foildistancetosample);
    open_tag(level + 1, "foillayers");
    // Foil layers pass false for molecules, so layer_body hands a count of 0 to the molecule list.
    layer_list(level + 2, f.foillayers, false, path + "%foillayers%layer");
    close_tag(level + 1, "foillayers");
    close_tag(level, tag);
}

// Differs from foil in that the layer tags stand directly under the group, with no distance and no
// foillayers tag between. It serves the entrance window, the detector layers and both
// time-of-flight foils.
void layers_group(int level, const char* tag, const qex_layers& layers, const std::string& path) {
    if (layers.count <= 0 && !notes_within(level, tag)) return;
    open_tag(level, tag);
    layer_list(level + 1, layers, false, path + "%layer");
    close_tag(level, tag);
}

// Builds the start of the names given to check_count. For i = 2 it is sample%spectra%spectrum(2)%
// and the closing percent sign is part of it, so callers append the next component without adding
// one.
const std::string spectrum_path(long i) { return "sample%spectra%spectrum(" + std::to_string(i) + ")%"; }

// The point count of a data group by its mode; other modes keep the count variable's value.
std::int32_t mode_count(const QexText<8>& mode, const qex_simpledata& simple, const qex_simpledata& line,
                        const qex_complexdata& complex, std::int32_t* variable) {
    // Trailing blanks are cut so that a padded mode such as simple followed by two blanks compares
    // equal to the plain word.
    const std::string m(trim_right(mode.str()));
    // The starting value matters only when no mode below matches. A null variable, which the
    // callers' find can hand over, then gives 0.
    std::int32_t n = variable ? *variable : 0;
    if (m == "simple") n = simple.count;
    else if (m == "line") n = line.count;
    else if (m == "complex") n = complex.dataentries.count;
    else if (m == "datafile") n = 0;
    // Writing changes state here: the count variable is brought into line with the structure. If
    // it held 512 and the mode is simple with simple.count 1024, it becomes 1024; if the mode is
    // datafile, it becomes 0.
    if (variable) *variable = n;
    return n;
}

// A data group chosen by its mode, the group tag at level L (measured 5, simulated 7).
void data_group(int L, const QexText<8>& mode, const qex_simpledata& simple, const qex_simpledata& line,
                const qex_complexdata& cd, const qex_datafile& df, long n, const std::string& path) {
    // Exactly one group is written, chosen by the mode alone; the contents of the other three are
    // ignored. A mode that matches none of the four words writes nothing, even when n is above 0.
    const std::string m(trim(mode.str()));
    if (m == "simple") {
        open_tag(L, "simpledata");
        // The axes go one level below the group tag while the lists are given the group's own
        // level L. physics_data uses a different pair of levels, so the two cannot share a
        // constant.
        point_series(L + 1, L, simple, n, true, path + "simpledata");
        close_tag(L, "simpledata");
    } else if (m == "line") {
        open_tag(L, "linedata");
        line_series(L + 1, L, line, n, false, path + "linedata");
        close_tag(L, "linedata");
    } else if (m == "complex") {
        // The dimensions drive everything after them: datadimensionx is the number of x axes,
        // datadimensiony the number of y axes, and their sum the number of items in each entry.
        const qex_datadimensions& dims = cd.datadimensions;
        open_tag(L, "complexdata");
        open_tag(L + 1, "datadimensions");
        integer_tag(L + 2, "datadimensionx", dims.datadimensionx);
        integer_tag(L + 2, "datadimensiony", dims.datadimensiony);
        close_group(L + 1, "datadimensions");
        // The table lets one loop write both axis groups. Its list members are references into cd,
        // so nothing is copied, and the table must not outlive this call.
        const struct {
            const char* tag;
            std::int32_t n;
            const QexList<qex_axis>& list;
        } axes[] = {{"xaxes", dims.datadimensionx, cd.xaxes.axis}, {"yaxes", dims.datadimensiony, cd.yaxes.axis}};
        for (const auto& a : axes) {
            // Uses continue and not return, because an empty x group must not stop the y group or
            // the entries that follow.
            if (a.n <= 0 && !notes_within(L + 1, a.tag)) continue;
            check_count(a.n, a.list.extent(), path + "complexdata%" + a.tag + "%axis");
            open_tag(L + 1, a.tag);
            for (long k = 1; k <= a.n; ++k) {
                open_tag(L + 2, "axis");
                // Written field by field and not through axis_group, which would drop an axis with
                // a blank name and unit. Here the tag is requested for each of the a.n axes, so
                // that their number agrees with the dimension.
                data_tag(L + 3, "axisname", a.list(k).axisname.str());
                data_tag(L + 3, "axisunit", a.list(k).axisunit.str());
                close_tag(L + 2, "axis");
            }
            close_tag(L + 1, a.tag);
        }
        // n is the value worked out by mode_count, which for this mode is dataentries.count.
        if (n > 0 || notes_within(L + 1, "dataentries")) {
            const std::string entry_path = path + "complexdata%dataentries%dataentry";
            check_count(n, cd.dataentries.dataentry.extent(), entry_path);
            // One item per axis: with datadimensionx 2 and datadimensiony 1 each entry has three
            // dataitem tags. Widening to long before the addition keeps two large 32-bit
            // dimensions from overflowing.
            const long items = long(dims.datadimensionx) + dims.datadimensiony;
            open_tag(L + 1, "dataentries");
            for (long j = 1; j <= n; ++j) {
                const qex_dataentry& e = cd.dataentries.dataentry(j);
                // Each entry owns its own dataitem list, so the extent has to be checked again for
                // every j and not once for the group.
                check_count(items, e.dataitem.extent(), entry_path + "%dataitem");
                open_tag(L + 2, "dataentry");
                text_quantity_tag(L + 3, "timestamp", e.timestamp.str(), e.timestamp_units.str(), time_units);
                data_tag(L + 3, "line", e.line.str());
                for (long k = 1; k <= items; ++k) real_tag(L + 3, "dataitem", e.dataitem(k), true);
                close_tag(L + 2, "dataentry");
            }
            close_tag(L + 1, "dataentries");
        }
        close_tag(L, "complexdata");
    } else if (m == "datafile") {
        open_tag(L, "datafile");
        data_tag(L + 1, "filename", df.filename.str());
        data_tag(L + 1, "fileformat", df.fileformat.str());
        data_tag(L + 1, "filesource", df.filesource.str());
        close_tag(L, "datafile");
    }
}

void computer_code(int level, const qex_computercode& c) {
    // The name stands for the whole group: with a blank name and no notes, the version and both
    // dates are not written either.
    if (c.name.blank() && !notes_within(level, "computercode")) return;
    open_tag(level, "computercode");
    data_tag(level + 1, "name", c.name.str());
    data_tag(level + 1, "version", c.version.str());
    text_quantity_tag(level + 1, "builddate", c.builddate.str(), c.builddate_units.str(), time_units);
    text_quantity_tag(level + 1, "releasedate", c.releasedate.str(), c.releasedate_units.str(), time_units);
    close_tag(level, "computercode");
}

void spread_switches(int level, const qex_energyspreaddefault& e) {
    // Shared by the physics defaults (level 7) and the override of an energy spread (level 11), so
    // a switch added here appears in both places. write_process_qex tests the same fields before
    // it opens the default group and has to be kept in step.
    data_tag(level, "energylossstraggling", e.energylossstraggling.str());
    data_tag(level, "multiplescattering", e.multiplescattering.str());
    data_tag(level, "Dopplereffect", e.Dopplereffect.str());
    data_tag(level, "beamangularspread", e.beamangularspread.str());
    // The nested group is opened when either of its two switches is set, so that no empty
    // geometricspread is begun when both are blank.
    if (!e.geometricspread.beamsize.blank() || !e.geometricspread.detectoraperture.blank() ||
        notes_within(level, "geometricspread")) {
        open_tag(level, "geometricspread");
        data_tag(level + 1, "beamsize", e.geometricspread.beamsize.str());
        data_tag(level + 1, "detectoraperture", e.geometricspread.detectoraperture.str());
        close_tag(level, "geometricspread");
    }
    data_tag(level, "Tschalareffect", e.Tschalareffect.str());
    computer_code(level, e.computercode);
}

// Writes the three fields under a tag chosen by the caller; physics_list passes the entry name
// followed by file. data_group writes the same fields itself under datafile.
void file_group(int level, const char* tag, const qex_datafile& f) {
    open_tag(level, tag);
    data_tag(level + 1, "filename", f.filename.str());
    data_tag(level + 1, "fileformat", f.fileformat.str());
    data_tag(level + 1, "filesource", f.filesource.str());
    close_tag(level, tag);
}

void physics_data(const char* tag, const qex_simpledata& d, const std::string& path) {
    // The levels are fixed because physics_list is the one caller and its entries stand at level
    // 9. The number of points comes from d.count, with no count variable involved.
    open_tag(10, tag);
    point_series(11, 12, d, d.count, true, path);
    close_tag(10, tag);
}

// A physics list of a simulation (cross sections, stopping powers, energy spreads): each entry
// its own head, then the one source group that its source names (entry_tag + "file", "data"
// or "override"), and each other source group that holds users or notes, so that they stay
// where they stand.
template <class Item, class Head, class Override>
void physics_list(const char* list_tag, const char* entry_tag, std::int32_t count, const QexList<Item>& list,
                  const std::string& path, qex_datafile Item::*file, qex_simpledata Item::*data, Head head,
                  Override override_group) {
    // The list tag is fixed at level 8 and its entries at 9, inside the physics group that
    // write_process_qex opens at 7. The head and override callbacks write at levels 10 and 11 to
    // match, so moving one means moving all.
    if (count <= 0 && !notes_within(8, list_tag)) return;
    const std::string entry(entry_tag);
    check_count(count, list.extent(), path + list_tag + "%" + entry);
    open_tag(8, list_tag);
    for (long k = 1; k <= count; ++k) {
        const Item& r = list(k);
        open_tag(9, entry);
        // The head goes first, so the fields describing the entry precede the source groups.
        head(r);
        // The source is compared with the bare words file, data and override. The tag is that word
        // joined to the entry name: in a crosssection entry the source data selects
        // crosssectiondata.
        const std::string src(trim(r.source.str()));
        // True for the named source, and for a group that has notes. If the source is file and
        // crosssectiondata has notes, both groups are written in full, in the fixed order file,
        // data, override. A blank source with no notes writes none of the three.
        auto written = [&](const char* source) { return src == source || notes_within(10, entry + source); };
        if (written("file")) file_group(10, (entry + "file").c_str(), r.*file);
        if (written("data")) physics_data((entry + "data").c_str(), r.*data, path + entry + "data");
        if (written("override")) {
            open_tag(10, entry + "override");
            override_group(r);
            close_tag(10, entry + "override");
        }
        close_tag(9, entry);
    }
    close_tag(8, list_tag);
}

void reaction_particles(int level, const qex_reaction& r) {
    // Leaves out reactionQ on purpose of use: the reaction list and the cross sections add it
    // after this call, while the reaction of a simulation is written with the four particles
    // alone.
    data_tag(level, "initialtargetparticle", r.initialtargetparticle.str());
    data_tag(level, "incidentparticle", r.incidentparticle.str());
    data_tag(level, "exitparticle", r.exitparticle.str());
    data_tag(level, "finaltargetparticle", r.finaltargetparticle.str());
}

}  // namespace

// Must run before the spectrum writers, since it begins the sample that encloses them. It takes
// all its data from the global QEXCOM and returns with the sample tag still open.
void write_header_and_structure_qex() {
    const QexCom& q = QEXCOM;
    users_and_notes(1, q.USERSNOTES, "usersnotes");
    const qex_attributes& at = q.ATTRIBUTES;
    open_tag(1, "attributes");
    data_tag(2, "qexversion", at.qexversion.str());
    data_tag(2, "filename", at.filename.str());
    text_quantity_tag(2, "createtime", at.createtime.str(), at.createtime_units.str(), time_units);
    const qex_updatetimes& ut = at.updatetimes;
    if (ut.count > 0 || notes_within(2, "updatetimes")) {
        // updatetime is a container with size() and indices from 0, unlike the lists elsewhere in
        // these functions, which count from 1 and report extent().
        check_count(ut.count, static_cast<long>(ut.updatetime.size()), "attributes%updatetimes%updatetime");
        open_tag(2, "updatetimes");
        // The text and its units are read with the same index, so updatetime_units must hold at
        // least as many elements as updatetime, whose size is the one checked.
        for (std::size_t i = 0; i < static_cast<std::size_t>(ut.count); ++i)
            text_quantity_tag(3, "updatetime", ut.updatetime[i].str(), ut.updatetime_units[i].str(), time_units);
        close_tag(2, "updatetimes");
    }
    data_tag(2, "code", at.code.str());
    data_tag(2, "version", at.version.str());
    close_group(1, "attributes");

    const qex_sample& s = q.SAMPLE;
    // Not closed in this function, although structure is. Whoever calls it has to end the sample
    // tag after the parts that follow inside it.
    open_tag(1, "sample");
    data_tag(2, "description", s.description.str());
    const qex_elementsandmolecules& em = s.elementsandmolecules;
    // Either count opens the group. With two elements and no molecules, the second element_list
    // call returns at once, so no empty molecules list is begun.
    if (em.nelements > 0 || em.nmolecules > 0 || notes_within(2, "elementsandmolecules")) {
        open_tag(2, "elementsandmolecules");
        element_list(3, "elements", "nelements", "element", em.nelements, em.elements.element,
                     "sample%elementsandmolecules%elements%element");
        element_list(3, "molecules", "nmolecules", "molecule", em.nmolecules, em.molecules.molecule,
                     "sample%elementsandmolecules%molecules%molecule");
        close_tag(2, "elementsandmolecules");
    }
    const qex_structure& st = s.structure;
    open_tag(2, "structure");
    data_tag(3, "crystalstructure", st.crystalstructure.str());
    const qex_layeredstructure& ls = st.layeredstructure;
    // The number of layers is held in nlayers of the layered structure itself; the layers group
    // has no part in the decision.
    if (ls.nlayers > 0 || notes_within(3, "layeredstructure")) {
        const std::string path = "sample%structure%layeredstructure%layers%layer";
        check_count(ls.nlayers, ls.layers.layer.extent(), path);
        open_tag(3, "layeredstructure");
        integer_tag(4, "nlayers", ls.nlayers);
        open_tag(4, "layers");
        for (long j = 1; j <= ls.nlayers; ++j) {
            open_tag(5, "layer");
            // The sample's own layers are the only ones written with molecules true, so their
            // layermolecules count is used as it stands.
            layer_body(6, ls.layers.layer(j), true, path);
            close_tag(5, "layer");
        }
        close_tag(4, "layers");
        data_tag(4, "equationoverlays", ls.equationoverlays.str());
        data_tag(4, "roughness", ls.roughness.str());
        close_tag(3, "layeredstructure");
    }
    const qex_pointbypointstructure& pbs = st.pointbypointstructure;
    // Counts are nested three deep here: elements, the profiles of each element, and the points of
    // each profile. Each level is checked before its list is indexed.
    if (pbs.count > 0 || notes_within(3, "pointbypointstructure")) {
        const std::string path = "sample%structure%pointbypointstructure%pbpelement";
        check_count(pbs.count, pbs.pbpelement.extent(), path);
        open_tag(3, "pointbypointstructure");
        for (long i = 1; i <= pbs.count; ++i) {
            const qex_pbpelement& el = pbs.pbpelement(i);
            open_tag(4, "pbpelement");
            data_tag(5, "elementname", el.elementname.str());
            // This check runs after pbpelement and elementname have been written, because the
            // count belongs to the single element.
            check_count(el.count, el.pbp.extent(), path + "%pbp");
            for (long j = 1; j <= el.count; ++j) {
                open_tag(5, "pbp");
                point_series(6, 6, el.pbp(j), el.pbp(j).count, true, path + "%pbp");
                // Belongs to the profile and not to its points, hence one integer after the series
                // and outside point_series.
                integer_tag(6, "vyk:iong", el.pbp(j).vyk_iong);
                close_tag(5, "pbp");
            }
            close_tag(4, "pbpelement");
        }
        close_tag(3, "pointbypointstructure");
    }
    close_group(2, "structure");
}

// Begins the level 4 groups of a spectrum, so the enclosing tags must already be open. The index i
// is used only to build the paths for the count checks; all values come from s.
void write_spectrum_head_qex(long i, const qex_spectrum& s) {
    const std::string path = spectrum_path(i);
    const qex_log& l = s.log;
    open_tag(4, "log");
    // The three durations default to interval_units, while the start and stop times below are
    // points in time and default to time_units. A new field has to pick by that distinction.
    text_quantity_tag(5, "realtime", l.realtime.str(), l.realtime_units.str(), interval_units);
    text_quantity_tag(5, "livetime", l.livetime.str(), l.livetime_units.str(), interval_units);
    text_quantity_tag(5, "deadtime", l.deadtime.str(), l.deadtime_units.str(), interval_units);
    text_quantity_tag(5, "starttime", l.starttime.str(), l.starttime_units.str(), time_units);
    text_quantity_tag(5, "stoptime", l.stoptime.str(), l.stoptime_units.str(), time_units);
    close_group(4, "log");
    open_tag(4, "environment");
    quantity_tag(5, "temperature", s.environment.temperature);
    quantity_tag(5, "pressure", s.environment.pressure);
    close_group(4, "environment");

    const qex_beam& b = s.beam;
    open_tag(4, "beam");
    data_tag(5, "beamparticle", b.beamparticle.str());
    integer_tag(5, "beamZ", b.beamZ);
    quantity_tag(5, "beammass", b.beammass);
    quantity_tag(5, "beamenergy", b.beamenergy);
    quantity_tag(5, "beamenergyspread", b.beamenergyspread);
    if (b.beamchargestate.count > 0 || notes_within(5, "beamchargestate")) {
        open_tag(5, "beamchargestate");
        // Charge states are a plain series without axes, hence false, and x and y are written at
        // the same level.
        point_series(6, 6, b.beamchargestate, b.beamchargestate.count, false, path + "beam%beamchargestate");
        close_tag(5, "beamchargestate");
    }
    quantity_tag(5, "beamfluence", b.beamfluence);
    quantity_tag(5, "beamcurrent", b.beamcurrent);
    quantity_tag(5, "beamangularspread", b.beamangularspread);
    shape_group(5, "beamshape", b.beamshape, true);
    slit_list(5, "slitsbeforesample", b.slitsbeforesample, path + "beam%slitsbeforesample%slit");
    foil(5, "beamfoil", b.beamfoil, path + "beam%beamfoil");
    close_group(4, "beam");

    const qex_geometry& g = s.geometry;
    open_tag(4, "geometry");
    data_tag(5, "geometrytype", g.geometrytype.str());
    quantity_tag(5, "incidenceangle", g.incidenceangle);
    quantity_tag(5, "scatteringangle", g.scatteringangle);
    quantity_tag(5, "exitangle", g.exitangle);
    shape_group(5, "spot", g.spot, false);
    close_group(4, "geometry");

    const qex_instrument& in = s.instrument;
    open_tag(4, "instrument");
    data_tag(5, "ionsource", in.ionsource.str());
    data_tag(5, "accelerator", in.accelerator.str());
    data_tag(5, "beamline", in.beamline.str());
    data_tag(5, "chamber", in.chamber.str());
    data_tag(5, "sampleholder", in.sampleholder.str());
    close_group(4, "instrument");
}

void write_detection_qex(long i, const qex_spectrum& s) {
    // The closing percent sign lets each call below append its component directly, as in
    // spectrum(1)%detection%detector%deadlayer.
    const std::string path = spectrum_path(i) + "detection%";
    const qex_detection& d = s.detection;
    open_tag(4, "detection");
    slit_list(5, "slitsaftersample", d.slitsaftersample, path + "slitsaftersample%slit");
    foil(5, "stoppingfoil", d.stoppingfoil, path + "stoppingfoil");
    const qex_detector& det = d.detector;
    open_tag(5, "detector");
    data_tag(6, "detectortype", det.detectortype.str());
    quantity_tag(6, "solidangle", det.solidangle);
    shape_group(6, "detectorshape", det.detectorshape, true);
    // The count variable is only read here; the cast is there because QEXCOM is reached as const.
    // The pointer may be null and is tested before use.
    const std::int32_t* dead = const_cast<QexCom&>(QEXCOM).NDEADLAYER_QEX.find(i);
    const qex_layer& dl = det.deadlayer;
    // The dead layer is a single layer without a count of its own, so several signs decide whether
    // it exists: the count variable, its elements, or any of three quantities not 0. One with only
    // a thickness is therefore written, and so is one with all quantities 0 when NDEADLAYER_QEX is
    // above 0.
    if ((dead && *dead > 0) || dl.layerelements.count > 0 || dl.layerthickness.value != 0.0f ||
        dl.layeruniformity.value != 0.0f || dl.layerdensity.value != 0.0f || notes_within(6, "deadlayer")) {
        open_tag(6, "deadlayer");
        layer_body(7, dl, false, path + "detector%deadlayer");
        close_tag(6, "deadlayer");
    }
    layers_group(6, "entrancewindow", det.entrancewindow, path + "detector%entrancewindow");
    layers_group(6, "detectorlayers", det.detectorlayers, path + "detector%detectorlayers");
    // One foil is enough to open the group. A length or time resolution without foils or notes is
    // not written.
    if (det.tof.startfoil.count > 0 || det.tof.stopfoil.count > 0 || notes_within(6, "tof")) {
        open_tag(6, "tof");
        quantity_tag(7, "toflength", det.tof.toflength);
        quantity_tag(7, "toftimeresolution", det.tof.toftimeresolution);
        layers_group(7, "startfoil", det.tof.startfoil, path + "detector%tof%startfoil");
        layers_group(7, "stopfoil", det.tof.stopfoil, path + "detector%tof%stopfoil");
        close_tag(6, "tof");
    }
    // Stored in the tof structure but written as a child of detector, after the tof group has
    // ended. It is outside the test above, so detectors without time-of-flight foils keep it.
    quantity_tag(6, "distancedetectortosample", det.tof.distancedetectortosample);
    close_group(5, "detector");
    const qex_amplifier& a = d.electronics.amplifier;
    open_tag(5, "electronics");
    open_tag(6, "amplifier");
    data_tag(7, "amplifiertype", a.amplifiertype.str());
    data_tag(7, "pulseshape", a.pulseshape.str());
    quantity_tag(7, "shapingtime", a.shapingtime);
    quantity_tag(7, "risetime", a.risetime);
    quantity_tag(7, "flattoptime", a.flattoptime);
    data_tag(7, "pur", a.pur.str());
    quantity_tag(7, "purtime", a.purtime);
    close_group(6, "amplifier");
    close_group(5, "electronics");
    close_group(4, "detection");
}

void write_calibrations_qex(long i, const qex_spectrum& s) {
    const std::string path = spectrum_path(i) + "calibrations%";
    const qex_calibrations& c = s.calibrations;
    const qex_detectorefficiencies& effs = c.detectorefficiencies;
    const qex_detectorresolutions& res = c.detectorresolutions;
    const qex_energycalibrations& ecs = c.energycalibrations;
    // The group is skipped as a whole only when all three lists are empty and no notes lie within
    // it. Each list then repeats its own test, so one filled list does not bring in the other two.
    if (effs.count <= 0 && res.count <= 0 && ecs.count <= 0 && !notes_within(4, "calibrations")) return;
    open_tag(4, "calibrations");
    if (effs.count > 0 || notes_within(5, "detectorefficiencies")) {
        const std::string p = path + "detectorefficiencies%detectorefficiency";
        check_count(effs.count, effs.detectorefficiency.extent(), p);
        open_tag(5, "detectorefficiencies");
        for (long j = 1; j <= effs.count; ++j) {
            const qex_detectorefficiency& e = effs.detectorefficiency(j);
            open_tag(6, "detectorefficiency");
            data_tag(7, "efficiencyion", e.efficiencyion.str());
            data_tag(7, "efficiencymode", e.efficiencymode.str());
            // The mode picks the source: energy writes points with numeric x, line writes named
            // lines. With any other mode the entry keeps its ion and mode but gets no values.
            const std::string mode(trim(e.efficiencymode.str()));
            if (mode == "energy") {
                open_tag(7, "efficiency");
                point_series(8, 8, e.efficiency, e.efficiency.count, true, p + "%efficiency");
                close_tag(7, "efficiency");
            } else if (mode == "line") {
                open_tag(7, "lineefficiency");
                // True selects the xaxis and xline tags that an efficiency uses in place of
                // lineaxis and line.
                line_series(8, 8, e.lineefficiency, e.lineefficiency.count, true, p + "%lineefficiency");
                close_tag(7, "lineefficiency");
            }
            close_tag(6, "detectorefficiency");
        }
        close_tag(5, "detectorefficiencies");
    }
    // Parameters are written whatever their value, so that their places stay.
    if (res.count > 0 || notes_within(5, "detectorresolutions")) {
        const std::string p = path + "detectorresolutions%detectorresolution";
        check_count(res.count, res.detectorresolution.extent(), p);
        open_tag(5, "detectorresolutions");
        for (long j = 1; j <= res.count; ++j) {
            const qex_detectorresolution& r = res.detectorresolution(j);
            open_tag(6, "detectorresolution");
            data_tag(7, "resolutionion", r.resolutionion.str());
            const qex_resolutionparameters& rp = r.resolutionparameters;
            if (rp.count > 0 || notes_within(7, "resolutionparameters")) {
                check_count(rp.count, rp.resolutionparameter.extent(), p + "%resolutionparameters%resolutionparameter");
                open_tag(7, "resolutionparameters");
                // Parameters are known by their position, so a 0 in the middle must not vanish: in
                // 12, 0, 3 dropping the second would turn the third parameter into the second.
                for (long k = 1; k <= rp.count; ++k) quantity_tag(8, "resolutionparameter", rp.resolutionparameter(k), true);
                close_tag(7, "resolutionparameters");
            }
            close_tag(6, "detectorresolution");
        }
        close_tag(5, "detectorresolutions");
    }
    if (ecs.count > 0 || notes_within(5, "energycalibrations")) {
        const std::string p = path + "energycalibrations%energycalibration";
        check_count(ecs.count, ecs.energycalibration.extent(), p);
        open_tag(5, "energycalibrations");
        for (long j = 1; j <= ecs.count; ++j) {
            const qex_energycalibration& e = ecs.energycalibration(j);
            open_tag(6, "energycalibration");
            data_tag(7, "calibrationion", e.calibrationion.str());
            data_tag(7, "calibrationmode", e.calibrationmode.str());
            const qex_calibrationparameters& cp = e.calibrationparameters;
            if (cp.count > 0 || notes_within(7, "calibrationparameters")) {
                check_count(cp.count, cp.calibrationparameter.extent(),
                            p + "%calibrationparameters%calibrationparameter");
                open_tag(7, "calibrationparameters");
                // The final true has the same purpose as for the resolution parameters above: a
                // calibration with offset 0 must keep that 0 in first place.
                for (long k = 1; k <= cp.count; ++k)
                    quantity_tag(8, "calibrationparameter", cp.calibrationparameter(k), true);
                close_tag(7, "calibrationparameters");
            }
            close_tag(6, "energycalibration");
        }
        close_tag(5, "energycalibrations");
    }
    close_tag(4, "calibrations");
}

void write_reactions_and_data_qex(long i, const qex_spectrum& s) {
    const std::string path = spectrum_path(i);
    const qex_reactions& r = s.reactions;
    // The technique alone is enough to write the group; the list inside has its own test and can
    // be absent.
    if (!r.technique.blank() || r.reactionlist.count > 0 || notes_within(4, "reactions")) {
        open_tag(4, "reactions");
        data_tag(5, "technique", r.technique.str());
        if (r.reactionlist.count > 0 || notes_within(5, "reactionlist")) {
            check_count(r.reactionlist.count, r.reactionlist.reaction.extent(), path + "reactions%reactionlist%reaction");
            open_tag(5, "reactionlist");
            for (long k = 1; k <= r.reactionlist.count; ++k) {
                open_tag(6, "reaction");
                reaction_particles(7, r.reactionlist.reaction(k));
                quantity_tag(7, "reactionQ", r.reactionlist.reaction(k).reactionQ);
                close_tag(6, "reaction");
            }
            close_tag(5, "reactionlist");
        }
        close_tag(4, "reactions");
    }
    const qex_data& d = s.data;
    // Has to come before the test below, which uses n, and it also updates NDATAPOINTS_QEX for
    // this spectrum when find gives a variable.
    const std::int32_t n = mode_count(d.datamode, d.simpledata, d.linedata, d.complexdata,
                                      const_cast<QexCom&>(QEXCOM).NDATAPOINTS_QEX.find(i));
    // With both modes blank, n is whatever the count variable held, so a positive count alone
    // opens the data group. data_group then finds no matching mode and adds no values.
    if (!d.datamode.blank() || !d.channelmode.blank() || n > 0 || notes_within(4, "data")) {
        open_tag(4, "data");
        data_tag(5, "datamode", d.datamode.str());
        data_tag(5, "channelmode", d.channelmode.str());
        data_group(5, d.datamode, d.simpledata, d.linedata, d.complexdata, d.datafile, n, path + "data%");
        close_tag(4, "data");
    }
}

void write_process_qex(long i, const qex_spectrum& s) {
    const qex_process& p = s.process;
    open_tag(4, "process");
    open_tag(5, "physicsdefaults");
    const qex_crosssectiondefault& cd = p.physicsdefaults.crosssectiondefault;
    // The computer code counts by its name only, the same rule as in computer_code. The screening
    // and Rutherford texts count by being non-blank.
    if (!cd.Rutherford.blank() || !cd.screening.blank() || !cd.computercode.name.blank() ||
        notes_within(6, "crosssectiondefault")) {
        open_tag(6, "crosssectiondefault");
        data_tag(7, "Rutherford", cd.Rutherford.str());
        data_tag(7, "screening", cd.screening.str());
        computer_code(7, cd.computercode);
        close_tag(6, "crosssectiondefault");
    }
    const qex_onlycomputercode& sd = p.physicsdefaults.stoppingpowerdefault;
    if (!sd.computercode.name.blank() || notes_within(6, "stoppingpowerdefault")) {
        open_tag(6, "stoppingpowerdefault");
        computer_code(7, sd.computercode);
        close_tag(6, "stoppingpowerdefault");
    }
    const qex_energyspreaddefault& ed = p.physicsdefaults.energyspreaddefault;
    // Lists each field that spread_switches can write. A switch added there but not here would be
    // lost whenever it is the only one set.
    if (!ed.energylossstraggling.blank() || !ed.multiplescattering.blank() || !ed.Dopplereffect.blank() ||
        !ed.beamangularspread.blank() || !ed.geometricspread.beamsize.blank() ||
        !ed.geometricspread.detectoraperture.blank() || !ed.Tschalareffect.blank() || !ed.computercode.name.blank() ||
        notes_within(6, "energyspreaddefault")) {
        open_tag(6, "energyspreaddefault");
        spread_switches(7, ed);
        close_tag(6, "energyspreaddefault");
    }
    close_group(5, "physicsdefaults");

    const qex_simulations& sims = p.simulations;
    if (sims.count > 0 || notes_within(5, "simulations")) {
        const std::string sim_path = spectrum_path(i) + "process%simulations%simulation";
        check_count(sims.count, sims.simulation.extent(), sim_path);
        open_tag(5, "simulations");
        for (long j = 1; j <= sims.count; ++j) {
            const qex_simulation& S = sims.simulation(j);
            // Carries the simulation's index, for example simulation(3)%, so a refused count
            // inside it can be traced to one simulation. sim_path itself has no index and is used
            // for the check of the list.
            const std::string sp = sim_path + "(" + std::to_string(j) + ")%";
            open_tag(6, "simulation");
            open_tag(7, "physics");
            const std::string phys = sp + "physics%";
            // The member pointers tell physics_list where a cross section keeps its file and data
            // groups. The first function writes the fields ahead of the source group, the second
            // the contents of crosssectionoverride.
            physics_list("crosssections", "crosssection", S.physics.crosssections.count,
                         S.physics.crosssections.crosssection, phys, &qex_crosssection::crosssectionfile,
                         &qex_crosssection::crosssectiondata,
                         [](const qex_crosssection& R) {
                             data_tag(10, "crosssectionframe", R.crosssectionframe.str());
                             data_tag(10, "crosssectiontype", R.crosssectiontype.str());
                             quantity_tag(10, "energyminimum", R.energyminimum);
                             quantity_tag(10, "energymaximum", R.energymaximum);
                             open_tag(10, "reaction");
                             reaction_particles(11, R.reaction);
                             quantity_tag(11, "reactionQ", R.reaction.reactionQ);
                             close_group(10, "reaction");
                         },
                         [](const qex_crosssection& R) {
                             data_tag(11, "Rutherford", R.crosssectionoverride.Rutherford.str());
                             data_tag(11, "screening", R.crosssectionoverride.screening.str());
                             computer_code(11, R.crosssectionoverride.computercode);
                         });
            // The override of a stopping power consists of the computer code alone, so a blank
            // name leaves crosslinked fields such as its version unwritten inside the group.
            physics_list("stoppingpowers", "stoppingpower", S.physics.stoppingpowers.count,
                         S.physics.stoppingpowers.stoppingpower, phys, &qex_stoppingpower::stoppingpowerfile,
                         &qex_stoppingpower::stoppingpowerdata,
                         [](const qex_stoppingpower& P) {
                             data_tag(10, "ion", P.ion.str());
                             quantity_tag(10, "ionchargestate", P.ionchargestate);
                             data_tag(10, "targetelement", P.targetelement.str());
                             data_tag(10, "targetmolecule", P.targetmolecule.str());
                             data_tag(10, "stoppingmode", P.stoppingmode.str());
                         },
                         [](const qex_stoppingpower& P) { computer_code(11, P.stoppingpoweroverride.computercode); });
            // The override reuses spread_switches, so it holds the same switches as
            // energyspreaddefault, four levels deeper.
            physics_list("energyspreads", "energyspread", S.physics.energyspreads.count,
                         S.physics.energyspreads.energyspread, phys, &qex_energyspread::energyspreadfile,
                         &qex_energyspread::energyspreaddata,
                         [](const qex_energyspread& E) {
                             data_tag(10, "ion", E.ion.str());
                             quantity_tag(10, "ionchargestate", E.ionchargestate);
                             data_tag(10, "targetelement", E.targetelement.str());
                             data_tag(10, "energyspreadmode", E.energyspreadmode.str());
                         },
                         [](const qex_energyspread& E) { spread_switches(11, E.energyspreadoverride); });
            close_group(7, "physics");

            data_tag(7, "simulationtype", S.simulationtype.str());
            const std::string type(trim(S.simulationtype.str()));
            // The target particle is written on its own only for this type; for the type reaction
            // it comes as one of the four particles inside the reaction group.
            if (type == "partialelement") data_tag(7, "initialtargetparticle", S.initialtargetparticle.str());
            if (type == "reaction" || notes_within(7, "reaction")) {
                open_tag(7, "reaction");
                reaction_particles(8, S.reaction);
                close_tag(7, "reaction");
            }
            integer_tag(7, "targetlayer", S.targetlayer);
            data_tag(7, "datamode", S.datamode.str());
            data_tag(7, "channelmode", S.channelmode.str());
            // The count variable has two indices here, spectrum then simulation, and is
            // overwritten from the structure when the mode is one of the four known ones.
            const std::int32_t n = mode_count(S.datamode, S.simpledata, S.linedata, S.complexdata,
                                              const_cast<QexCom&>(QEXCOM).NSIMPOINTS_QEX.find(i, j));
            // The same routine as for the measured data, two levels deeper. sp already ends in a
            // percent sign, so the group name can follow directly.
            data_group(7, S.datamode, S.simpledata, S.linedata, S.complexdata, S.datafile, n, sp);
            close_tag(6, "simulation");
        }
        close_tag(5, "simulations");
    }
    close_group(4, "process");
}

}  // namespace vyk
