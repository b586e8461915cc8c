// Stand-in for the exchange-format converter QEX2VYK.exe: turns a QEX file (argument 1,
// "NAME.xml", in any folder) into a VYK batch list with, per sample, its structure file, its
// profile file and, per spectrum, its data file and geometry file, all in the working folder
// and named as the program expects them (converted_batch_name).
//
// It validates the file once and reads every sample with the project's QEX library, each from
// where the validation found it. It converts a
// named set of tags (converted_tags below): what a VYK simulation of an RBS spectrum needs
// (the elements and the layered structure, one molecule per element; the beam particle,
// energy, energy spread and fluence; the geometry and the solid angle; one detector
// resolution; one linear or quadratic energy calibration; the simple measured data) and
// metadata that changes no spectrum. Every other data tag of a sample, a tag of another
// vocabulary and a repository end the conversion with status 1 and a message naming the
// file, the tag and its line; so do a value it cannot convert (unit, technique, mode) and a
// number that is not finite as a single-precision real, read or converted. Nothing is written
// then. Files are written only after every sample converted, all to temporaries first, and put
// in place together (write_staged); each is named on the screen, and neither the .xml nor a
// file it names is ever written over.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/file_names.hpp"
#include "model/run_settings.hpp"
#include "platform/platform.hpp"
#include "qex/content_readers.hpp"
#include "qex/entry_scanner.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/reader_stack.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "run/options.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/math_functions.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;

struct Refused {
    std::string message;
};

std::string xml_file;

// The line of each converted entry of the sample being converted, by its place: "g2/beamenergy"
// (spectrum 2), "l1/layerthickness" (layer 1), "l1e2/concentration" (element 2 of layer 1),
// "g1/calibrationparameter3"; "g2" is the line of the spectrum's opening tag, "l1" that of the
// layer's.
std::map<std::string, long> entry_lines;
int current_sample = 0;

// Where a refused tag stands: "tag T at line L"; for a tag that is missing, or a key that names
// a spectrum or a layer itself ("g2", "l1"), the line of that group.
std::string place(const std::string& key, const std::string& tag) {
    const std::size_t slash = key.find('/');
    if (const auto l = entry_lines.find(key); l != entry_lines.end() && slash != std::string::npos)
        return "tag " + tag + " at line " + std::to_string(l->second);
    const std::string group = key.substr(0, slash);
    if (group == "sample") return "tag " + tag + " (sample " + std::to_string(current_sample) + ")";
    const auto g = entry_lines.find(group);
    if (g == entry_lines.end()) return "tag " + tag;
    const std::string what = group[0] == 'g' ? "spectrum" : "layer";
    return "tag " + tag + " (" + (slash == std::string::npos ? "in" : "missing from") + " the " + what +
           " at line " + std::to_string(g->second) + ")";
}

[[noreturn]] void refuse(const std::string& key, const std::string& tag, const std::string& what) {
    throw Refused{"QEX2VYK: " + xml_file + ": " + place(key, tag) + ": " + what};
}

// The key of a converted entry of spectrum g.
std::string spectrum_key(long g, const std::string& tag) { return "g" + std::to_string(g) + "/" + tag; }

// Value of quantity q of tag in the unit of the table, or a refusal naming the unit.
double in_units(const qex_realquantity_or_spread& q, const std::string& key, const std::string& tag,
                const std::map<std::string, double>& factors, const char* target) {
    const std::string unit(trim(q.units.str()));
    // The validator takes no quantity without units: blank units are a tag the file lacks.
    if (unit.empty()) refuse(key, tag, "the file gives no " + tag + ", which the converted input needs");
    const auto f = factors.find(unit);
    if (f == factors.end())
        refuse(key, tag, "unit \"" + unit + "\" cannot be converted to " + target);
    return q.value * f->second;
}

const std::map<std::string, double> to_kev = {{"eV", 1e-3}, {"keV", 1.0}, {"MeV", 1e3}};
const std::map<std::string, double> to_degree = {{"degree", 1.0}, {"rad", 180.0 / M_PI}, {"mrad", 0.18 / M_PI}};
const std::map<std::string, double> to_msr = {{"msr", 1.0}, {"msrad", 1.0}, {"sr", 1e3}, {"srad", 1e3}};
const std::map<std::string, double> to_microcoulomb = {{"uC", 1.0},     {"uCoulomb", 1.0}, {"C", 1e6},
                                                       {"Coulomb", 1e6}, {"pC", 1e-6},    {"pCoulomb", 1e-6}};
const std::map<std::string, double> to_areal = {{"1e15at/cm2", 1.0}};
const std::map<std::string, double> to_fraction = {{"fraction", 1.0}, {"at%", 0.01}};

// The FWHM of a spread quantity.
double fwhm_kev(const qex_realquantity_or_spread& q, const std::string& key, const std::string& tag) {
    const double v = in_units(q, key, tag, to_kev, "keV");
    const std::string mode(trim(q.mode.str()));
    if (mode == "FWHM" || mode.empty()) return v;
    if (mode == "sigma" || mode == "standarddeviation") return v * 2.0 * std::sqrt(2.0 * std::log(2.0));
    refuse(key, tag, "spread mode \"" + mode + "\" is not FWHM or sigma");
}

// A value as the program reads it: a single-precision real, so one that is not finite there
// (grown by a unit factor) is refused rather than written as "inf". The test is made on the
// float the program reads from the text written: the largest float itself is written.
std::string number(double x, const std::string& key, const std::string& tag) {
    std::ostringstream s;
    s.precision(9);
    s << x;
    if (!std::isfinite(x) || !std::isfinite(std::strtof(s.str().c_str(), nullptr)))
        refuse(key, tag, "the value " + s.str() + " (in the program's units) is not a finite single-precision number");
    return s.str();
}

// ---------------------------------------------------------------------------------------------
// The tags it converts. Paths from the sample; a data tag of a sample that is not here is
// refused. Metadata that changes no spectrum is marked so.

struct ConvertedTag {
    const char* path;
    const char* key;  // how its line is recorded: "" not recorded, "g" per spectrum, "l" per
                      // layer, "le" per layer element, "gp" per calibration parameter
};

const ConvertedTag converted_tags[] = {
    {"sample/description", ""},  // metadata
    {"sample/elementsandmolecules/elements/nelements", ""},
    {"sample/elementsandmolecules/elements/element/name", ""},
    {"sample/structure/layeredstructure/nlayers", ""},
    {"sample/structure/layeredstructure/layers/layer/layerthickness", "l"},
    {"sample/structure/layeredstructure/layers/layer/layerelements/layerelement/name", "le"},
    {"sample/structure/layeredstructure/layers/layer/layerelements/layerelement/concentration", "le"},
    {"sample/spectra/spectrum/log/starttime", ""},  // metadata
    {"sample/spectra/spectrum/log/stoptime", ""},   // metadata
    {"sample/spectra/spectrum/beam/beamparticle", "g"},
    {"sample/spectra/spectrum/beam/beamZ", ""},     // part of the particle's name
    {"sample/spectra/spectrum/beam/beammass", ""},  // part of the particle's name
    {"sample/spectra/spectrum/beam/beamenergy", "g"},
    {"sample/spectra/spectrum/beam/beamenergyspread", "g"},
    {"sample/spectra/spectrum/beam/beamfluence", "g"},
    {"sample/spectra/spectrum/geometry/geometrytype", "g"},
    {"sample/spectra/spectrum/geometry/incidenceangle", "g"},
    {"sample/spectra/spectrum/geometry/scatteringangle", "g"},
    {"sample/spectra/spectrum/geometry/exitangle", "g"},
    {"sample/spectra/spectrum/instrument/ionsource", ""},     // metadata
    {"sample/spectra/spectrum/instrument/accelerator", ""},   // metadata
    {"sample/spectra/spectrum/instrument/beamline", ""},      // metadata
    {"sample/spectra/spectrum/instrument/chamber", ""},       // metadata
    {"sample/spectra/spectrum/instrument/sampleholder", ""},  // metadata
    {"sample/spectra/spectrum/detection/detector/detectortype", ""},  // metadata
    {"sample/spectra/spectrum/detection/detector/solidangle", "g"},
    {"sample/spectra/spectrum/calibrations/detectorresolutions/detectorresolution/resolutionion", "g"},
    {"sample/spectra/spectrum/calibrations/detectorresolutions/detectorresolution/resolutionparameters/"
     "resolutionparameter",
     "g"},
    {"sample/spectra/spectrum/calibrations/energycalibrations/energycalibration/calibrationion", "g"},
    {"sample/spectra/spectrum/calibrations/energycalibrations/energycalibration/calibrationmode", "g"},
    {"sample/spectra/spectrum/calibrations/energycalibrations/energycalibration/calibrationparameters/"
     "calibrationparameter",
     "gp"},
    {"sample/spectra/spectrum/reactions/technique", "g"},
    {"sample/spectra/spectrum/data/datamode", "g"},
    {"sample/spectra/spectrum/data/simpledata/xaxis/axisname", ""},  // metadata
    {"sample/spectra/spectrum/data/simpledata/xaxis/axisunit", ""},  // metadata
    {"sample/spectra/spectrum/data/simpledata/yaxis/axisname", ""},  // metadata
    {"sample/spectra/spectrum/data/simpledata/yaxis/axisunit", ""},  // metadata
    {"sample/spectra/spectrum/data/simpledata/x", "g"},
    {"sample/spectra/spectrum/data/simpledata/y", "g"},
};

// Why a tag that VYK's converted input would leave out is refused, for the tags most often met.
const std::map<std::string, std::string> refusal_reasons = {
    {"layeruniformity", "a layer's roughness (layeruniformity) is not converted"},
    {"layerdensity", "a layer density is not converted"},
    {"density", "a density is not converted"},
    {"roughness", "a roughness model is not converted"},
    {"equationoverlays", "equation overlays are not converted"},
    {"beamangularspread", "a beam angular spread is not converted"},
    {"realtime", "a real time (dead-time correction of the charge) is not converted"},
    {"livetime", "a live time (dead-time correction of the charge) is not converted"},
    {"deadtime", "a dead time (dead-time correction of the charge) is not converted"},
    {"beamcurrent", "a beam current is not converted (give the fluence)"},
    {"channelmode", "a channel mode is not converted"},
    {"yerror", "data errors are not converted"},
    {"xerror", "data errors are not converted"},
    {"distancedetectortosample", "a detector distance is not converted"},
};

// The group, below the spectrum, that holds a refused tag and that VYK's input cannot express.
std::string refused_group(const std::string& path) {
    static const char* const groups[] = {
        "beamfoil",   "stoppingfoil", "deadlayer", "entrancewindow", "detectorlayers", "tof",
        "slitsbeforesample", "slitsaftersample", "beamshape", "spot", "detectorshape", "beamchargestate",
        "electronics", "detectorefficiencies", "reactionlist", "process", "pointbypointstructure",
        "layermolecules", "molecules", "environment", "complexdata", "linedata", "datafile"};
    for (const char* g : groups)
        if (path.find("/" + std::string(g) + "/") != std::string::npos) return g;
    return {};
}

// The counters and lines of one sample's walk.
struct Walk {
    long spectrum = 0, layer = 0, layerelement = 0;
    int resolutions = 0, resolution_parameters = 0, calibrations = 0, calibration_parameters = 0;
    std::string refusal;  // the message that ended the walk
};

// Every number of the current entry, as the library stores it (in single precision): finite.
void check_finite(const std::string& tag, long line) {
    long item = 0;
    for (const std::string_view word : blank_separated_words(QEXCOM.qex_current_content)) {
        ++item;
        bool bad = false;
        const auto v = qex_first_real(word, bad);
        if (v && !std::isfinite(*v))
            throw Refused{"QEX2VYK: " + xml_file + ": tag " + tag + " at line " + std::to_string(line) + ": value " +
                          std::to_string(item) + " (" + std::string(cut_at_character(word, 40)) +
                          ") is not a finite single-precision number"};
    }
}

// An element name as the program's structure file reads it.
bool element_name_known(const std::string& name) { return name.size() <= 5 && element_z_of_name(name) >= 0; }

// A beam particle as the program's geometry file reads it: one word naming an element or an
// isotope (not the neutron, and not the word that makes the line a PIXE line).
bool particle_name_known(const std::string& name) {
    if (name.empty() || name.size() > 5 || name.find_first_of(" \t") != std::string::npos) return false;
    if (name == "X" || name == "x") return false;
    return element_z_of_name(name) >= 1;
}

// Judges one entry of the walk of a sample; refusals are thrown as Refused.
void judge_entry(Walk& w) {
    const QexCom& q = QEXCOM;
    const std::string tag = q.qex_current_tag.str();
    const long line = q.qex_entry_line_number;
    const std::int32_t idx = q.qex_tag_index;
    auto at = [&](const std::string& what) -> Refused {
        return Refused{"QEX2VYK: " + xml_file + ": tag " + tag + " at line " + std::to_string(line) + ": " + what};
    };
    if (idx <= 0) {
        if (q.qex_entry_closing && !q.qex_entry_opening) return;
        throw at("a tag of another vocabulary is not converted");
    }
    const bool group = qex_tag(idx).qex_tag_is_group;
    std::string path;
    for (std::int32_t k = 1; k <= q.qex_depth; ++k) path += (k > 1 ? "/" : "") + qex_level(k);
    if (group) {
        if (!q.qex_entry_opening || q.qex_entry_complete) return;
        // path ends in the group just opened.
        if (path == "sample/spectra/spectrum") {
            w = Walk{w.spectrum + 1, w.layer, w.layerelement, 0, 0, 0, 0, {}};
            entry_lines["g" + std::to_string(w.spectrum)] = line;
        } else if (path == "sample/structure/layeredstructure/layers/layer") {
            ++w.layer;
            w.layerelement = 0;
            entry_lines["l" + std::to_string(w.layer)] = line;
        } else if (path == "sample/structure/layeredstructure/layers/layer/layerelements/layerelement") {
            ++w.layerelement;
        } else if (tag == "detectorresolution" && ++w.resolutions > 1) {
            throw at("a second detector resolution is not converted (one resolution serves the spectrum)");
        } else if (tag == "energycalibration" && ++w.calibrations > 1) {
            throw at("a second energy calibration is not converted (one calibration serves the spectrum)");
        }
        return;
    }
    path += "/" + tag;
    // Users and notes are no values of the files written; one outside its group is refused as
    // the library's read refuses it.
    if (tag == "user" || tag == "note") {
        const std::string misplaced = misplaced_user_or_note_qex();
        if (!misplaced.empty()) throw at(misplaced);
        return;
    }
    const ConvertedTag* c = nullptr;
    for (const ConvertedTag& t : converted_tags)
        if (path == t.path) c = &t;
    if (!c) {
        const auto r = refusal_reasons.find(tag);
        if (r != refusal_reasons.end()) throw at(r->second);
        const std::string g = refused_group(path);
        if (!g.empty()) throw at("the " + g + " group is not converted");
        // A converted tag out of its place (a wrapper group left out, say): where it belongs.
        std::string places;
        for (const ConvertedTag& t : converted_tags) {
            const std::string_view p(t.path);
            if (p.ends_with("/" + tag)) places += std::string(places.empty() ? "" : " or ") + t.path;
        }
        if (!places.empty()) throw at("stands at " + path + ", but is converted only at " + places);
        throw at("is not among the tags the converter converts");
    }
    if (tag == "name" && (path.ends_with("/elements/element/name") || path.ends_with("/layerelement/name"))) {
        const std::string name = content_text_qex();
        if (!element_name_known(name))
            throw at("element \"" + std::string(cut_at_character(name, 40)) +
                     "\" is not an element the program reads (a symbol, with or without a mass number in front, "
                     "D, T or nn, in at most 5 characters)");
    }
    if (tag == "beamparticle") {
        const std::string name = content_text_qex();
        if (!particle_name_known(name))
            throw at("beam particle \"" + std::string(cut_at_character(name, 40)) +
                     "\" is not a particle the program reads (an element symbol, with or without a mass number in "
                     "front, D or T, in at most 5 characters)");
    }
    if (tag == "datamode" && content_text_qex() != "simple")
        throw at("data mode \"" + std::string(cut_at_character(content_text_qex(), 40)) + "\" (only simple data is converted)");
    if (tag == "resolutionparameter" && ++w.resolution_parameters > 1)
        throw at("a second resolution parameter (an energy-dependent resolution) is not converted");
    std::string key;
    const std::string kind(c->key);
    if (kind == "g") key = spectrum_key(w.spectrum, tag);
    if (kind == "gp") key = spectrum_key(w.spectrum, tag + std::to_string(++w.calibration_parameters));
    if (kind == "l") key = "l" + std::to_string(w.layer) + "/" + tag;
    if (kind == "le") key = "l" + std::to_string(w.layer) + "e" + std::to_string(w.layerelement) + "/" + tag;
    if (!key.empty() && !entry_lines.emplace(key, line).second)
        throw at("given twice (first at line " + std::to_string(entry_lines[key]) + "): only one can be converted");
    const std::string& content_kind = qex_tag(idx).qex_tag_content_type.str();
    if (content_kind == "r" || content_kind == "ar") check_finite(tag, line);
}

// Walks sample isample and refuses the first entry it cannot convert.
void walk_sample(int isample) {
    Walk w;
    current_sample = isample;
    entry_lines.clear();
    walk_sample_qex("QEX2VYK", xml_file, isample, [&] {
        try {
            judge_entry(w);
        } catch (const Refused& r) {
            w.refusal = r.message;
            qex_refuse(r.message);
        }
    });
    if (!w.refusal.empty()) throw Refused{w.refusal};
    if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml_file + ": " + qex_error_text()};
}

// Outside the samples: a repository is refused (the converter takes each sample's own values);
// the files the file names (its attributes' filename) are collected, never to be written over.
void scan_outside_samples(std::vector<std::string>& named_files) {
    QexCom& q = QEXCOM;
    if (!open_qex_file(xml_file)) throw Refused{"QEX2VYK: " + xml_file + ": the file cannot be read"};
    int depth_in_sample = 0;
    for (;;) {
        read_next_entry_qex();
        if (!q.QEX_OK) break;
        const std::string tag = q.qex_current_tag.str();
        if (tag == "sample" && !q.qex_entry_complete) depth_in_sample += q.qex_entry_opening ? 1 : -1;
        if (depth_in_sample == 0 && tag == "repository" && (q.qex_entry_opening || q.qex_entry_complete)) {
            close_qex_file();
            throw Refused{"QEX2VYK: " + xml_file + ": tag repository at line " +
                          std::to_string(q.qex_entry_line_number) + ": a repository is not converted"};
        }
        if (tag == "filename" && !trim(q.qex_current_content).empty())
            named_files.push_back(content_text_qex());
        if (tag == "qex" && q.qex_entry_closing) break;
    }
    close_qex_file();
}

struct OutFile {
    std::string name;
    std::string text;
};

// The sample's elements: those of its element list, else those named in its layers, in order.
std::vector<std::string> sample_elements(const qex_sample& s) {
    std::vector<std::string> els;
    auto add = [&](const std::string& n) {
        const std::string e(trim(n));
        if (e.empty()) return;
        for (const std::string& x : els)
            if (x == e) return;
        els.push_back(e);
    };
    const qex_elements& list = s.elementsandmolecules.elements;
    for (long i = 1; i <= list.element.extent(); ++i) add(list.element(i).name.str());
    const qex_layers& layers = s.structure.layeredstructure.layers;
    for (long j = 1; j <= layers.count && j <= layers.layer.extent(); ++j)
        for (long k = 1; k <= layers.layer(j).layerelements.count; ++k)
            add(layers.layer(j).layerelements.layerelement(k).name.str());
    return els;
}

// The exit angle of the IBM and Cornell geometries follows from the other two by the program's
// own rule; one given in the file must agree with it, since the converted geometry leaves it out.
void check_exit_angle(const qex_geometry& geo, long g, const std::string& type, double alpha, double theta) {
    if (geo.exitangle.units.blank()) return;  // no exit angle given (a given one has its units)
    const std::string key = spectrum_key(g, "exitangle");
    const double beta = in_units(geo.exitangle, key, "exitangle", to_degree, "degree");
    bool transmission = false;
    const double follows =
        exit_angle_of_geometry(type == "Cornell", static_cast<float>(theta), static_cast<float>(alpha), transmission);
    if (std::fabs(std::fabs(beta) - follows) > 0.01) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "exit angle %.7g degree does not follow from the %s geometry, which gives %.7g degree", beta,
                      type.empty() ? "IBM" : type.c_str(), follows);
        refuse(key, "exitangle", std::string(text) + "; give geometrytype general");
    }
}

// The layered structure: the structure file (one molecule per element) and the profile.
std::string convert_structure(const qex_sample& s, int isample, const std::string& stem, const std::string& batch,
                              std::vector<OutFile>& files) {
    if (s.structure.pointbypointstructure.count > 0)
        refuse("sample", "pointbypointstructure", "a point-by-point structure");
    if (s.elementsandmolecules.nmolecules > 0) refuse("sample", "molecules", "molecules of the element list");
    const qex_layers& layers = s.structure.layeredstructure.layers;
    if (layers.count <= 0) refuse("sample", "layeredstructure", "a sample without a layered structure");
    const std::vector<std::string> els = sample_elements(s);
    if (els.empty()) refuse("sample", "layerelement", "layers without elements");

    const std::string structure = stem + "s" + std::to_string(isample);
    std::string str = "10 0\n" + std::to_string(els.size()) + "\n";
    for (const std::string& e : els) str += e + "\n0 0\n0 0\n";
    files.push_back({structure + ".str", str});

    // Profile: per layer its thickness and the fraction of each element.
    std::string prf = std::to_string(layers.count) + "\n";
    for (long j = 1; j <= layers.count; ++j) {
        const qex_layer& l = layers.layer(j);
        const std::string lj = "l" + std::to_string(j);
        if (l.layermolecules.count > 0) refuse(lj, "layermolecule", "layer molecules");
        const std::string tkey = lj + "/layerthickness";
        prf += number(in_units(l.layerthickness, tkey, "layerthickness", to_areal, "1e15at/cm2"), tkey,
                      "layerthickness");
        for (const std::string& e : els) {
            long found = 0;
            for (long k = 1; k <= l.layerelements.count; ++k)
                if (trim(l.layerelements.layerelement(k).name.str()) == e) {
                    const std::string ckey = lj + "e" + std::to_string(k) + "/concentration";
                    if (found) refuse(ckey, "name", "element " + e + " given twice in one layer");
                    found = k;
                }
            if (!found) {
                prf += " 0";
                continue;
            }
            const std::string ckey = lj + "e" + std::to_string(found) + "/concentration";
            const double c = in_units(l.layerelements.layerelement(found).concentration, ckey, "concentration",
                                      to_fraction, "fraction");
            prf += " " + number(c, ckey, "concentration");
        }
        prf += "\n";
    }
    files.push_back({std::string(trim(profile_file_name(batch, isample))), prf});
    return structure;
}

// The data file (format 12) places the counts in channels 1, 2, 3, ... by their order, and the
// energy calibration counts the channels so: x values, when the file gives them (the walk saw
// the tag), must be those channels.
void check_channels(const qex_simpledata& d, long g) {
    if (!entry_lines.contains(spectrum_key(g, "x"))) return;
    for (long c = 1; c <= d.count; ++c)
        if (d.x(c) != float(c)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "x value %ld is %.9g, not channel %ld: the counts are converted in channels 1, 2, 3, ... "
                          "by their order",
                          c, double(d.x(c)), c);
            refuse(spectrum_key(g, "x"), "x", text);
        }
}

// The energy calibration: parameter k is the coefficient of channel^k, told by its unit. top
// becomes the highest energy (keV) it gives channel 1 or channel `channels`.
std::string convert_calibration(const qex_spectrum& sp, long g, const std::string& ion, long channels, double& top) {
    const qex_energycalibrations& ecs = sp.calibrations.energycalibrations;
    if (ecs.count <= 0) refuse("g" + std::to_string(g), "energycalibration", "no energy calibration");
    const qex_energycalibration& ec = ecs.energycalibration(1);
    const std::string cal_ion(trim(ec.calibrationion.str()));
    if (!cal_ion.empty() && cal_ion != ion)
        refuse(spectrum_key(g, "calibrationion"), "calibrationion",
               "a calibration for " + cal_ion + ", not for the detected " + ion);
    const std::string cal_mode(trim(ec.calibrationmode.str()));
    if (!cal_mode.empty() && cal_mode != "energy")
        refuse(spectrum_key(g, "calibrationmode"), "calibrationmode",
               "calibration mode \"" + cal_mode + "\" (only an energy calibration is converted)");
    const qex_calibrationparameters& cp = ec.calibrationparameters;
    double coef[3] = {0.0, 0.0, 0.0};
    bool given[3] = {false, false, false};
    for (long k = 1; k <= cp.count; ++k) {
        const qex_realquantity_or_spread& p = cp.calibrationparameter(k);
        const std::string key = spectrum_key(g, "calibrationparameter" + std::to_string(k));
        const std::string u(trim(p.units.str()));
        const std::size_t slash = u.find("/channel");
        const std::string energy_unit = slash == std::string::npos ? u : u.substr(0, slash);
        int power = 0;
        if (slash != std::string::npos) power = u.size() == slash + 8 ? 1 : u.substr(slash + 8) == "^2" ? 2 : -1;
        const auto f = to_kev.find(energy_unit);
        if (power < 0 || f == to_kev.end())
            refuse(key, "calibrationparameter", "unit \"" + u + "\" cannot be converted to keV/channel^k (k = 0, 1, 2)");
        if (given[power])
            refuse(key, "calibrationparameter", "a second coefficient of channel^" + std::to_string(power));
        given[power] = true;
        coef[power] = p.value * f->second;
    }
    const std::string gain = spectrum_key(g, "calibrationparameter2");
    if (coef[1] == 0.0) refuse(gain, "calibrationparameter", "no gain (keV/channel)");
    const auto at = [&](double ch) { return coef[0] + ch * (coef[1] + ch * coef[2]); };
    top = std::max(at(1.0), at(static_cast<double>(channels)));
    std::string text;
    for (int k = coef[2] != 0.0 ? 2 : 1; k >= 0; --k)
        text += (text.empty() ? "" : " ") +
                number(coef[k], spectrum_key(g, "calibrationparameter" + std::to_string(k + 1)), "calibrationparameter");
    return text;
}

// The detector resolution (FWHM in keV) with the beam's energy spread added in quadrature.
double convert_resolution(const qex_spectrum& sp, long g, const std::string& ion) {
    const qex_detectorresolutions& res = sp.calibrations.detectorresolutions;
    double fwhm = 0.0;
    if (res.count > 0) {
        const qex_detectorresolution& r = res.detectorresolution(1);
        const std::string res_ion(trim(r.resolutionion.str()));
        if (!res_ion.empty() && res_ion != ion)
            refuse(spectrum_key(g, "resolutionion"), "resolutionion",
                   "a resolution for " + res_ion + ", not for the detected " + ion);
        if (r.resolutionparameters.count > 0)
            fwhm = fwhm_kev(r.resolutionparameters.resolutionparameter(1), spectrum_key(g, "resolutionparameter"),
                            "resolutionparameter");
    }
    const qex_beam& b = sp.beam;
    if (b.beamenergyspread.value != 0.0f) {
        // Beam spread and detector resolution, both Gaussian, add in quadrature.
        const double spread = fwhm_kev(b.beamenergyspread, spectrum_key(g, "beamenergyspread"), "beamenergyspread");
        fwhm = std::sqrt(fwhm * fwhm + spread * spread);
    }
    return fwhm;
}

void convert_sample(int isample, const std::string& stem, const std::string& batch, std::vector<OutFile>& files,
                    std::string& batch_text) {
    const qex_sample& s = QEXCOM.SAMPLE;
    const std::string structure = convert_structure(s, isample, stem, batch, files);
    if (s.spectra.count <= 0) refuse("sample", "spectra", "a sample without spectra");
    if (s.spectra.count > max_geometries)
        refuse("sample", "spectrum",
               std::to_string(s.spectra.count) + " spectra, more than the " + std::to_string(max_geometries) +
                   " of one sample of a batch list");
    for (long g = 1; g <= s.spectra.count; ++g) {
        const qex_spectrum& sp = s.spectra.spectrum(g);
        const std::string gk = "g" + std::to_string(g);
        auto key = [&](const char* tag) { return spectrum_key(g, tag); };
        const std::string technique(trim(sp.reactions.technique.str()));
        if (technique != "RBS")
            refuse(key("technique"), "technique", "technique \"" + technique + "\" (only RBS is converted)");
        const std::string mode(trim(sp.data.datamode.str()));
        if (mode != "simple")
            refuse(key("datamode"), "datamode", "data mode \"" + mode + "\" (only simple data is converted)");
        const qex_simpledata& d = sp.data.simpledata;
        if (d.count <= 0) refuse(key("y"), "simpledata", "no data points");
        // Absorbers that the converted geometry would leave out (the walk refuses their tags).
        if (sp.beam.beamfoil.foillayers.count > 0) refuse(gk, "beamfoil", "a beam foil");
        if (sp.detection.stoppingfoil.foillayers.count > 0) refuse(gk, "stoppingfoil", "a stopping foil");
        const qex_detector& det = sp.detection.detector;
        if (det.deadlayer.layerthickness.value != 0.0f || det.deadlayer.layerelements.count > 0)
            refuse(gk, "deadlayer", "a detector dead layer");
        if (det.entrancewindow.count > 0) refuse(gk, "entrancewindow", "a detector entrance window");

        const std::string gn = stem + "s" + std::to_string(isample) + "g" + std::to_string(g);
        check_channels(d, g);
        std::string dat;
        for (long c = 1; c <= d.count; ++c)
            dat += std::to_string(c) + " " + number(d.y(c), key("y"), "y") + "\n";
        files.push_back({gn + ".dat", dat});

        const qex_beam& b = sp.beam;
        std::string ion(trim(b.beamparticle.str()));
        if (ion.empty()) refuse(key("beamparticle"), "beamparticle", "no beam particle");
        const double energy = in_units(b.beamenergy, key("beamenergy"), "beamenergy", to_kev, "keV");
        if (energy <= 0) refuse(key("beamenergy"), "beamenergy", "no beam energy");
        const double fwhm = convert_resolution(sp, g, ion);
        const qex_geometry& geo = sp.geometry;
        const std::string type(trim(geo.geometrytype.str()));
        const double alpha = in_units(geo.incidenceangle, key("incidenceangle"), "incidenceangle", to_degree, "degree");
        const double theta =
            in_units(geo.scatteringangle, key("scatteringangle"), "scatteringangle", to_degree, "degree");
        std::string type_letter;
        std::string angles = number(alpha, key("incidenceangle"), "incidenceangle") + " " +
                             number(theta, key("scatteringangle"), "scatteringangle");
        if (type == "IBM" || type.empty() || type == "Cornell") {
            type_letter = type == "Cornell" ? "C" : "I";
            check_exit_angle(geo, g, type, alpha, theta);
        } else if (type == "general") {
            type_letter = "G";
            angles += " " + number(in_units(geo.exitangle, key("exitangle"), "exitangle", to_degree, "degree"),
                                   key("exitangle"), "exitangle");
        } else {
            refuse(key("geometrytype"), "geometrytype", "geometry type \"" + type + "\"");
        }
        const double omega = in_units(det.solidangle, key("solidangle"), "solidangle", to_msr, "msr");
        double top = 0.0;
        const std::string calibration = convert_calibration(sp, g, ion, d.count, top);
        // A beam far above every energy of the spectrum's channels sends no particle it scatters
        // or recoils into them: the simulated spectrum would be empty (a beam energy in keV
        // written with the unit MeV).
        number(energy, key("beamenergy"), "beamenergy");  // a value beyond single precision first
        if (top > 0.0 && energy > 100.0 * top) {
            std::ostringstream s;
            s << "the beam energy " << b.beamenergy.value << " " << trim(b.beamenergy.units.str()) << " ("
              << energy << " keV) is more than 100 times the highest energy of the spectrum's channels (" << top
              << " keV, by its calibration): no particle the beam scatters or recoils reaches them (an energy in "
                 "keV written with another unit?)";
            refuse(key("beamenergy"), "beamenergy", s.str());
        }

        std::string geo_text = "12 " + std::to_string(d.count) + "\n";
        geo_text += "\\ regions of interest\n1 " + std::to_string(d.count) + "\n";
        geo_text += ion + " " + ion + "\n";
        geo_text += number(energy, key("beamenergy"), "beamenergy") + " 0\n";
        geo_text += number(fwhm, key("resolutionparameter"), "resolutionparameter") + " 0 0\n";
        geo_text += type_letter + "\n" + angles + "\n";
        geo_text += number(omega, key("solidangle"), "solidangle") + "\n";
        geo_text += calibration + "\n";
        files.push_back({gn + ".geo", geo_text});

        const std::string charge =
            number(in_units(b.beamfluence, key("beamfluence"), "beamfluence", to_microcoulomb, "uC"),
                   key("beamfluence"), "beamfluence");
        batch_text += gn + ".dat " + charge + " " + gn + (g == 1 ? " " + structure : std::string()) + "\n";
    }
}

// The library's message, with the line of the entry it stopped at when the message names none.
std::string library_message() {
    std::string m = qex_error_text();
    if (m.find(" at line ") == std::string::npos && QEXCOM.qex_entry_line_number > 0)
        m += " (at line " + std::to_string(QEXCOM.qex_entry_line_number) + ")";
    return m;
}

// Refuses to write over the .xml or over a file it names (in the working folder or beside it),
// under its own name, another name or through a link.
void check_not_an_input(const std::string& out, const std::vector<std::string>& named) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(xml_file).parent_path();
    std::vector<fs::path> inputs = {fs::path(xml_file)};
    for (const std::string& n : named) {
        inputs.push_back(fs::path(n));
        inputs.push_back(folder / fs::path(n));
    }
    const platform::FileIdentity target = platform::file_identity(out);
    for (const fs::path& in : inputs)
        if (platform::same_file(target, platform::file_identity(in.string())))
            throw Refused{"QEX2VYK: " + xml_file + ": the converted file " + out + " would write over " +
                          in.string() + (in == fs::path(xml_file) ? "" : ", which the exchange-format file names")};
}

// Where a test asks the converter to signal itself (QEX2VYK_TEST_SIGNAL="TERM staged 500":
// SIGTERM right after the 500th file is staged; "INT renamed 3": SIGINT right after the 3rd
// rename), to show what a signal at that point leaves. "PAUSE staged 700" waits there for a
// signal from outside instead, once it has said so on the standard output with its process
// (" QEX2VYK: paused for a test in process N"): the signals are not held while files are
// staged, so an interrupt ends the pause and the conversion; during the renames ("PAUSE renamed
// 100") they are held, and SIGUSR1 ends the pause, the renames then going on. Unset for every
// user's run.
struct TestSignal {
    static constexpr int pause = -1;
    int sig = 0;
    std::string phase;
    std::size_t after = 0;
    void at(const char* point, std::size_t count) const {
        if (sig == 0 || phase != point || count != after) return;
        if (sig != pause) {
            std::raise(sig);
            return;
        }
        static volatile std::sig_atomic_t go_on = 0;
        struct sigaction sa {};
        sa.sa_handler = [](int) { go_on = 1; };
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGUSR1, &sa, nullptr);
        std::printf(" QEX2VYK: paused for a test in process %ld\n", static_cast<long>(::getpid()));
        std::fflush(stdout);
        sigset_t wait_mask;
        ::sigprocmask(SIG_SETMASK, nullptr, &wait_mask);
        sigdelset(&wait_mask, SIGUSR1);
        while (!go_on) ::sigsuspend(&wait_mask);
    }
};

TestSignal test_signal() {
    TestSignal t;
    const char* v = std::getenv("QEX2VYK_TEST_SIGNAL");
    if (!v) return t;
    std::istringstream in(v);
    std::string name;
    in >> name >> t.phase >> t.after;
    t.sig = name == "TERM" ? SIGTERM : name == "INT" ? SIGINT : name == "PAUSE" ? TestSignal::pause : 0;
    return t;
}

// What a signal that ends the conversion says it leaves, on the error stream.
void say_on_interrupt(const char* outcome) {
    platform::set_interrupt_message("QEX2VYK: " + xml_file + ": interrupted: " + outcome + "\n");
}
const char* const old_files_kept = "old files kept (no converted file was written)";
const char* const all_files_new = "all files are new (every converted file was written)";

// The files written as one: each target checked, all written to temporaries beside their
// targets through the output primitive and closed (no descriptor stays open per file), and
// only when every one is complete are they renamed into place, with the cleanup signals held
// so that the renames are done whole. Until then no file of the folder has changed, and a
// signal removes the temporaries and says the old files are kept; after the renames it says
// that all files are new. The renames are recorded beside the batch list while they are under
// way (record_renames): the program that runs the conversion then holds a second interrupt
// until they are done, and should this process be killed meanwhile (SIGKILL cannot be held), a
// later run puts the old files back from the record. A rename that fails puts back the files
// already replaced (from second names kept to them) and removes those that are new, so a
// failure leaves the folder as it was, or says which files it could not restore. A link at a target's name is replaced by
// the file, as the program's outputs replace it; what it pointed to stays as it was.
void write_staged(const std::vector<OutFile>& files, const std::string& batch) {
    auto fail = [](const std::string& name, const std::string& why) {
        return Refused{"QEX2VYK: " + xml_file + ": file " + name + " " + why + "; no file was written"};
    };
    const TestSignal signal_at = test_signal();
    std::set<std::string> names;
    for (const OutFile& f : files) {
        // A link at the name is replaced, as the program's outputs replace one; a folder or a
        // device is not written over.
        std::error_code ec;
        const std::filesystem::file_status st = std::filesystem::symlink_status(f.name, ec);
        if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) &&
            !std::filesystem::is_symlink(st))
            throw fail(f.name, "exists and is not a regular file");
        if (!names.insert(f.name).second) throw fail(f.name, "would be written twice");
    }
    struct Staged {
        const OutFile* file;
        platform::OutputFile out;
        bool existed = false;  // a file or a link is at the name
        std::string kept;      // a second name of what the name held
        bool committed = false;
    };
    std::vector<Staged> staged;
    staged.reserve(files.size());
    auto abandon = [&] {
        for (Staged& s : staged) {
            if (!s.committed) s.out.abandon();
            if (!s.kept.empty()) platform::drop_kept(s.kept);
            s.kept.clear();
        }
    };
    for (const OutFile& f : files) {
        std::error_code ec;
        const bool existed = std::filesystem::exists(std::filesystem::symlink_status(f.name, ec));
        staged.push_back({&f, {}, existed, {}, false});
        Staged& s = staged.back();
        bool opened = false;
        try {
            opened = s.out.open(f.name, platform::OutputMode::replace);
        } catch (const RunStop& refused) {
            abandon();
            throw fail(f.name, "is not written:" + std::string(refused.what()));
        }
        if (!opened) {
            const int err = errno;
            abandon();
            throw fail(f.name, std::string("cannot be staged beside its place (") + platform::open_failure_text(err) +
                                   ")");
        }
        // On the disk before the record that could undo its rename is removed (a power cut
        // after the conversion leaves whole new files, not empty ones with the old gone).
        if (!s.out.write(f.text) || !s.out.sync() || !s.out.close_staged()) {
            const int err = errno;
            abandon();
            throw fail(f.name, std::string("could not be written (") + std::strerror(err) + ")");
        }
        signal_at.at("staged", staged.size());
    }
    // Second names of the files about to be replaced, the way back should a rename fail.
    for (Staged& s : staged) {
        if (!s.existed) continue;
        s.kept = platform::keep_aside(s.file->name);
        if (s.kept.empty()) {
            abandon();
            throw fail(s.file->name, "cannot be kept aside while it is replaced");
        }
    }
    // What the screen shows so far is out before the renames, so that a signal's word follows it.
    std::fflush(stdout);
    {
        const platform::SignalHold hold;
        std::vector<platform::StagedRename> renames;
        for (const Staged& s : staged) renames.push_back({s.file->name, s.out.written_name(), s.kept});
        const std::string record = platform::record_renames(batch, renames);
        if (record.empty()) {
            const int err = errno;
            abandon();
            throw fail(batch, std::string("is not replaced: the record of the renames cannot be written beside it (") +
                                  std::strerror(err) + ")");
        }
        std::size_t renamed = 0;
        for (Staged& s : staged) {
            if (s.out.commit()) {
                s.committed = true;
                signal_at.at("renamed", ++renamed);
                continue;
            }
            const int err = errno;
            std::vector<std::string> lost;
            for (Staged& done : staged) {
                if (!done.committed) continue;
                const bool back = !done.kept.empty() ? platform::put_back(done.kept, done.file->name)
                                                     : platform::remove_own_file(done.file->name).result ==
                                                           platform::Removal::removed;
                if (back) done.kept.clear();
                else lost.push_back(done.file->name);
                done.committed = false;
            }
            abandon();
            platform::drop_renames_record(record);
            std::string why = std::string("could not be put in place (") + std::strerror(err) + ")";
            Refused refused = fail(s.file->name, why);
            if (!lost.empty()) {
                std::string list;
                for (const std::string& l : lost) list += (list.empty() ? "" : ", ") + l;
                refused.message = "QEX2VYK: " + xml_file + ": file " + s.file->name + " " + why +
                                  "; these files were written and could not be restored: " + list;
            }
            // A signal held meanwhile ends the process as the hold ends: it says why first.
            platform::set_interrupt_message(refused.message + "\nQEX2VYK: " + xml_file + ": interrupted: " +
                                            (lost.empty() ? old_files_kept : "some files are new (named above)") +
                                            "\n");
            throw refused;
        }
        // Every file is new: the renames on the disk (the folder synced), then the record goes,
        // then the second names of the old ones.
        platform::sync_folder_of(batch);
        platform::drop_renames_record(record);
        for (Staged& s : staged) {
            if (!s.kept.empty()) platform::drop_kept(s.kept);
            s.kept.clear();
        }
        say_on_interrupt(all_files_new);
    }
    for (Staged& s : staged)
        std::printf(" QEX2VYK: wrote %s%s\n", s.file->name.c_str(), s.existed ? " (replacing the file of that name)" : "");
}

// ---------------------------------------------------------------------------------------------
// The run order the batch needs. With argument 8 p, f or x the program runs the samples that
// vyk.ord selects, and after its last line (or without the file) those up to the 99th only: a
// batch of more than 99 samples needs a vyk.ord that lists them all. The converter writes one,
// its first line naming the batch, and rewrites only a vyk.ord that it wrote itself; a user's
// vyk.ord is kept, and the screen says which samples it selects.

const char* const run_order_file = "vyk.ord";
const char* const run_order_mark = "1 vyk.ord of QEX2VYK for ";

// The vyk.ord that selects the n samples of batch: one flag 1 a line, the program reading the
// first value of each; the first line names the batch after its flag.
std::string run_order_text(const std::string& batch, int n) {
    std::string text = run_order_mark + batch + ", " + std::to_string(n) + (n == 1 ? " sample\n" : " samples\n");
    for (int i = 2; i <= n; ++i) text += "1\n";
    return text;
}

// Whether text is a vyk.ord the converter wrote: exactly what it writes for the batch and the
// count its first line names (a flag changed by hand makes it the user's).
bool written_by_converter(const std::string& text) {
    const std::string mark(run_order_mark);
    const std::size_t eol = text.find('\n');
    if (text.compare(0, mark.size(), mark) != 0 || eol == std::string::npos) return false;
    const std::string rest = text.substr(mark.size(), eol - mark.size());
    const std::string tail = rest.ends_with(" samples") ? " samples" : " sample";
    const std::size_t comma = rest.rfind(", ");
    if (comma == std::string::npos || rest.size() < comma + 2 + tail.size() || !rest.ends_with(tail)) return false;
    const std::string count = rest.substr(comma + 2, rest.size() - comma - 2 - tail.size());
    if (count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(count);
    return n >= 1 && n <= max_samples && text == run_order_text(rest.substr(0, comma), n);
}

// "1 to 3, 5 and 7 to 99": the samples among 1..n whose flag is 1.
std::string selected_samples(int n) {
    std::vector<std::string> runs;
    for (int i = 1; i <= n; ++i) {
        if (options.sample_flags(i) != 1) continue;
        int j = i;
        while (j < n && options.sample_flags(j + 1) == 1) ++j;
        runs.push_back(j == i ? std::to_string(i) : std::to_string(i) + " to " + std::to_string(j));
        i = j;
    }
    std::string text;
    for (std::size_t k = 0; k < runs.size(); ++k)
        text += (k == 0 ? "" : k + 1 == runs.size() ? " and " : ", ") + runs[k];
    return text;
}

// What the conversion does about vyk.ord: the file to write (pushed onto files) and the lines
// to print once the files are written.
std::vector<std::string> plan_run_order(const std::string& batch, int n, std::vector<OutFile>& files) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(run_order_file, ec);
    const bool exists = fs::exists(st);
    bool own = false;
    if (exists && fs::is_regular_file(st) && fs::file_size(run_order_file, ec) <= 64 * 1024 && !ec) {
        std::ifstream in(run_order_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        own = written_by_converter(text.str());
    }
    const std::string samples = std::to_string(n) + (n == 1 ? " sample of " : " samples of ") + batch;
    if (!exists && n < 100) return {};
    if (!exists || own) {
        files.push_back({run_order_file, run_order_text(batch, n)});
        return {" QEX2VYK: vyk.ord selects the " + samples + " for argument 8 p, f or x" +
                (n < 100 ? std::string(" (it selected those of the batch list its first line named)")
                         : std::string(" (without it those after the 99th would not run)"))};
    }
    // A vyk.ord of the user's: kept, and read as the program will read it.
    std::string selects;
    try {
        read_run_order();
        const std::string which = selected_samples(n);
        const bool one = !which.empty() && which.find_first_not_of("0123456789") == std::string::npos;
        selects = which.empty() ? "it selects none of the " + samples
                                : "it selects sample" + std::string(one ? " " : "s ") + which + " of the " + samples;
    } catch (const std::exception& e) {
        selects = "the program will not read it: " + std::string(trim(e.what()));
    }
    return {" QEX2VYK: vyk.ord is kept (the converter did not write it); with argument 8 p, f or x " + selects +
            " (argument 8 n runs them all)"};
}

// ---------------------------------------------------------------------------------------------
// Profile files shared with other batch lists. The program names a sample's profile file from
// the first three characters of the batch list's name and the sample's code (run01.prf for
// sample 1 of run1.spc and of run2.spc): a profile the conversion replaces is then read by every
// other batch list of the folder whose name begins alike and that holds that sample.

// The samples of a batch list, counted as the program's pre-scan counts them; 0 for a file the
// program cannot read as a batch list (it then runs none of its samples).
int batch_samples(const std::string& path) {
    TextReader in;
    int n = 0;
    try {
        if (!in.open(path)) return 0;
        while (read_line_buffer(in) == io_ok) {
            split_words();
            const BatchLine kind = classify_batch_line();
            if (kind == BatchLine::other) break;
            if (kind == BatchLine::sample) ++n;
        }
    } catch (const std::exception&) {
        n = 0;
    }
    in.close();
    return n;
}

// The lines that say which other batch lists read a profile file this conversion replaces.
std::vector<std::string> shared_profiles(const std::string& batch, int n) {
    namespace fs = std::filesystem;
    std::vector<int> replaced;
    for (int i = 1; i <= n; ++i)
        if (fs::exists(std::string(trim(profile_file_name(batch, i))))) replaced.push_back(i);
    std::vector<std::string> lines;
    if (replaced.empty()) return lines;
    const std::string prefix = run_prefix(batch);
    std::vector<std::string> others;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        const std::string name = e.path().filename().string();
        if (name == batch || e.path().extension() != ".spc" || run_prefix(name) != prefix) continue;
        if (e.is_regular_file(ec)) others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    for (const std::string& other : others) {
        const int m = batch_samples(other);
        std::vector<int> shared;
        for (int i : replaced)
            if (i <= m) shared.push_back(i);
        if (shared.empty()) continue;
        const std::string first(trim(profile_file_name(batch, shared.front())));
        const std::string last(trim(profile_file_name(batch, shared.back())));
        const std::string files =
            shared.size() == 1 ? first : std::to_string(shared.size()) + " profile files " + first + " to " + last;
        lines.push_back(" QEX2VYK: " + files + (shared.size() == 1 ? ", replaced, was" : ", replaced, were") +
                        " read by batch list " + other + " as well: batch lists whose names begin with \"" +
                        prefix + "\" share their profile files, and a run of " + other + " now simulates the layers of " +
                        batch);
    }
    return lines;
}

int convert(const std::string& xml) {
    xml_file = xml;
    say_on_interrupt(old_files_kept);
    // A conversion killed during its renames left them unfinished: the old files are put back
    // before this one looks at the folder. A record of renames that stays (its files could not
    // all be put back, or it cannot be used yet) keeps every conversion out of the folder, so
    // that it is never applied over a newer conversion's files.
    platform::put_back_and_remove_stale("");
    if (const std::string refusal = platform::renames_refusal("", ""); !refusal.empty())
        throw Refused{"QEX2VYK: " + xml + ": no file is written: " + refusal};
    INITIALISE_QEX();
    if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml + ": the exchange-format tables: " + qex_error_text()};
    // One validation of the whole file: it counts the samples and records where each starts,
    // so that every later pass reads one sample only.
    if (!qex_file_is_valid(xml))
        throw Refused{"QEX2VYK: " + xml + " is not a valid exchange-format file: " + library_message()};
    const int n = QEXCOM.QEX_NSAMPLES;
    if (n <= 0) throw Refused{"QEX2VYK: " + xml + ": tag sample: the file holds no sample"};
    // The program runs at most max_samples samples of a batch list, and names their files so.
    if (n > max_samples)
        throw Refused{"QEX2VYK: " + xml + ": tag sample: the file holds " + std::to_string(n) +
                      " samples, more than the " + std::to_string(max_samples) + " of one batch list"};
    std::vector<std::string> named;
    scan_outside_samples(named);
    const std::string batch = converted_batch_name(xml);
    const std::string stem = batch.substr(0, batch.size() - 4);
    std::vector<OutFile> files;
    std::string batch_text;
    for (int i = 1; i <= n; ++i) {
        walk_sample(i);
        read_sample_of_valid_file_qex(xml, i);
        if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml + ": " + library_message()};
        for (const std::string& note : QEXCOM.qex_concentration_notes) std::printf(" QEX2VYK: %s\n", note.c_str());
        convert_sample(i, stem, batch, files, batch_text);
    }
    files.push_back({batch, batch_text});
    const std::vector<std::string> shared = shared_profiles(batch, n);
    const std::vector<std::string> run_order = plan_run_order(batch, n, files);
    for (const OutFile& f : files) check_not_an_input(f.name, named);
    write_staged(files, batch);
    for (const std::string& line : shared) std::printf("%s\n", line.c_str());
    for (const std::string& line : run_order) std::printf("%s\n", line.c_str());
    std::printf(" QEX2VYK: %s converted to %s (%d sample%s)\n", xml.c_str(), batch.c_str(), n, n == 1 ? "" : "s");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vyk::platform::ignore_write_signals();
    // Each line is on the screen once printed: none is lost in a buffer when a signal ends the
    // conversion.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: QEX2VYK.exe NAME.xml\n");
        return 1;
    }
    try {
        return convert(std::string(trim(argv[1])));
    } catch (const Refused& r) {
        std::fprintf(stderr, "%s\n", printable_text(r.message, true).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEX2VYK: %s: %s\n", argv[1], e.what());
        return 1;
    }
}
