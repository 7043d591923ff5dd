// Owners for the Win32 handles the program holds: each closes its handle once,
// on every path out. Header-only; shared by the system layer and the window system.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// winsock2.h must come before windows.h, or the old winsock.h comes in with it.
#include <winsock2.h>

#include <objbase.h>
#include <windows.h>

#include <utility>

namespace vantrel::windows {

/**
 * Owns one handle described by `Traits`: its type, the value that means
 * "none" (`empty()`) and how to close it (`close(value)`).
 */
template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Value value) noexcept : value_(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Value get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != Traits::empty(); }
  /** Gives up ownership without closing. */
  Value release() noexcept { return std::exchange(value_, Traits::empty()); }
  void reset(Value value = Traits::empty()) noexcept {
    const Value old = std::exchange(value_, value);
    if (old != Traits::empty()) Traits::close(old);
  }
  /** For functions that fill in a handle: closes the current one first. */
  Value* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Value value_ = Traits::empty();
};

/** Kernel objects whose "none" is null: threads, events, mutexes, processes, file mappings. */
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::CloseHandle(value); }
};
using Handle = UniqueHandle<KernelHandleTraits>;

/** What CreateFileW and FindFirstFileW-like calls give: "none" is INVALID_HANDLE_VALUE. */
struct FileHandleTraits {
  using Value = HANDLE;
  static Value empty() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Value value) noexcept { ::CloseHandle(value); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

struct RegistryKeyTraits {
  using Value = HKEY;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::RegCloseKey(value); }
};
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

struct SocketTraits {
  using Value = SOCKET;
  static Value empty() noexcept { return INVALID_SOCKET; }
  static void close(Value value) noexcept { ::closesocket(value); }
};
using Socket = UniqueHandle<SocketTraits>;

/** Memory that a Win32 call allocated with CoTaskMemAlloc (SHGetKnownFolderPath, StringFromCLSID...). */
template <typename T>
struct CoTaskMemTraits {
  using Value = T*;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::CoTaskMemFree(value); }
};
template <typename T>
using CoTaskMem = UniqueHandle<CoTaskMemTraits<T>>;
using CoTaskMemString = CoTaskMem<wchar_t>;

/** Memory that a Win32 call allocated with LocalAlloc (FormatMessageW, security descriptors...). */
template <typename T>
struct LocalMemTraits {
  using Value = T*;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::LocalFree(value); }
};
template <typename T>
using LocalMem = UniqueHandle<LocalMemTraits<T>>;

/**
 * Winsock for as long as this lives (WSAStartup/WSACleanup; the system counts
 * sessions). Hold one for the whole run, e.g. as a function's static local.
 */
class WinsockSession {
 public:
  WinsockSession() noexcept {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (started_) ::WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  bool started() const noexcept { return started_; }

 private:
  bool started_ = false;
};

}  // namespace vantrel::windows
