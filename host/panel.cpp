#include "panel.h"

#include <cmath>
#include <limits>

namespace vantrel {

namespace {
constexpr double kGap = 8;
constexpr double kHalfPanelWidth = 190;
constexpr double kPanelHeight = 520;
}  // namespace

std::int32_t to_physical(double logical, double scale) {
  const double value = std::trunc(logical * scale);
  if (std::isnan(value)) return 0;
  if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::optional<platform::Point> panel_anchor(std::optional<platform::Point> pet_position,
                                            std::optional<platform::Size> pet_size, std::optional<double> scale) {
  if (!pet_position || !pet_size) return std::nullopt;
  const double s = scale.value_or(1.0);
  const std::int64_t gap = to_physical(kGap, s);
  const std::int64_t half_width = to_physical(kHalfPanelWidth, s);
  const std::int64_t height = to_physical(kPanelHeight, s);
  const std::int64_t x = pet_position->x;
  const std::int64_t y = pet_position->y;
  const std::int64_t left = x + pet_size->width / 2 - half_width;
  std::int64_t top = y - gap - height;
  if (top < 0) top = y + pet_size->height + gap;
  auto clamp = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
  };
  return platform::Point{clamp(left), clamp(top)};
}

std::string anchor_payload(const std::optional<platform::Point>& anchor) {
  return anchor ? std::to_string(anchor->x) + "," + std::to_string(anchor->y) : std::string();
}

}  // namespace vantrel
