// The vector filter family's operations (FilterOperations.cpp), for AllOperations.
#pragma once

#include "Operation.h"

#include <vector>

namespace vireo::ops {

[[nodiscard]] std::vector<Operation> FilterOperations();

} // namespace vireo::ops
