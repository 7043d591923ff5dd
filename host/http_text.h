// Text helpers for HTTP's header names, values and methods.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

/** `text` without the spaces, tabs and line ends around it. */
std::string trim_http_space(std::string_view text);

/** `text` in lower case: header names and methods compare so. */
std::string lower_case(std::string_view text);

}  // namespace vantrel
