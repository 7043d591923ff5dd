// Owning pointers for libcurl's handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace vantrel {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlListPtr = std::unique_ptr<curl_slist, CurlListCleanup>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiCleanup>;

}  // namespace vantrel
