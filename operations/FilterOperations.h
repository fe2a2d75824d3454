// The vector median and mean filters and the vector filter family as operations
// (FilterOperations.cpp), for AllOperations.
#pragma once

#include "Operation.h"

#include <vector>

namespace vireo::ops {

[[nodiscard]] std::vector<Operation> FilterOperations();

} // namespace vireo::ops
