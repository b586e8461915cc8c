// GET_AUXILIARY_VARIABLES_QEX: derives every count variable and the data modes from a tree
// that a caller filled, and writes the sizes left unset back into the tree's stored counts.
#pragma once

namespace vyk {

// QEX_OK true and QEX_ERROR blank; a tree beyond what the count arrays can hold, or a stored
// count larger than its list, is refused with QEX_OK false and the list's path.
void GET_AUXILIARY_VARIABLES_QEX() noexcept;

}  // namespace vyk
