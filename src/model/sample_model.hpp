// The model of one sample in memory: every per-sample working array, grouped as the program
// uses them, joined in one struct with one global instance, `model`. The arrays are created
// once per sample by allocate_sample_model, sized from the sample's dimension counts and the
// fixed limits, and freed by release_sample_model at the sample's end. Every other part of the
// program reads and writes them by name, e.g. model.kin.recoi(k, g).
#pragma once

#include "model/array_list.hpp"
#include "model/compression_arrays.hpp"
#include "model/depth_program_params.hpp"
#include "model/ds_settings.hpp"
#include "model/element_tables.hpp"
#include "model/fit_variants.hpp"
#include "model/geometry_foils.hpp"
#include "model/kinematics.hpp"
#include "model/layer_arrays.hpp"
#include "model/merit_arrays.hpp"
#include "model/model_extents.hpp"
#include "model/molecule_arrays.hpp"
#include "model/molecule_limits.hpp"
#include "model/pileup_arrays.hpp"
#include "model/pixe_records.hpp"
#include "model/reaction_settings.hpp"
#include "model/roughness_arrays.hpp"
#include "model/sample_texts.hpp"
#include "model/technique_kinds.hpp"
#include "model/stopping_arrays.hpp"
#include "model/straggling_settings.hpp"
#include "model/xsec_arrays.hpp"

namespace vyk {

struct SampleModel {
    DsSettings ds;                 // double-scattering settings per geometry
    GeometryFoils geo;             // geometry parameters, foils, dead layer, beam foil, active layer
    Kinematics kin;                // beam and detection kinematics per geometry
    ElementTables elem;            // element and isotope tables
    LayerArrays lay;               // layer thicknesses and compositions
    MoleculeArrays mol;            // molecule definitions
    StoppingArrays stop;           // sub-layer limits and stopping arrays
    ReactionSettings reac;         // PIXE, NRA and NRP settings per geometry
    FitVariants fitv;              // fit-parameter variants, ranges and steps
    MeritArrays merit;             // figure-of-merit bookkeeping per spectrum
    PileupArrays pile;             // live time, pile-up and multiple-scattering arrays
    RoughnessArrays rough;         // roughness and layer distributions
    XsecArrays xs;                 // non-Rutherford, SigmaCalc, screening and efficiency arrays
    MoleculeLimits mlim;           // depth and concentration limits of molecules
    StragglingSettings strag;      // straggling and depth-resolution settings per geometry
    DepthProgramParams mdp;        // outside depth-resolution program parameters
    CompressionArrays cmpr;        // channel compression, parameter steps, forced region start
    SpectrumKinds kind;            // spectrum kinds and per-geometry switches
    SampleTexts text;              // names, options and texts per geometry and molecule
    PixeRecords pixe;              // PIXE records per geometry and element

    // Scalars of the sample, reset by the model's creation.
    int n_pixe_geo = 0;         // counter of the PIXE geometries read so far (iongpixe)
    bool flag_prf_ord = false;  // the profile options file "vykprf.ord" was read
};

extern SampleModel model;

// Visits every array of the model, group by group, in the order of their creation.
template <class V>
void visit_sample_model(SampleModel& sm, V& v, const ModelExtents& e) {
    visit_arrays(sm.ds, v, e);
    visit_arrays(sm.geo, v, e);
    visit_arrays(sm.kin, v, e);
    visit_arrays(sm.elem, v, e);
    visit_arrays(sm.lay, v, e);
    visit_arrays(sm.mol, v, e);
    visit_arrays(sm.stop, v, e);
    visit_arrays(sm.reac, v, e);
    visit_arrays(sm.fitv, v, e);
    visit_arrays(sm.merit, v, e);
    visit_arrays(sm.pile, v, e);
    visit_arrays(sm.rough, v, e);
    visit_arrays(sm.xs, v, e);
    visit_arrays(sm.mlim, v, e);
    visit_arrays(sm.strag, v, e);
    visit_arrays(sm.mdp, v, e);
    visit_arrays(sm.cmpr, v, e);
    visit_arrays(sm.kind, v, e);
    visit_arrays(sm.text, v, e);
    visit_arrays(sm.pixe, v, e);
}

// Creates every array of the current sample's model with its shape and initial contents, and
// resets the sample's scalars (n_pixe_geo, flag_prf_ord, the error-source value of
// mcmc_bi_values). Either completes or ends the run with the failure message of the array
// that could not be created.
void allocate_sample_model();

// Creates the nine element data tables again with their final extent nelstot_final + nmols,
// zero-filled (after the geometry files have added their elements).
void recreate_element_tables();

// Frees every array that allocate_sample_model creates (arrays that do not exist are skipped).
void release_sample_model();

// No array of the model exists and its scalars hold their initial values (tests).
void reset_sample_model();

}  // namespace vyk
