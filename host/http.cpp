#include "http.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "call_args.h"
#include "base64.h"
#include "platform/files.h"
#include "url.h"

namespace vantrel {
namespace {

using nlohmann::json;
using platform::ReplyPtr;

constexpr long kConnectTimeoutMs = 30000;
constexpr int kRedirectLimit = 10;
constexpr std::size_t kBufferLimit = 4 * 1024 * 1024;  // pause the transfer when the page reads slowly
const std::string kCancelled = "Request cancelled";

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

bool is_token(std::string_view text) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kExtra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value(std::string_view text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_forbidden_method(std::string_view method) {
  const auto name = lower(method);
  return name == "connect" || name == "trace" || name == "track";
}

// The names a web page may not set (Fetch's forbidden request headers): the
// host, the framing and the cookies are the HTTP client's to decide.
bool is_forbidden_header(std::string_view lower_name, std::string_view value) {
  static constexpr std::array<std::string_view, 21> kNames = {"accept-charset",
                                                              "accept-encoding",
                                                              "access-control-request-headers",
                                                              "access-control-request-method",
                                                              "connection",
                                                              "content-length",
                                                              "cookie",
                                                              "cookie2",
                                                              "date",
                                                              "dnt",
                                                              "expect",
                                                              "host",
                                                              "keep-alive",
                                                              "origin",
                                                              "referer",
                                                              "set-cookie",
                                                              "te",
                                                              "trailer",
                                                              "transfer-encoding",
                                                              "upgrade",
                                                              "via"};
  if (std::ranges::find(kNames, lower_name) != kNames.end()) return true;
  if (lower_name.starts_with("proxy-") || lower_name.starts_with("sec-")) return true;
  if (lower_name == "x-http-method" || lower_name == "x-http-method-override" || lower_name == "x-method-override") {
    for (std::size_t begin = 0; begin <= value.size();) {
      const auto comma = std::min(value.find(',', begin), value.size());
      if (is_forbidden_method(trim(value.substr(begin, comma - begin)))) return true;
      begin = comma + 1;
    }
  }
  return false;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct HttpFacility::Loop {
  struct Transfer : std::enable_shared_from_this<Transfer> {
    Transfer(Loop& l, HttpRequest r, std::string o, std::uint64_t h, bool whole)
        : loop(&l), handle(h), request(std::move(r)), owner(std::move(o)), whole_body(whole) {
      ++loop->live_transfers;
    }
    ~Transfer() { --loop->live_transfers; }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    Loop* loop;
    std::uint64_t handle;  // the page's number for the request
    std::uint64_t body_id = 0;
    HttpRequest request;
    std::string owner;  // the window whose page made the request
    bool whole_body;    // the head waits for the end of the body
    // A fresh handle for each hop of a redirect chain: reusing one leaks in libcurl.
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<curl_slist, ListCleanup> header_list;
    char error_buffer[CURL_ERROR_SIZE] = {};
    int redirects = 0;

    // Head being read (loop thread only).
    long status = 0;
    std::string status_text;
    std::vector<std::pair<std::string, std::string>> reply_headers;
    bool has_location = false;
    bool in_redirect = false;
    bool sets_cookie = false;

    // Shared with the UI thread, under Loop::mutex.
    ReplyPtr send_reply;
    json head;  // complete, waiting to be answered
    ReplyPtr read_reply;
    std::vector<std::uint8_t> buffered;
    bool head_seen = false;  // complete, answered once this pass is over (or the body, if awaited)
    bool done = false;
    bool paused = false;
    bool cancelled = false;
    std::optional<std::string> error;
  };
  using TransferPtr = std::shared_ptr<Transfer>;

  Loop(platform::Platform& p, const Capabilities& c, std::filesystem::path jar, std::string agent,
       std::unique_ptr<LocalService> service)
      : platform(p),
        capabilities(c),
        cookie_jar(std::move(jar)),
        user_agent(std::move(agent)),
        local_service(std::move(service)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi.reset(curl_multi_init());
    share.reset(curl_share_init());
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // Only the loop thread touches transfers, so the share needs no locks. This handle
    // loads the jar; the host writes it itself (private and atomic, which curl's writer is not).
    cookie_keeper.reset(curl_easy_init());
    curl_easy_setopt(cookie_keeper.get(), CURLOPT_SHARE, share.get());
    std::error_code error;
    if (std::filesystem::exists(cookie_jar, error)) {
      std::filesystem::permissions(cookie_jar, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   error);
      // curl takes file names as UTF-8 text; a path's c_str() is wide text on some systems.
      const auto jar_name = cookie_jar.u8string();
      curl_easy_setopt(cookie_keeper.get(), CURLOPT_COOKIEFILE, reinterpret_cast<const char*>(jar_name.c_str()));
      curl_easy_setopt(cookie_keeper.get(), CURLOPT_COOKIELIST, "RELOAD");
    }
    thread = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }

  ~Loop() {
    local_service.reset();  // its thread hands requests to this loop: it goes first
    thread.request_stop();
    curl_multi_wakeup(multi.get());
    thread = {};  // joins
    // Every easy handle goes before the share, or the share stays in use and cannot be cleaned up.
    for (auto& [easy, transfer] : active) curl_multi_remove_handle(multi.get(), easy);
    active.clear();
    heads.clear();
    commands.clear();
    sending.clear();
    bodies.clear();
    save_cookies();
    cookie_keeper.reset();
    if (const auto result = curl_share_cleanup(share.release()); result != CURLSHE_OK)
      std::cerr << "vantrel-pet: HTTP shutdown: " << curl_share_strerror(result) << std::endl;
    multi.reset();
  }

  // Loop thread, or after it has stopped.
  void save_cookies() {
    curl_slist* list = nullptr;
    curl_easy_getinfo(cookie_keeper.get(), CURLINFO_COOKIELIST, &list);
    const std::unique_ptr<curl_slist, ListCleanup> cookies(list);
    std::string text = "# Netscape HTTP Cookie File\n";
    for (auto* item = list; item; item = item->next) text.append(item->data).push_back('\n');
    try {
      write_file_atomically(cookie_jar, text);
    } catch (const std::exception& error) {
      std::cerr << "vantrel-pet: " << error.what() << std::endl;
    }
  }

  void submit(std::function<void()> command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    curl_multi_wakeup(multi.get());
  }

  void answer(const ReplyPtr& reply, std::function<void(platform::Reply&)> with) {
    platform.post([reply, with = std::move(with)] { with(*reply); });
  }

  void run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      std::deque<std::function<void()>> pending;
      {
        std::lock_guard lock(mutex);
        pending.swap(commands);
      }
      for (auto& command : pending) command();
      pending.clear();
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) finished(message->easy_handle, message->data.result);
      }
      answer_heads();
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }

  void configure(Transfer& t) {
    CURL* easy = t.easy.get();
    curl_easy_setopt(easy, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, share.get());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, cookies from the shared jar
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Loop::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Loop::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.request.method.c_str());
    // A proxy from the environment cannot reach this computer's own services.
    if (const auto url = parse_url(t.request.url); url && is_loopback_host(url->host))
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    if (t.request.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    bool has_content_type = false;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : t.request.headers) {
      has_content_type = has_content_type || name == "content-type";
      list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    if (!t.request.body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.request.body.data());
      // curl would label the body as a form; the body goes with the page's type or none.
      if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
    }
    list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
    t.header_list.reset(list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    t.status = 0;
    t.reply_headers.clear();
    t.has_location = t.in_redirect = false;
    t.error_buffer[0] = '\0';
  }

  void launch(const TransferPtr& t) {
    t->easy.reset(curl_easy_init());
    configure(*t);
    active[t->easy.get()] = t;
    curl_multi_add_handle(multi.get(), t->easy.get());
  }

  void stop_transfer(const TransferPtr& t) {
    if (!t->easy) return;
    if (active.erase(t->easy.get()) > 0) curl_multi_remove_handle(multi.get(), t->easy.get());
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      t.reply_headers.clear();
      t.has_location = false;
      const auto first_space = line.find(' ');
      const auto second_space = line.find(' ', first_space + 1);
      t.status = std::strtol(std::string(line.substr(first_space + 1, 3)).c_str(), nullptr, 10);
      t.status_text = second_space == std::string_view::npos ? "" : trim(line.substr(second_space + 1));
    } else if (trim(line).empty()) {
      if (t.status >= 100 && t.status < 200) return size * count;
      t.in_redirect = is_redirect(t.status) && t.has_location;
      if (!t.in_redirect) t.loop->head_ready(t);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      auto name = trim(line.substr(0, colon));
      auto value = trim(line.substr(colon + 1));
      const auto lower_name = lower(name);
      if (lower_name == "location") t.has_location = true;
      if (lower_name == "set-cookie") t.sets_cookie = true;
      t.reply_headers.emplace_back(std::move(name), std::move(value));
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.in_redirect) return size * count;  // a redirect's own body is dropped
    return t.loop->take_body(t, data, size * count);
  }

  // The head is complete. It is answered after this pass over the transfers, so
  // that body bytes (often the whole body) that came with it travel in the same answer.
  void head_ready(Transfer& t) {
    std::lock_guard lock(mutex);
    if (t.head_seen || !t.send_reply) return;
    t.head_seen = true;
    char* effective = nullptr;
    curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    t.head = {{"status", t.status},
              {"statusText", t.status_text},
              {"url", effective ? effective : t.request.url},
              {"headers", t.reply_headers}};
    heads.push_back(active.at(t.easy.get()));
  }

  // Answers the heads that are ready, each with the body bytes received so far and whether
  // that is the whole body (the body handle is then released at once). A head that waits for
  // the whole body stays until the body has ended or has grown to the limit.
  void answer_heads() {
    std::lock_guard lock(mutex);
    std::erase_if(heads, [this](const TransferPtr& transfer) {
      auto& t = *transfer;
      if (!t.send_reply) return true;  // cancelled meanwhile
      if (t.whole_body && !t.done && t.buffered.size() < kWholeBodyLimit) return false;
      forget_sending(transfer);
      t.body_id = next_id++;
      bodies[t.body_id] = transfer;
      auto head = std::move(t.head);
      head["rid"] = t.body_id;
      if (!t.buffered.empty()) head["body"] = base64_encode(std::exchange(t.buffered, {}));
      resume_if_paused(t);
      if (t.done && !t.error) {
        head["end"] = true;
        bodies.erase(t.body_id);
      }
      answer(std::exchange(t.send_reply, nullptr), [head = std::move(head)](platform::Reply& r) { r.resolve(head); });
      return true;
    });
  }

  // Under the mutex: the page's handle no longer names the transfer.
  void forget_sending(const TransferPtr& transfer) {
    const auto it = sending.find({transfer->owner, transfer->handle});
    if (it != sending.end() && it->second == transfer) sending.erase(it);
  }

  // Under the mutex.
  void resume_if_paused(Transfer& t) {
    if (!t.paused) return;
    t.paused = false;
    commands.push_back([this, transfer = t.shared_from_this()] {
      if (transfer->easy && active.contains(transfer->easy.get()))
        curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
    });
    curl_multi_wakeup(multi.get());
  }

  // Body bytes: buffered for the page; the next read takes them all.
  std::size_t take_body(Transfer& t, const char* data, std::size_t length) {
    std::lock_guard lock(mutex);
    if (t.cancelled) return 0;  // aborts the transfer
    if (t.buffered.size() >= kBufferLimit) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.buffered.insert(t.buffered.end(), data, data + length);
    if (t.read_reply) deliver_piece(t);
    return length;
  }

  // Under the mutex: answers the waiting read with what is buffered, or the end, or the error.
  void deliver_piece(Transfer& t) {
    auto reply = std::exchange(t.read_reply, nullptr);
    if (!t.buffered.empty()) {
      auto piece = std::exchange(t.buffered, {});
      piece.push_back(0);
      answer(reply, [piece = std::move(piece)](platform::Reply& r) { r.resolve_bytes(piece); });
      resume_if_paused(t);
    } else if (t.error) {
      bodies.erase(t.body_id);
      answer(reply, [error = *t.error](platform::Reply& r) { r.reject(error); });
    } else if (t.done) {
      bodies.erase(t.body_id);
      answer(reply, [](platform::Reply& r) { r.resolve_bytes({1}); });
    } else {
      t.read_reply = std::move(reply);  // nothing yet: keep waiting
    }
  }

  void finished(CURL* easy, CURLcode result) {
    const auto it = active.find(easy);
    if (it == active.end()) return;
    auto transfer = it->second;
    auto& t = *transfer;
    stop_transfer(transfer);
    if (t.sets_cookie) save_cookies();

    std::optional<std::string> failure;
    if (result != CURLE_OK) {
      failure = t.error_buffer[0] ? std::string(t.error_buffer) : curl_easy_strerror(result);
    } else if (t.in_redirect) {
      char* target = nullptr;
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
      if (!target) {
        failure = "redirect without a usable Location";
      } else if (++t.redirects > kRedirectLimit) {
        failure = "Maximum (" + std::to_string(kRedirectLimit) + ") redirects followed";
      } else if (auto refusal = capabilities.check_http_url(target)) {
        failure = *refusal;
      } else {
        t.request.url = target;
        if (t.status == 303 || ((t.status == 301 || t.status == 302) && t.request.method == "POST")) {
          t.request.method = "GET";
          t.request.body.clear();
          std::erase_if(t.request.headers,
                        [](const auto& h) { return h.first == "content-type" || h.first == "content-length"; });
        }
        std::lock_guard lock(mutex);
        if (!t.cancelled) launch(transfer);
        return;
      }
    }
    // The transfer is over: its handle goes now, whatever the page still has to read.
    t.easy.reset();

    std::lock_guard lock(mutex);
    if (!t.head_seen) {
      forget_sending(transfer);
      if (t.send_reply) {
        const auto error = failure.value_or("the reply ended before its head");
        answer(std::exchange(t.send_reply, nullptr), [error](platform::Reply& r) { r.reject(error); });
      }
      return;
    }
    t.done = true;
    t.error = failure;
    if (t.read_reply) deliver_piece(t);
  }

  // Under the mutex: the transfer leaves every table, a waiting call fails, its handle goes on the loop thread.
  void drop(const TransferPtr& transfer) {
    forget_sending(transfer);
    if (transfer->body_id) bodies.erase(transfer->body_id);
    transfer->cancelled = true;
    for (auto* waiting : {&transfer->send_reply, &transfer->read_reply}) {
      if (auto reply = std::exchange(*waiting, nullptr))
        answer(reply, [](platform::Reply& r) { r.reject(kCancelled); });
    }
    commands.push_back([this, transfer] {
      stop_transfer(transfer);
      transfer->easy.reset();
    });
    curl_multi_wakeup(multi.get());
  }

  // Under the mutex: the body named by a handle, if that window's request has it.
  TransferPtr find_body(std::uint64_t id, const std::string& owner) {
    const auto it = bodies.find(id);
    return it != bodies.end() && it->second->owner == owner ? it->second : nullptr;
  }

  platform::Platform& platform;
  const Capabilities& capabilities;
  std::filesystem::path cookie_jar;
  std::string user_agent;
  std::unique_ptr<LocalService> local_service;
  std::unique_ptr<CURLM, MultiCleanup> multi;
  std::unique_ptr<CURLSH, ShareCleanup> share;
  std::unique_ptr<CURL, EasyCleanup> cookie_keeper;
  std::atomic<std::size_t> live_transfers{0};

  std::mutex mutex;  // guards what follows, and the shared fields of each Transfer
  std::deque<std::function<void()>> commands;
  std::map<std::pair<std::string, std::uint64_t>, TransferPtr>
      sending;                                  // by window and page's handle: head not yet answered
  std::map<std::uint64_t, TransferPtr> bodies;  // head answered, body readable
  std::atomic<std::uint64_t> next_id{1};

  std::map<CURL*, TransferPtr> active;  // loop thread only: in the multi handle
  std::vector<TransferPtr> heads;       // loop thread only: heads to answer
  std::jthread thread;
};

}  // namespace vantrel

namespace vantrel {

HttpFacility::HttpFacility(platform::Platform& platform, const Capabilities& capabilities,
                           std::filesystem::path cookie_jar, std::string user_agent,
                           std::unique_ptr<LocalService> local_service)
    : loop_(std::make_unique<Loop>(platform, capabilities, std::move(cookie_jar), std::move(user_agent),
                                   std::move(local_service))) {}

HttpFacility::~HttpFacility() = default;

void HttpFacility::fetch(HttpRequest request, std::uint64_t handle, const std::string& owner, bool whole_body,
                         platform::ReplyPtr reply) {
  if (!is_token(request.method)) throw CallError("invalid HTTP method: " + request.method);
  if (is_forbidden_method(request.method)) throw CallError("forbidden HTTP method: " + request.method);
  if (auto refusal = loop_->capabilities.check_http_url(request.url)) throw CallError(*refusal);
  for (auto& [name, value] : request.headers) {
    if (!is_token(name)) throw CallError("invalid header name: " + name);
    if (!is_header_value(value)) throw CallError("invalid header value for " + name);
    name = lower(name);
    if (is_forbidden_header(name, value)) throw CallError("invalid header name: " + name);
  }
  auto& loop = *loop_;
  auto transfer = std::make_shared<Loop::Transfer>(loop, std::move(request), owner, handle, whole_body);
  {
    std::lock_guard lock(loop.mutex);
    const auto [at, added] = loop.sending.try_emplace({owner, handle}, transfer);
    if (!added) throw CallError("request handle " + std::to_string(handle) + " is already in use");
    transfer->send_reply = std::move(reply);
  }
  auto send = [&loop, transfer] {
    loop.submit([&loop, transfer] {
      if (!transfer->cancelled) loop.launch(transfer);
    });
  };
  // The pet service on this computer may have to be started first: that waits on its own thread.
  if (loop.local_service && loop.local_service->serves(transfer->request.url))
    loop.local_service->when_ready(std::move(send));
  else
    send();
}

void HttpFacility::read_body(std::uint64_t body_id, const std::string& owner, platform::ReplyPtr reply) {
  auto& loop = *loop_;
  std::lock_guard lock(loop.mutex);
  const auto transfer = loop.find_body(body_id, owner);
  if (!transfer) {
    reply->reject("unknown body handle " + std::to_string(body_id));
    return;
  }
  if (transfer->read_reply) {
    reply->reject("a read of this body is already waiting");
    return;
  }
  transfer->read_reply = std::move(reply);
  loop.deliver_piece(*transfer);
}

void HttpFacility::cancel(std::uint64_t handle, const std::string& owner) {
  auto& loop = *loop_;
  std::lock_guard lock(loop.mutex);
  if (const auto it = loop.sending.find({owner, handle}); it != loop.sending.end()) loop.drop(it->second);
}

void HttpFacility::cancel_body(std::uint64_t body_id, const std::string& owner) {
  auto& loop = *loop_;
  std::lock_guard lock(loop.mutex);
  if (auto transfer = loop.find_body(body_id, owner)) loop.drop(transfer);
}

void HttpFacility::release(const std::string& owner) {
  auto& loop = *loop_;
  std::lock_guard lock(loop.mutex);
  std::vector<Loop::TransferPtr> owned;
  for (const auto& [key, transfer] : loop.sending) {
    if (transfer->owner == owner) owned.push_back(transfer);
  }
  for (const auto& [id, transfer] : loop.bodies) {
    if (transfer->owner == owner) owned.push_back(transfer);
  }
  for (const auto& transfer : owned) loop.drop(transfer);
}

std::size_t HttpFacility::open_transfers() const { return loop_->live_transfers; }

}  // namespace vantrel
