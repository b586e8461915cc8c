// Direction selection of double scattering: for every direction of the grid the scattering
// angles of both collisions, the cross-section factors of every element for both collisions
// averaged over the direction's cell (7 x 7 sub-grid), which directions are regular (the cell
// centre passes the angle cut-offs) or path-ratio directions (outside the cut-offs, with the
// cell shrunk to its oblique part), and the rejection of the weakest directions.
#pragma once

namespace vyk {

// Fills psi1_p, psi2_p, theta_in_p, cos_ref_p, flag_p_regular, flag_p_ratio, flag_p_keep,
// contrib_p, xs1_p, xs2_p and flag_ms_p of ds_work for the grid of geometry iong, and moves
// theta_p of path-ratio directions. flag_ms_p is set for the regular directions that are kept.
void ds_select_directions();

// Cross-section factors of direction j averaged over the cell [tlo, tlo + dt] x [plo, plo + dp]
// into xs1_p(j, .) (times w_omega(j) w_move(j)) and xs2_p(j, .); clears flag_p_regular(j) when
// the cell centre fails a cut-off.
void ds_cell_cross_sections(float tlo, float dt, float plo, float dp, int j);

// The first collision's cross-section factor of every element k (sum[k], k in the first
// collision's range) integrated over the sphere beyond the first collision's cut-off, in units
// of one direction's solid angle 4 pi / np: the collisions that take a particle out of the
// beam. The loss does not depend on the direction grid.
void ds_loss_cross_sections(float* sum);

}  // namespace vyk
