// The resampling filters, by name, in the order of the resize dialog's "Filter" list and of the
// zoom properties' list: the image commands' resampling, the view's zoom filter, the dialogs, the
// command line and Python all take them from here.
#pragma once

#include <array>
#include <string_view>

namespace vireo {

enum class ResampleFilter : int { None, Triangle, Hermite, Bell, BSpline, Lanczos3, Mitchell };
inline constexpr std::array<std::string_view, 7> ResampleFilterNames{"None",    "Triangle", "Hermite", "Bell",
                                                                     "BSpline", "Lanczos3", "Mitchell"};
static_assert(static_cast<int>(ResampleFilter::Mitchell) + 1 == ResampleFilterNames.size());

} // namespace vireo
