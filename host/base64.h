#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

/** Encodes bytes as standard base64 with padding. */
std::string base64_encode(const std::vector<std::uint8_t>& bytes);

/** Decodes standard base64 (padding optional); none for malformed text. */
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vantrel
