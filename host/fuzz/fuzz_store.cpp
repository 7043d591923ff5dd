// The store file reader: whatever a file holds, it is read or reported as
// corrupt; what is read writes back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = vantrel::parse_store_text(text);
  if (!value) return 0;
  if (!value->is_object()) std::abort();
  const auto written = value->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto again = vantrel::parse_store_text(written);
  if (!again || (written.find("\xEF\xBF\xBD") == std::string::npos && *again != *value)) std::abort();
  return 0;
}
