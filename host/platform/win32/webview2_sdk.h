// WebView2.h from the WebView2 SDK (scripts/fetch-webview2-sdk), for mingw-w64: its interfaces
// carry no __declspec(uuid), so each one this program implements or asks for is named here.
#pragma once

#include "platform/win32/win32_handles.h"

#include <WebView2.h>

#include <functional>
#include <memory>

__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5,
                0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9,
                0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41,
                0xd2, 0x5d, 0x71)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0,
                0x1e, 0xcb, 0xd2)
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1b,
                0xbd, 0x76, 0xe3)
__CRT_UUID_DECL(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05,
                0x33, 0xfe, 0x1c)
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7,
                0xab, 0x56, 0x51)
__CRT_UUID_DECL(ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b,
                0xc7, 0xf1)
__CRT_UUID_DECL(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5, 0xbc,
                0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
__CRT_UUID_DECL(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12,
                0xf4, 0xc4, 0xcc)
__CRT_UUID_DECL(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab)

namespace vantrel::platform::win32 {

/** A second reference to `pointer` (which may be null). */
template <typename T>
ComPtr<T> share(T* pointer) {
  ComPtr<T> shared;
  if (pointer) {
    pointer->AddRef();
    *shared.put() = pointer;
  }
  return shared;
}

/** Asks `from` for another of its interfaces; empty when it has none (an older runtime). */
template <typename T, typename From>
ComPtr<T> query(From* from) {
  ComPtr<T> asked;
  if (from) from->QueryInterface(__uuidof(T), reinterpret_cast<void**>(asked.put()));
  return asked;
}

/**
 * A WebView2 handler (one Invoke(sender, args) method) that calls `function`, counted by COM:
 * the runtime holds it as long as it may call it.
 */
template <typename Interface, typename Sender, typename Args>
class Handler final : public Interface {
 public:
  using Function = std::function<HRESULT(Sender, Args)>;

  /** A new handler with one reference, which the returned pointer holds. */
  static ComPtr<Interface> make(Function function) {
    // COM's reference count owns the object from here: the last Release reclaims it.
    auto made = std::make_unique<Handler>(std::move(function));
    ComPtr<Interface> handler;
    *handler.put() = made.release();
    return handler;
  }

  explicit Handler(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (id == __uuidof(Interface) || id == __uuidof(IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) std::unique_ptr<Handler>{this};  // the reference made in make()
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Sender sender, Args args) override {
    // Nothing may unwind into the runtime.
    try {
      return function_ ? function_(sender, args) : S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  Function function_;
  ULONG references_ = 1;  // the UI thread's only: WebView2 calls back on the thread that made it
};

using EnvironmentCreated =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCreated =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ResourceRequested =
    Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted =
    Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptExecuted = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

}  // namespace vantrel::platform::win32
