/*
 * Holds the single shared work area and resets its event pair, sizes and counters, while the
 * tables keep their old contents.
 */
#include "double_scattering/ds_storage.hpp"

namespace vyk {

DsWork ds_work;

void reset_ds_work() {
    DsWork& w = ds_work;
    w.path = 1;
    w.ds_event_kind = {DsEvent::other, DsEvent::other, DsEvent::other};
    w.ds_el_first = {0, 1, 1};
    // Last 0 below first 1 leaves both collisions' element ranges empty, so loops over them run
    // zero times.
    w.ds_el_last = {0, 0, 0};
    w.ds_npoints = 0;
    w.ds_npath = 0;
    w.ds_step = 0.0f;
    w.nc = 0;
    w.nsub_c = 8;
    w.dtheta_eq = 0.0f;
    w.ds_count_rising = w.ds_count_falling = w.ds_count_reversed = 0;
    w.kept_directions = w.active_pairs = 0;
}

}  // namespace vyk
