#include "model/pixe_release.hpp"

namespace vyk {

PixeInterfaceState pixe_interface;

}  // namespace vyk
