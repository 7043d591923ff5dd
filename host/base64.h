#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

/** Decodes standard base64 (padding optional); none for malformed text. */
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vantrel
