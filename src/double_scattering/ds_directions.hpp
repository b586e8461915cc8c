// Direction grid of double scattering: np(iong) directions over the whole sphere in rings of
// constant polar angle, each for an equal share of the solid angle, optionally concentrated at
// the surface plane (grazing geometries) with weights that keep the integral unbiased, and the
// scattering angles between a direction and the beam and detector directions.
//
// Frame: z is the outward surface normal; a direction (theta, phi) has the unit vector
// (sin theta cos phi, sin theta sin phi, cos theta); the beam moves along (0, sin a, -cos a).
#pragma once

namespace vyk {

// Builds the rings and places the directions (ds_work: nc, np_c, np_c_cum, theta_c, domega_c,
// np_c_move, dtheta_eq, theta_p, phi_p, w_omega, w_move, flag_ms_p) for geometry iong; an
// np(iong) above 5000 is lowered to 5000. Ends the run with "np.ne.np_c_cum(nc)" when the ring
// counts do not add up.
void ds_cumulative_tables();

// Narrows the equatorial ring of the last grid to the polar width `width` centred on pi/2,
// re-laying the ring boundaries, the polar angles and the solid-angle weights w_omega.
void ds_narrow_equator(float width);

// Scattering angle of the second collision for a particle arriving along (theta, phi): the
// angle between that direction and the detector direction of geometry iong.
float ds_scattering_angle(float theta, float phi);

// Scattering angle of the first collision: between the beam direction and (theta, phi);
// exactly pi/2 becomes 0.4995 pi.
float ds_first_angle(float theta, float phi);

}  // namespace vyk
