// The whole stack without a web view: the pet service as it ships beside the program
// (node\node.exe and service\), started on demand as the program starts it, and reached through
// the host's HTTP facility as the pages reach it: MCP, a QR sign-in approved on the service's
// page, a chat, the idle exit and the start after it, and the cookie jar.
#include <gtest/gtest.h>

#include "platform/windows/handles.h"

#include <shellapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "base64.h"
#include "http.h"
#include "local_service.h"
#include "platform/local_probes.h"
#include "platform/windows/environment.h"
#include "platform/windows/service_process.h"
#include "platform/windows/text.h"
#include "test_folder.h"
#include "tests/fake_platform.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakePlatform;
using testing::RecordingReply;
using windows::testing::TestFolder;

// Short enough to see the service go and come back within a test.
constexpr std::chrono::seconds kIdleExit{5};
// Generous: under Wine the service's first start reads thousands of files.
constexpr auto kAnswerLimit = 90s;

/** Where the program's build lays out node\node.exe and service\ (VANTREL_PROGRAM_FOLDER overrides it). */
fs::path program_folder() {
  if (auto folder = windows::environment_variable(L"VANTREL_PROGRAM_FOLDER"); !folder.empty()) return folder;
  return windows::path_from_text(VANTREL_WINDOWS_PROGRAM_FOLDER);
}

int free_port() {
  static const windows::WinsockSession session;
  const windows::Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int length = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ::ntohs(address.sin_port);
}

/** Waits until the port answers; false when it did not in time. */
bool port_opens(int port, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!can_connect_local(port, 500ms)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

/**
 * Waits until the service on the port has exited when idle; false when it did not in time. Each
 * look is a connection, which the service counts as activity: they come further apart than its
 * idle exit.
 */
bool service_exits(int port, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (can_connect_local(port, 500ms)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kIdleExit + 2s);
  }
  return true;
}

std::string header(const json& head, std::string_view name) {
  for (const auto& pair : head["headers"]) {
    auto key = pair[0].get<std::string>();
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
    if (key == name) return pair[1].get<std::string>();
  }
  return {};
}

/** The host's HTTP as a page uses it: one request at a time, answered on this thread. */
class PageHttp {
 public:
  PageHttp(FakePlatform& platform, HttpFacility& http) : platform_(platform), http_(http) {}

  struct Answer {
    int status = 0;
    json head;
    std::string body;
    std::string error;
  };

  Answer send(std::string method, std::string url, std::vector<std::pair<std::string, std::string>> headers = {},
              std::string_view body = {}) {
    auto reply = std::make_shared<RecordingReply>();
    http_.fetch({std::move(method), std::move(url), std::move(headers), {body.begin(), body.end()}}, ++handle_, "panel",
                true, reply);
    wait(*reply);
    if (!reply->answered || reply->error) return {0, {}, {}, reply->error.value_or("no answer in time")};
    Answer answer{reply->result.value("status", 0), reply->result, {}, {}};
    if (reply->result.contains("body")) {
      const auto bytes = base64_decode(reply->result["body"].get<std::string>()).value();
      answer.body.assign(bytes.begin(), bytes.end());
    }
    // A body above the whole-body limit would come in pieces; none of the service's is that large.
    EXPECT_TRUE(reply->result.value("end", false)) << url;
    return answer;
  }

 private:
  void wait(RecordingReply& reply) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!reply.answered && std::chrono::steady_clock::now() < deadline) {
      platform_.run_posted();
      if (!reply.answered) std::this_thread::sleep_for(5ms);
    }
  }

  FakePlatform& platform_;
  HttpFacility& http_;
  std::uint64_t handle_ = 0;
};

/** An MCP session over the host's HTTP, as the panel holds one. */
class McpSession {
 public:
  McpSession(PageHttp& http, std::string endpoint) : http_(http), endpoint_(std::move(endpoint)) {}

  json initialize() {
    const auto result =
        request("initialize", {{"protocolVersion", "2025-11-25"},
                               {"capabilities", json::object()},
                               {"clientInfo", {{"name", "vantrel-pet-desktop"}, {"version", "0.1.0"}}}});
    protocol_ = result.value("protocolVersion", "");
    const auto answer = post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    EXPECT_EQ(answer.status, 202) << answer.error << answer.body;
    return result;
  }

  json request(const std::string& method, const json& params) {
    const auto id = ++id_;
    const auto answer = post({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    EXPECT_EQ(answer.status, 200) << method << ": " << answer.error << answer.body;
    if (const auto session = header(answer.head, "mcp-session-id"); !session.empty()) session_ = session;
    for (const auto& message : messages(answer)) {
      if (message.value("id", json()) != id) continue;
      EXPECT_FALSE(message.contains("error")) << method << ": " << message.dump();
      return message.value("result", json());
    }
    ADD_FAILURE() << method << ": no reply in " << answer.body;
    return {};
  }

  /** A tool's result; a text block that holds JSON comes parsed. */
  json tool(const std::string& name, const json& arguments = json::object()) {
    const auto result = request("tools/call", {{"name", name}, {"arguments", arguments}});
    EXPECT_FALSE(result.value("isError", false)) << name << ": " << result.dump();
    const auto content = result.value("content", json::array());
    if (content.empty() || !content[0].is_object()) return {};
    const auto text = content[0].value("text", "");
    return json::accept(text) ? json::parse(text) : json(text);
  }

 private:
  PageHttp::Answer post(const json& message) {
    std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/json"},
                                                                {"accept", "application/json, text/event-stream"}};
    if (!session_.empty()) headers.emplace_back("mcp-session-id", session_);
    if (!protocol_.empty()) headers.emplace_back("mcp-protocol-version", protocol_);
    return http_.send("POST", endpoint_, headers, message.dump());
  }

  // The reply is JSON, or an event stream whose data lines are JSON messages.
  static std::vector<json> messages(const PageHttp::Answer& answer) {
    if (header(answer.head, "content-type").starts_with("application/json")) return {json::parse(answer.body)};
    std::vector<json> found;
    std::istringstream lines(answer.body);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("data:")) found.push_back(json::parse(line.substr(5)));
    }
    return found;
  }

  PageHttp& http_;
  std::string endpoint_;
  std::string session_;
  std::string protocol_;
  int id_ = 0;
};

class PetServiceStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows::service_starter_in(program_folder(), folder / L"service.log"), nullptr)
        << "no node\\node.exe and service\\ in " << windows::path_text(program_folder())
        << ": lay them out with scripts/stage-windows-service";
    // The service the facility starts inherits this: its accounts go to this test's folder.
    ::SetEnvironmentVariableW(L"VANTREL_PET_DATA_DIR", (folder / L"service").c_str());
    open_facility();
  }

  void TearDown() override {
    pages.reset();
    http.reset();
    // The service exits by itself once idle; it holds its data folder until then.
    EXPECT_TRUE(service_exits(port, 120s)) << "the service did not exit when idle";
    ::SetEnvironmentVariableW(L"VANTREL_PET_DATA_DIR", nullptr);
  }

  void open_facility() {
    pages.reset();
    http = std::make_unique<HttpFacility>(
        platform, capabilities, folder / L".cookies", "vantrel-pet/test",
        std::make_unique<LocalService>(port, windows::service_starter_in(program_folder(), folder / L"service.log"),
                                       can_connect_local, LocalService::Timing{500ms, 60s, 50ms, kIdleExit}));
    pages = std::make_unique<PageHttp>(platform, *http);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  /** Approves the QR sign-in `scene_id` for `account` on the service's pages, as a browser would. */
  void approve(const std::string& scene_id, const std::string& account) {
    const auto home = pages->send("GET", base() + "/");
    ASSERT_EQ(home.status, 200) << home.error;
    std::smatch link;
    ASSERT_TRUE(std::regex_search(home.body, link, std::regex("href=\"([^\"]*/signin/qr/" + scene_id + "[^\"]*)\"")))
        << "the home page lists no approval link for " << scene_id;
    auto url = std::regex_replace(link[1].str(), std::regex("&#38;"), "&");
    if (url.starts_with("/")) url = base() + url;
    const auto page = pages->send("GET", url);
    ASSERT_EQ(page.status, 200) << page.error;
    std::smatch token;
    ASSERT_TRUE(std::regex_search(page.body, token, std::regex("name=\"form_token\" value=\"([^\"]+)\"")));
    const auto approved = pages->send("POST", url, {{"content-type", "application/x-www-form-urlencoded"}},
                                      "form_token=" + token[1].str() + "&account=" + account);
    ASSERT_EQ(approved.status, 200) << approved.error << approved.body;
  }

  /** A QR sign-in approved for Bo Chen, whose one pet is Nori: the token. */
  std::string sign_in(McpSession& mcp) {
    const auto qr = mcp.tool("auth_qr_create");
    EXPECT_TRUE(qr.value("qr_image_url", "").starts_with("data:image/png;base64,")) << qr.dump();
    const auto scene_id = qr.value("scene_id", "");
    EXPECT_NE(mcp.tool("auth_qr_poll", {{"scene_id", scene_id}}).value("status", ""), "ok");
    approve(scene_id, "acct-bo");
    const auto poll = mcp.tool("auth_qr_poll", {{"scene_id", scene_id}});
    EXPECT_EQ(poll.value("status", ""), "ok") << poll.dump();
    EXPECT_EQ(poll["pets"][0].value("id", ""), "pet-nori") << poll.dump();
    return poll.value("token", "");
  }

  std::string chat(McpSession& mcp, const std::string& token, const std::string& message) {
    auto reply =
        mcp.tool("pet_chat", {{"token", token}, {"pet_id", "pet-nori"}, {"session_id", "stack"}, {"message", message}});
    return reply.is_string() ? reply.get<std::string>() : reply.dump();
  }

  // One per test: a folder is the service's until it has exited.
  TestFolder folder{L"stack " + windows::widen(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  int port = free_port();
  std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  Capabilities capabilities{endpoint};
  FakePlatform platform;
  std::unique_ptr<HttpFacility> http;
  std::unique_ptr<PageHttp> pages;
};

TEST_F(PetServiceStack, FirstRequestStartsTheServiceAndASignedInPetChats) {
  ASSERT_FALSE(can_connect_local(port, 500ms));
  McpSession mcp(*pages, endpoint);
  const auto began = std::chrono::steady_clock::now();
  const auto server = mcp.initialize();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  // What a user waits for at the first click after the service has gone: reported, not judged.
  std::cout << "first answer of the service started on demand after " << waited.count() << " ms" << std::endl;
  RecordProperty("first_answer_ms", static_cast<int>(waited.count()));
  EXPECT_EQ(server["serverInfo"].value("name", ""), "vantrel-pet") << server.dump();

  std::vector<std::string> tools;
  const auto listed = mcp.request("tools/list", json::object());
  for (const auto& tool : listed.value("tools", json::array())) tools.push_back(tool.value("name", ""));
  for (const auto* name : {"auth_qr_create", "auth_qr_poll", "auth_google_start", "auth_google_poll", "pet_select",
                           "pet_adopt", "pet_subscribe", "pet_chat", "pet_interact"})
    EXPECT_NE(std::ranges::find(tools, name), tools.end()) << name;

  const auto token = sign_in(mcp);
  mcp.tool("pet_select", {{"token", token}, {"pet_id", "pet-nori"}, {"device_id", "stack-test"}});
  EXPECT_FALSE(chat(mcp, token, "你好, Nori!").empty());

  // Its output went to the log in the data folder, with the approval link of the sign-in.
  std::ifstream log(folder / L"service.log");
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("cloud simulation listening: MCP endpoint " + endpoint), std::string::npos) << text;
  EXPECT_NE(text.find("/signin/qr/"), std::string::npos) << text;
}

TEST_F(PetServiceStack, ServiceExitsWhenIdleAndTheNextRequestStartsItWithItsAccounts) {
  std::string token;
  {
    McpSession mcp(*pages, endpoint);
    mcp.initialize();
    token = sign_in(mcp);
  }
  ASSERT_TRUE(service_exits(port, 120s)) << "the service did not exit when idle";

  McpSession again(*pages, endpoint);
  again.initialize();
  EXPECT_FALSE(chat(again, token, "still there?").empty());
}

TEST_F(PetServiceStack, TwoProgramsStartingItAtOnceBothGetAnswers) {
  // The other program has a data folder of its own; the service's is the same for both.
  const auto other_folder = folder / L"other";
  fs::create_directories(other_folder);
  FakePlatform other_platform;
  HttpFacility other(
      other_platform, capabilities, other_folder / L".cookies", "vantrel-pet/test",
      std::make_unique<LocalService>(port, windows::service_starter_in(program_folder(), other_folder / L"service.log"),
                                     can_connect_local, LocalService::Timing{500ms, 60s, 50ms, kIdleExit}));
  PageHttp other_pages(other_platform, other);
  std::string other_server;
  std::jthread second([&] { other_server = McpSession(other_pages, endpoint).initialize().dump(); });
  const auto server = McpSession(*pages, endpoint).initialize();
  second.join();
  EXPECT_EQ(server["serverInfo"].value("name", ""), "vantrel-pet");
  EXPECT_NE(other_server.find("\"vantrel-pet\""), std::string::npos) << other_server;
}

TEST_F(PetServiceStack, CookieJarSurvivesARestartOfTheFacility) {
  // A server that sets a cookie and tells which one it got, on Windows Node.js.
  const int cookie_port = free_port();
  const auto script =
      L"require('node:http').createServer((q, s) => {"
      L" if (q.url === '/set') s.setHeader('set-cookie', 'session=abc123; Max-Age=3600; Path=/');"
      L" s.end(String(q.headers.cookie)); }).listen(" +
      std::to_wstring(cookie_port) + L", '127.0.0.1')";
  const auto node = windows::service_node(program_folder());
  auto command = windows::quote_argument(node.native()) + L" -e " + windows::quote_argument(script);
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(node.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process))
      << windows::system_message(::GetLastError());
  const windows::Handle server(process.hProcess);
  ::CloseHandle(process.hThread);
  const auto stop = [&] { ::TerminateProcess(server.get(), 0); };
  ASSERT_TRUE(port_opens(cookie_port, 60s));

  const auto cookie_url = "http://127.0.0.1:" + std::to_string(cookie_port);
  EXPECT_EQ(pages->send("GET", cookie_url + "/set").status, 200);
  open_facility();  // as after a restart of the program
  EXPECT_TRUE(fs::exists(folder / L".cookies"));
  const auto answer = pages->send("GET", cookie_url + "/again");
  EXPECT_EQ(answer.body, "session=abc123") << answer.error;
  stop();
}

TEST(ServiceCommandLine, ArgumentsComeBackWhole) {
  for (const std::wstring argument :
       {L"", L"plain", L"with space", L"quote\"inside", L"trailing\\", L"C:\\Program Files\\vantrel pet\\",
        L"\\\\server\\share\\x y", L"a\\\\\"b", L"\u738b\u5c0f\u660e \u7684\u6587\u4ef6\u5939", L"tab\there"}) {
    const auto command = L"node.exe " + windows::quote_argument(argument) + L" next";
    int count = 0;
    const windows::LocalMem<LPWSTR> argv(::CommandLineToArgvW(command.c_str(), &count));
    ASSERT_EQ(count, 3) << windows::narrow(command);
    EXPECT_EQ(std::wstring(argv.get()[1]), argument) << windows::narrow(command);
    EXPECT_EQ(std::wstring(argv.get()[2]), L"next");
  }
}

TEST(BundledService, FoundBesideTheProgram) {
  const std::wstring node = L"node\\node.exe";
  const std::wstring tree = L"service\\node_modules\\@vantrel\\vantrel-pet\\bin\\vantrel-pet.js";
  const std::wstring bundle = L"service\\vantrel-pet-service.mjs";
  struct Case {
    std::vector<std::wstring> files;
    std::wstring script;  // none: nothing to start
  };
  for (const auto& [files, script] : std::vector<Case>{
           {{}, L""},
           {{node}, L""},
           {{tree, bundle}, L""},
           {{node, tree}, tree},
           {{node, bundle}, bundle},
           {{node, tree, bundle}, bundle},
       }) {
    TestFolder program{L"program"};
    for (const auto& file : files) {
      fs::create_directories((program / file).parent_path());
      std::ofstream(program / file) << "x";
    }
    const auto starter = windows::service_starter_in(program.path(), program / L"service.log");
    EXPECT_EQ(starter != nullptr, !script.empty()) << windows::narrow(script);
    if (!script.empty()) {
      EXPECT_EQ(windows::service_script(program.path()), program / script);
    }
  }
}

}  // namespace
}  // namespace vantrel
