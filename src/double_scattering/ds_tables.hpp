// Direction and element-pair tables of double scattering: per direction the scaled
// cross-section factors and kinematic factors of both collisions on every element, the path
// factor of the intermediate leg; and which pairs of elements (first and second collision)
// take part for inward and outward intermediate paths.
#pragma once

namespace vyk {

// flag_p_refined, inv_cos_p, fac1_p, fac2_p (times s1, s2), recoi1, recoi2 of direction j.
void ds_point_tables(int j, float s1, float s2);

// pair_down, pair_up and ds_el_used for geometry iong and the current event pair; with "nolow"
// the automatic element modes rewrite calc_ds(iong, .).
void ds_element_pairs();

}  // namespace vyk
