/*
 * Builds the text report of the current sample from results that other modules have left in shared
 * state (model, options, run_state, results_state and others). write_results_report opens the file
 * and calls the section writers in the order the report reads, each turning flags and tables into
 * lines and handing them to a Report. A Report sends a line either to the file or to a vector, so
 * fitted_layer_lines can reuse the layer table for the screen. The spectrum section steps
 * run_state.iong itself, and some calls on the way write companion files besides the report.
 */
#include "output/results_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fit/merit.hpp"
#include "fit/values_at_bounds.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "measured/data_reader.hpp"
#include "mcmc/mcmc_names.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/depth_profile_tables.hpp"
#include "output/fitted_curve_files.hpp"
#include "output/fitted_geometry.hpp"
#include "output/fitted_structure.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "pileup/pileup.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "sim/inclusion_composition.hpp"
#include "model/run_settings.hpp"
#include "stopping/srim_exchange.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/layer_helpers.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// ---- Fields ---------------------------------------------------------------------------------

// A value too wide for its field is written whole instead of as a row of stars: the field
// grows to the width the value takes, with the digits its format gives (an integer in all its
// digits, Fw.d with its d decimals, Ew.d with its d significant digits). Values that fit keep
// their fields exactly.
bool stars(const std::string& field) {
    // The empty test is needed because find_first_not_of gives npos for an empty string too, which
    // would make a blank result look like an overflow. "****" counts as overflowed, "**1" does
    // not.
    return !field.empty() && field.find_first_not_of('*') == std::string::npos;
}
// Tries the asked width first and formats a second time only on overflow: 1234 in width 3 comes
// back as stars, so it is redone with width 0 and gives "1234". The rest of that line then shifts
// right by one place.
Formatted I(long long v, int w) {
    Formatted s = fmt_i(v, w);
    return stars(s) ? fmt_i(v, 0) : s;
}
// The retry width d + 9 holds a sign, "0.", the d digits and a four-character exponent, d + 7 in
// all, with two places to spare. E(v, 12, 5) is thus redone in 14 places. The calls in this code
// ask for widths below d + 9, so the retry does widen the field; a new call should keep to that.
Formatted E(double v, int w, int d) {
    Formatted s = fmt_e(v, w, d);
    return stars(s) ? fmt_e(v, d + 9, d) : s;
}
// Width 0 lets the number take the room it needs while d still fixes the decimals: 12345.678 with
// w = 8 and d = 3 needs nine places, overflows, and is written as 12345.678.
Formatted F(double v, int w, int d) {
    Formatted s = fmt_f(v, w, d);
    return stars(s) ? fmt_f(v, 0, d) : s;
}
// Cuts the right end only, so a leading blank survives; write_cross_section_lines gives such a
// blank a meaning. It returns an owning string, which the callers join with + into longer texts.
std::string trimmed(std::string_view s) { return std::string(trim_right(s)); }
// Aw of a text: its first w characters, or the text right-aligned when shorter.
Formatted A(std::string_view s, int w) { return fmt_a(s, w); }

// Two blanks, not an empty record. Sections use both this and line(""), so swapping one for the
// other changes the bytes of the report though it looks the same.
constexpr std::string_view free_blank = "  ";  // a free-form blank line

// Angles are held in radians and turned into degrees just for printing; the arithmetic stays in
// single precision. A value of pi/2 prints as 90.
float degrees(float radians) { return radians * 180.0f / constants.pi_single; }

// Depends on run_state.current_sample, which has to point at the sample being reported before a
// section is written.
int ngeom_of_sample() { return dimension_counts.ngeom(run_state.current_sample); }

// Takes e as it is, without subtracting 1, so the list is addressed with the same numbers as the
// tables that count from 1. Callers also pass stopping slots up to nelstot_final, not just up to
// nels, so the list has to reach that far. The reference points into the shared list.
const std::string& element_name(int e) {
    return element_list.element_names[static_cast<std::size_t>(e)];
}

// A stopping model that the report names (ZBL1990, ZBL2000, MSTAR, SRIM).
bool reported_model(int code) { return code >= StopModel::zbl1990 && code <= StopModel::srim; }

// Its name with the version the report gives it.
std::string stop_model_label(int code, const std::string& srim) {
    // The two ZBL models get their bare name; a version is added for MSTAR, from a constant, and
    // for SRIM, from the text the caller read out of srim_state.
    std::string l(stop_model_name(code));
    if (code == StopModel::mstar) l += " version " + std::string(mstar_version);
    if (code == StopModel::srim) l += " version " + srim;
    return l;
}

// The report file, written line by line.
struct Report {
    // Opened and closed by write_results_report. It stays unopened when lines are kept, so nothing
    // may write to it directly in that case.
    TextWriter out;
    // Where set, the lines are kept there (for the screen) instead of written to out.
    std::vector<std::string>* kept = nullptr;
    // One call makes one record in either target. With kept set, out is not touched at all, which
    // is what lets the same section writers run without a file. The vector belongs to the caller
    // and must outlive the Report's use.
    void line(const Formatted& text) {
        if (kept) kept->push_back(text);
        else out.write_record(text);
    }
    // A line of texts only (names, file names, words): no number of the run is in it.
    void text(std::string_view t) { line(verbatim(t)); }
};

// ---- A. Opening and citations ---------------------------------------------------------------

void cite(Report& r, std::string_view heading, std::string_view work) {
    // Writes two records, the request and then the work indented by two blanks, so that a citation
    // can be told from its heading.
    r.text(heading);
    r.text("  " + std::string(work));
}

// Decides from what the run used, not from what the input offered: a citation appears when a flag,
// a stopping code or a screening letter of the current sample calls for it. Just the first one is
// unconditional.
void write_citations(Report& r) {
    const int ngeom = ngeom_of_sample();
    const int nels = dimension_counts.nels;
    cite(r, "Any public outcome using these results must cite", "VYK ion beam analysis program");
    if (bayes_switches.do_bi_mcmc)
        cite(r, "Any public outcome using the MCMC calculation results must cite",
             "VYK Bayesian inference (Markov chain Monte Carlo) error analysis");
    if (geo_keys.depth_prog_used)
        cite(r, "DEPTH was used in this fit. Any public outcome using these results should cite",
             "DEPTH depth-resolution program");

    // Gathered over the geometries, elements and both cross-section slots before anything is
    // written, so that the citation appears once however many combinations set it.
    bool sigmacalc = false;
    for (int g = 1; g <= ngeom; ++g)
        for (int e = 1; e <= nels; ++e)
            sigmacalc = sigmacalc || model.xs.sigmacalc(e, g, 1) || model.xs.sigmacalc(e, g, 2);
    if (sigmacalc)
        cite(r, "SigmaCalc was used in this fit. Any public outcome using these results should cite",
             "SigmaCalc 1.6 evaluated cross sections");

    if (nels >= 1) {
        // Start values outside the range of the model codes, so that the first code read replaces
        // both. With no geometry or no element they would stay at 1000 and -1000, which is why
        // nels is tested before and ngeom after the loop: -1000 or 1000 must not be judged as a
        // model.
        int lo = 1000, hi = -1000;
        for (int g = 1; g <= ngeom; ++g)
            for (int k = 1; k <= 2; ++k)
                for (int e = 1; e <= nels; ++e) {
                    lo = std::min(lo, secondary_arrays.stop_model(g, k, e));
                    hi = std::max(hi, secondary_arrays.stop_model(g, k, e));
                }
        // Compares the extremes with the named codes instead of testing each slot. If the lowest
        // code lies below mstar and the highest is mstar, both this condition and the next hold,
        // and the ZBL and the MSTAR works are both cited. The tests rest on the order of the
        // codes, so a new model must fit into that order.
        if (ngeom >= 1 && (lo < StopModel::mstar || hi == StopModel::srim))
            cite(r, "Used ZBL stopping powers. Should cite",
                 "SRIM The Stopping and Range of Ions in Matter (ZBL stopping powers)");
        if (ngeom >= 1 && hi == StopModel::mstar)
            cite(r,
                 "Used MSTAR version " + std::string(mstar_version) +
                     " stopping powers. Any public outcome using these results should cite",
                 "MSTAR 3.12 helium stopping");
    }

    // Both flags are collected over the geometries first; two PIXE spectra lead to one citation.
    bool pixe = false, nrp = false;
    for (int g = 1; g <= ngeom; ++g) {
        pixe = pixe || model.kind.flag_pixe(g);
        nrp = nrp || model.kind.flag_nrp(g);
    }
    if (pixe)
        cite(r, "Used LibTOVAX. Any public outcome using these results should cite",
             "TOVAX PIXE library");
    if (nrp)
        cite(r, "Any public outcome using these results should cite",
             "VYK nuclear resonance profiling");
    for (int g = 1; g <= ngeom; ++g) {
        // An empty option counts as a blank, which matches none of the letters. The four letters
        // are the ones write_screening_line reports as potential screenings; 'e', 'a' and 'n'
        // there need no citation here. A new potential has to be entered in both places.
        const char s = model.text.screening_option(g).empty() ? ' ' : model.text.screening_option(g)[0];
        if (s == 'm' || s == 'u' || s == 'l' || s == 'b')
            cite(r, "Used a CasP routine. Any public outcome using these results should cite",
                 "CasP screened-potential routines");
    }
}

// ---- B. Run section -------------------------------------------------------------------------

void write_roughness_notes(Report& r) {
    // Called when flag_rough_model is set. The first index of roughpar tells the models apart: row
    // 2 holds the angular spread, row 3 the dX and l of models 3 and 5, row 4 the surface
    // roughness. Row 1 runs over the layers and is left to write_molecule_rows. Several notes can
    // appear together, as the models are tested independently.
    const StructureSettings& st = structure_settings;
    const FArray<float, 2>& rp = model.rough.roughpar;
    if (st.structure_line_mode == 1) {
        if (st.rough_model == 1) {
            Formatted l = "  Roughness model 1.";
            if (st.flag_forced_gauss) l += "  Forced fast Gaussian model";
            else if (st.flag_forced_gamma) l += "  Forced slow gamma model";
            else l += "  VYK decided Gaussian or gamma model";
            r.line(l);
        } else if (st.rough_model == 4) {
            r.line("  Roughness model 4.");
        } else if (st.rough_model == 6) {
            r.line("  Density variation model.");
        }
    }
    if (st.rough_model2_flag == 1)
        r.line("  Roughness model 2. dAlpha_inc=" + F(degrees(rp(2, 1)), 8, 5) + " degrees.");
    // Models 3 and 5 share the same two parameters in row 3 and differ here in the wording alone,
    // chosen by rough_model35.
    if (st.rough_model35_flag == 1)
        r.line(std::string(st.rough_model35 == 1 ? "  Roughness model 3. dX="
                                                 : "  Intermixing model 5. dX=") +
               F(rp(3, 1), 8, 3) + " nm, l=" + F(rp(3, 2), 8, 1) + " nm.");
    if (structure_switches.flag_surface_roughness == 1)
        r.line("  Surface roughness sigma=" + E(rp(4, 1), 11, 4) + " nm, d=" + E(rp(4, 2), 11, 4) +
               " nm, in layers " + I(st.surface_layer_first, 1) + " to " +
               I(st.surface_layer_last, 2));

    // Repeats the notes with the results of the chain in the form mean(spread), from mcmrough and
    // mcsrough, which are laid out like roughpar. The values in the first block stay in the
    // report, so the two can be compared.
    if (bayes_switches.bi_profile_search) {
        const FArray<float, 2>& m = model.rough.mcmrough;
        const FArray<float, 2>& s = model.rough.mcsrough;
        if (st.structure_line_mode == 1) {
            if (st.rough_model == 1) r.line("  Roughness model 1 MCMC.");
            else if (st.rough_model == 4) r.line("  Roughness model 4 MCMC.");
            else if (st.rough_model == 6) r.line("  Density variation model MCMC.");
        }
        if (st.rough_model2_flag == 1)
            r.line("  Roughness model 2 MCMC. dAlpha_inc=" + F(m(2, 1), 8, 5) + "(" +
                   F(s(2, 1), 8, 5) + ") degrees.");
        if (st.rough_model35_flag == 1)
            r.line("  Roughness model 3 MCMC. dX=" + F(m(3, 1), 8, 3) + "(" + F(s(3, 1), 8, 3) +
                   ") nm, l=" + F(m(3, 2), 8, 1) + "(" + F(s(3, 2), 8, 1) + ") nm.");
        if (structure_switches.flag_surface_roughness == 1)
            r.line("  Surface asperities MCMC. sigma=" + E(m(4, 1), 11, 4) + "(" +
                   E(s(4, 1), 11, 4) + ") nm, d=" + E(m(4, 2), 11, 4) + "(" + E(s(4, 2), 11, 4) +
                   ") nm.");
    }

    // Worked out before it is known whether an inclusion molecule is needed, so the index is
    // checked against the text table first. Outside the table, as for a void inclusion without a
    // molecule, the name becomes eight blanks instead of a read beyond the array.
    const std::string mol8 =
        st.inclusion_molecule >= 1 && st.inclusion_molecule <= model.text.mol_text.ubound(1)
            ? A(model.text.mol_text(st.inclusion_molecule), 8)
            : std::string(8, ' ');
    // Spheres and cylinders are tested one after the other, not as alternatives. A void has no
    // molecule to name, so its line leaves mol8 out.
    if (structure_switches.flag_sphere) {
        if (st.flag_void_inclusion)
            r.line("  Void spheres. Radius=" + E(st.inclusion_radius, 11, 4) +
                   " nm. Organisation factor K=" + F(st.inclusion_k, 8, 5));
        else
            r.line("  Spheres with mol " + mol8 + " Radius=" + E(st.inclusion_radius, 11, 4) +
                   " nm. Organisation factor K=" + F(st.inclusion_k, 8, 5));
    }
    if (structure_switches.flag_cylinder) {
        if (st.flag_void_inclusion)
            r.line("  Void cylinders. Radius=" + E(st.inclusion_radius, 11, 4) + " nm height=" +
                   E(st.inclusion_height, 11, 4) + " nm. Organisation factor K=" +
                   F(st.inclusion_k, 8, 5));
        else
            r.line("  Cylinders with mol " + mol8 + " Radius=" + E(st.inclusion_radius, 11, 4) +
                   " nm, height=" + E(st.inclusion_height, 11, 4) +
                   " nm. Organisation factor K=" + F(st.inclusion_k, 8, 5));
    }
}

// Separates a fit from a simulation with run_mode: smoothing and the kind of x2 are mentioned for
// a fit only. The remaining lines, such as the mass treatment and the allocated sizes, are written
// for both.
void write_run_section(Report& r) {
    const int s = run_state.current_sample;
    const DimensionCounts& dc = dimension_counts;
    const bool fit_run = options.run_mode != simulate_mode;
    r.text(free_blank);
    r.text("Batch " + trimmed(options.batch_file) + " structure " +
           trimmed(batch_tables.structure_files(s)) + ". The data switches were:");
    if (options.frontend_flag)
        r.text("Batch SPX actually used was " + trimmed(options.spx_file) +
               ". The data switches were:");
    r.text(options.isotopic_flag == 0 ? "  Average mass was used (no isotopic distribution)."
                                      : "  Isotopic distribution was used.");
    if (fit_run)
        r.text(options.smooth_flag == 0 ? "  Data was not smoothed." : "  Data was smoothed.");
    if (structure_settings.flag_rough_model) write_roughness_notes(r);

    r.line("");
    r.line(" Allocated variables for simulation based on numbers of:");
    r.line(" samples=" + I(run_state.nspec, 3) + " geometries=" + I(ngeom_of_sample(), 3) +
           " molecules=" + I(dc.nmols, 2) + " elements=" + I(dc.nels, 2) + " total elements=" +
           I(dc.nelstot_final, 2) + " internal layers=" + I(dc.inlays, 5));
    r.line(" cross section values=" + I(dc.icross, 5) + " stopping values=" + I(dc.innstop, 5) +
           " max number of channels=" + I(dc.nchcompr_max, 5) + " energies in foil (if any)=" +
           I(limits.nener_foil, 5));
    r.line(" xdminx=" + F(fit_settings.xdminx, 8, 1));
    r.line("");

    // Goes to the screen and adds no record, so the report is the same whether or not XML output
    // was asked for.
    if (geo_keys.xml_output_flag)
        screen(" XML output not supported: no agreement between different code developers");

    if (fit_run) {
        // A standard x2 takes two records: the statement, then either the cutoff, when it differs
        // from the standard one, or a blank line. With the log tail switched off there is the
        // statement alone. The cutoff is compared exactly, so it counts as standard when it holds
        // the very same stored value.
        Formatted l = options.x2_normalised ? "  x2 is normalised" : "  x2 is not normalised";
        if (options.x2_log_tail_off) {
            r.line(l + " and not standard");
        } else {
            r.line(l + " and standard");
            if (options.log_cutoff0 != constants.log_cutoff0_standard)
                r.line(" with log_cutoff0=" + E(options.log_cutoff0, 10, 3));
            else
                r.text(free_blank);
        }
    }
    r.text(free_blank);
}

// ---- C. Per-spectrum section ----------------------------------------------------------------

constexpr std::array<std::string_view, 37> format_texts{
    ": 512 ch single col.",
    ": raw KLEF.",
    ": normalised KLEF.",
    ": 13 line header, 512 ch single col.",
    ": 128 lines 8 cols each (1024 ch).",
    ": 512 ch 2 cols: 2nd is used.",
    ": 1024 ch, single col.",
    ": 256 lines 4 cols each (1024 ch).",
    ": 13 line header, 1024 ch single col.",
    ": 13 line header, 256 ch 2 cols: 2nd is used.",
    ": 64 ch 4 cols (256 ch).",
    ": 2048 ch, 512 are read, 2 cols: 2nd is used.",
    ": limited and unknown ch, 2 cols: 2nd is used.",
    ": 13 line header, 256 ch 2 cols: 2nd is used.",
    ": Ortec binary 512 ch.",
    ": Ortec binary 1024 ch.",
    ": PNL 5 line header, 1024 ch 2 cols: 2nd is used.",
    ": PNL binary, 1024 ch.",
    ": 512 line header, 512 ch 2 cols: 2nd is used.",
    ": 1024 ch 2 cols: 2nd is used.",
    ": header, 128 ch 3 cols: 3rd is used.",
    ": Garching 1022 channels.",
    ": Ortec binary 2048 ch.",
    ": Ortec binary 2048 ch, 512 are read.",
    ": header, 512 ch 3 cols: 3rd is read",
    ": 2048 ch single col.",
    ": PIXE AXIL output format.",
    ": 1024 raw KLEF output (Calder format).",
    ": PIXE GUPIX output format.",
    ": 1024 channels in 64 lines.",
    ": 256 channels: single column.",
    ": 32768 channels: single column.",
    ": NRP: two columns, 1st is beam energy, 2nd is measured yield.",
    ": Real depth profiling loG: two columns, 1st is depth, 2nd is measured quantity.",
    ": Real depth profiling LIN: two columns, 1st is depth, 2nd is measured quantity.",
    "",  // 35: built with the channel count
    ": 512 channels in 10 columns.",
};

// C1 to C3: data file, format and geometry file.
void write_file_line(Report& r, int g) {
    // Puts C1 to C3 on one record and adds a second one when the data reader left a note on this
    // spectrum. The geometry file is looked up by sample and spectrum, the format by the spectrum
    // alone.
    const int s = run_state.current_sample;
    Formatted l = verbatim("File: " + trimmed(model.text.data_files(g)));
    const int code = batch_tables.spectrum_format.allocated() ? batch_tables.spectrum_format(g) : -1;
    if (code == 35)
        l += ": Single column universal format, " + I(model.kind.data_format(g), 5) + " channels.";
    else if (code >= 0 && code <= 36)
        l += format_texts[static_cast<std::size_t>(code)];
    l += " Geometry file " + trimmed(batch_tables.geo_files(s, g));
    r.line(l);
    // A data file that ended before its format's last channel: where, and how much was read.
    if (const std::string& note = data_file_note(g); !note.empty()) r.text(note);
}

// C4, C5: channels and pile-up.
void write_pileup_line(Report& r, int g) {
    // Writes exactly one record whichever way it leaves: pile-up turned off, no correction for
    // this spectrum, or the full list of settings. The three share the opening with the number of
    // channels.
    const PileupArrays& p = model.pile;
    Formatted l = "Compressed to " + I(model.kind.nchannels(g), 5) + " channels, ";
    if (switches.pileoff_flag) {
        r.line(l + "Pileup turned off in file pileoff");
        return;
    }
    // A spectrum the pile-up leaves as it is (no pile line, a pulse width of 0, no live time,
    // a spectrum that cannot have pile-up) says so.
    if (p.pilupfct(g) <= 1.0001e-15f || !pileup_applies(g)) {
        r.line(l + "no pileup correction");
        return;
    }
    // Indexed by the method, 1 to 4. Entry 0 is two blanks and serves for a method outside that
    // range, which keeps the text the same width.
    static constexpr std::array<std::string_view, 5> codes{"  ", "DN", "GA", "WG", "MG"};
    const int method = p.pileup_method(g);
    l += "pileup " + std::string(method >= 1 && method <= 4 ? codes[static_cast<std::size_t>(method)]
                                                            : codes[0]);
    // The width is held in seconds and printed in microseconds: 2.5e-6 becomes 2.5. The pile-up
    // rejection time below is converted the same way.
    l += " Tw=" + E(p.pilupfct(g) * 1e6f, 12, 5) + "us";
    if (method == 2) l += ", gamma=" + F(p.gamma_amsel(g), 6, 3);
    if (p.flag_pur(g)) l += ", Tpur=" + E(p.pur(g) * 1e6f, 12, 5) + "us";
    else l += ", no PUR";
    if (method == 3) l += ", Tp=" + F(p.TpTw(g), 6, 3) + "Tw";
    // Filter, R and baseline restoration are settings of method 4 alone, as gamma is of method 2
    // and Tp of method 3, so the line does not show values that the chosen method leaves unused.
    if (method == 4) {
        if (p.shaper_filter(g) == 1) l += ", CR-RC filter ";
        else if (p.shaper_filter(g) == 2) l += ", CR-2RC filter ";
        l += ", R=" + E(p.r_molodtsov(g), 12, 5);
        if (p.blr(g) != 0.0f) l += ", BLR=" + E(p.blr(g), 12, 5) + "keV";
        else l += ", no BLR";
        l += p.flag_first_pulse_lost(g) ? " 1st pulse of a bimodal signal lost,"
                                        : " 1st pulse of a bimodal signal not lost,";
    }
    // A stored name that begins with a blank counts as no file, just like an empty one; the test
    // for empty comes first so that cache[0] is there to be read.
    const std::string& cache = model.text.pileup_cache_file(g);
    if (!cache.empty() && cache[0] != ' ') l += " from file " + fixed(cache, 12);
    else l += free_blank;
    r.line(l);
}

// C6, C7: live time and automatic layering.
void write_livetime_lines(Report& r, int g) {
    // With neither time above zero, both are shown as they are, without a factor. With at least
    // one above zero, the line appears when the charge was corrected, that is when live_real
    // differs from 1. A factor of exactly 1 gives no line.
    const PileupArrays& p = model.pile;
    if (p.livetime(g) <= 0.0f && p.realtime(g) <= 0.0f)
        r.line("Livetime =" + E(p.livetime(g), 12, 5) + " realtime =" + E(p.realtime(g), 12, 5));
    else if (p.live_real(g) != 1.0f)
        r.line("Livetime =" + E(p.livetime(g), 12, 5) + " realtime =" + E(p.realtime(g), 12, 5) +
               " correction factor to charge =" + E(p.live_real(g), 12, 5));
    if (model.kind.flag_autolayer(g)) r.line("Autolayer option was used.");
}

// C8: detector resolution and straggling.
void write_resolution_line(Report& r, int g) {
    // For a SIMS spectrum the same two parameters are read as lengths, in nm and nm per nm, and
    // the function ends there. For the others they are in keV, with the slope multiplying the
    // detected energy.
    const FArray<float, 2>& p = model.geo.exp_par;
    const StragglingSettings& st = model.strag;
    if (model.kind.flag_sims(g)) {
        Formatted l = "Detector FWHM " + E(p(ExpPar::fwhm, g), 12, 5);
        if (p(ExpPar::fwhm_slope, g) != 0.0f)
            l += " nm, straggling " + E(p(ExpPar::fwhm_slope, g), 12, 5) + " nm/nm";
        else l += " nm, no straggling";
        r.line(l);
        return;
    }
    const int mode = st.convolution_mode(g);
    if (mode == 0) {
        r.line("No detector FWHM convolution");
        return;
    }
    // Mode 0 has been dealt with; a mode outside 1 to 3 leaves no record instead of a half-filled
    // one.
    if (mode < 1 || mode > 3) return;
    Formatted l = "Detector FWHM " + E(p(ExpPar::fwhm, g), 12, 5);
    if (p(ExpPar::fwhm_slope, g) != 0.0f) l += "+" + E(p(ExpPar::fwhm_slope, g), 12, 5) + " E_det";
    if (mode == 1) {
        r.line(l + " keV, no straggling");
        return;
    }
    // Reached by modes 2 and 3 alone. Whether the straggling is Bohr's or Chu's comes from
    // flag_bohr_strag and not from the mode. The shape is named when it is Gaussian or gamma, and
    // the factor when it is not 1.
    l += st.flag_bohr_strag(g) != 0 ? " keV, Bohr straggling" : " keV, Chu straggling";
    if (st.strag_shape(g) == StragShape::gaussian) l += " Gauss.";
    else if (st.strag_shape(g) == StragShape::gamma) l += " gamma.";
    if (st.f_strag(g) != 1.0f) l += " Scaling factor " + E(st.f_strag(g), 12, 5);
    else l += " ";
    r.line(l);
}

// C9, C10: outside depth-resolution program, or straggling tables from files.
void write_depth_program_lines(Report& r, int g) {
    // Either the outside program is described, and the function returns, or the loop at the end
    // lists the elements whose straggling came from a file. A spectrum with neither gives no
    // record.
    const int nels = dimension_counts.nels;
    const StragglingSettings& st = model.strag;
    if (model.kind.flag_depthprog(g)) {
        Formatted l = model.kind.flag_wdepth(g) ? "WDEPTH was used based on file "
                                                  : "MDEPTH was used based on file ";
        l += trimmed(model.text.depth_input_file(g));
        // The sums tell whether a factor or constant was set; the maxima are what is printed.
        // Factors of 1.2 and 0.9 sum to 2.1, so "Scaling factor" appears with 1.2. The first
        // element sets each maximum directly, since a start at 0 would replace factors that are
        // all negative. Constants are compared by magnitude.
        float sum_f = 0.0f, sum_c = 0.0f, max_f = 0.0f, max_c = 0.0f;
        for (int e = 1; e <= nels; ++e) {
            sum_f += st.f_depth(g, e);
            sum_c += st.cte_depth(g, e);
            max_f = e == 1 ? st.f_depth(g, e) : std::max(max_f, st.f_depth(g, e));
            max_c = e == 1 ? std::fabs(st.cte_depth(g, e)) : std::max(max_c, std::fabs(st.cte_depth(g, e)));
        }
        if (nels >= 1 && sum_f != 0.0f) {
            l += " Scaling factor " + E(max_f, 12, 5);
            if (sum_c != 0.0f) l += " Constant " + E(max_c, 12, 5) + " keV";
        }
        // The elements are named just when some of them were treated in another way; if the
        // program covered them all, the list would add nothing. With no elements it stays true and
        // no list is written.
        bool all_program = true;
        for (int e = 1; e <= nels; ++e)
            all_program =
                all_program && st.convolution_mode_el(g, e) == ElementConvolution::outside_program;
        if (nels >= 1 && !all_program) {
            l += " for elements: ";
            for (int e = 1; e <= nels; ++e)
                if (st.convolution_mode_el(g, e) == ElementConvolution::outside_program)
                    l += A(element_name(e), 5) + " ";
        }
        r.line(l + " ");
        if (model.xs.flag_x_as(g))
            r.line("Scattering angle spread effect on cross section with factor " +
                   E(model.xs.factor_x_as(g), 11, 4));
        if (model.xs.flag_s_as(g)) {
            r.line("Stopping power angular spread effect with factor " +
                   E(model.xs.factor_s_as(g), 11, 4));
            r.line("Scattering angle spread effect on kinematic factor with factor " +
                   E(model.xs.factor_x_as(g), 11, 4));
        }
        return;
    }
    // One record per element of the file-table kind. A factor of 0 hides the constant as well,
    // because the constant is looked at inside that test.
    for (int e = 1; e <= nels; ++e) {
        if (st.convolution_mode_el(g, e) != ElementConvolution::file_table) continue;
        Formatted l = "Straggling for " + A(element_name(e), 5) + " in file " +
                        fixed(model.text.depth_file(g, e), 132);
        if (st.f_depth(g, e) != 0.0f) {
            l += " Scaling factor " + E(st.f_depth(g, e), 12, 5);
            if (st.cte_depth(g, e) != 0.0f) l += " Constant " + E(st.cte_depth(g, e), 12, 5) + " keV";
        }
        r.line(l);
    }
}

// What the spectrum's figure of merit was summed over, said after its region of interest: a fit
// scores the fitted region (from a + m to b), the final simulation of a simulate run opens every
// region to the whole spectrum and keeps that score.
std::string merit_range_note() {
    return options.run_mode == simulate_mode ? "  X2 over the whole spectrum" : "  X2 over the ROI";
}

// C11 to C13: beam energy, region of interest and the technique line.
void write_technique_lines(Report& r, int g) {
    const SpectrumKinds& kind = model.kind;
    const SampleTexts& tx = model.text;
    // The region bounds are multiplied by this factor and cut to whole channels: a start of 51
    // with c = 1.5 gives 76.5 and prints 76. The printed region runs from the start of the first
    // region to the end of the last, gaps between them not shown. The max with 1 keeps a spectrum
    // without regions reading entry 1 instead of entry 0.
    const float c = model.cmpr.xcmprfct(g);
    const int last_roi = std::max(kind.n_roi(g), 1);
    const int start = static_cast<int>(static_cast<float>(kind.roi_start(g, 1)) * c);
    const long long shift =
        static_cast<long long>(static_cast<double>(model.strag.ch_low_margin(g)) * c);
    const int end = static_cast<int>(static_cast<float>(kind.roi_end(g, last_roi)) * c);
    const float energy = file_beam_energy(g);
    const std::string roi =
        " ROI= " + I(start, 4) + "+" + I(shift, 3) + ":" + I(end, 4) + merit_range_note();
    const std::string ion = fixed(tx.particle_name(g, 1), 5);
    const auto nra = [&](int k) { return fixed(tx.nra_particle(g, k), 5); };
    const auto q = [&] {
        return I(static_cast<long long>(model.reac.qnra(g) + 0.5f), 6);
    };

    Formatted l = model.kin.trans_geo(g) ? "Transmission " : "";
    // Stays true for the kinds whose line comes from the file's beam energy. NRP, SIMS and spectra
    // of no known kind clear it, so that no energy behind the foil is announced for them.
    bool after_foil = true;
    if (kind.flag_rbs(g)) {
        r.line(l + std::string(TechniqueName::rbs) + ": " + F(energy, 8, 1) + " keV " + ion + roi);
    } else if (kind.flag_erda(g)) {
        r.line(l + std::string(TechniqueName::erda) + ": " + F(energy, 8, 1) + " keV " + ion +
               " on " + fixed(tx.particle_name(g, 2), 5) + roi);
    } else if (kind.flag_nra(g) && kind.flag_ndp(g)) {
        // This case requires flag_nra as well as flag_ndp and so has to be tested ahead of the
        // plain NRA branch, which would otherwise take it. The region goes on its second record,
        // after the background, instead of the first.
        r.line(l + std::string(TechniqueName::ndp) + ": " + nra(1) + "(n," + nra(3) + ")" + nra(4) +
               " Q=" + q() + " keV Detect:" + nra(5) +
               " Sigma = " + E(model.reac.sigma_ndp(g), 12, 5) + " mb");
        r.line("Background:" + E(model.fitv.ndpback(1), 12, 5) + "x10^(" +
               E(model.fitv.ndpback(2), 12, 5) + "ch)." + roi);
    } else if (kind.flag_nra(g)) {
        r.line(l + std::string(TechniqueName::nra) + ": " + nra(1) + "(" + nra(2) + " " +
               F(energy, 8, 1) + " keV," + nra(3) + ")" + nra(4) + " Q=" + q() +
               " keV Detect:" + nra(5) + roi);
    } else if (kind.flag_pixe(g)) {
        r.line(l + std::string(TechniqueName::pixe) + ": " + F(energy, 8, 1) + " keV " + ion);
    } else if (kind.flag_nrp(g)) {
        after_foil = false;
        // The region is printed as stored, without the factor c and without the low-channel margin
        // that the other techniques show; the SIMS branch does the same.
        l += std::string(TechniqueName::nrp) + ": " + ion +
             " with energies given in data file. ROI= " + I(kind.roi_start(g, 1), 4) + ":" +
             I(kind.roi_end(g, last_roi), 4) + merit_range_note();
        if (model.reac.flag_nrp_yield0(g)) l += " initial yield:" + E(model.reac.nrp_yield0(g), 10, 2);
        else l += " ";
        r.line(l);
    } else if (kind.flag_sims(g)) {
        after_foil = false;
        r.line(l + "\"" + std::string(TechniqueName::sims) +
               "\" with energies given in data file. ROI= " + I(kind.roi_start(g, 1), 4) + ":" +
               I(kind.roi_end(g, last_roi), 4) + merit_range_note());
    } else {
        // A spectrum of no known kind gets a record only if it is a transmission geometry, and
        // then just that word.
        after_foil = false;
        if (!l.empty()) r.line(l);
    }
    // The energy in the technique line is the one from the file; this line adds the one in
    // exp_par, which the sample receives after the foil.
    if (after_foil && kind.flag_beamfoil(g))
        r.line("Beam energy after beam foil (before sample): " +
               F(model.geo.exp_par(ExpPar::beam_energy, g), 8, 1) + " keV ");
}

// C14, C15: angles and calibration.
void write_angle_and_calibration(Report& r, int g) {
    // Reads the shared file_calibration, which has no spectrum index. write_spectrum_section
    // therefore calls set_file_calibration() for the current spectrum before it comes here, and
    // that order has to be kept.
    const FArray<float, 2>& p = model.geo.exp_par;
    const SpectrumKinds& kind = model.kind;
    if (!kind.flag_sims(g)) {
        const std::string_view name = geometry_type_name(model.kin.geometry(g));
        // A geometry type without a name gives an empty text, and the line with the three angles
        // is then left out.
        if (!name.empty())
            r.line(std::string(name) +
                   " geometry: angle of incidence = " + F(degrees(p(ExpPar::alpha, g)), 7, 2) +
                   ", scattering angle = " + F(degrees(p(ExpPar::theta, g)), 7, 2) +
                   ", exit angle = " + F(degrees(p(ExpPar::beta, g)), 7, 2));
    }
    const FileCalibration& cal = file_calibration;
    const float omega = model.geo.omega(g);
    // The yield factor contains the solid angle and the live-time correction; dividing them out
    // recovers the charge. A yield factor of 20 with live_real 0.8 and omega 2.5 gives 20 / 2 =
    // 10. Both divisors must be nonzero. The PIXE line divides by omega alone.
    const float charge = p(ExpPar::yield_factor, g) / (model.pile.live_real(g) * omega);
    if (kind.flag_pixe(g)) {
        r.line("Detector calib file " + trimmed(model.text.effcalib_file(g)) +
               ", Charge =" + E(p(ExpPar::yield_factor, g) / omega, 12, 5) +
               " puC,  Omega =" + E(omega, 12, 5) + " msr");
    } else if (kind.flag_sims(g)) {
        r.line("t =" + E(cal.calib_gain, 12, 5) + " ch +" + E(cal.calib_offset, 12, 5) +
               " nm, Norm1 =" + E(charge, 12, 5) + " ,  Norm2 =" + E(omega, 12, 5));
    } else if (cal.calib_quadratic != 0.0f) {
        r.line("E =" + E(cal.calib_quadratic, 12, 5) + " ch^2 +" + E(cal.calib_gain, 12, 5) +
               " ch +" + E(cal.calib_offset, 12, 5) + " keV, Charge =" + E(charge, 12, 5) +
               " puC,  Omega =" + E(omega, 12, 5) + " msr");
    } else {
        r.line("E =" + E(cal.calib_gain, 12, 5) + " ch +" + E(cal.calib_offset, 12, 5) +
               " keV, Charge =" + E(charge, 12, 5) + " puC,  Omega =" + E(omega, 12, 5) + " msr");
    }
}

// C16: screening.
void write_screening_line(Report& r, int g) {
    // The first letter decides and the rest of the option is ignored. An empty option or an
    // unlisted letter falls to the default and writes nothing.
    const std::string& s = model.text.screening_option(g);
    const char c = s.empty() ? ' ' : s[0];
    switch (c) {
    case 'e': r.line("l'Ecuyer screening"); break;
    case 'a': r.line("Andersen screening"); break;
    case 'n': r.line("No screening"); break;
    case 'm': r.line("Moliere potential screening"); break;
    case 'u': r.line("Universal potential screening"); break;
    case 'l': r.line("Lenz-Jensen potential screening"); break;
    case 'b': r.line("Bohr potential screening"); break;
    default: break;
    }
}

// C17, C18: double scattering and the discriminator channel of the pile-up.
void write_double_scattering_lines(Report& r, int g) {
    // The switch replaces the whole description with one line, but the discriminator line at the
    // end belongs to the pile-up and is outside that choice.
    const DsSettings& ds = model.ds;
    if (switches.dsoff_flag) {
        r.line("Double scattering turned off in file pileoff");
    } else {
        if (ds.flag_ds_recalc(g)) {
            const Formatted full = "Double scattering calculated: " + I(ds.np(g), 4) +
                                     " directions, " + F(degrees(ds.a_cutoff(g)), 5, 1) +
                                     " scattering angle cutoff, " + F(ds.p_cutoff(g), 5, 2) +
                                     " path cutoff, " + F(ds.xdmin_ds(g), 6, 2) +
                                     " coarseness factor";
            // Tells the automatic presets apart by their rejection limit. The order matters:
            // settings given by hand get the full description, then a calculation marked as coming
            // from a file is called fast, then the limits are compared. The comparisons are exact
            // and so hold when the limit was stored from the same single-precision constant;
            // changing a preset elsewhere means changing it here.
            const float reject = ds.ds_reject(g);
            if (!ds.flag_ds_auto(g)) {
                r.line(full);
            } else if (ds.flag_ds_from_file(g)) {
                r.line("Double scattering calculated: fast");
            } else if (reject == 0.001834f) {
                r.line(full);
            } else {
                // Seven blanks, the width of the three words, remain for a limit that matches none
                // of them, so that " nolow" starts in the same place.
                Formatted word = "       ";
                if (reject == 1e-5f) word = "full   ";
                else if (reject == 0.01f) word = "precise";
                else if (reject == 0.03f) word = "normal ";
                r.line("Double scattering calculated: " + word +
                       (ds.flag_ds_nolow(g) ? " nolow" : ""));
            }
        }
        if (ds.flag_ds_file(g))
            r.text("Double scattering read from file " + trimmed(ds.ds_file(g)));
        if (ds.ds_corr(g) != 1.0f)
            r.line("Scaling factor for double scattering " + E(ds.ds_corr(g), 12, 5));
        if (ds.flag_ds_no_particle_loss(g)) r.line("Particle loss not calculated");
        if (ds.flag_ds_no_path_cutoff(g))
            r.line("No cut-off on pathlength as compared to single scattering");
        // Mentions the cut-off when it is more than 1 % away from 1.5: 1.52 differs by 1.3 % and
        // is reported, 1.51 by 0.7 % and is not. The relative margin keeps rounding of the stored
        // value from bringing up the line.
        if (std::fabs(ds.ds_co(g) - 1.5f) / 1.5f > 0.01f)
            r.line("Final cut-off on pathlength as compared to single scattering:" +
                   E(ds.ds_co(g), 10, 3));
        if (ds.flag_ds_ms_thin_film(g))
            r.text("Multiple scattering correction for double scattering in ultra-thin film "
                   "calculated");
        if (ds.flag_ds_no_small_angles(g))
            r.text("No trajectories with scattering angle smaller than the cutoff angle were "
                   "calculated");
    }
    // The channel matters to the pile-up calculation alone, so it is left out when pile-up is
    // turned off, even if the spectrum has one.
    if (model.kind.flag_lld(g) && !switches.pileoff_flag)
        r.line("LLD channel " + I(model.pile.ch_lld(g), 3) + " for pileup calculation");
}

// C19, C20: detector efficiency and the foils.
void write_foil_lines(Report& r, int g) {
    const GeometryFoils& f = model.geo;
    const SpectrumKinds& kind = model.kind;
    // For NRP the efficiency is one number, read from channel 1, and 0 is printed if the table was
    // not allocated. The other kinds name the file it came from.
    if (model.xs.effi_flag(g)) {
        if (kind.flag_nrp(g))
            r.line("Detector efficiency is " +
                   E(secondary_arrays.effi.allocated() ? secondary_arrays.effi(1, g) : 0.0f, 12, 5));
        else
            r.text("Detector efficiency file " + trimmed(model.text.effi_file(g)));
    }
    // Amounts are stored as fractions and printed in percent with one decimal: "Si" with 0.5 gives
    // " Si  50.0". Both foils and the dead layer use it, which keeps their compositions in one
    // layout.
    const auto element = [](const std::string& name, float amount) {
        return " " + fixed(name, 2) + " " + F(100.0f * amount, 5, 1);
    };
    if (kind.flag_beamfoil(g)) {
        r.line("Beam foil with " + I(f.nlaybeamfoil(g), 2) + " layers:");
        for (int j = 1; j <= f.nlaybeamfoil(g); ++j) {
            Formatted l = "  thick:" + E(f.thbeamfoil(g, j), 10, 3) + " 1e15at/cm2, comp:";
            for (int i = 1; i <= f.nelsbeamfoil(g, j); ++i)
                l += element(model.text.beamfoil_el_name(i, g, j), f.cpbeamfoil(i, g, j));
            r.line(l);
        }
    }
    if (kind.flag_foil(g)) {
        r.line("Foil with " + I(f.nlayfoil(g), 2) + " layers:");
        // Summed over the foil's layers before they are written, so the inhomogeneity column
        // appears in either all rows or none. One uneven layer among several makes the even ones
        // show their zero too.
        float inhom = 0.0f;
        for (int j = 1; j <= f.nlayfoil(g); ++j) inhom += f.inhfoil(g, j);
        for (int j = 1; j <= f.nlayfoil(g); ++j) {
            Formatted l = "  thick:" + E(f.thfoil(g, j), 10, 3);
            if (inhom > 0.0f) l += " inhom:" + E(f.inhfoil(g, j), 10, 3);
            l += " 1e15at/cm2, comp:";
            for (int i = 1; i <= f.nelsfoil(g, j); ++i)
                l += element(model.text.foil_el_name(i, g, j), f.cpfoil(i, g, j));
            r.line(l);
        }
    }
    if (kind.flag_dead(g)) {
        Formatted l = "Dead layer thick:" + E(f.thdead(g), 10, 3) + " 1e15at/cm2, comp:";
        for (int i = 1; i <= f.nelsdead(g); ++i)
            l += element(model.text.dead_el_name(i, g), f.cpdead(i, g));
        r.line(l);
    }
    if (kind.flag_nil(g))
        r.text("Non-ionising energy loss due to nuclear collisions in active layer taken into "
               "account");
    if (kind.flag_active(g)) {
        // The number of thickness points picks the wording. A single point is tested first, so it
        // is reported as a plain thickness even if it came from a file. Otherwise a file is named,
        // or the first and last points are given as the range; the last one is read when n is at
        // least 1.
        const int n = f.loop_deltfoil_n(g);
        if (n == 1)
            r.line("Active layer thick:" + E(f.thick_active(g, 1), 10, 3) +
                   " 1e15at/cm2, comp: Si");
        else if (f.flag_thick_active(g))
            r.text("Active layer dsitribution, given in file " + trimmed(f.file_thick_active(g)) +
                   " comp: Si");
        else
            r.line("Active layer dsitribution, uniform with " + I(n, 2) + " points from" +
                   E(f.thick_active(g, 1), 10, 3) + " to " +
                   E(n >= 1 ? f.thick_active(g, n) : 0.0f, 10, 3) + " 1e15at/cm2, comp: Si");
    }
}

// C21: multiple-scattering polynomials and thin-film backgrounds.
void write_ms_lines(Report& r, int g) {
    const PileupArrays& p = model.pile;
    // Turns off the thin-film lines along with the polynomials, since the function leaves here.
    if (switches.msoff_flag) {
        r.line("MS correction polynomial turned off in file pileoff");
        return;
    }
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        // Channel 0 means that the element has no polynomial, and likewise no thin-film correction
        // in the test further down. The two are independent: an element can have either, both or
        // neither.
        if (p.ch_cutoff(e, g) != 0) {
            Formatted l = fixed(model.text.el_symbol(e), 2) + " MS correction polynomial: " +
                            I(p.ch_cutoff(e, g), 4);
            for (int k = 1; k <= 4; ++k) l += " " + E(p.mspoly(e, k, g), 12, 5);
            r.line(l);
        }
        if (p.ch_flat_cpstf(e, g) != 0)
            r.line("Thin film in channels " + I(p.ch_flat_cpstf(e, g), 5) + " to " +
                   I(p.ch_zero_cpstf(e, g), 5) + " PS correction factor: " +
                   E(p.cpstf(e, g), 11, 4));
    }
}

// C22: cross sections.
void write_cross_section_lines(Report& r, int g) {
    const XsecArrays& xs = model.xs;
    const SampleTexts& tx = model.text;
    const int nels = dimension_counts.nels;
    if (xs.f_ebsfiles(g))
        r.text("This detector can take the non-Rutherford cross sections given in file " +
               trimmed(tx.file_ebsfiles(g)));
    if (model.kind.flag_sims(g)) {
        // A SIMS spectrum has one element with a sensitivity file. A number outside the sample's
        // elements ends the function without a line, before it is used as an index.
        const int s = model.reac.iel_sims(g);
        if (s < 1 || s > nels) return;
        Formatted l = verbatim("Sensitivity for " + fixed(element_name(s), 5) + " from file " +
                               trimmed(tx.nonruth_files(s, g, 1)));
        if (xs.flag_function_data(g)) {
            l += " function params";
            const int n = xs.vals_sigma_function.ubound(2);
            // The parameters are broken into records of ten. The full line is written just before
            // the eleventh value is added, not after the tenth, so 10 parameters give no empty
            // line at the end and 23 give lines of 10, 10 and 3. The first record also carries the
            // element and file name.
            int on_line = 0;
            for (int k = 1; k <= n; ++k) {
                if (on_line == 10) {
                    r.line(l);
                    l = Formatted();
                    on_line = 0;
                }
                l += " " + E(xs.vals_sigma_function(g, k, 1), 11, 4);
                ++on_line;
            }
        }
        r.line(l);
        return;
    }
    for (int e = 1; e <= nels; ++e) {
        // The first character of the stored name carries a meaning. Without a leading blank the
        // file was given; with a leading blank and text after it, the file was created; empty or
        // all blank means no such file, and no line.
        const std::string& name = tx.nonruth_files(e, g, 1);
        if (!name.empty() && name[0] != ' ')
            r.text("Non-Rutherford cross section for " + fixed(element_name(e), 5) +
                   " from file " + trimmed(name));
        else if (!trim(name).empty())
            r.text("Non-Rutherford cross section for " + fixed(element_name(e), 5) +
                   " created: file " + trimmed(name));
    }
    for (int e = 1; e <= nels; ++e)
        for (int k = 1; k <= 2; ++k)
            if (xs.sigmacalc(e, g, k))
                r.text("Non-Rutherford cross section for " + fixed(element_name(e), 5) +
                       " interpolated from file " + trimmed(fixed(xs.sigmacalc_text(e, g, k), 25)) +
                       " is in file " + trimmed(tx.nonruth_files(e, g, k)));
}

// C23: resonance convolution and corrections.
void write_resonance_lines(Report& r, int g) {
    const XsecArrays& xs = model.xs;
    // The flags are tested in order of reach: none, all, then element by element. An element's own
    // flag is therefore looked at just when neither general flag is set.
    if (xs.flag_nores(g)) {
        r.text("No \"resonance\" resolution convolution done on any element");
    } else if (xs.flag_allres(g)) {
        r.text("\"Resonance\" resolution convolution done on all elements");
    } else {
        for (int e = 1; e <= dimension_counts.nels; ++e)
            if (xs.flag_resonance(e, g))
                r.text("\"Resonance\" resolution convolution done on " + fixed(element_name(e), 5));
    }
    if (model.kind.flag_autolayer_off(g)) r.line("Autolayer option turned off by user");
    if (model.strag.flag_lowe(g)) r.line("Low energy correction applied");
}

// C24: stopping powers.
void write_stopping_lines(Report& r, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    const int nstop = dimension_counts.nelstot_final;
    const int nmols = dimension_counts.nmols;
    // Slot 1 is the particle on the way in, slot 2 the one on the way out. With equal charge and
    // mass, the lines for slot 2 would repeat those for slot 1, so some of the loops below skip
    // it.
    const bool same_particle =
        model.kin.z1(g, 1) == model.kin.z1(g, 2) && model.kin.m1(g, 1) == model.kin.m1(g, 2);
    const bool rbs = model.kind.flag_rbs(g);
    const StoppingOptions& so = stopping_options;
    const std::string srim = fixed(srim_state.srim_version, srim_version_length);
    const auto particle = [&](int k) { return fixed(model.text.particle_name(g, k), 5); };

    if (!model.kind.flag_sims(g)) {
        // Equal extremes mean that one model was used throughout, and a single line says so. It
        // must be a model with a name, since stopping read from files is described further down.
        // Without slots the start values stay 1000 and -1000, differ, and lead to the loop, which
        // then writes nothing.
        int lo = 1000, hi = -1000;
        for (int k = 1; k <= 2; ++k)
            for (int t = 1; t <= nstop; ++t) {
                lo = std::min(lo, sa.stop_model(g, k, t));
                hi = std::max(hi, sa.stop_model(g, k, t));
            }
        if (lo == hi && reported_model(lo)) {
            r.text("All stopping powers are " + stop_model_label(lo, srim));
        } else {
            for (int t = 1; t <= nstop; ++t)
                for (int k = 1; k <= 2; ++k) {
                    if (k == 2 && same_particle) continue;
                    const std::string head =
                        "Stopping power of " + particle(k) + " in " + fixed(element_name(t), 5);
                    const int code = sa.stop_model(g, k, t);
                    if (reported_model(code)) r.text(head + " is " + stop_model_label(code, srim));
                }
        }
    }
    // The slot whose stopping power is being fitted is left out of the lists below, because
    // write_stopping_search describes it with its result. 0 means no such slot; the loops count
    // from 1 and cannot meet it.
    const int fitted = so.flag_fit_stop ? so.fit_stop_slot : 0;
    const auto source = [&](int k, int t) {
        return sa.stop_model(g, k, t) == StopModel::table ? " read from (E,[S]) file "
                                                          : " read from a1-a8 file ";
    };
    for (int t = 1; t <= nstop; ++t)
        for (int k = 1; k <= 2; ++k) {
            // Lists a file for slots that have one, except the fitted slot and, for RBS, the way
            // out.
            if (!sa.elem_stop_flag(g, k, t) || t == fitted || (k == 2 && rbs)) continue;
            r.text("Stopping power of " + particle(k) + " in element " + trimmed(element_name(t)) +
                   source(k, t) + trimmed(sa.elem_stop_files(g, k, t)));
        }
    for (int m = 1; m <= nmols; ++m)
        for (int k = 1; k <= 2; ++k) {
            // Molecules take the slots behind the elements: with nstop = 5, molecule 2 sits in
            // slot 7. The file table can be shorter than that, so the slot is checked against its
            // bound before a name is read.
            const int t = nstop + m;
            if (!model.stop.flag_molstop(g, k, m) || t == fitted || (k == 2 && rbs)) continue;
            if (t > sa.elem_stop_files.ubound(3)) continue;
            r.text("Stopping power of " + particle(k) + " in molecule " +
                   trimmed(model.text.mol_text(m)) + source(k, t) +
                   trimmed(sa.elem_stop_files(g, k, t)));
        }
    // Factors of exactly 1 are passed over. The way out gets its own line when the two particles
    // differ.
    for (int t = 1; t <= nstop; ++t) {
        if (sa.scalese(g, t, 1) != 1.0f)
            r.line("Stopping power of " + particle(1) + " in " + fixed(element_name(t), 5) +
                   " is scaled by a factor of " + F(sa.scalese(g, t, 1), 7, 4));
        if (!same_particle && sa.scalese(g, t, 2) != 1.0f)
            r.line("Stopping power of " + particle(2) + " in " + fixed(element_name(t), 5) +
                   " is scaled by a factor of " + F(sa.scalese(g, t, 2), 7, 4));
    }
    // Entries 1 and 2 are the way in and the way out; entry 0 is not read here. g is used without
    // an offset, so the table has to reach up to the number of the last spectrum.
    const auto& charge = so.charge_state_flag[static_cast<std::size_t>(g)];
    if (charge[1])
        r.text("Effective charge state on way in read from file " +
               fixed(model.text.cha_eff_file(g, 1), 132));
    if (charge[2])
        r.text("Effective charge state on way out read from file " +
               fixed(model.text.cha_eff_file(g, 2), 132));
    if (!sa.geo_stop_switch(g)) r.line("Tschalar effect turned off by user");
}

// C25, C26: sub-layer thickness and figure of merit.
void write_xdmin_and_merit(Report& r, int g) {
    // The presence of the file when the report is written picks the wording; the value comes from
    // model.stop.xdmin(g) in both cases.
    if (platform::file_exists("xdmin.txt"))
        r.line("xdmin=" + E(model.stop.xdmin(g), 11, 4) + " was read from file xdmin.txt");
    else
        r.line("xdmin=" + F(model.stop.xdmin(g), 8, 1) + " calculated from stop_factor=" +
               F(model.stop.stop_factor(g), 8, 1));
    // A nonzero link names the spectrum this one is attached to. Its line then takes the place of
    // a chi-square of its own and of the note on the figure of merit.
    const int link = batch_tables.batch_link1(run_state.current_sample, g);
    if (link != 0) {
        r.line("Simulation attached to spectrum " + I(link, 2));
    } else {
        // A normalised merit is divided by the channels scored and by the independent spectra;
        // the report takes the second division back, so that each spectrum shows its own
        // chi-square per channel.
        const float factor = options.x2_normalised ? merit_settings.n_independent_spectra : 1.0f;
        // With 4 independent spectra and a normalised merit, a stored 0.5 is printed as 2.0;
        // without normalisation the factor is 1 and the stored value appears.
        r.line("Partial chisquared " + E(model.merit.chig0x(g) * factor, 11, 4));
        const std::string reach = sims_log_reach_note(g);
        if (!reach.empty()) r.text("In the figure of merit " + reach);
    }
    r.line("");
}

// The loop counter is the shared run_state.iong, not a local one, because set_file_calibration()
// and write_fitted_geometry() are not told the spectrum by an argument. Replacing it with a local
// counter would leave them at a stale spectrum. After the loop iong is ngeom + 1, so later code
// must not take it for a current spectrum.
void write_spectrum_section(Report& r) {
    const int ngeom = ngeom_of_sample();
    for (run_state.iong = 1; run_state.iong <= ngeom; ++run_state.iong) {
        const int g = run_state.iong;
        write_file_line(r, g);
        write_pileup_line(r, g);
        write_livetime_lines(r, g);
        write_resolution_line(r, g);
        if (!model.kind.flag_sims(g)) write_depth_program_lines(r, g);
        // Has to come before write_angle_and_calibration, which prints the shared
        // file_calibration.
        set_file_calibration();
        write_technique_lines(r, g);
        write_angle_and_calibration(r, g);
        write_screening_line(r, g);
        write_double_scattering_lines(r, g);
        write_foil_lines(r, g);
        write_ms_lines(r, g);
        write_cross_section_lines(r, g);
        write_resonance_lines(r, g);
        write_stopping_lines(r, g);
        write_xdmin_and_merit(r, g);
        // Ends the spectrum's turn with a file of its own, named by fit_names(g); it adds nothing
        // to this Report.
        write_fitted_geometry(results_state.fit_names(g));
    }
}

// ---- D. Stopping-power search ---------------------------------------------------------------

void write_stopping_search(Report& r) {
    // Describes the one stopping slot that was fitted, for the spectrum fit_stop_geo and not for
    // run_state.iong. The slot lies either among the elements or, shifted by nstop, among the
    // molecules, so at most one of the two loops finds it. Without a stopping fit the section is
    // absent, including its closing blank line.
    const StoppingOptions& so = stopping_options;
    if (!so.flag_fit_stop) return;
    const SecondaryArrays& sa = secondary_arrays;
    const int g = so.fit_stop_geo;
    const int target = so.fit_stop_slot;
    const int nels = dimension_counts.nels;
    const int nmols = dimension_counts.nmols;
    const int nstop = dimension_counts.nelstot_final;
    const auto particle = [&](int k) { return fixed(model.text.particle_name(g, k), 5); };
    // Shared by both loops so that elements and molecules report alike: the name of the written
    // table, then the eight coefficients from mcoeff for particle k and slot t.
    const auto coefficients = [&](int k, int t, const std::string& name) {
        r.line("[S](E) written to file " + A(name, 10));
        Formatted l = "Parameters ZBL90 a1-a8:";
        for (int c = 1; c <= 8; ++c) l += " " + E(sa.mcoeff(g, k, t, c), 12, 5);
        r.line(l);
    };
    for (int t = 1; t <= nels; ++t)
        for (int k = 1; k <= 2; ++k) {
            if (!sa.elem_stop_flag(g, k, t) || t != target) continue;
            if (model.kind.flag_rbs(g) && k != 1) continue;
            r.text("Stopping power search of " + particle(k) + " on element " +
                   trimmed(element_name(t)) + " initial guess in file " +
                   trimmed(sa.elem_stop_files(g, k, t)));
            // mcmc_file_name works on a whole array of names, so one of 12-character blanks is
            // prepared, with at least one entry, and the entry of the fitted element is picked
            // afterwards. The second argument is 5 here and 6 for molecules.
            FArray<std::string, 1> names;
            names.allocate("names", std::max(nels, 1));
            for (int i = 1; i <= names.ubound(1); ++i) names(i) = std::string(12, ' ');
            mcmc_file_name(names, 5, 12);
            coefficients(k, t, names(t));
            write_stopping_fit_file(t);
        }
    for (int m = 1; m <= nmols; ++m)
        for (int k = 1; k <= 2; ++k) {
            // The slot t addresses the stopping tables, whereas m addresses the molecule's text
            // and file name below. Mixing them up would read another entry.
            const int t = nstop + m;
            if (!model.stop.flag_molstop(g, k, m) || t != target) continue;
            r.text("Stopping power search of " + particle(k) + " on molecule " +
                   trimmed(model.text.mol_text(m)) + " initial guess in file " +
                   trimmed(sa.elem_stop_files(g, k, t)));
            FArray<std::string, 1> names;
            names.allocate("names", std::max(nmols, 1));
            for (int i = 1; i <= names.ubound(1); ++i) names(i) = std::string(12, ' ');
            mcmc_file_name(names, 6, 12);
            coefficients(k, t, names(m));
            write_stopping_fit_file(t);
        }
    r.text(free_blank);
}

// ---- E. How the fit was run -----------------------------------------------------------------

void write_fit_method(Report& r, float temperature) {
    // The caller passes the temperature because it is the final one, printed as Tf beside the
    // starting value from the settings.
    const Options& o = options;
    if (o.sa_prf_flag) {
        r.line("SimAnn from VYK.PRF and VYK.TCN");
        r.line("");
    }
    // A start from a profile file takes precedence: the annealing parameters below are an
    // alternative to it, so a local search does not list a cooling schedule.
    if (o.prf_guess_flag) {
        const std::string prf = trimmed(fixed(profile_settings.prf_file, 12));
        if (o.run_mode == custom_fit_mode)
            r.text("Custom local search optimisation, from " + prf + " and VYK.TCN");
        else
            r.text("Local search optimisation only from " + prf);
        r.line("");
        if (model.flag_prf_ord) {
            r.line("Fine constraints on fit imposed with file vykprf.ord");
            r.line("");
        }
    } else if (o.run_mode != simulate_mode && o.fit_method == 1) {
        static constexpr std::array<std::string_view, 7> cooling{
            "",
            "  Ultra fast cooling:",
            "  Fast cooling:",
            "  Normal cooling:",
            "  Slow cooling:",
            "  Ultra slow cooling:",
            "  Custom cooling:"};
        const FitSettings& f = fit_settings;
        r.line("The simulated annealing parameters were:");
        // Modes 1 to 6 pick the matching entry, so mode 3 gives "  Normal cooling:". Entry 0 is
        // empty and just makes the index equal to the mode. A mode outside that range leaves the
        // schedule blank, while the numbers are still written.
        const std::string schedule =
            o.run_mode >= 1 && o.run_mode <= 6 ? std::string(cooling[static_cast<std::size_t>(o.run_mode)])
                                               : std::string();
        r.line(schedule + " T0 =" + E(f.sa_temperature, 11, 4) + ", Tf =" + E(temperature, 11, 4) +
               ", Cooling factor:" + F(f.sa_cooling, 6, 3));
        r.line("  Maximum number of functions proposed at each T:" + I(f.sa_chain_length, 6));
        r.line("");
    }
    // Used by both branches below: entry 4 says where the error came from, 0 for the misfit, 2 for
    // none and other values for the data. The other entries matter for the chain alone: 3 chooses
    // fake or raw data, 2 the kind of search, and 1 is printed as a number.
    const FArray<int, 1>& bi = bayes_switches.mcmc_bi_values;
    if (bayes_switches.do_bi_mcmc) {
        Formatted l = bi(3) != 0 ? "Markov Chain fake data, " : "Markov Chain raw data, ";
        if (bi(4) == 0) l += "error from misfit, read from MCMC.BI: ";
        else if (bi(4) == 2) l += "no error (4), read from MCMC.BI: ";
        else l += "error from data, read from MCMC.BI: ";
        l += I(bi(1), 7);
        if (bi(2) == 1) {
            r.line(l + ", depth profile search");
            r.line("");
        } else if (bi(2) == 2) {
            r.line(l + ", layer thickness and composition search");
            r.line("");
        } else {
            r.line(l);
        }
    } else if (o.run_mode != simulate_mode) {
        // A fit without a chain still states its source of error, read from the same entry 4. A
        // simulation without one states nothing.
        r.text(bi(4) == 0 ? "Error from misfit." : bi(4) == 2 ? "No error." : "Error from data.");
    }
}

// ---- F. Molecules ---------------------------------------------------------------------------

bool listed(const FArray<int, 1>& list, int n, int m) {
    // The search stops at the count or at the end of the list, whichever comes first, so a list
    // shorter than its count is not overrun. A count of 0 gives false.
    for (int k = 1; k <= n && k <= list.ubound(1); ++k)
        if (list(k) == m) return true;
    return false;
}

// The chain mean and spread of a value, when the analysis left a spread.
float at(const FArray<float, 2>& a, int m, int k) { return a.allocated() ? a(m, k) : 0.0f; }
// Chain tables exist just after an analysis; a missing one reads as 0. The callers print the "BI:"
// part when the spread is nonzero, so without a chain it drops out by itself and no caller needs a
// check for allocation.
float at(const FArray<float, 3>& a, int m, int k, int c) {
    return a.allocated() ? a(m, k, c) : 0.0f;
}

// Goes through molecule, sub-molecule and element. Lines are dropped where they would repeat the
// one above, so a plain element takes a name and a density, while a mixture shows densities,
// shares and atomic percentages.
void write_molecules(Report& r) {
    const MoleculeArrays& mol = model.mol;
    const SecondaryArrays& sa = secondary_arrays;
    const int nmols = dimension_counts.nmols;
    r.line("Logical elements present in calculation:");
    r.line("");
    for (int m = 1; m <= nmols; ++m) {
        const int nsub = mol.ngroups(m);
        // The text without the blanks that pad it to its stored length.
        const std::string text = trimmed(model.text.mol_text(m));
        // Counts as an element when there is at most one group with at most one element in it;
        // anything larger is a molecule and also gets a line on its stoichiometry.
        if (nsub <= 1 && mol.nels_group(m, 1) <= 1) {
            r.line("  Element " + I(m, 2) + ": " + text);
        } else {
            r.line("  Molecule " + I(m, 2) + ": " + text);
            const MoleculeSettings& ms = molecule_settings;
            // Variable if the molecule is in either list: the one for fitted composition or the
            // one for fitted shares of its sub-molecules.
            const bool variable = listed(mol.imol_comp, ms.nmols_comp, m) ||
                                  listed(mol.imol_subcomp, ms.nmols_subcomp, m);
            r.text(variable ? "  has variable stoichiometry, final is:"
                            : "  has fixed stoichiometry:");
        }
        for (int k = 1; k <= nsub; ++k) {
            // A molecule of one group has no separate line for it, as its share would be 100 % and
            // its density is given in the closing density line.
            if (nsub != 1) {
                Formatted l = "  Sub-molecule " + I(k, 2) + " density: " + F(mol.moldens(m, k), 8, 5);
                if (at(sa.mcs_moldens, m, k) != 0.0f)
                    l += " BI: " + F(at(sa.mcm_moldens, m, k), 8, 5) + "(" +
                         F(at(sa.mcs_moldens, m, k), 8, 5) + ")";
                l += " e22at/cm3 mol%:" + F(100.0f * mol.molsubcomp(m, k), 10, 6);
                if (at(sa.mcs_subcomp, m, k) != 0.0f)
                    l += " BI: " + F(100.0f * at(sa.mcm_subcomp, m, k), 10, 6) + "(" +
                         F(100.0f * at(sa.mcs_subcomp, m, k), 10, 6) + ")";
                r.line(l);
            }
            // Element lines are needed as soon as there are several groups, even for a group with
            // a single element, because the reader could not otherwise tell what that group is.
            // Fractions are printed in percent: 0.25 gives 25.000000.
            if (nsub >= 2 || mol.nels_group(m, k) >= 2) {
                for (int c = 1; c <= mol.nels_group(m, k); ++c) {
                    Formatted l = "    " + fixed(model.text.group_el_name(m, k, c), 5) + ": " +
                                    F(100.0f * mol.mol_stoich(m, k, c), 10, 6);
                    if (at(sa.mcs_comp, m, k, c) != 0.0f)
                        l += " BI: " + F(100.0f * at(sa.mcm_comp, m, k, c), 10, 6) + "(" +
                             F(100.0f * at(sa.mcs_comp, m, k, c), 10, 6) + ")";
                    r.line(l + " at.%");
                }
            }
        }
        Formatted l = "  Density (1e22at/cm3):" + F(molecule_density(m), 8, 5);
        // The chain's density belongs to a group, so it can stand beside the molecule's density
        // only when there is just one group. With several, it was given on the sub-molecule lines.
        if (nsub == 1 && at(sa.mcs_moldens, m, 1) != 0.0f)
            l += " BI: " + F(at(sa.mcm_moldens, m, 1), 8, 5) + "(" + F(at(sa.mcs_moldens, m, 1), 8, 5) +
                 ")";
        r.line(l);
        r.line("");
    }
}

// ---- H, I. Fit summary and layer roughness --------------------------------------------------

void write_fit_summary(Report& r) {
    // States how many layers there are and where they came from: the fit, or the profile file of a
    // simulation. Warnings about constraints and values at their bounds follow, and then the
    // equation of the structure if it has one.
    const int nlayers = model.lay.nlayers(1);
    if (options.run_mode != simulate_mode) {
        r.line("The fit assigned " + I(nlayers, 2) + " layers. The composition was:");
    } else {
        Formatted l = options.pure_simulation ? "No fit. Pure simulation of a spectrum from "
                                                : "No fit. Simulation of a spectrum from ";
        // The profile file the run read, by its name (the one of the sample, or vyk.prf).
        std::string prf = trimmed(fixed(profile_settings.prf_file, 12));
        // Used when the settings hold no name: first the profile name of the sample, if the run
        // worked with one, then the general vyk.prf.
        if (prf.empty())
            prf = options.sample_prf_flag ? trimmed(fixed(results_state.prf_name, 12)) : "vyk.prf";
        l += prf + " with " + I(nlayers, 2) + " layers:";
        r.line(l);
    }
    r.line("");
    if (fit_settings.constraint_violation == 1)
        r.line("WARNING: Fit did not respect the depth and concentration range constraints");
    if (options.run_mode != simulate_mode)
        for (const std::string& at_bound : values_at_bounds()) r.text(std::string(trim(at_bound)));
    if (structure_switches.structure_has_equation) {
        const StructureSettings& st = structure_settings;
        // The molecule number is checked against the text table; outside it the name is left empty
        // and the equation itself is still written.
        const int f = structure_switches.equation_molecule;
        const std::string text =
            f >= 1 && f <= model.text.mol_text.ubound(1) ? trimmed(model.text.mol_text(f)) : "";
        r.text("Equation for molecule " + text + " in file " + trimmed(st.equation_file));
        r.text("  " + trimmed(st.equation_text));
        const FArray<float, 1>& mm = model.rough.mcmformula;
        const FArray<float, 1>& ms = model.rough.mcsformula;
        // Three numberings meet here. The loop starts at 2, the parameter is printed as a(i - 2),
        // and formula_values counts from 0: i = 2 prints a 0 from formula_values[1] with the chain
        // values mm(2) and ms(2). With n_formula_vars = 4 the report shows a 0 to a 2; the limit
        // of 11 stops at a 9.
        for (int i = 2; i <= st.n_formula_vars && i <= 11; ++i) {
            Formatted l = "  a" + I(i - 2, 2) + "=" +
                            E(formula_values_state.formula_values[static_cast<std::size_t>(i - 1)], 12, 5);
            if (ms(i) != 0.0f) l += "  BI= " + E(mm(i), 12, 5) + " (" + E(ms(i), 12, 5) + ")";
            r.line(l);
        }
        r.line("");
        r.line("Matrix composition:");
        r.line("");
    }
}

void write_layer_roughness(Report& r) {
    const RoughnessArrays& ro = model.rough;
    const int nlayers = model.lay.nlayers(1);
    // Looks through the layers first, so that a sample without rough layers gets neither lines nor
    // the closing blank line.
    bool any = false;
    for (int l = 1; l <= nlayers; ++l) any = any || ro.flag_rough_layer(l);
    if (!any) return;
    for (int l = 1; l <= nlayers; ++l) {
        // Gamma roughness is tested ahead of a thickness distribution, so a layer with both flags
        // is reported as gamma. A rough layer with neither gets no line.
        if (ro.flag_gamma_layer(l)) {
            r.line("Layer " + I(l, 3) + " has gamma roughness");
        } else if (ro.flag_roughdist(l)) {
            // Writes the distribution's own file first, so that the name given in the next line
            // refers to a file already put out.
            write_roughdist_file(l);
            r.line("Layer " + I(l, 3) + " has thickness distribution from file " +
                   trimmed(ro.file_roughdist(l)) + " with mode " + fixed(ro.mode_roughdist(l), 1) +
                   " actual distribution given in " + roughdist_file_name(l));
        }
    }
    r.text(free_blank);
}

// ---- J, K, L. Layer tables ------------------------------------------------------------------

// The molecule texts with every blank and tab removed, as the table headings give them; a copy,
// so that the model and the reader's shared line stay as they were.
Array1<std::string> compacted_mol_texts() {
    // Works on an array of its own, each text set to line_length, and shortens it with
    // split_stored_lines. The array has an entry per molecule and is empty when there are none.
    const int nmols = dimension_counts.nmols;
    Array1<std::string> texts;
    texts.allocate("mol_text", std::max(nmols, 0));
    for (int m = 1; m <= nmols; ++m) texts(m) = fixed(model.text.mol_text(m), line_length);
    // split_stored_lines works through the shared line, so the line is kept here and put back
    // afterwards. Without this, a call made just to print would change what the reader holds.
    const SharedLine saved = shared_line;
    split_stored_lines(texts, nmols);
    shared_line = saved;
    return texts;
}

// The layer compositions the tables give: those of the depth-profile tables of this call (the
// mean over the sub-layers of an equation layer), else the model's.
float comp_of(int m, int l) {
    // An index beyond the table of means falls back to the model in the same way as a table that
    // is not there. amnt_of follows the same rule for elements, so both layer tables show the same
    // source.
    const FArray<float, 2>& mean = depth_profile_means.layer_comp;
    if (mean.allocated() && m <= mean.ubound(1) && l <= mean.ubound(2)) return mean(m, l);
    return model.lay.layer_comp(m, l, 1);
}
float amnt_of(int e, int l) {
    const FArray<float, 2>& mean = depth_profile_means.amnt;
    if (mean.allocated() && e <= mean.ubound(1) && l <= mean.ubound(2)) return mean(e, l);
    return model.lay.amnt(e, l, 1);
}

bool has_inclusions() { return structure_switches.flag_sphere || structure_switches.flag_cylinder; }

// The layer's atomic density from the compositions the tables give (with the inclusions
// counted when the structure has them).
float table_density(int l) {
    // A sum of the molecules' densities weighted by their fractions: 5.0 at 0.6 and 6.6 at 0.4
    // give 3.0 + 2.64 = 5.64. It uses comp_of, so the density agrees with the compositions in the
    // same row.
    if (has_inclusions()) return layer_element_sum(l, 1);
    float d = 0.0f;
    for (int m = 1; m <= dimension_counts.nmols; ++m) d += molecule_density(m) * comp_of(m, l);
    return d;
}

// The leading columns shared by the molecule and the element table. The thickness in nm is read
// from results_state and not derived from the density beside it, so it has to be filled before a
// table is written.
Formatted row_start(int l) {
    return "  " + I(l, 2) + " " + F(model.lay.thick(l, 1), 12, 3) + " " +
           F(results_state.layer_thickness_nm(l), 12, 3) + " " + F(table_density(l), 6, 3) + "   ";
}

// Adds thickness times fraction over the layers for each column; value(c, j) supplies the
// fraction, so one function serves molecules and elements. For thicknesses 100, 200 and 1000 with
// fractions 0.5, 0.25 and 1 the total is 1100, and 100 without the last layer, which would
// otherwise hide the films above it. A single layer has no second line.
template <class Value>
void write_totals(Report& r, int ncols, Value value) {
    const int nlayers = model.lay.nlayers(1);
    const auto sums = [&](int last, const char* label) {
        Formatted l = label;
        for (int c = 1; c <= ncols; ++c) {
            float s = 0.0f;
            for (int j = 1; j <= last; ++j) s += model.lay.thick(j, 1) * value(c, j);
            l += " " + E(s, 11, 4);
        }
        return l;
    };
    r.line(sums(nlayers, " Total (1e15at/cm2):  "));
    if (nlayers >= 2) r.line(sums(nlayers - 1, " Without last layer:  "));
}

constexpr std::string_view table_head = "Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)";

// The layers by molecule: the heading, a row per layer and the totals.
void write_molecule_rows(Report& r, const Array1<std::string>& texts) {
    // Writes the heading, rows and totals without the density line, so that the report and
    // fitted_layer_lines can both use it. Optional columns follow the molecules in the order
    // inclusions, then roughness, and the heading and the rows test the same two flags; a change
    // to one must be made in the other.
    const int nmols = dimension_counts.nmols;
    const int nlayers = model.lay.nlayers(1);
    const bool incl = has_inclusions();
    const bool group1 = structure_settings.structure_line_mode != 0;
    // Adds the chain's mean and spread behind the roughness of each row, provided the composition
    // was fitted and a chain was run.
    const bool chain = fit_settings.fit_comp != 0 && bayes_switches.do_bi_mcmc;
    const RoughnessArrays& ro = model.rough;

    Formatted l = verbatim(table_head);
    // Eight characters of the name, right-aligned in nine, over number fields that are nine wide
    // too; each has one blank in front.
    for (int m = 1; m <= nmols; ++m) l += " " + A(fixed(texts(m), 8), 9);
    if (incl) l += " " + A("Vol.frac", 9);
    // Model 6 describes a variation of density, so its column has another title, but only without
    // inclusions.
    if (group1) l += " " + A(!incl && structure_settings.rough_model == 6 ? "sigmad/d" : "roughnes", 9);
    r.line(l);

    for (int j = 1; j <= nlayers; ++j) {
        l = row_start(j);
        for (int m = 1; m <= nmols; ++m) l += " " + F(100.0f * comp_of(m, j), 9, 4);
        // The volume fraction is written with four decimals when it is the last column and in
        // exponent form when the roughness follows it.
        if (incl && !group1) l += " " + F(ro.fvol_sphere(j), 9, 4);
        if (incl && group1) l += " " + E(ro.fvol_sphere(j), 13, 6);
        if (group1) {
            l += " " + E(ro.roughpar(1, j), 13, 6);
            if (chain) l += " " + E(ro.mcmrough(1, j), 13, 6) + " " + E(ro.mcsrough(1, j), 13, 6);
        }
        r.line(l);
    }
    // Passes comp_of, not the model's array, so the totals add up the very fractions printed
    // above.
    write_totals(r, nmols, [](int m, int j) { return comp_of(m, j); });
}

// Puts the molecules' densities above the rows and two blank records below them, which the screen
// version does without.
void write_molecule_table(Report& r, const Array1<std::string>& texts) {
    Formatted l = verbatim(std::string(17, ' ') + "density (1e22at/cm3):   ");
    for (int m = 1; m <= dimension_counts.nmols; ++m) l += " " + F(molecule_density(m), 8, 5);
    r.line(l);
    write_molecule_rows(r, texts);
    r.text(free_blank);
    r.text(free_blank);
}

// The same layers by element: amnt_of replaces comp_of, and row_start and write_totals are shared,
// so thickness, density and the way of summing agree with the molecule table.
void write_element_table(Report& r) {
    const int nels = dimension_counts.nels;
    const int nlayers = model.lay.nlayers(1);
    Formatted l = verbatim(table_head);
    for (int e = 1; e <= nels; ++e) l += " " + A(element_name(e), 9);
    r.line(l);
    for (int j = 1; j <= nlayers; ++j) {
        l = row_start(j);
        for (int e = 1; e <= nels; ++e) l += " " + F(100.0f * amnt_of(e, j), 9, 4);
        r.line(l);
    }
    write_totals(r, nels, [](int e, int j) { return amnt_of(e, j); });
}

// ---- M. Signal areas ------------------------------------------------------------------------

void write_signal_areas(Report& r) {
    // Needs both a request, by the profile option or a sample count in the batch, and the final
    // simulation. The areas are counted by write_depth_profile, so that has to have run before.
    const int s = run_state.current_sample;
    const bool asked = options.pbp_profile_flag == 1 ||
                       (batch_tables.batch_sample_count.allocated() &&
                        batch_tables.batch_sample_count(s) > 0);
    if (!asked || !run_state.final_sim_flag) return;
    const int nels = dimension_counts.nels;
    const int ngeom = ngeom_of_sample();
    const SpectrumKinds& kind = model.kind;
    Formatted head = "Geometry";
    for (int e = 1; e <= nels; ++e) head += " " + A(element_name(e), 9);
    // Prints one of the two area tables under the same head. Transmission geometries,
    // non-monotonic NRA and the other techniques are passed over, so the geometry numbers in the
    // first column can have gaps.
    const auto rows = [&](const FArray<float, 2>& area) {
        for (int g = 1; g <= ngeom; ++g) {
            if (model.kin.trans_geo(g)) continue;
            if (!(kind.flag_rbs(g) || kind.flag_erda(g) ||
                  (kind.flag_nra(g) && !model.stop.flag_nonmonotonic(g))))
                continue;
            Formatted l = "      " + I(g, 2) + "     ";
            for (int e = 1; e <= nels; ++e) l += " " + E(area(e, g), 11, 4);
            r.line(l);
        }
    };
    r.line("");
    r.line("");
    r.text("Signal areas (in counts) - Data, with the calculated partial spectra from other "
           "elements and backgroung subtracted");
    r.text(head);
    rows(secondary_arrays.area_data);
    r.line("");
    r.line("Signal areas (in counts) - same as before, but backgroung not subtracted");
    r.text(head);
    rows(secondary_arrays.area_data_raw);
}

}  // namespace

// Returns the molecule rows as text for the screen. The Report writes into the local vector, so no
// file is opened and the report on disk is untouched.
std::vector<std::string> fitted_layer_lines() {
    std::vector<std::string> lines;
    Report r;
    r.kept = &lines;
    write_molecule_rows(r, compacted_mol_texts());
    return lines;
}

// Runs the sections in their printed order. The calls with prf_name do not take the Report and
// write elsewhere, but their place matters: the layer tables after them prefer
// depth_profile_means, which must belong to this call by then. The file has to be open before the
// first section and is closed after the last.
void write_results_report(float temperature) {
    Report r;
    const std::string name = trimmed(results_state.res_name);
    open_output_or_stop(r.out, name);
    write_file_header(r.out, static_cast<int>(results_state.res_name.size()), results_state.res_name);
    write_citations(r);
    write_run_section(r);
    write_spectrum_section(r);
    write_stopping_search(r);
    write_fit_method(r, temperature);
    write_molecules(r);
    write_layer_table(results_state.prf_name);
    write_fitted_structure(results_state.prf_name);
    write_fit_summary(r);
    write_layer_roughness(r);
    const Array1<std::string> texts = compacted_mol_texts();
    write_molecule_table(r, texts);
    write_element_table(r);
    write_signal_areas(r);
    r.out.close();
}

}  // namespace vyk
