#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/pixe_release.hpp"
#include "pixe/pixe_interface.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

// Counts of one sample of a two-sample batch.
struct SampleCounts {
    int ngeom, nels, nmols, nelstot_final, nmols_stop_count;
};

constexpr SampleCounts small_sample{3, 4, 2, 6, 5};
constexpr SampleCounts other_sample{1, 2, 3, 2, 1};
constexpr SampleCounts empty_sample{0, 0, 0, 0, 1};

class SampleModelTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override {
        fresh();
        injected_allocation_failure().clear();
    }
    static void fresh() {
        reset_sample_model();
        reset_dimension_counts();
        reset_run_settings();
        reset_bayes_switches();
        limits = Limits{};
        pixe_interface = PixeInterfaceState{};
    }
    // Batch of two samples with the given counts; `which` is the current one.
    static void set_counts(const SampleCounts& first, const SampleCounts& second, int which) {
        dimension_counts.ngeom.allocate("ngeom", 2);
        dimension_counts.ngeom(1) = first.ngeom;
        dimension_counts.ngeom(2) = second.ngeom;
        const SampleCounts& c = which == 1 ? first : second;
        run_state.current_sample = which;
        dimension_counts.nels = c.nels;
        dimension_counts.nmols = c.nmols;
        dimension_counts.nelstot_final = c.nelstot_final;
        dimension_counts.nmols_stop_count = c.nmols_stop_count;
    }
};

// What the census records of one array.
struct ArrayRecord {
    std::string name;
    std::string message;  // name in the failure message
    bool guarded = false;
    ArrayInit::Kind init = ArrayInit::Kind::none;
    bool allocated = false;
    std::vector<long> lo, hi;
    bool contents_as_init = false;  // every element holds the initial value the list gives
};

template <class T>
bool holds_init(const T& x, const ArrayInit& init) {
    using K = ArrayInit::Kind;
    if (init.kind == K::none) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        return init.kind == K::blank && x == std::string(std::size_t(init.length), ' ');
    } else if constexpr (std::is_same_v<T, bool>) {
        return x == (init.kind == K::all_true);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return x == static_cast<T>(init.kind == K::value ? init.value : 0.0);
    } else {
        return init.kind == K::zero && x == T{};
    }
}

struct Census {
    std::vector<ArrayRecord> rows;
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view name, ArrayGuard guard, ArrayInit init,
                    D...) {
        ArrayRecord r;
        r.name = std::string(name);
        r.message = std::string(guard.message_name.empty() ? name : guard.message_name);
        r.guarded = guard.guarded;
        r.init = init.kind;
        r.allocated = a.allocated();
        if (a.allocated()) {
            for (int k = 1; k <= R; ++k) {
                r.lo.push_back(a.lbound(k));
                r.hi.push_back(a.ubound(k));
            }
            r.contents_as_init = true;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!holds_init(a.data()[i], init)) r.contents_as_init = false;
        }
        rows.push_back(std::move(r));
    }
    const ArrayRecord& operator[](const std::string& name) const {
        for (const auto& r : rows)
            if (r.name == name) return r;
        throw std::runtime_error("no array " + name);
    }
};

Census census_of_model() {
    Census c;
    visit_sample_model(model, c, ModelExtents{});
    return c;
}

// One census per group, in the order of creation.
std::vector<Census> census_by_group() {
    std::vector<Census> out(20);
    ModelExtents e;
    SampleModel& s = model;
    visit_arrays(s.ds, out[0], e);
    visit_arrays(s.geo, out[1], e);
    visit_arrays(s.kin, out[2], e);
    visit_arrays(s.elem, out[3], e);
    visit_arrays(s.lay, out[4], e);
    visit_arrays(s.mol, out[5], e);
    visit_arrays(s.stop, out[6], e);
    visit_arrays(s.reac, out[7], e);
    visit_arrays(s.fitv, out[8], e);
    visit_arrays(s.merit, out[9], e);
    visit_arrays(s.pile, out[10], e);
    visit_arrays(s.rough, out[11], e);
    visit_arrays(s.xs, out[12], e);
    visit_arrays(s.mlim, out[13], e);
    visit_arrays(s.strag, out[14], e);
    visit_arrays(s.mdp, out[15], e);
    visit_arrays(s.cmpr, out[16], e);
    visit_arrays(s.kind, out[17], e);
    visit_arrays(s.text, out[18], e);
    visit_arrays(s.pixe, out[19], e);
    return out;
}

TEST_F(SampleModelTest, GroupsHoldTheirArraysWithTheirMessagesInCreationOrder) {
    // Arrays and guarded arrays of each group, in the order of creation.
    const int arrays[20] = {22, 38, 28, 12, 22, 28, 21, 16, 36, 7, 34, 40, 44, 9, 21, 28, 4, 33, 29, 6};
    const int guarded[20] = {11, 37, 28, 7, 16, 0, 15, 12, 34, 7, 19, 26, 32, 5, 11, 20, 3, 0, 0, 4};
    const auto groups = census_by_group();
    int total = 0, total_guarded = 0;
    for (int k = 0; k < 20; ++k) {
        int n_guarded = 0;
        for (const auto& r : groups[k].rows) n_guarded += r.guarded;
        EXPECT_EQ(int(groups[k].rows.size()), arrays[k]) << "group " << k + 1;
        EXPECT_EQ(n_guarded, guarded[k]) << "group " << k + 1;
        total += int(groups[k].rows.size());
        total_guarded += n_guarded;
    }
    EXPECT_EQ(total, 478);
    EXPECT_EQ(total_guarded, 287);

    // The whole model visits the groups in this order: the first array of each group sits
    // at its place in the sequence.
    const Census all = census_of_model();
    ASSERT_EQ(all.rows.size(), 478u);
    const std::pair<int, const char*> firsts[] = {
        {1, "a_cutoff"},       {23, "loop_deltfoil_n"}, {61, "e0min"},       {89, "MIST"},
        {101, "thick_pixe"},   {123, "mol_stoich"},     {151, "flag_nonmonotonic"},
        {172, "errorpixeiong"}, {188, "exp_parx"},      {224, "chig"},       {231, "pilupfct"},
        {265, "step_gamma"},   {305, "xnr"},            {349, "mindepth"},   {358, "sigfwhm"},
        {379, "md_t"},         {407, "xcmprfct"},       {411, "roi_start"},  {444, "md_bshape"},
        {473, "PIXEDATA"},     {478, "geo_time_new"}};
    for (const auto& [pos, name] : firsts) EXPECT_EQ(all.rows[pos - 1].name, name);

    std::set<std::string> names;
    for (const auto& r : all.rows) EXPECT_TRUE(names.insert(r.name).second) << r.name;
    // Every message names its array, except the text table of SigmaCalc file names.
    for (const auto& r : all.rows)
        if (r.name != "sigmacalc_text") {
            EXPECT_EQ(r.message, r.name);
        }
    EXPECT_EQ(all["sigmacalc_text"].message, "sigmacalc");
}

TEST_F(SampleModelTest, ArraysGetTheShapesOfTheSampleCountsAndLimits) {
    set_counts(small_sample, other_sample, 1);
    allocate_sample_model();
    const long G = 3, N = 4, M = 2, E = 6 + 2, T = 5;
    struct Shape {
        const char* name;
        std::vector<long> lo, hi;
    };
    const Shape shapes[] = {
        {"recoi1", {1, 1}, {N, 5000}},
        {"calc_ds", {1, 1}, {G, 92}},
        {"deltfoil", {0, 1, 1}, {2000, G, T}},
        {"exp_par", {1, 1}, {11, G}},
        {"cpfoil", {1, 1, 1}, {92, G, 10}},
        {"flag_single_isotope", {1}, {N}},
        {"de_beamfoil", {1, -1}, {G, 1}},
        {"deltak", {1, 1, 1}, {N, 10, G}},
        {"fsigfact_ds", {1, 1, 1}, {N, G, 2}},
        {"MIST", {1, 1}, {N, 10}},
        {"m", {1}, {E}},
        {"imol_alias", {1}, {E}},
        {"thick", {0, 1}, {100, 2}},
        {"amnt", {1, 1, 1}, {N, 100, 2}},
        {"layer_comp", {1, 1, 1}, {M, 100, 2}},
        {"iel_group", {1, 1, 1}, {M, 20, N}},
        {"stopc", {1, 1}, {93, 54}},
        {"s_stopfile", {0}, {20000}},
        {"flag_molstop", {1, 1, 1}, {G, 2, M}},
        {"mnra", {1, 1}, {G, 4}},
        {"xparx", {1, 1, 1}, {G, 11, 3}},
        {"roughparx", {1, 1}, {4, 100}},
        {"roi_mstov", {1, 1, 1}, {3, 2, G}},
        {"step_gamma", {0}, {100}},
        {"x_gamma_center", {1, 1}, {100, 210}},
        {"x_gamma_limits", {1, 0}, {100, 210}},
        {"x1_segment_roughdist", {1, 1}, {100, 50}},
        {"aux_roughdist", {1}, {100}},
        {"fit_par", {1, 1}, {11, G}},
        {"xnr", {0, 1, 1}, {5000, N, G}},
        {"xe_sc", {1, 1, 1, 1}, {5000, N, G, 2}},
        {"s_screenfile", {0}, {250}},
        {"change_sigma_function", {1, 1}, {G, 5000}},
        {"aux_index", {1}, {16928}},
        {"maxdepth", {1}, {M}},
        {"chucoef", {1, 1}, {4, 92}},
        {"f_d_ascatt", {1, 1, 1}, {N, 10, G}},
        {"md_el_mass", {1}, {N}},
        {"dl_par", {1, 1}, {G, 11}},
        {"flag_nonruth_form", {1, 1, 1}, {N, G, 3}},
        {"group_el_name", {1, 1, 1}, {M, 20, N}},
        {"nonruth_files", {1, 1, 1}, {N, G, 2}},
        {"foil_el_name", {1, 1, 1}, {92, G, 10}},
        {"mol_text", {1}, {M + 2}},
        {"PIXEDATA", {1, 1}, {G, N}},
        {"geo_time", {1}, {G}},
    };
    const Census c = census_of_model();
    for (const auto& s : shapes) {
        const ArrayRecord& r = c[s.name];
        ASSERT_TRUE(r.allocated) << s.name;
        EXPECT_EQ(r.lo, s.lo) << s.name;
        EXPECT_EQ(r.hi, s.hi) << s.name;
    }
    for (const auto& r : c.rows) EXPECT_TRUE(r.allocated) << r.name;
}

TEST_F(SampleModelTest, EveryArrayStartsWithItsInitialContents) {
    set_counts(small_sample, other_sample, 1);
    model.n_pixe_geo = 7;
    model.flag_prf_ord = true;
    bayes_switches.mcmc_bi_values(1) = 3;
    bayes_switches.mcmc_bi_values(4) = 0;
    allocate_sample_model();

    const Census c = census_of_model();
    std::map<ArrayInit::Kind, int> by_kind;
    for (const auto& r : c.rows) {
        ++by_kind[r.init];
        EXPECT_TRUE(r.contents_as_init) << r.name;
    }
    using K = ArrayInit::Kind;
    EXPECT_EQ(by_kind[K::zero], 413);
    EXPECT_EQ(by_kind[K::blank], 35);  // every text table, the double-scattering file name too
    EXPECT_EQ(by_kind[K::value], 4);   // three tables of 1, factornil -1
    EXPECT_EQ(by_kind[K::all_true], 1);
    EXPECT_EQ(by_kind[K::none], 25);   // written by their readers before anything reads them

    // A few of them by value, as the readers will see them.
    EXPECT_EQ(model.rough.rough_npoints(100), 1);
    EXPECT_EQ(model.fitv.fit_thick_layer(1), 1);
    EXPECT_EQ(model.fitv.fit_amnt_layer(2, 100), 1);
    EXPECT_EQ(model.strag.factornil(3), -1.0f);
    EXPECT_TRUE(model.kin.fsigfact_ds(4, 3, 2));
    EXPECT_EQ(model.text.mol_text(4), std::string(1000, ' '));
    EXPECT_EQ(model.text.effcalib_file(1), std::string(132, ' '));
    EXPECT_EQ(model.xs.sigmacalc_text(1, 1, 2), std::string(25, ' '));
    EXPECT_EQ(model.rough.mode_roughdist(1), " ");
    EXPECT_EQ(model.geo.file_thick_active(2), std::string(132, ' '));
    EXPECT_EQ(model.lay.thick(0, 1), 0.0f);
    EXPECT_EQ(model.lay.nlayers(1), 0);
    EXPECT_EQ(model.pixe.PIXEDATA(3, 4).atomic_number, 0);

    // The sample's scalars are reset; the other Bayesian switches keep their values.
    EXPECT_EQ(model.n_pixe_geo, 0);
    EXPECT_FALSE(model.flag_prf_ord);
    EXPECT_EQ(bayes_switches.mcmc_bi_values(4), 1);
    EXPECT_EQ(bayes_switches.mcmc_bi_values(1), 3);
}

TEST_F(SampleModelTest, EmptyCountsGiveEmptyDimensionsAndTheModelStillCompletes) {
    set_counts(empty_sample, other_sample, 1);
    allocate_sample_model();
    const Census c = census_of_model();
    for (const auto& r : c.rows) EXPECT_TRUE(r.allocated) << r.name;
    EXPECT_EQ(model.ds.a_cutoff.size(), 0u);
    EXPECT_EQ(model.reac.mnra.size(), 0u);
    EXPECT_EQ(model.lay.layer_comp.size(), 0u);
    EXPECT_EQ(model.elem.m.size(), 0u);
    EXPECT_EQ(model.text.mol_text.size(), 2u);     // two spare molecule entries
    EXPECT_EQ(model.xs.aux_index.size(), 16928u);  // fixed sizes stay
    EXPECT_EQ(model.stop.stopc.size(), 93u * 54u);
    EXPECT_EQ(model.mol.moldens.size(), 0u);
    release_sample_model();
    for (const auto& r : census_of_model().rows) EXPECT_FALSE(r.allocated) << r.name;
}

TEST_F(SampleModelTest, ReleaseFreesEverythingAndTheNextSampleGetsItsOwnShapes) {
    set_counts(small_sample, other_sample, 1);
    allocate_sample_model();
    model.geo.exp_par(ExpPar::beam_energy, 3) = 2000.0f;
    model.text.data_files(1) = fixed("a.dat", 132);
    release_sample_model();
    for (const auto& r : census_of_model().rows) EXPECT_FALSE(r.allocated) << r.name;

    // Second sample: one geometry, two elements, three molecules.
    set_counts(small_sample, other_sample, 2);
    allocate_sample_model();
    EXPECT_EQ(model.geo.exp_par.ubound(2), 1);
    EXPECT_EQ(model.geo.exp_par(ExpPar::beam_energy, 1), 0.0f);
    EXPECT_EQ(model.text.data_files(1), std::string(132, ' '));
    EXPECT_EQ(model.kin.recoi.ubound(1), 2);
    EXPECT_EQ(model.lay.layer_comp.ubound(1), 3);
    EXPECT_EQ(model.elem.z2.ubound(1), 2 + 3);
    EXPECT_EQ(model.text.mol_text.ubound(1), 5);
    EXPECT_EQ(model.geo.deltfoil.ubound(3), 1);
}

TEST_F(SampleModelTest, ElementTablesAreCreatedAgainWithTheirFinalExtent) {
    set_counts(small_sample, other_sample, 1);
    allocate_sample_model();
    model.elem.z2(1) = 14;
    model.elem.MIST(4, 1) = 28.0f;
    model.elem.n_isotopes(2) = 3;
    recreate_element_tables();
    const long E = 6 + 2;
    const char* recreated[] = {"MIST", "ABUN", "rho", "atrho", "ISABUN", "ISMASS", "m", "z2", "imol_alias"};
    const Census c = census_of_model();
    for (const char* name : recreated) {
        EXPECT_EQ(c[name].hi[0], E) << name;
        EXPECT_TRUE(c[name].contents_as_init) << name;
    }
    EXPECT_EQ(model.elem.MIST.ubound(2), 10);
    EXPECT_EQ(model.elem.z2(1), 0);
    // The per-element counts and the per-geometry tables keep their shape and contents.
    EXPECT_EQ(model.elem.n_isotopes.ubound(1), 4);
    EXPECT_EQ(model.elem.n_isotopes(2), 3);
    EXPECT_EQ(model.elem.iel_recoil.ubound(1), 3);
}

TEST_F(SampleModelTest, AFailedAllocationNamesTheArrayAndNothingAfterItIsCreated) {
    struct Case {
        const char* array;
        const char* message;
        const char* created_before;
        const char* not_created_after;
    };
    const Case cases[] = {
        {"a_cutoff", "Memory allocation problem with a_cutoff", nullptr, "p_cutoff"},
        {"iongpixe", "Memory allocation problem with iongpixe", "errorpixeiong", "anra"},
        {"flag_ds_recalc", "Memory allocation problem with flag_ds_recalc", "ds_file", "flag_ds_file"},
        {"sigmacalc_text", "Memory allocation problem with sigmacalc", "sigmacalc", "f_ebsfiles"},
        {"geo_time_new", "Memory allocation problem with geo_time_new", "geo_time", nullptr},
    };
    for (const auto& k : cases) {
        fresh();
        set_counts(small_sample, other_sample, 1);
        model.n_pixe_geo = 7;
        injected_allocation_failure() = k.array;
        try {
            allocate_sample_model();
            ADD_FAILURE() << k.array << ": no failure";
        } catch (const RunStop& stop) {
            EXPECT_STREQ(stop.what(), k.message);
            EXPECT_EQ(stop.status(), 1);
        }
        injected_allocation_failure().clear();
        const Census c = census_of_model();
        EXPECT_FALSE(c[k.array].allocated) << k.array;
        if (k.created_before) {
            EXPECT_TRUE(c[k.created_before].allocated) << k.array;
        }
        if (k.not_created_after) {
            EXPECT_FALSE(c[k.not_created_after].allocated) << k.array;
        }
    }
    // The failure at iongpixe came before the PIXE geometry counter was reset.
    fresh();
    set_counts(small_sample, other_sample, 1);
    model.n_pixe_geo = 7;
    injected_allocation_failure() = "iongpixe";
    EXPECT_THROW(allocate_sample_model(), RunStop);
    EXPECT_EQ(model.n_pixe_geo, 7);
}

TEST_F(SampleModelTest, PixeLibraryIsReleasedOnlyForASampleWithAPixeSpectrum) {
    set_counts(small_sample, other_sample, 1);
    allocate_sample_model();
    // No PIXE spectrum: the library is not called and the run goes on.
    pixe_interface.pixe_call_mode = 1;
    EXPECT_NO_THROW(release_tovax());
    EXPECT_EQ(pixe_interface.pixe_call_mode, 1);

    // Only the last geometry is PIXE: the library is called with the release mode, which is
    // harmless when the library holds nothing.
    model.kind.flag_pixe(3) = true;
    EXPECT_NO_THROW(release_tovax());
    EXPECT_EQ(pixe_interface.pixe_call_mode, -1);

    // A sample without geometries never looks at the switches.
    release_sample_model();
    set_counts(empty_sample, other_sample, 1);
    allocate_sample_model();
    pixe_interface.pixe_call_mode = 1;
    EXPECT_NO_THROW(release_tovax());
    EXPECT_EQ(pixe_interface.pixe_call_mode, 1);
}

}  // namespace
}  // namespace vyk
