// Closed-form stopping of the ZBL family: electronic stopping of protons, helium and heavy ions
// in the 1990 edition (eight proton coefficients per target) and the 2000 edition (the tables of
// scoef_tables), the Brandt-Kitagawa effective charge as ZBL parametrises it, and the ZBL
// universal nuclear stopping.
//
// Units: energies E in keV, masses in u, stopping in eV/(1e15 atoms/cm2); inside the formulas
// x = E/M1 in keV/u. Single precision throughout, as the stopping tables are.
//
// Each routine takes the ion and the target as an IonTarget, which the stopping-table builder
// fills from the sample's arrays (z1, m1 and ambda of the geometry's ion kind, z2, m, vfermi and
// mcoeff of the element row).
#pragma once

namespace vyk {

// The highest ion energy per mass unit (keV/u) that the stopping models hold for: the
// high-energy form of the 2000 proton tables (above 10 MeV/u, the four coefficients per target
// of SCOEF.95B) falls with energy up to its minimum, between 1.84e6 and 2.01e6 keV/u for the
// 92 targets, and rises without bound beyond it; the other models fall back on that form or
// end below it. The stopping tests check the minimum of every target against this value.
constexpr float max_stopping_energy_per_mass = 1.8e6f;

struct IonTarget {
    int z1 = 0;                     // ion atomic number
    float m1 = 0.0f;                // ion mass (u)
    int z2 = 0;                     // target atomic number
    float m2 = 0.0f;                // target mass (u), nuclear stopping only
    float vfermi = 0.0f;            // target Fermi velocity (Bohr velocities), ZBL1990 heavy ions
    float ambda = 0.0f;             // screening-length factor of the ion, ZBL1990 heavy ions
    const float* mcoeff = nullptr;  // ZBL1990 proton coefficients a1..a8 (8 values)
};

// ---- ZBL1990 (coefficients a1..a8 of the target) -------------------------------------------
float stop_proton_zbl90(const IonTarget& it, float E);
float stop_helium_zbl90(const IonTarget& it, float E);
float stop_heavy_zbl90(const IonTarget& it, float E);
// Effective-charge fraction zeta of the ZBL1990 form (S_heavy = (Z1 zeta)^2 S_proton).
float zeta_zbl90(const IonTarget& it, float x);
// The same zeta at x keV/u for an ion whose Z1^(2/3) the caller gives (the stopping takes the
// square of Z1^0.3333333, the straggling's charge factor Z1^(2/3) itself), with the reduced
// relative velocity yr of its ionisation fraction. Uses z1, z2, vfermi and ambda of it.
struct EffectiveCharge90 {
    float zeta;
    float yr;
};
EffectiveCharge90 effective_charge_zbl90(const IonTarget& it, float x, float z23);

// ---- ZBL2000 (model.stop.stopc; mcoeff and vfermi of IonTarget are not used) -------------
float stop_proton_zbl00(const IonTarget& it, float E);
float stop_helium_zbl00(const IonTarget& it, float E);
float stop_heavy_zbl00(const IonTarget& it, float E);
float zeta_zbl00(const IonTarget& it, float x);

// ---- Dispatch on the ion -------------------------------------------------------------------
// Electronic stopping of the edition: 0 for Z1 <= 0, the proton rule for Z1 = 1, the helium rule
// for Z1 = 2, the heavy-ion rule above.
float electronic_stopping_zbl90(const IonTarget& it, float E);
float electronic_stopping_zbl00(const IonTarget& it, float E);

// ---- Nuclear stopping ----------------------------------------------------------------------
// Reduced universal nuclear stopping sn(eps).
float universal_nuclear_sn(float eps);
float nuclear_stopping_zbl(const IonTarget& it, float E);

// ---- Effective charge ----------------------------------------------------------------------
// F for ion energy E under stopping model `stop_model` (1 ZBL1990, 2 ZBL2000, 3 MSTAR, 4 SRIM,
// 5 user table): 0 for a neutral particle, 1 for a proton, the helium fraction without its factor
// 4 for helium, zeta^2 for heavier ions (the squared effective charge is 4F for helium and Z1^2 F
// above). Under models 3 and 5 a heavy ion's F is left as passed in; the ZBL1990 form leaves it
// unchanged below x = 1e-10. Model 4 uses the ZBL2000 form unless the coefficient tables are
// missing (scoef_tables.scoef_missing), then the ZBL1990 form.
float effective_charge(const IonTarget& it, int stop_model, float E, float F);

// ---- Entry points on the sample's arrays -------------------------------------------------
// The ion of kind k of geometry g (model.kin.z1, m1; model.stop.ambda) against element or
// molecule row e (model.elem.z2, m; secondary_arrays.vfermi and mcoeff(g, k, e, 1..8), which
// are copied into mc[0..7], the target of it.mcoeff).
IonTarget sample_ion_target(int g, int e, int k, float* mc);

// The formulas for ion kind k of the current geometry iong in row e at E keV; S receives the
// stopping (eV/(1e15 atoms/cm2)).
void stop_proton_zbl90(float& S, int e, float E, int k);
void stop_helium_zbl90(float& S, int e, float E, int k);
void stop_heavy_zbl90(float& S, int e, float E, int k);
void stop_proton_zbl00(float& S, int e, float E, int k);
void stop_helium_zbl00(float& S, int e, float E, int k);
void stop_heavy_zbl00(float& S, int e, float E, int k);
void nuclear_stopping_zbl(float& S, int e, float E, int k);
// F in and out, under stop_model(iong, k, e).
void effective_charge(float E, int e, int k, float& F);

}  // namespace vyk
