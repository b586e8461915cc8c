#include "model/secondary_arrays.hpp"

#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

SecondaryArrays secondary_arrays;

SecondaryExtents current_secondary_extents() {
    const DimensionCounts& c = dimension_counts;
    SecondaryExtents e;
    e.G = c.ngeom(run_state.current_sample);
    e.nch = c.nchcompr_max;
    e.nchdata = c.nchdata_max;
    e.nels = c.nels;
    e.nmols = c.nmols;
    e.E = c.nmols + c.nelstot_final;
    e.inlays = c.inlays;
    e.icross = c.icross;
    e.innstop = c.innstop;
    e.n_nrp = c.n_nrp;
    e.nrp_npoints = c.nrp_npoints;
    e.max_isotopes = limits.max_isotopes;
    e.max_layers = limits.max_layers;
    e.max_submol = limits.max_submol;
    e.max_nonruth_points = limits.max_nonruth_points;
    e.n_rough_params = limits.n_rough_params;
    e.n_stragg_points = limits.n_stragg_points;
    return e;
}

int many_spectra_icross(int icross, int G) {
    if (G <= 10 || icross <= limits.icross_standard) return icross;
    // Single precision as the grid was always sized: for icross up to icross_max the quotient
    // truncates as the integer quotient does.
    const float q = static_cast<float>(10 * icross) / static_cast<float>(G);
    int value = static_cast<int>(q) + 1;
    if (value <= limits.icross_standard) value = limits.icross_standard;
    screen(" icross was corrected due to many spectra, to " + fmt_i(value, 6));
    return value;
}

void read_mcmc_bi() {
    BayesSwitches& b = bayes_switches;
    b.bi_flag = false;
    // A missing file (or a simulation, which does not read it) leaves the values as they
    // were; one that cannot be read in full ends the run.
    read_mcmc_bi_file();
    const int s = run_state.current_sample;
    const BatchTables& t = batch_tables;
    const bool option = t.batch_sample_count.allocated() && s >= 1 &&
                        s <= t.batch_sample_count.extent(1) && t.batch_sample_count(s) >= 2;
    b.bi_flag = b.mcmc_bi_values(1) > 0 || option;
}

namespace {

// The bytes of the listed array `wanted` (by its name or the name its failure message gives)
// at extents e; nothing is created. -1 when no array of that name is listed.
struct ListedBytes {
    std::string_view wanted;
    double bytes = -1.0;
    template <class T, int R, class... D>
    void operator()(FArray<T, R>&, std::string_view name, ArrayGuard guard, ArrayInit,
                    D... bounds) {
        if (name != wanted && guard.message_name != wanted) return;
        double n = double(sizeof(T));
        ((n *= double(Dim(bounds).extent())), ...);
        bytes = n;
    }
};

double listed_bytes(std::string_view name, const SecondaryExtents& e) {
    ListedBytes v{name};
    visit_secondary_arrays(secondary_arrays, v, e);
    return v.bytes;
}

// A failed creation of an array whose size follows from a standard size that a file gave:
// the failure message also names the file, the row and the value.
[[noreturn]] void allocation_failure_with_source(const RunStop& stop, const SecondaryExtents& e) {
    const std::string prefix = "Memory allocation problem with ";
    std::string message = stop.what();
    if (message.rfind(prefix, 0) == 0) {
        const std::string name = message.substr(prefix.size());
        const double bytes = listed_bytes(name, e);
        SecondaryExtents more = e;
        more.inlays += 1;
        if (!limits.inlays_source.empty() && listed_bytes(name, more) != bytes)
            message += " (its size follows from the internal-layer count " +
                       std::to_string(limits.inlays_standard) + " of " + limits.inlays_source + ")";
        more = e;
        more.icross += 1;
        if (!limits.icross_source.empty() && listed_bytes(name, more) != bytes)
            message += " (its size follows from the cross-section value count " +
                       std::to_string(limits.icross_standard) + " of " + limits.icross_source +
                       ")";
    }
    throw RunStop(message, stop.status());
}

// Creates the groups in their order; e.icross takes the many-spectra correction.
void create_sample_spectra(SecondaryExtents& e) {
    SecondaryArrays& s = secondary_arrays;
    AllocateArrays create;

    visit_spectra_group(s, create, e);
    // The element tables of the pre-scans make way for their final extent nmols + nelstot_final.
    recreate_element_tables();
    visit_stopping_group(s, create, e);
    if (dimension_counts.n_nrp > 0) visit_nrp_group(s, create, e);
    visit_channel_group(s, create, e);

    const int G = dimension_counts.ngeom(run_state.current_sample);
    dimension_counts.icross = many_spectra_icross(dimension_counts.icross, G);
    e.icross = dimension_counts.icross;
    visit_xsec_group(s, create, e);

    read_mcmc_bi();
    if (bayes_switches.bi_flag) visit_latent_group(s, create, e);
    bayes_switches.bi_flag = false;

    visit_scratch_group(s, create, e);
}

}  // namespace

void allocate_sample_spectra() {
    SecondaryExtents e = current_secondary_extents();
    try {
        create_sample_spectra(e);
    } catch (const RunStop& stop) {
        allocation_failure_with_source(stop, e);
    }
}

void release_secondary_arrays() {
    ReleaseArrays release;
    visit_secondary_arrays(secondary_arrays, release, SecondaryExtents{});
}

}  // namespace vyk
