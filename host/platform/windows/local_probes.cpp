#include "platform/local_probes.h"

// windows.h (through handles.h) comes before the other Win32 headers.
#include "platform/windows/handles.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>

#include "platform/windows/environment.h"
#include "platform/windows/path_search.h"
#include "platform/windows/text.h"

namespace vantrel {
namespace {

bool winsock_ready() {
  // Started at the first probe, ended when the program exits.
  static const windows::WinsockSession session;
  return session.started();
}

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool can_connect_local(int port, std::chrono::milliseconds limit) {
  if (port < 0 || port > 65535 || !winsock_ready()) return false;
  windows::Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!socket) return false;
  u_long non_blocking = 1;
  if (::ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;

  // select() rather than WSAPoll(): WSAPoll on many Windows versions does not report a refused
  // connection and waits out the whole limit. A failed connect shows in the exception set.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket.get(), &writable);
  FD_SET(socket.get(), &failed);
  const auto count = std::max<std::chrono::milliseconds::rep>(limit.count(), 0);
  timeval timeout{static_cast<long>(count / 1000), static_cast<long>(count % 1000 * 1000)};
  if (::select(0, nullptr, &writable, &failed, &timeout) <= 0 || !FD_ISSET(socket.get(), &writable)) return false;
  int error = 0;
  int length = sizeof error;
  return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
}

bool find_executable(std::string_view name, std::string_view search_path) {
  try {
    // cmd.exe looks in the current folder first unless this variable is set, whatever its value.
    const bool current_folder_first = !windows::environment_has(L"NoDefaultCurrentDirectoryInExePath");
    for (const auto& candidate :
         windows::executable_candidates(windows::widen(name), windows::widen(search_path),
                                        windows::environment_variable(L"PATHEXT"), current_folder_first)) {
      if (is_file(candidate)) return true;
    }
  } catch (const std::exception&) {
    // Text that is not UTF-8 names no program.
  }
  return false;
}

std::string executable_search_path() {
  // Read from the process environment (not the C runtime's copy) and handed on as UTF-8.
  return windows::narrow_for_display(windows::environment_variable(L"PATH"));
}

}  // namespace vantrel
