#include "ImageEnProcColor.h"

namespace vireo {

TImageEnProcColor::TImageEnProcColor(TEngineHost& host) : host_(host) {}

std::int32_t TImageEnProcColor::LastColumn() const { return host_.Image().Width() - 1; }

std::int32_t TImageEnProcColor::LastRow() const { return host_.Image().Height() - 1; }

} // namespace vireo
