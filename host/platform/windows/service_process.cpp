#include "platform/windows/service_process.h"

// windows.h (through handles.h) comes before the other Win32 headers.
#include "platform/windows/handles.h"

#include <cstddef>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/system.h"
#include "platform/windows/text.h"

namespace vantrel::windows {
namespace {

namespace fs = std::filesystem;

// The log starts afresh (the last one kept as service.log.old) once it has grown past this.
constexpr std::uintmax_t kLogLimit = 1024 * 1024;

class ServiceProcess final : public platform::StartedService {
 public:
  explicit ServiceProcess(Handle process) : process_(std::move(process)) {}
  bool ended() const override { return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

 private:
  Handle process_;
};

/** What CreateProcessW hands down to the child: these handles and no other. */
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) fail();
    initialized_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      fail();
  }
  ~InheritedHandles() {
    if (initialized_) ::DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data()); }

 private:
  [[noreturn]] static void fail() {
    throw std::runtime_error("cannot set up the handles it inherits: " + system_message(::GetLastError()));
  }

  std::vector<HANDLE> handles_;
  std::vector<std::byte> buffer_;
  bool initialized_ = false;
};

class NodeServiceStarter final : public platform::ServiceStarter {
 public:
  NodeServiceStarter(fs::path node, fs::path script, fs::path log_file)
      : node_(std::move(node)), script_(std::move(script)), log_file_(std::move(log_file)) {}

  std::unique_ptr<platform::StartedService> start(int port, std::chrono::seconds idle_exit) override {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const FileHandle log = open_log(inheritable);
    const FileHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input) throw std::runtime_error("cannot open NUL: " + system_message(::GetLastError()));
    InheritedHandles inherited({input.get(), log.get()});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = log.get();
    startup.StartupInfo.hStdError = log.get();
    startup.lpAttributeList = inherited.list();

    std::wstring command = quote_argument(node_.native()) + L" " + quote_argument(script_.native()) +
                           L" serve --port " + std::to_wstring(port) + L" --idle-exit " +
                           std::to_wstring(idle_exit.count());
    // The program's folder as the working folder, which node.exe holds anyway: a data folder
    // would stay in use, and so could not be removed, while the service runs.
    const fs::path working_folder = node_.parent_path().parent_path();
    PROCESS_INFORMATION process{};
    // CREATE_NO_WINDOW: a console process with no console window to show; a new process group,
    // so that Ctrl+C in a console the program was started from does not reach it.
    const DWORD flags =
        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!::CreateProcessW(node_.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, working_folder.c_str(),
                          &startup.StartupInfo, &process))
      throw std::runtime_error("cannot run " + path_text(node_) + ": " + system_message(::GetLastError()));
    ::CloseHandle(process.hThread);
    return std::make_unique<ServiceProcess>(Handle(process.hProcess));
  }

  std::string log_place() const override { return path_text(log_file_); }

 private:
  FileHandle open_log(SECURITY_ATTRIBUTES& inheritable) const {
    std::error_code error;
    fs::create_directories(log_file_.parent_path(), error);
    if (const auto size = fs::file_size(log_file_, error); !error && size > kLogLimit) {
      auto old = log_file_;
      old += L".old";
      // Another start may hold it still (shared for deletion, so the rename works), or have moved it already.
      ::MoveFileExW(log_file_.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // Appends are whole writes at the end of the file, also with two services starting at once.
    FileHandle log(::CreateFileW(log_file_.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log) throw std::runtime_error("cannot open " + path_text(log_file_) + ": " + system_message(::GetLastError()));
    return log;
  }

  fs::path node_;
  fs::path script_;
  fs::path log_file_;
};

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

fs::path service_script(const fs::path& program_folder) {
  // One file loads much faster than the hundreds of the npm tree.
  auto bundle = program_folder / L"service" / L"vantrel-pet-service.mjs";
  if (is_file(bundle)) return bundle;
  return program_folder / L"service" / L"node_modules" / L"@vantrel" / L"vantrel-pet" / L"bin" / L"vantrel-pet.js";
}

fs::path service_node(const fs::path& program_folder) { return program_folder / L"node" / L"node.exe"; }

std::unique_ptr<platform::ServiceStarter> service_starter_in(const fs::path& program_folder, const fs::path& log_file) {
  auto node = service_node(program_folder);
  auto script = service_script(program_folder);
  if (!is_file(node) || !is_file(script)) return nullptr;
  return std::make_unique<NodeServiceStarter>(std::move(node), std::move(script), log_file);
}

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  // Backslashes are literal except before a quote, where each one needs escaping: those before
  // an inner quote and those before the closing one.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace vantrel::windows

namespace vantrel::platform {

std::unique_ptr<ServiceStarter> bundled_service_starter(const std::filesystem::path& log_file) {
  return windows::service_starter_in(own_executable("vantrel-pet.exe").parent_path(), log_file);
}

}  // namespace vantrel::platform
