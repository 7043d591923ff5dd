// Native HTTP for the pages: requests run on a curl multi loop on a thread of
// their own; reply bodies are handed to the page piece by piece. Cookies live
// in one shared jar that persists in a file.
//
// Requests to this computer itself never go through a proxy. A page may not
// set the headers that belong to the HTTP client (Host, Cookie, framing, ...).
// Where the program starts the pet service itself (local_service.h), a request
// to the service waits until it answers, without holding up the others.
//
// Defaults: connect time-out 30 s, no overall time-out (replies may stream),
// up to 10 redirects, each hop checked against the HTTP scope, user agent
// "vantrel-pet/<version>", compressed replies accepted and decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "local_service.h"
#include "platform/platform.h"

namespace vantrel {

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

class HttpFacility {
 public:
  /** The most body bytes a head held back for the whole body waits for. */
  static constexpr std::size_t kWholeBodyLimit = 1024 * 1024;

  HttpFacility(platform::Platform& platform, const Capabilities& capabilities, std::filesystem::path cookie_jar,
               std::string user_agent, std::unique_ptr<LocalService> local_service = nullptr);
  ~HttpFacility();
  HttpFacility(const HttpFacility&) = delete;
  HttpFacility& operator=(const HttpFacility&) = delete;

  /**
   * Checks a request made by the page of the window `owner` and sends it at once.
   * `handle` is the page's own number for the request, unique among that page's
   * requests still waiting for their head; `cancel` takes it. Throws CallError
   * (scope, method, headers, a handle in use).
   *
   * `reply` gets the head, or the error. The head also carries the body bytes
   * already received ("body", base64) and, when that is the whole body,
   * "end": true, after which the body handle ("rid") is released. With
   * `whole_body` the head waits for the end of the body (or for kWholeBodyLimit
   * bytes of it), so that a reply read whole takes one answer.
   */
  void fetch(HttpRequest request, std::uint64_t handle, const std::string& owner, bool whole_body,
             platform::ReplyPtr reply);
  /** `reply` gets the next body piece with a trailing 0 byte, or the single byte 1 at the end. */
  void read_body(std::uint64_t body_id, const std::string& owner, platform::ReplyPtr reply);
  /** Cancels the request sent under `handle` if its head has not been answered yet. */
  void cancel(std::uint64_t handle, const std::string& owner);
  void cancel_body(std::uint64_t body_id, const std::string& owner);
  /**
   * The window's page is gone (navigated, reloaded, closed, its process died):
   * every request it made is cancelled and its handles are released, whether
   * waiting for the head or with a body never read to the end.
   */
  void release(const std::string& owner);
  /** Requests that still hold memory or a connection: sent and not yet released. */
  std::size_t open_transfers() const;

 private:
  struct Transfers;
  std::unique_ptr<Transfers> transfers_;
};

}  // namespace vantrel
