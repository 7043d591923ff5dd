// Owners for what the window system hands out: windows, window classes, icons,
// menus, bitmaps and COM interfaces. Each is released once, on every path out.
#pragma once

#include "platform/windows/handles.h"

#include <string>
#include <utility>

namespace vantrel::platform::win32 {

using windows::UniqueHandle;

struct WindowTraits {
  using Value = HWND;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::DestroyWindow(value); }
};
using WindowHandle = UniqueHandle<WindowTraits>;

struct IconTraits {
  using Value = HICON;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::DestroyIcon(value); }
};
using IconHandle = UniqueHandle<IconTraits>;

struct MenuTraits {
  using Value = HMENU;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::DestroyMenu(value); }
};
using MenuHandle = UniqueHandle<MenuTraits>;

/** Bitmaps, brushes and other GDI objects. */
struct GdiObjectTraits {
  using Value = HGDIOBJ;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::DeleteObject(value); }
};
using GdiObject = UniqueHandle<GdiObjectTraits>;

/** A window class registered for as long as this lives. */
class WindowClass {
 public:
  WindowClass() = default;
  /** Registers `description`; empty() tells whether it failed. */
  explicit WindowClass(const WNDCLASSEXW& description)
      : name_(description.lpszClassName), instance_(description.hInstance) {
    if (!::RegisterClassExW(&description)) name_.clear();
  }
  ~WindowClass() {
    if (!name_.empty()) ::UnregisterClassW(name_.c_str(), instance_);
  }
  WindowClass(WindowClass&& other) noexcept
      : name_(std::exchange(other.name_, std::wstring())), instance_(other.instance_) {}
  WindowClass& operator=(WindowClass&& other) noexcept {
    if (this != &other) {
      if (!name_.empty()) ::UnregisterClassW(name_.c_str(), instance_);
      name_ = std::exchange(other.name_, std::wstring());
      instance_ = other.instance_;
    }
    return *this;
  }
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;

  bool empty() const { return name_.empty(); }
  const wchar_t* name() const { return name_.c_str(); }

 private:
  std::wstring name_;
  HINSTANCE instance_ = nullptr;
};

/** One reference to a COM interface. */
template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  void reset() noexcept {
    if (auto* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  /** For functions that hand out a new reference: releases the current one first. */
  T** put() noexcept {
    reset();
    return &pointer_;
  }

 private:
  T* pointer_ = nullptr;
};

/** COM on this thread in a single-threaded apartment, for as long as this lives. */
class ComApartment {
 public:
  ComApartment() noexcept : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  /** S_OK or S_FALSE (already initialised the same way) when COM is usable. */
  HRESULT result() const noexcept { return result_; }

 private:
  HRESULT result_;
};

}  // namespace vantrel::platform::win32
