// Release of the library's data: the sample tree, the count arrays, and everything with the
// vocabulary tables. None can fail.
#pragma once

namespace vyk {

void DEALLOCATE_QEX_TAGS() noexcept;
void DEALLOCATE_AUXILIARY_VARIABLES_QEX() noexcept;
void DEALLOCATE_QEX_ALL() noexcept;

}  // namespace vyk
