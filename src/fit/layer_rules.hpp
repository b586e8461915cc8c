// The layer rules of the structure file as the fits keep them: the merge of two neighbouring
// layers, the all-or-nothing rule of the "d" molecules within their depth ranges, the
// concentration limits of a layer, and the check after a fit whether the profile respects the
// depth and concentration ranges (constraint_violation, printed by the results report).
#pragma once

namespace vyk {

// Layers d and d + 1 become layer d: summed thickness, thickness-weighted compositions and
// step widths (plain means when both are 0 thick), pure in the first "d" molecule present;
// the layers below move up by one. Sets layers_changed.
void merge_layers(int d);

// Layer l leaves the structure: the layers below move up by one and the count falls by one.
void remove_layer(int l);

// Neighbouring layers of exactly equal compositions become one (the upper one with the summed
// thickness), scanning again from the surface after each merge until no such pair is left.
void merge_equal_layers();

// Layer l under the rule of the "d" molecules: pure in one that may be there, free of those
// that may not.
void apply_depth_limits(int l);

// The concentration limits on layer l (depth range top..bottom), the excess or deficit shared
// out to the molecules with room, in molecule order.
void apply_conc_limits(int l, float top, float bottom);

// fit_settings.constraint_violation: 1 when a layer holds a molecule outside its depth range
// or a concentration outside its limits within that range, else 0.
void check_profile_constraints();

// Depth of the top and of the bottom of layer l (sums of the thicknesses above and to its end).
float layer_top(int l);
float layer_bottom(int l);

}  // namespace vyk
