// Icons drawn from PNG bytes in memory (the asset table holds the program's icons as PNG).
#pragma once

#include <cstdint>
#include <span>

#include "platform/win32/win32_handles.h"

namespace vantrel::platform::win32 {

/**
 * A `size`×`size` icon with the PNG's alpha channel, scaled from `png`. Needs COM on the calling
 * thread. Throws std::runtime_error when the bytes do not decode or the icon cannot be made.
 */
IconHandle icon_from_png(std::span<const std::uint8_t> png, int size);

}  // namespace vantrel::platform::win32
