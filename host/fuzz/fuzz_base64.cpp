// base64 both ways: bytes survive a round trip; decoding never reads past the text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (vantrel::base64_decode(vantrel::base64_encode(bytes)) != bytes) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = vantrel::base64_decode(text)) {
    if (vantrel::base64_decode(vantrel::base64_encode(*decoded)) != decoded) std::abort();
  }
  return 0;
}
