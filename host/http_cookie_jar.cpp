#include "http_cookie_jar.h"

#include <iostream>
#include <string>

#include "platform/files.h"

namespace vantrel {

HttpCookieJar::HttpCookieJar(std::filesystem::path file) : file_(std::move(file)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);  // before the first handle; a counted call, the HTTP loop makes it too
  share_.reset(curl_share_init());
  // Only the loop thread touches the attached handles, so the share needs no locks.
  curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  keeper_.reset(curl_easy_init());
  curl_easy_setopt(keeper_.get(), CURLOPT_SHARE, share_.get());
  std::error_code error;
  if (std::filesystem::exists(file_, error)) {
    std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
    // curl takes file names as UTF-8 text; a path's c_str() is wide text on some systems.
    const auto name = file_.u8string();
    curl_easy_setopt(keeper_.get(), CURLOPT_COOKIEFILE, reinterpret_cast<const char*>(name.c_str()));
    curl_easy_setopt(keeper_.get(), CURLOPT_COOKIELIST, "RELOAD");
  }
}

HttpCookieJar::~HttpCookieJar() {
  save();
  keeper_.reset();
  // A share that a handle still uses cannot be cleaned up: say so rather than leave it silently.
  if (const auto result = curl_share_cleanup(share_.release()); result != CURLSHE_OK)
    std::cerr << "vantrel-pet: HTTP shutdown: " << curl_share_strerror(result) << std::endl;
}

void HttpCookieJar::attach(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, cookies from the share
}

void HttpCookieJar::save() const {
  curl_slist* list = nullptr;
  curl_easy_getinfo(keeper_.get(), CURLINFO_COOKIELIST, &list);
  const CurlListPtr cookies(list);
  std::string text = "# Netscape HTTP Cookie File\n";
  for (auto* item = list; item; item = item->next) text.append(item->data).push_back('\n');
  try {
    write_file_atomically(file_, text);
  } catch (const std::exception& error) {
    std::cerr << "vantrel-pet: " << error.what() << std::endl;
  }
}

}  // namespace vantrel
