// One request of a page, from its first hop to the end of its body: what the page asked for, the
// connection of the hop under way, the head being read and what waits to be handed to the page.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "curl_handles.h"
#include "http.h"
#include "http_cookie_jar.h"
#include "platform/platform.h"

namespace vantrel {

class HttpTransfer;

/** What a transfer reports from curl's callbacks, on the loop thread. */
class HttpTransferSink {
 public:
  /** The head of the final reply (no redirect to follow, no 1xx) is complete. */
  virtual void head_complete(HttpTransfer& transfer) = 0;
  /** Body bytes of the final reply; answers as curl's write callback does (taken, 0 to abort, or pause). */
  virtual std::size_t take_body(HttpTransfer& transfer, const char* data, std::size_t length) = 0;

 protected:
  ~HttpTransferSink() = default;
};

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
 public:
  /** `open_count` counts the transfers alive: this one until it is destroyed. */
  HttpTransfer(HttpTransferSink& sink, std::atomic<std::size_t>& open_count, HttpRequest request, std::string owner,
               std::uint64_t handle, bool whole_body);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Loop thread.
  /** A fresh easy handle for the next hop (reusing one across a redirect chain leaks in libcurl), set up for it. */
  CURL* start_hop(const std::string& user_agent, const HttpCookieJar& cookies);
  /** Why the hop failed with `result`, as curl tells it. */
  std::string hop_failure(CURLcode result) const;
  /**
   * The hop ended in a redirect: points the request at its target (a 303, or a 301 or 302 after
   * a POST, goes on as a GET without its body), or answers why it may not go on.
   */
  std::optional<std::string> follow_redirect(const Capabilities& capabilities);
  /** The complete head as the page gets it: status, status text, final URL, headers. */
  nlohmann::json reply_head() const;

  const std::uint64_t handle;  // the page's number for the request
  const std::string owner;     // the window whose page made the request
  const bool whole_body;       // the head waits for the end of the body
  HttpRequest request;         // as the next hop sends it

  // Loop thread only.
  CurlEasyPtr easy;          // the hop under way
  bool in_redirect = false;  // the hop's reply is a redirect to follow
  bool sets_cookie = false;  // a reply set a cookie: the jar is to be written

  // Shared with the UI thread, under the facility's mutex.
  std::uint64_t body_id = 0;
  platform::ReplyPtr send_reply;
  nlohmann::json head;  // complete, waiting to be answered
  platform::ReplyPtr read_reply;
  std::vector<std::uint8_t> buffered;
  bool head_seen = false;  // complete, answered once this pass is over (or the body, if awaited)
  bool done = false;
  bool paused = false;
  bool cancelled = false;
  std::optional<std::string> error;

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  /** Takes one line of a hop's head; answers whether it completed the head of the final reply. */
  bool read_header_line(std::string_view line);

  HttpTransferSink& sink_;
  std::atomic<std::size_t>& open_count_;
  CurlListPtr header_list_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  int redirects_ = 0;

  // The head being read (loop thread only).
  long status_ = 0;
  std::string status_text_;
  std::vector<std::pair<std::string, std::string>> reply_headers_;
  bool has_location_ = false;
};

}  // namespace vantrel
