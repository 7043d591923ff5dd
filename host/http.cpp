#include "http.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base64.h"
#include "call_args.h"
#include "curl_multi_loop.h"
#include "http_cookie_jar.h"
#include "http_request_rules.h"
#include "http_transfer.h"

namespace vantrel {
namespace {

using platform::ReplyPtr;
using TransferPtr = std::shared_ptr<HttpTransfer>;

constexpr std::size_t kBufferLimit = 4 * 1024 * 1024;  // pause the transfer when the page reads slowly
const std::string kCancelled = "Request cancelled";

}  // namespace

// The pages' transfers: by the page's handle until the head is answered, by body handle while the
// body is read, and in the multi loop while they run; and the answers to the pages.
struct HttpFacility::Transfers final : HttpTransferSink {
  Transfers(platform::Platform& p, const Capabilities& c, std::filesystem::path jar, std::string agent,
            std::unique_ptr<LocalService> service)
      : platform(p),
        capabilities(c),
        cookies(std::move(jar)),
        user_agent(std::move(agent)),
        local_service(std::move(service)) {
    loop.start({.finished = [this](CURL* easy, CURLcode result) { finished(easy, result); },
                .pass_over = [this] { answer_heads(); }});
  }

  ~Transfers() {
    local_service.reset();  // its thread hands requests to the loop: it goes first
    loop.stop();
    // Every easy handle goes before the cookie jar, or its share stays in use and cannot be cleaned up.
    for (auto& [easy, transfer] : active) loop.remove(easy);
    active.clear();
    heads.clear();
    sending.clear();
    bodies.clear();
  }

  void answer(const ReplyPtr& reply, std::function<void(platform::Reply&)> with) {
    platform.post([reply, with = std::move(with)] { with(*reply); });
  }

  // Loop thread.
  void launch(const TransferPtr& transfer) {
    CURL* easy = transfer->start_hop(user_agent, cookies);
    active[easy] = transfer;
    loop.add(easy);
  }

  // Loop thread.
  void stop_transfer(const TransferPtr& transfer) {
    if (!transfer->easy) return;
    if (active.erase(transfer->easy.get()) > 0) loop.remove(transfer->easy.get());
  }

  // The head is complete. It is answered after this pass over the transfers, so
  // that body bytes (often the whole body) that came with it travel in the same answer.
  void head_complete(HttpTransfer& t) override {
    std::lock_guard lock(mutex);
    if (t.head_seen || !t.send_reply) return;
    t.head_seen = true;
    t.head = t.reply_head();
    heads.push_back(t.shared_from_this());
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
  void resume_if_paused(HttpTransfer& t) {
    if (!t.paused) return;
    t.paused = false;
    loop.submit([this, transfer = t.shared_from_this()] {
      if (transfer->easy && active.contains(transfer->easy.get()))
        curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
    });
  }

  // Body bytes: buffered for the page; the next read takes them all.
  std::size_t take_body(HttpTransfer& t, const char* data, std::size_t length) override {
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
  void deliver_piece(HttpTransfer& t) {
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

  // Loop thread: a hop is over; a redirect goes on with the next hop.
  void finished(CURL* easy, CURLcode result) {
    const auto it = active.find(easy);
    if (it == active.end()) return;
    auto transfer = it->second;
    auto& t = *transfer;
    stop_transfer(transfer);
    if (t.sets_cookie) cookies.save();

    std::optional<std::string> failure;
    if (result != CURLE_OK) {
      failure = t.hop_failure(result);
    } else if (t.in_redirect) {
      failure = t.follow_redirect(capabilities);
      if (!failure) {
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
  // Taken by value: the caller's reference may live in a table it leaves.
  void drop(TransferPtr transfer) {
    forget_sending(transfer);
    if (transfer->body_id) bodies.erase(transfer->body_id);
    transfer->cancelled = true;
    for (auto* waiting : {&transfer->send_reply, &transfer->read_reply}) {
      if (auto reply = std::exchange(*waiting, nullptr))
        answer(reply, [](platform::Reply& r) { r.reject(kCancelled); });
    }
    loop.submit([this, transfer] {
      stop_transfer(transfer);
      transfer->easy.reset();
    });
  }

  // Under the mutex: the body named by a handle, if that window's request has it.
  TransferPtr find_body(std::uint64_t id, const std::string& owner) {
    const auto it = bodies.find(id);
    return it != bodies.end() && it->second->owner == owner ? it->second : nullptr;
  }

  // First: it sets up libcurl, and its multi handle goes last. Its thread starts once all the rest is there.
  CurlMultiLoop loop;
  platform::Platform& platform;
  const Capabilities& capabilities;
  HttpCookieJar cookies;  // goes after the transfers, which the destructor clears
  std::string user_agent;
  std::unique_ptr<LocalService> local_service;
  std::atomic<std::size_t> open_count{0};  // transfers alive

  std::mutex mutex;  // guards what follows, and the shared fields of each transfer
  std::map<std::pair<std::string, std::uint64_t>, TransferPtr>
      sending;                                  // by window and page's handle: head not yet answered
  std::map<std::uint64_t, TransferPtr> bodies;  // head answered, body readable
  std::atomic<std::uint64_t> next_id{1};

  std::map<CURL*, TransferPtr> active;  // loop thread only: in the multi handle
  std::vector<TransferPtr> heads;       // loop thread only: heads to answer
};

HttpFacility::HttpFacility(platform::Platform& platform, const Capabilities& capabilities,
                           std::filesystem::path cookie_jar, std::string user_agent,
                           std::unique_ptr<LocalService> local_service)
    : transfers_(std::make_unique<Transfers>(platform, capabilities, std::move(cookie_jar), std::move(user_agent),
                                             std::move(local_service))) {}

HttpFacility::~HttpFacility() = default;

void HttpFacility::fetch(HttpRequest request, std::uint64_t handle, const std::string& owner, bool whole_body,
                         platform::ReplyPtr reply) {
  auto& transfers = *transfers_;
  check_page_request(request, transfers.capabilities);
  auto transfer =
      std::make_shared<HttpTransfer>(transfers, transfers.open_count, std::move(request), owner, handle, whole_body);
  {
    std::lock_guard lock(transfers.mutex);
    const auto [at, added] = transfers.sending.try_emplace({owner, handle}, transfer);
    if (!added) throw CallError("request handle " + std::to_string(handle) + " is already in use");
    transfer->send_reply = std::move(reply);
  }
  auto send = [&transfers, transfer] {
    transfers.loop.submit([&transfers, transfer] {
      std::lock_guard lock(transfers.mutex);
      if (!transfer->cancelled) transfers.launch(transfer);
    });
  };
  // The pet service on this computer may have to be started first: that waits on its own thread.
  if (transfers.local_service && transfers.local_service->serves(transfer->request.url))
    transfers.local_service->when_ready(std::move(send));
  else
    send();
}

void HttpFacility::read_body(std::uint64_t body_id, const std::string& owner, platform::ReplyPtr reply) {
  auto& transfers = *transfers_;
  std::lock_guard lock(transfers.mutex);
  const auto transfer = transfers.find_body(body_id, owner);
  if (!transfer) {
    reply->reject("unknown body handle " + std::to_string(body_id));
    return;
  }
  if (transfer->read_reply) {
    reply->reject("a read of this body is already waiting");
    return;
  }
  transfer->read_reply = std::move(reply);
  transfers.deliver_piece(*transfer);
}

void HttpFacility::cancel(std::uint64_t handle, const std::string& owner) {
  auto& transfers = *transfers_;
  std::lock_guard lock(transfers.mutex);
  if (const auto it = transfers.sending.find({owner, handle}); it != transfers.sending.end())
    transfers.drop(it->second);
}

void HttpFacility::cancel_body(std::uint64_t body_id, const std::string& owner) {
  auto& transfers = *transfers_;
  std::lock_guard lock(transfers.mutex);
  if (auto transfer = transfers.find_body(body_id, owner)) transfers.drop(transfer);
}

void HttpFacility::release(const std::string& owner) {
  auto& transfers = *transfers_;
  std::lock_guard lock(transfers.mutex);
  std::vector<TransferPtr> owned;
  for (const auto& [key, transfer] : transfers.sending) {
    if (transfer->owner == owner) owned.push_back(transfer);
  }
  for (const auto& [id, transfer] : transfers.bodies) {
    if (transfer->owner == owner) owned.push_back(transfer);
  }
  for (const auto& transfer : owned) transfers.drop(transfer);
}

std::size_t HttpFacility::open_transfers() const { return transfers_->open_count; }

}  // namespace vantrel
