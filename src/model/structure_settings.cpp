/*
 * Provides the one settings object shared through the header's extern declaration.
 */
#include "model/structure_settings.hpp"

namespace vyk {

// Its constructor allocates arrays, so other files' static initialisers cannot rely on it.
StructureSettings structure_settings;

}  // namespace vyk
