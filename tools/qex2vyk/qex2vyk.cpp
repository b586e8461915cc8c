// Stand-in for the exchange-format converter QEX2VYK.exe: turns a QEX file (argument 1,
// "NAME.xml") into a VYK batch list NAME.spc with, per sample, its structure file, its
// profile file and, per spectrum, its data file and geometry file, all in the working folder.
//
// It validates the file and reads every sample with the project's QEX library. It maps what a
// VYK simulation of an RBS spectrum needs: the elements and the layered structure (one
// molecule per element), the beam (particle, energy, energy spread), the geometry and the
// solid angle, the fluence, the linear or quadratic energy calibration, the detector
// resolution and the simple measured data; values are converted to keV, degree, msr, µC and
// 1e15 at/cm². Anything else that a spectrum or the structure holds and VYK cannot take
// (another technique, a point-by-point structure, complex, line or file data, a unit it does
// not know) ends the conversion with status 1 and a message naming the file and the tag;
// nothing is written then. Files are written only after every sample converted.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/file_names.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "util/ftext.hpp"

namespace {

using namespace vyk;

struct Refused {
    std::string message;
};

std::string xml_file;

[[noreturn]] void refuse(const std::string& tag, const std::string& what) {
    throw Refused{"QEX2VYK: " + xml_file + ": tag " + tag + ": " + what};
}

// Value of quantity q of tag in the unit of the table, or a refusal naming the unit.
double in_units(const qex_realquantity_or_spread& q, const std::string& tag,
                const std::map<std::string, double>& factors, const char* target) {
    const std::string unit(trim(q.units.str()));
    const auto f = factors.find(unit);
    if (f == factors.end())
        refuse(tag, "unit \"" + unit + "\" cannot be converted to " + target);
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
double fwhm_kev(const qex_realquantity_or_spread& q, const std::string& tag) {
    const double v = in_units(q, tag, to_kev, "keV");
    const std::string mode(trim(q.mode.str()));
    if (mode == "FWHM" || mode.empty()) return v;
    if (mode == "sigma" || mode == "standarddeviation") return v * 2.0 * std::sqrt(2.0 * std::log(2.0));
    refuse(tag, "spread mode \"" + mode + "\" is not FWHM or sigma");
}

std::string number(double x) {
    std::ostringstream s;
    s.precision(9);
    s << x;
    return s.str();
}

// The names of the converted files: from the .xml's file name, without folder, its dots
// replaced (the batch list takes no "." in a geometry or structure name).
std::string stem_of(const std::string& xml) {
    std::string name = xml.substr(xml.find_last_of('/') == std::string::npos ? 0 : xml.find_last_of('/') + 1);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".xml") == 0) name.resize(name.size() - 4);
    for (char& c : name)
        if (c == '.' || c == ' ') c = '_';
    return name;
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

void convert_sample(int isample, const std::string& stem, const std::string& batch, std::vector<OutFile>& files,
                    std::string& batch_text) {
    const QexCom& q = QEXCOM;
    const qex_sample& s = q.SAMPLE;
    if (s.structure.pointbypointstructure.count > 0) refuse("pointbypointstructure", "a point-by-point structure");
    if (s.elementsandmolecules.nmolecules > 0) refuse("molecules", "molecules of the element list");
    const qex_layers& layers = s.structure.layeredstructure.layers;
    if (layers.count <= 0) refuse("layeredstructure", "a sample without a layered structure");
    const std::vector<std::string> els = sample_elements(s);
    if (els.empty()) refuse("layerelement", "layers without elements");

    // Structure: one molecule per element.
    const std::string sn = std::to_string(isample);
    const std::string structure = stem + "s" + sn;
    std::string str = "10 0\n" + std::to_string(els.size()) + "\n";
    for (const std::string& e : els) str += e + "\n0 0\n0 0\n";
    files.push_back({structure + ".str", str});

    // Profile: per layer its thickness and the fraction of each element.
    std::string prf = std::to_string(layers.count) + "\n";
    for (long j = 1; j <= layers.count; ++j) {
        const qex_layer& l = layers.layer(j);
        if (l.layermolecules.count > 0) refuse("layermolecule", "layer molecules");
        prf += number(in_units(l.layerthickness, "layerthickness", to_areal, "1e15at/cm2"));
        for (const std::string& e : els) {
            double c = 0.0;
            for (long k = 1; k <= l.layerelements.count; ++k)
                if (trim(l.layerelements.layerelement(k).name.str()) == e)
                    c = in_units(l.layerelements.layerelement(k).concentration, "concentration", to_fraction,
                                 "fraction");
            prf += " " + number(c);
        }
        prf += "\n";
    }
    files.push_back({std::string(trim(profile_file_name(batch, isample))), prf});

    if (s.spectra.count <= 0) refuse("spectra", "a sample without spectra");
    for (long g = 1; g <= s.spectra.count; ++g) {
        const qex_spectrum& sp = s.spectra.spectrum(g);
        const std::string technique(trim(sp.reactions.technique.str()));
        if (technique != "RBS") refuse("technique", "technique \"" + technique + "\" (only RBS is converted)");
        const std::string mode(trim(sp.data.datamode.str()));
        if (mode != "simple") refuse("datamode", "data mode \"" + mode + "\" (only simple data is converted)");
        const qex_simpledata& d = sp.data.simpledata;
        if (d.count <= 0) refuse("simpledata", "no data points");
        // Absorbers that the converted geometry would leave out.
        if (sp.beam.beamfoil.foillayers.count > 0) refuse("beamfoil", "a beam foil");
        if (sp.detection.stoppingfoil.foillayers.count > 0) refuse("stoppingfoil", "a stopping foil");
        const qex_detector& det = sp.detection.detector;
        if (det.deadlayer.layerthickness.value != 0.0f || det.deadlayer.layerelements.count > 0)
            refuse("deadlayer", "a detector dead layer");
        if (det.entrancewindow.count > 0) refuse("entrancewindow", "a detector entrance window");

        const std::string gn = stem + "s" + sn + "g" + std::to_string(g);
        std::string dat;
        for (long c = 1; c <= d.count; ++c) dat += number(d.x(c) != 0.0f ? d.x(c) : float(c)) + " " + number(d.y(c)) + "\n";
        files.push_back({gn + ".dat", dat});

        const qex_beam& b = sp.beam;
        std::string ion(trim(b.beamparticle.str()));
        if (ion.empty()) refuse("beamparticle", "no beam particle");
        const double energy = in_units(b.beamenergy, "beamenergy", to_kev, "keV");
        if (energy <= 0) refuse("beamenergy", "no beam energy");
        const qex_detectorresolutions& res = sp.calibrations.detectorresolutions;
        double fwhm = 0.0;
        if (res.count > 0 && res.detectorresolution(1).resolutionparameters.count > 0)
            fwhm = fwhm_kev(res.detectorresolution(1).resolutionparameters.resolutionparameter(1), "resolutionparameter");
        if (b.beamenergyspread.value != 0.0f) {
            // Beam spread and detector resolution, both Gaussian, add in quadrature.
            const double spread = fwhm_kev(b.beamenergyspread, "beamenergyspread");
            fwhm = std::sqrt(fwhm * fwhm + spread * spread);
        }
        const qex_geometry& geo = sp.geometry;
        const std::string type(trim(geo.geometrytype.str()));
        std::string type_letter, angles;
        const double alpha = in_units(geo.incidenceangle, "incidenceangle", to_degree, "degree");
        const double theta = in_units(geo.scatteringangle, "scatteringangle", to_degree, "degree");
        if (type == "IBM" || type.empty()) {
            type_letter = "I";
            angles = number(alpha) + " " + number(theta);
        } else if (type == "Cornell") {
            type_letter = "C";
            angles = number(alpha) + " " + number(theta);
        } else if (type == "general") {
            type_letter = "G";
            angles = number(alpha) + " " + number(theta) + " " +
                     number(in_units(geo.exitangle, "exitangle", to_degree, "degree"));
        } else {
            refuse("geometrytype", "geometry type \"" + type + "\"");
        }
        const double omega = in_units(sp.detection.detector.solidangle, "solidangle", to_msr, "msr");

        // Energy calibration: parameter k is the coefficient of channel^k, told by its unit.
        const qex_energycalibrations& ecs = sp.calibrations.energycalibrations;
        if (ecs.count <= 0) refuse("energycalibration", "no energy calibration");
        const qex_calibrationparameters& cp = ecs.energycalibration(1).calibrationparameters;
        double coef[3] = {0.0, 0.0, 0.0};
        for (long k = 1; k <= cp.count; ++k) {
            const qex_realquantity_or_spread& p = cp.calibrationparameter(k);
            const std::string u(trim(p.units.str()));
            const std::size_t slash = u.find("/channel");
            const std::string energy_unit = slash == std::string::npos ? u : u.substr(0, slash);
            int power = 0;
            if (slash != std::string::npos) power = u.size() == slash + 8 ? 1 : u.substr(slash + 8) == "^2" ? 2 : -1;
            const auto f = to_kev.find(energy_unit);
            if (power < 0 || f == to_kev.end())
                refuse("calibrationparameter", "unit \"" + u + "\" cannot be converted to keV/channel^k (k = 0, 1, 2)");
            coef[power] = p.value * f->second;
        }
        if (coef[1] == 0.0) refuse("calibrationparameter", "no gain (keV/channel)");
        const std::string calibration = coef[2] != 0.0
                                            ? number(coef[2]) + " " + number(coef[1]) + " " + number(coef[0])
                                            : number(coef[1]) + " " + number(coef[0]);

        std::string geo_text = "12 " + std::to_string(d.count) + "\n";
        geo_text += "\\ regions of interest\n1 " + std::to_string(d.count) + "\n";
        geo_text += ion + " " + ion + "\n";
        geo_text += number(energy) + " 0\n";
        geo_text += number(fwhm) + " 0 0\n";
        geo_text += type_letter + "\n" + angles + "\n";
        geo_text += number(omega) + "\n";
        geo_text += calibration + "\n";
        files.push_back({gn + ".geo", geo_text});

        const double charge = in_units(b.beamfluence, "beamfluence", to_microcoulomb, "uC");
        if (g == 1)
            batch_text += gn + ".dat " + number(charge) + " " + gn + " " + structure + "\n";
        else
            batch_text += gn + ".dat " + number(charge) + " " + gn + "\n";
    }
}

// The library's message, with the line of the entry it stopped at when the message names none.
std::string library_message() {
    std::string m = qex_error_text();
    if (m.find(" at line ") == std::string::npos && QEXCOM.qex_entry_line_number > 0)
        m += " (at line " + std::to_string(QEXCOM.qex_entry_line_number) + ")";
    return m;
}

int convert(const std::string& xml) {
    xml_file = xml;
    INITIALISE_QEX();
    if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml + ": the exchange-format tables: " + qex_error_text()};
    VALIDATE_FILE_QEX(xml);
    if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml + " is not a valid exchange-format file: " + library_message()};
    GET_NSAMPLES_QEX(xml);
    if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml + ": " + qex_error_text()};
    const int n = QEXCOM.QEX_NSAMPLES;
    if (n <= 0) throw Refused{"QEX2VYK: " + xml + ": tag sample: the file holds no sample"};
    const std::string stem = stem_of(xml);
    const std::string batch = stem + ".spc";
    std::vector<OutFile> files;
    std::string batch_text;
    for (int i = 1; i <= n; ++i) {
        READ_FILE_QEX(xml, i);
        if (!QEXCOM.QEX_OK) throw Refused{"QEX2VYK: " + xml + ": " + library_message()};
        convert_sample(i, stem, batch, files, batch_text);
    }
    files.push_back({batch, batch_text});
    for (const OutFile& f : files) {
        std::ofstream out(f.name, std::ios::binary | std::ios::trunc);
        out << f.text;
        out.close();
        if (!out) throw Refused{"QEX2VYK: " + xml + ": file " + f.name + " could not be written"};
    }
    std::printf(" QEX2VYK: %s converted to %s (%d samples)\n", xml.c_str(), batch.c_str(), n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: QEX2VYK.exe NAME.xml\n");
        return 1;
    }
    try {
        return convert(std::string(trim(argv[1])));
    } catch (const Refused& r) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEX2VYK: %s: %s\n", argv[1], e.what());
        return 1;
    }
}
