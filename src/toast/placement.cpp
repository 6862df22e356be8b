#include "toast/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vl::toast {

namespace {

using i64 = std::int64_t;

// Rounded half away from zero, then saturated into lo..hi; NaN gives 0.
i64 round_into(double v, i64 lo, i64 hi) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<i64>(r);
}

int to_int(i64 v) {
  return static_cast<int>(
      std::clamp<i64>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

double clamp_side(double requested, double largest) {
  if (!std::isfinite(requested)) return largest;
  return std::clamp(requested, 1.0, largest);
}

desktop::Position toast_position(const desktop::MonitorInfo::Bounds& monitor, double scale, double width,
                                 double height) {
  constexpr i64 kU32Max = std::numeric_limits<std::uint32_t>::max();
  constexpr i64 kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr i64 kI32Max = std::numeric_limits<std::int32_t>::max();
  const i64 w = round_into(width * scale, 0, kU32Max);
  const i64 h = round_into(height * scale, 0, kU32Max);
  const i64 gx = round_into(kRightMargin * scale, kI32Min, kI32Max);
  const i64 gy = round_into(kBottomMargin * scale, kI32Min, kI32Max);
  const i64 mx = monitor.x, my = monitor.y;
  // Every term is within 33 bits, so these sums cannot leave 64 bits.
  const i64 right = mx + monitor.width - w;
  const i64 bottom = my + monitor.height - h;
  const i64 x = std::clamp(right - gx, mx, std::max(mx, right));
  const i64 y = std::clamp(bottom - gy, my, std::max(my, bottom));
  return {to_int(x), to_int(y)};
}

}  // namespace vl::toast
