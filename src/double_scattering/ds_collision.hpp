// Collision factors of double scattering: the angular and charge part of the laboratory
// Rutherford cross section of a collision of kind "rbs" or "erd", which also records whether
// the collision can happen, and the screening correction of a collision (none, L'Ecuyer or
// Andersen, by the geometry's screening option).
#pragma once

namespace vyk {

// Cross-section factor of collision n (1, 2) on element k at the angle with sine s and cosine
// co; sets fsigfact_ds(k, iong, n) (false and 0 when the collision is impossible). The
// projectile of an "rbs" collision is particle 1 for n = 1 and the moving particle for n = 2,
// that of an "erd" collision always the beam ion.
float ds_event_cross_section(float s, float co, int k, int n);

// Screening factor (>= 0) of the first / second collision on element k at the energy (keV) for
// direction j of the grid.
float ds_screening1(int k, float energy, int j);
float ds_screening2(int k, float energy, int j);

// The same for collision n with projectile p and angle psi (the two above call it).
float ds_screening(int n, int p, int k, float energy, float psi);

// The same factors inside the depth loop of a calculation, from the per-direction angle parts
// that ds_screening_angles stored for direction j and the per-element constants of
// ds_screening_constants; equal to ds_screening1 and ds_screening2.
float ds_screening1_cached(int k, float energy, int j);
float ds_screening2_cached(int k, float energy, int j);
// Stores the angle parts of direction j (after its angles are final).
void ds_screening_angles(int j);
// Stores the per-element constants of the screening potential (start of a calculation).
void ds_screening_constants();

}  // namespace vyk
