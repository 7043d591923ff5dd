// The cookies every request of the pages shares, kept in a file between runs: loaded when the jar
// opens, written again whenever a reply set a cookie and when the jar closes.
#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <memory>

#include "curl_handles.h"

namespace vantrel {

class HttpCookieJar {
 public:
  /** Opens the jar kept in `file` (a missing file is an empty jar) and makes the file private. */
  explicit HttpCookieJar(std::filesystem::path file);
  /** Writes the file a last time. Every easy handle attached to the jar must be gone by then. */
  ~HttpCookieJar();
  HttpCookieJar(const HttpCookieJar&) = delete;
  HttpCookieJar& operator=(const HttpCookieJar&) = delete;

  /** Lets `easy` send the jar's cookies and keep those its replies set. */
  void attach(CURL* easy) const;
  /** Writes the file, private and atomically (which curl's own writer is not). */
  void save() const;

 private:
  struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
  };

  std::filesystem::path file_;
  std::unique_ptr<CURLSH, ShareCleanup> share_;
  CurlEasyPtr keeper_;  // loads the file into the share and reads the cookies out of it
};

}  // namespace vantrel
