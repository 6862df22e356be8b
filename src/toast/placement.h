// Where the pop-up goes: the bottom right corner of a monitor, 16 logical pixels in from the
// right and 56 up from the bottom (clear of a bottom panel), kept on the monitor when the
// monitor is smaller than the pop-up.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "desktop/app.h"

namespace vl::toast {

inline constexpr double kRightMargin = 16;
inline constexpr double kBottomMargin = 56;

// The page's requested side clamped to 1..largest; largest for NaN or an infinity.
double clamp_side(double requested, double largest);

// The pop-up's outer position in physical pixels for a pop-up of width x height logical pixels
// on a monitor with these bounds (physical pixels) and scale. The arithmetic is 64-bit and
// saturates, so no monitor geometry or scale can wrap it.
desktop::Position toast_position(const desktop::MonitorInfo::Bounds& monitor, double scale, double width,
                                 double height);

}  // namespace vl::toast
