// What a page may send through the host's HTTP client: the scope, the methods and the headers.
#pragma once

#include "capabilities.h"
#include "http.h"

namespace vantrel {

/**
 * Checks a request a page made before anything is sent: a method that is an HTTP token and not
 * one of CONNECT, TRACE or TRACK, a URL in the HTTP scope, header names that are tokens and not
 * the HTTP client's own, values without line breaks. Header names come out in lower case.
 * Throws CallError with the first fault found.
 */
void check_page_request(HttpRequest& request, const Capabilities& capabilities);

}  // namespace vantrel
