// ALLOCATE_QEX_TAGS: creates every list of the sample tree at the size the count variables
// give, every new record in its empty state, replacing what the tree held.
#pragma once

namespace vyk {

void ALLOCATE_QEX_TAGS() noexcept;

}  // namespace vyk
