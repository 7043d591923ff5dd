#include "http_transfer.h"

#include <cstdlib>

#include "http_text.h"
#include "url.h"

namespace vantrel {
namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr int kRedirectLimit = 10;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpTransfer::HttpTransfer(HttpTransferSink& sink, std::atomic<std::size_t>& open_count, HttpRequest request,
                           std::string owner, std::uint64_t handle, bool whole_body)
    : handle(handle),
      owner(std::move(owner)),
      whole_body(whole_body),
      request(std::move(request)),
      sink_(sink),
      open_count_(open_count) {
  ++open_count_;
}

HttpTransfer::~HttpTransfer() { --open_count_; }

CURL* HttpTransfer::start_hop(const std::string& user_agent, const HttpCookieJar& cookies) {
  easy.reset(curl_easy_init());
  CURL* hop = easy.get();
  curl_easy_setopt(hop, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(hop, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(hop, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(hop, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(hop, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(hop, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(hop, CURLOPT_USERAGENT, user_agent.c_str());
  cookies.attach(hop);
  curl_easy_setopt(hop, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(hop, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  curl_easy_setopt(hop, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(hop, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  curl_easy_setopt(hop, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(hop, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // A proxy from the environment cannot reach this computer's own services.
  if (const auto url = parse_url(request.url); url && is_loopback_host(url->host))
    curl_easy_setopt(hop, CURLOPT_NOPROXY, "*");
  if (request.method == "HEAD") curl_easy_setopt(hop, CURLOPT_NOBODY, 1L);
  bool has_content_type = false;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    has_content_type = has_content_type || name == "content-type";
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  if (!request.body.empty()) {
    curl_easy_setopt(hop, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(hop, CURLOPT_POSTFIELDS, request.body.data());
    // curl would label the body as a form; the body goes with the page's type or none.
    if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
  }
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
  header_list_.reset(list);
  curl_easy_setopt(hop, CURLOPT_HTTPHEADER, list);
  status_ = 0;
  reply_headers_.clear();
  has_location_ = in_redirect = false;
  error_buffer_[0] = '\0';
  return hop;
}

std::string HttpTransfer::hop_failure(CURLcode result) const {
  return error_buffer_[0] ? std::string(error_buffer_) : curl_easy_strerror(result);
}

std::optional<std::string> HttpTransfer::follow_redirect(const Capabilities& capabilities) {
  char* target = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &target);
  if (!target) return "redirect without a usable Location";
  if (++redirects_ > kRedirectLimit) return "Maximum (" + std::to_string(kRedirectLimit) + ") redirects followed";
  if (auto refusal = capabilities.check_http_url(target)) return refusal;
  request.url = target;
  if (status_ == 303 || ((status_ == 301 || status_ == 302) && request.method == "POST")) {
    request.method = "GET";
    request.body.clear();
    std::erase_if(request.headers,
                  [](const auto& h) { return h.first == "content-type" || h.first == "content-length"; });
  }
  return std::nullopt;
}

nlohmann::json HttpTransfer::reply_head() const {
  char* effective = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
  return {{"status", status_},
          {"statusText", status_text_},
          {"url", effective ? effective : request.url},
          {"headers", reply_headers_}};
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  if (transfer.read_header_line({data, size * count})) transfer.sink_.head_complete(transfer);
  return size * count;
}

std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  if (transfer.in_redirect) return size * count;  // a redirect's own body is dropped
  return transfer.sink_.take_body(transfer, data, size * count);
}

bool HttpTransfer::read_header_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    reply_headers_.clear();
    has_location_ = false;
    const auto first_space = line.find(' ');
    const auto second_space = line.find(' ', first_space + 1);
    status_ = std::strtol(std::string(line.substr(first_space + 1, 3)).c_str(), nullptr, 10);
    status_text_ = second_space == std::string_view::npos ? "" : trim_http_space(line.substr(second_space + 1));
  } else if (trim_http_space(line).empty()) {
    if (status_ >= 100 && status_ < 200) return false;
    in_redirect = is_redirect(status_) && has_location_;
    return !in_redirect;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    auto name = trim_http_space(line.substr(0, colon));
    auto value = trim_http_space(line.substr(colon + 1));
    const auto lower_name = lower_case(name);
    if (lower_name == "location") has_location_ = true;
    if (lower_name == "set-cookie") sets_cookie = true;
    reply_headers_.emplace_back(std::move(name), std::move(value));
  }
  return false;
}

}  // namespace vantrel
