#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "local_checks.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

struct Listener {
  Listener() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd;
  int port;
};

TEST(CheckLocalPort, ListeningAndClosedPorts) {
  int closed_port;
  {
    Listener listener;
    EXPECT_TRUE(can_connect_local(listener.port, std::chrono::seconds(2)));
    closed_port = listener.port;
  }
  EXPECT_FALSE(can_connect_local(closed_port, std::chrono::seconds(2)));
  EXPECT_FALSE(can_connect_local(70000, std::chrono::seconds(2)));
}

class DetectToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("tools-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
  }
  void TearDown() override { fs::remove_all(root); }
  void make(const fs::path& path, bool executable) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path root;
};

TEST_F(DetectToolsTest, FindsExecutablesAlongThePathInOrder) {
  const std::string path = (root / "a").string() + ":" + (root / "b").string();
  EXPECT_TRUE(detect_local_tools(path).empty());

  make(root / "b" / "ollama", true);
  EXPECT_EQ(detect_local_tools(path), std::vector<std::string>{"ollama"});

  make(root / "a" / "codex", false);              // not executable
  fs::create_directories(root / "a" / "claude");  // a folder, not a program
  EXPECT_EQ(detect_local_tools(path), std::vector<std::string>{"ollama"});

  make(root / "b" / "claude", true);
  make(root / "b" / "codex", true);
  EXPECT_EQ(detect_local_tools(path), (std::vector<std::string>{"claude", "codex", "ollama"}));
}

}  // namespace
}  // namespace vantrel
