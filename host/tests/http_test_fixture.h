// The HTTP facility's tests: a test server in a child process and the facility over the fake
// platform, with helpers to send a request and read its body as a page does.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "fake_platform.h"
#include "http.h"

extern char** environ;

namespace vantrel::testing {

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

class HttpFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::path(::testing::TempDir()) / ("http-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    http = std::make_unique<HttpFacility>(platform, capabilities, folder / ".cookies", "vantrel-pet/test");
  }
  void TearDown() override {
    http.reset();
    std::filesystem::remove_all(folder);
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

  nlohmann::json send(const std::string& method, const std::string& url, std::vector<std::uint8_t> body = {},
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    const auto reply = wait(fetch({method, url, std::move(headers), std::move(body)}));
    if (reply->error) return {{"error", *reply->error}};
    return reply->result;
  }

  /** Reads the body to its end, starting with what came with the head; answers the pieces. */
  std::vector<std::string> read_all(const nlohmann::json& head) {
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
  std::filesystem::path folder;
  std::unique_ptr<HttpFacility> http;
  std::uint64_t handle = 0;
};

}  // namespace vantrel::testing
