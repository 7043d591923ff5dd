#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "call_args.h"
#include "base64.h"
#include "fake_platform.h"
#include "http.h"
#include "local_service.h"
#include "platform/local_probes.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakePlatform;
using testing::RecordingReply;

// The test server in a child process, stopped with the fixture.
class TestServer {
 public:
  TestServer() {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string script = VANTREL_TEST_SOURCE_DIR "/http_test_server.mjs";
    char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string line;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipe_fds[0]);
    port_ = std::stoi(line);
  }
  ~TestServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  for (const std::string& text :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << text;
  }
  EXPECT_EQ(base64_encode({'f', 'o', 'o', 'b'}), "Zm9vYg==");
  EXPECT_EQ(base64_decode("Zm9vYg"), (std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}));
  EXPECT_EQ(base64_decode("Zm9v!"), std::nullopt);
  EXPECT_EQ(base64_decode("Z"), std::nullopt);
}

class HttpFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("http-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    http = std::make_unique<HttpFacility>(platform, capabilities, folder / ".cookies", "vantrel-pet/test");
  }
  void TearDown() override {
    http.reset();
    fs::remove_all(folder);
  }

  std::shared_ptr<RecordingReply> wait(std::shared_ptr<RecordingReply> reply) {
    for (int i = 0; i < 1000 && !reply->answered; ++i) {
      platform.run_posted();
      if (!reply->answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(reply->answered);
    return reply;
  }

  /** Sends under a fresh handle (the last one is `handle`); answers the reply that gets the head. */
  std::shared_ptr<RecordingReply> fetch(HttpRequest request, const std::string& owner = "pet",
                                        bool whole_body = false) {
    auto reply = std::make_shared<RecordingReply>();
    http->fetch(std::move(request), ++handle, owner, whole_body, reply);
    return reply;
  }

  json send(const std::string& method, const std::string& url, std::vector<std::uint8_t> body = {},
            std::vector<std::pair<std::string, std::string>> headers = {}) {
    const auto reply = wait(fetch({method, url, std::move(headers), std::move(body)}));
    if (reply->error) return {{"error", *reply->error}};
    return reply->result;
  }

  /** Reads the body to its end, starting with what came with the head; answers the pieces. */
  std::vector<std::string> read_all(const json& head) {
    std::vector<std::string> pieces;
    if (head.contains("body")) {
      const auto bytes = base64_decode(head["body"].get<std::string>()).value();
      pieces.emplace_back(bytes.begin(), bytes.end());
    }
    if (head.value("end", false)) return pieces;
    const std::uint64_t body_id = head["rid"];
    while (true) {
      auto reply = std::make_shared<RecordingReply>();
      http->read_body(body_id, "pet", reply);
      wait(reply);
      if (reply->error || reply->bytes.empty()) {
        pieces.push_back("error: " + reply->error.value_or("empty"));
        return pieces;
      }
      if (reply->bytes == std::vector<std::uint8_t>{1}) return pieces;
      EXPECT_EQ(reply->bytes.back(), 0);
      pieces.emplace_back(reply->bytes.begin(), reply->bytes.end() - 1);
    }
  }

  FakePlatform platform;
  Capabilities capabilities{"https://pets.vantrel.example/mcp"};
  TestServer server;
  fs::path folder;
  std::unique_ptr<HttpFacility> http;
  std::uint64_t handle = 0;
};

TEST_F(HttpFacilityTest, PostWithHeadersAndBody) {
  const auto head = send("POST", server.url("/echo"), {'h', 'i'}, {{"Content-Type", "text/plain"}, {"x-one", "1"}});
  ASSERT_FALSE(head.contains("error")) << head.dump();
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "Fine");
  EXPECT_EQ(head["url"], server.url("/echo"));
  const auto body = json::parse(read_all(head).at(0));
  EXPECT_EQ(body["method"], "POST");
  EXPECT_EQ(body["body"], "hi");
  EXPECT_EQ(body["headers"]["content-type"], "text/plain");
  EXPECT_EQ(body["headers"]["x-one"], "1");
  EXPECT_EQ(body["headers"]["user-agent"], "vantrel-pet/test");
  int multi = 0;
  for (const auto& header : head["headers"]) multi += header[0] == "x-multi";
  EXPECT_EQ(multi, 2);
}

TEST_F(HttpFacilityTest, BodyArrivesInPiecesAndEnds) {
  const auto head = send("POST", server.url("/pieces"));
  std::string text;
  for (const auto& piece : read_all(head)) text += piece;
  EXPECT_EQ(text, "one,two,three");
  // The body handle is released after the end.
  auto reply = std::make_shared<RecordingReply>();
  http->read_body(head["rid"], "pet", reply);
  EXPECT_TRUE(wait(reply)->error);
}

// A head that waits for the whole body brings it in the same answer, up to the limit.
TEST_F(HttpFacilityTest, HeadWaitsForTheWholeBodyWhenAsked) {
  const auto whole = wait(fetch({"POST", server.url("/pieces"), {}, {}}, "pet", true))->result;
  EXPECT_EQ(whole["status"], 200);
  EXPECT_EQ(whole["end"], true);
  EXPECT_EQ(read_all(whole), std::vector<std::string>{"one,two,three"});

  // A body past the limit: the head comes with what arrived, the rest is read as usual.
  const auto large = wait(fetch({"POST", server.url("/large"), {}, {}}, "pet", true))->result;
  ASSERT_TRUE(large.contains("body")) << large.dump();
  EXPECT_FALSE(large.contains("end"));
  EXPECT_GE(base64_decode(large["body"].get<std::string>())->size(), HttpFacility::kWholeBodyLimit);
  std::size_t total = 0;
  for (const auto& piece : read_all(large)) total += piece.size();
  EXPECT_EQ(total, 1536u * 1024u);
}

// The page names a request by its own number until the head is answered.
TEST_F(HttpFacilityTest, AHandleNamesOneWaitingRequestOfItsWindow) {
  const auto first = fetch({"POST", server.url("/no-head"), {}, {}});
  const auto taken = handle;
  try {
    http->fetch({"POST", server.url("/echo"), {}, {}}, taken, "pet", false, std::make_shared<RecordingReply>());
    ADD_FAILURE() << "a handle in use was taken again";
  } catch (const CallError& error) {
    EXPECT_EQ(error.what(), "request handle " + std::to_string(taken) + " is already in use");
  }
  // The other window has handles of its own, and a handle is free again once its head is answered.
  for (const auto* owner : {"panel", "panel"}) {
    auto reply = std::make_shared<RecordingReply>();
    http->fetch({"POST", server.url("/echo"), {}, {}}, taken, owner, true, reply);
    EXPECT_EQ(wait(reply)->result.value("status", 0), 200) << reply->error.value_or("");
  }
  http->cancel(taken, "pet");
  EXPECT_EQ(wait(first)->error, "Request cancelled");
}

TEST_F(HttpFacilityTest, CancellingTheRequestAndTheBody) {
  // While the head is awaited.
  const auto sending = fetch({"POST", server.url("/no-head"), {}, {}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  http->cancel(handle, "panel");  // another window's handle of the same number names nothing
  http->cancel(handle, "pet");
  EXPECT_EQ(wait(sending)->error, "Request cancelled");

  // While the head waits for a body that does not end.
  const auto whole = fetch({"POST", server.url("/hang"), {}, {}}, "pet", true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(whole->answered);
  http->cancel(handle, "pet");
  EXPECT_EQ(wait(whole)->error, "Request cancelled");

  // Mid-body: the waiting read fails, the handle is gone.
  const auto head = send("POST", server.url("/hang"));
  std::string first;
  if (head.contains("body")) {
    const auto bytes = base64_decode(head["body"].get<std::string>()).value();
    first.assign(bytes.begin(), bytes.end());
  } else {
    auto reply = std::make_shared<RecordingReply>();
    http->read_body(head["rid"], "pet", reply);
    wait(reply);
    first.assign(reply->bytes.begin(), reply->bytes.end() - 1);
  }
  EXPECT_EQ(first, "data: first\n\n");
  auto waiting = std::make_shared<RecordingReply>();
  http->read_body(head["rid"], "pet", waiting);
  http->cancel_body(head["rid"], "pet");
  EXPECT_EQ(wait(waiting)->error, "Request cancelled");
}

TEST_F(HttpFacilityTest, ScopeIsCheckedBeforeConnectingAndOnRedirects) {
  for (const auto* url : {"http://localhost:1/", "https://127.0.0.1/", "http://127.0.0.1@example.com/"}) {
    try {
      fetch({"POST", url, {}, {}});
      FAIL() << url;
    } catch (const CallError& error) {
      EXPECT_EQ(error.what(), "url not allowed on the configured scope: " + std::string(url));
    }
  }
  EXPECT_THROW(fetch({"POST", server.url("/echo"), {{"bad name", "x"}}, {}}), CallError);
  EXPECT_THROW(fetch({"POST", server.url("/echo"), {{"x", "a\r\nInjected: 1"}}, {}}), CallError);
  EXPECT_THROW(fetch({"PO ST", server.url("/echo"), {}, {}}), CallError);

  auto head = send("POST", server.url("/redirect-in"), {'x'});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server.url("/echo"));
  EXPECT_EQ(json::parse(read_all(head).at(0))["method"], "GET") << "302 after POST continues as GET";

  head = send("POST", server.url("/redirect-out"));
  EXPECT_EQ(head["error"], "url not allowed on the configured scope: http://localhost:" +
                               server.url("").substr(std::string("http://127.0.0.1:").size()) + "/echo");
}

TEST_F(HttpFacilityTest, NoContentAndErrorStatusesAreReplies) {
  auto head = send("POST", server.url("/no-content"));
  EXPECT_EQ(head["status"], 204);
  EXPECT_TRUE(read_all(head).empty());
  head = send("POST", server.url("/missing"));
  EXPECT_EQ(head["status"], 404);
  EXPECT_EQ(read_all(head), std::vector<std::string>{"not here"});
  head = send("POST", "http://127.0.0.1:1/closed");
  ASSERT_TRUE(head.contains("error"));
}

TEST_F(HttpFacilityTest, CookiesSurviveARestart) {
  auto head = send("POST", server.url("/set-cookie"));
  read_all(head);
  http.reset();  // the jar is written when the facility stops
  ASSERT_TRUE(fs::exists(folder / ".cookies"));
  http = std::make_unique<HttpFacility>(platform, capabilities, folder / ".cookies", "vantrel-pet/test");
  head = send("POST", server.url("/echo"));
  EXPECT_EQ(json::parse(read_all(head).at(0))["headers"]["cookie"], "session=abc123");
}

TEST_F(HttpFacilityTest, HeadersThatBelongToTheClientAreRefused) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Host", "pets.vantrel.example"},
      {"Cookie", "session=stolen"},
      {"Content-Length", "3"},
      {"Transfer-Encoding", "chunked"},
      {"Connection", "close"},
      {"Keep-Alive", "timeout=5"},
      {"Upgrade", "websocket"},
      {"TE", "trailers"},
      {"Trailer", "x"},
      {"Expect", "100-continue"},
      {"Accept-Encoding", "identity"},
      {"Origin", "https://evil.example"},
      {"Referer", "https://evil.example/"},
      {"Proxy-Authorization", "Basic eDp5"},
      {"Sec-Fetch-Site", "none"},
      {"X-HTTP-Method-Override", "GET, TRACE"},
  };
  for (const auto& header : refused) {
    try {
      fetch({"POST", server.url("/echo"), {header}, {}});
      ADD_FAILURE() << header.first;
    } catch (const CallError& error) {
      std::string lower = header.first;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_EQ(error.what(), "invalid header name: " + lower);
    }
  }
  for (const auto* method : {"CONNECT", "trace", "TRACK"})
    EXPECT_THROW(fetch({method, server.url("/echo"), {}, {}}), CallError) << method;

  const auto head = send("POST", server.url("/echo"), {'x'},
                         {{"Accept", "application/json, text/event-stream"},
                          {"Mcp-Session-Id", "abc"},
                          {"X-HTTP-Method-Override", "PATCH"}});
  const auto echoed = json::parse(read_all(head).at(0))["headers"];
  EXPECT_EQ(echoed["accept"], "application/json, text/event-stream");
  EXPECT_EQ(echoed["mcp-session-id"], "abc");
  EXPECT_EQ(echoed["host"], server.url("").substr(std::string("http://").size()));
}

TEST_F(HttpFacilityTest, BodyGoesWithTheContentTypeThePageGaveOrNone) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    json expected;
  };
  for (const auto& [headers, expected] : std::vector<Case>{
           {{}, nullptr},
           {{{"Content-Type", "application/json"}}, "application/json"},
           {{{"content-type", "text/plain;charset=UTF-8"}}, "text/plain;charset=UTF-8"},
       }) {
    const auto head = send("POST", server.url("/echo"), {'{', '}'}, headers);
    const auto echoed = json::parse(read_all(head).at(0));
    EXPECT_EQ(echoed["body"], "{}");
    EXPECT_EQ(echoed["headers"].value("content-type", json()), expected) << echoed.dump();
  }
}

TEST_F(HttpFacilityTest, LoopbackRequestsIgnoreProxiesFromTheEnvironment) {
  // A proxy that cannot be reached: a request that tried it would fail.
  for (const auto* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::setenv(name, "http://127.0.0.1:1", 1);
  const auto head = send("POST", server.url("/echo"));
  for (const auto* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
  ASSERT_FALSE(head.contains("error")) << head.dump();
  EXPECT_EQ(head["status"], 200);
}

TEST_F(HttpFacilityTest, CookieJarIsPrivateAndReplacedWhole) {
  http.reset();
  {
    std::ofstream(folder / ".cookies") << "# Netscape HTTP Cookie File\n";
    fs::permissions(folder / ".cookies",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  http = std::make_unique<HttpFacility>(platform, capabilities, folder / ".cookies", "vantrel-pet/test");
  const auto private_mode = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(folder / ".cookies").permissions(), private_mode) << "a jar made readable earlier";

  read_all(send("POST", server.url("/set-cookie")));
  // Written as soon as a reply set a cookie, not only at exit.
  std::ifstream in(folder / ".cookies");
  const std::string jar{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(jar.find("session\tabc123"), std::string::npos) << jar;
  EXPECT_EQ(fs::status(folder / ".cookies").permissions(), private_mode);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// Every kind of request a page can leave behind is released when its page goes,
// and only that page's requests.
TEST_F(HttpFacilityTest, ReleasingAPageFreesEveryRequestItLeftOpen) {
  const auto head_of = [this](const std::string& path, const std::string& owner) {
    return wait(fetch({"POST", server.url(path), {}, {}}, owner))->result;
  };
  // The other window's request lives on.
  const auto kept = head_of("/hang", "pet");
  ASSERT_TRUE(kept.contains("rid"));

  struct Kind {
    const char* name;
    std::function<std::shared_ptr<RecordingReply>()> leave;  // answers a call still waiting, if any
  };
  const std::vector<Kind> kinds = {
      {"sent, the head never comes",
       [&] {
         return fetch({"POST", server.url("/no-head"), {}, {}}, "panel");
       }},
      {"sent, the head waits for a body that never ends",
       [&] {
         return fetch({"POST", server.url("/hang"), {}, {}}, "panel", true);
       }},
      {"a stream never read",
       [&] {
         head_of("/hang", "panel");
         return nullptr;
       }},
      {"a stream with a read waiting",
       [&] {
         const auto head = head_of("/hang", "panel");
         if (!head.contains("body")) {  // the first piece: take it, so that the next read waits
           auto first = std::make_shared<RecordingReply>();
           http->read_body(head["rid"], "panel", first);
           wait(first);
         }
         auto reply = std::make_shared<RecordingReply>();
         http->read_body(head["rid"], "panel", reply);
         return reply;
       }},
      {"a finished body never read",
       [&] {
         head_of("/pieces", "panel");
         return nullptr;
       }},
      {"a body read half way",
       [&] {
         const auto head = head_of("/pieces", "panel");
         auto reply = std::make_shared<RecordingReply>();
         http->read_body(head["rid"], "panel", reply);
         wait(reply);
         return nullptr;
       }},
      {"no content", [&] {
         head_of("/no-content", "panel");
         return nullptr;
       }}};

  for (const auto& kind : kinds) {
    const auto waiting = kind.leave();
    http->release("panel");
    if (waiting) {
      EXPECT_EQ(wait(waiting)->error, "Request cancelled") << kind.name;
    }
    for (int i = 0; i < 400 && http->open_transfers() > 1; ++i) {
      platform.run_posted();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(http->open_transfers(), 1u) << kind.name;
  }

  // A handle answers only to the window that made it.
  auto foreign = std::make_shared<RecordingReply>();
  http->read_body(kept["rid"], "panel", foreign);
  EXPECT_EQ(wait(foreign)->error, "unknown body handle " + std::to_string(kept["rid"].get<std::uint64_t>()));
  http->release("pet");
  for (int i = 0; i < 400 && http->open_transfers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(http->open_transfers(), 0u);
}

TEST_F(HttpFacilityTest, StopsCleanlyWithBodiesNobodyRead) {
  send("POST", server.url("/hang"));
  send("POST", server.url("/pieces"));
  read_all(send("POST", server.url("/set-cookie")));
  ::testing::internal::CaptureStderr();
  http.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::ifstream in(folder / ".cookies");
  const std::string jar{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(jar.find("abc123"), std::string::npos);
}

// A port that nothing listens on (taken and given back at once).
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Starts a server on the port it is given, as the program starts the pet service where the
// system does not; or starts nothing, for a service that never comes up.
class NodeOnPort final : public platform::ServiceStarter {
 public:
  explicit NodeOnPort(bool starts) : starts_(starts) {}
  ~NodeOnPort() override {
    for (const auto pid : pids_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::unique_ptr<platform::StartedService> start(int port, std::chrono::seconds) override {
    if (!starts_) return nullptr;
    const auto script = "require('node:http').createServer((q, s) => s.end('started')).listen(" + std::to_string(port) +
                        ", '127.0.0.1')";
    char* argv[] = {const_cast<char*>("node"), const_cast<char*>("-e"), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "node", nullptr, nullptr, argv, environ), 0);
    pids_.push_back(pid);
    return nullptr;
  }
  std::string log_place() const override { return "the test's output"; }

 private:
  bool starts_;
  std::vector<pid_t> pids_;
};

class HttpToLocalServiceTest : public HttpFacilityTest {
 protected:
  /** The facility, with a service on `port` that `starter` starts. */
  void with_service(int service_port, bool starts) {
    port = service_port;
    http = std::make_unique<HttpFacility>(
        platform, capabilities, folder / ".cookies", "vantrel-pet/test",
        std::make_unique<LocalService>(port, std::make_unique<NodeOnPort>(starts), can_connect_local,
                                       LocalService::Timing{std::chrono::milliseconds(500), std::chrono::seconds(30),
                                                            std::chrono::milliseconds(20)}));
  }
  std::string service_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int port = 0;
};

TEST_F(HttpToLocalServiceTest, RequestToTheServiceStartsItFirst) {
  with_service(free_port(), true);
  const auto head = send("GET", service_url("/mcp"));
  ASSERT_EQ(head.value("status", 0), 200) << head.dump();
  EXPECT_EQ(read_all(head), std::vector<std::string>{"started"});
}

TEST_F(HttpToLocalServiceTest, OtherRequestsDoNotWaitForItsStart) {
  with_service(free_port(), false);
  const auto waiting = fetch({"GET", service_url("/mcp"), {}, {}});
  EXPECT_EQ(send("POST", server.url("/echo")).value("status", 0), 200);
  EXPECT_FALSE(waiting->answered);
  // A request given up while the service is awaited is answered at once; the facility goes
  // away without waiting for the start either.
  http->cancel(handle - 1, "pet");
  EXPECT_EQ(wait(waiting)->error, "Request cancelled");
}

}  // namespace
}  // namespace vantrel
