/*
 * Shows the program's pages in WebView2 and carries calls between them and the host. The
 * environment is made at startup while the constructor waits; each web view then gets its
 * controller asynchronously: start() asks for it, created() sets it up and registers the event
 * handlers, and add_script() adds the scripts one after another and then navigates. From there,
 * requests, messages and failures arrive as events and are passed to the platform's handlers. A
 * callback may outlive the object it serves, so those that use it hold a weak pointer to its
 * lifetime_ and test that first. When the browser process ends, the environment is made anew and
 * start() runs again for the registered views.
 */
#include "platform/win32/win32_web_view.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "base64.h"
#include "platform/win32/webview_bridge.h"
#include "platform/win32/win32_platform.h"
#include "platform/windows/text.h"

namespace vantrel::platform::win32 {
namespace {

void report(const std::string& what) { std::cerr << "vantrel-pet: " << what << std::endl; }

std::string hresult_text(HRESULT result) {
  // A code such as 0x80004005 takes ten characters and a terminator, so 16 are enough.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(code) + " (" + windows::system_message(static_cast<unsigned long>(result)) + ")";
}

/** The web views' folder: caches and stored pages, in the local (not roaming) application data. */
std::wstring user_data_folder(const std::string& identifier) {
  windows::CoTaskMemString local;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, local.put())) || !local)
    throw std::runtime_error("cannot find the local application data folder");
  // For the identifier "pet" this gives the local application data folder followed by
  // \pet\webview.
  return (std::filesystem::path(local.get()) / windows::widen(identifier) / L"webview").wstring();
}

/** Sets a variable of this process's environment unless it is set already (the user's choice wins). */
void set_default_variable(const wchar_t* name, const wchar_t* value) {
  // Asked with no buffer, the call returns the size needed, terminator included, and 0 when the
  // variable does not exist. A variable that is set but empty gives 1 and is therefore left alone.
  if (::GetEnvironmentVariableW(name, nullptr, 0) == 0) ::SetEnvironmentVariableW(name, value);
}

// A null string, as after a getter that failed, becomes an empty one, so callers can convert
// without testing first.
std::string text_of(const windows::CoTaskMemString& text) { return text ? windows::narrow(text.get()) : std::string(); }

// Gives the text that goes with the status in a page's response. Codes without a case of their own
// fall into two groups: 206 gives "OK", 500 gives "Error".
const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 304:
      return L"Not Modified";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    default:
      return status < 400 ? L"OK" : L"Error";
  }
}

/** Answers one bridge call of a page with a web message; the page's poster matches it by its id. */
class WebViewReply final : public Reply {
 public:
  WebViewReply(Win32Platform& platform, std::weak_ptr<int> alive, Win32WebView* view, nlohmann::json id)
      : platform_(platform), alive_(std::move(alive)), view_(view), id_(std::move(id)) {}
  ~WebViewReply() override {
    // The last reference may drop on a worker thread: the page hears of it on the UI thread.
    if (answered_) return;
    // The task copies what it needs, since this object is gone by the time it runs. Whether the
    // view still exists is tested inside the task, not here, because the view may be destroyed in
    // between.
    platform_.post(
        [alive = alive_, view = view_, json = reply_rejected(id_, "the host dropped the call without an answer")] {
          if (!alive.expired()) view->post_json(json);
        });
  }
  WebViewReply(const WebViewReply&) = delete;
  WebViewReply& operator=(const WebViewReply&) = delete;

  void resolve(const nlohmann::json& value) override { answer(reply_resolved(id_, value)); }
  // The answer travels as JSON, which has no byte type: the page receives a base64 string and has
  // to decode it.
  void resolve_bytes(const std::vector<std::uint8_t>& bytes) override { resolve(base64_encode(bytes)); }
  void reject(const std::string& message) override { answer(reply_rejected(id_, message)); }

 private:
  // Only the first answer counts: a reject() after a resolve() is dropped. The flag is set even
  // when the view is gone, which also keeps the destructor from posting its own rejection.
  void answer(const std::string& json) {
    if (answered_) return;
    answered_ = true;
    if (!alive_.expired()) view_->post_json(json);
  }

  Win32Platform& platform_;
  std::weak_ptr<int> alive_;
  // Not owned, and dangling once alive_ has expired, so alive_ is tested before each use.
  Win32WebView* view_;
  // Kept as the page sent it and put into the answer unchanged.
  nlohmann::json id_;
  bool answered_ = false;
};

}  // namespace

WebViewEnvironment::WebViewEnvironment(const std::string& identifier, bool remote_debugging) {
  // In this order, so that the message names what is missing first.
  if (!installed_runtime_version())
    throw std::runtime_error(
        "the Microsoft Edge WebView2 Runtime is not installed (no version \"pv\" under "
        "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} "
        "nor under HKCU)");
  loader_ = std::make_unique<WebView2Loader>();
  user_data_folder_ = user_data_folder(identifier);
  // No white first frame behind the transparent pet; and the developer setting's inspector, one
  // port for both windows, since they share the browser process.
  set_default_variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"0");
  if (remote_debugging) set_default_variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222");

  // Shared by the constructor and the callback. The constructor can throw while the request is
  // still pending; a callback that comes after that writes to this state, which its own reference
  // keeps alive, and not to a stack frame that has ended.
  struct Wait {
    bool done = false;
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
  };
  const auto wait = std::make_shared<Wait>();
  const auto created = EnvironmentCreated::make([wait](HRESULT result, ICoreWebView2Environment* environment) {
    wait->result = result;
    wait->environment = share(environment);
    wait->done = true;
    return S_OK;
  });
  const HRESULT started = loader_->create_environment(user_data_folder_.c_str(), created.get());
  if (FAILED(started)) throw std::runtime_error("cannot create the WebView2 environment: " + hresult_text(started));
  // The environment answers through this thread's messages.
  MSG message;
  while (!wait->done) {
    // Returns 0 for WM_QUIT and -1 on an error; both give up the wait. Only WM_QUIT is posted
    // again, with its exit code, because this loop has already taken it from the queue.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends the program
      throw std::runtime_error("the program was ended while the WebView2 environment was being created");
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (FAILED(wait->result) || !wait->environment)
    throw std::runtime_error("cannot create the WebView2 environment: " + hresult_text(wait->result));
  environment_ = std::move(wait->environment);
}

WebViewEnvironment::~WebViewEnvironment() = default;

void WebViewEnvironment::browser_exited() {
  if (recreating_) return;  // each web view reports the same end
  recreating_ = true;
  // While this is empty, start() returns early and the resource handlers supply no response.
  environment_.reset();
  const HRESULT started = loader_->create_environment(
      user_data_folder_.c_str(), EnvironmentCreated::make([this, alive = std::weak_ptr<int>(lifetime_)](
                                                              HRESULT result, ICoreWebView2Environment* environment) {
                                   if (alive.expired()) return S_OK;
                                   // Cleared before the result is looked at, so that a failed
                                   // attempt does not block a later call.
                                   recreating_ = false;
                                   if (FAILED(result) || !environment) {
                                     report("cannot create the WebView2 environment again: " + hresult_text(result));
                                     return S_OK;
                                   }
                                   environment_ = share(environment);
                                   // The views still hold controllers of the old environment;
                                   // start() closes those before it asks for new ones.
                                   for (auto* view : views_) view->start();
                                   return S_OK;
                                 }).get());
  if (FAILED(started)) {
    recreating_ = false;
    report("cannot create the WebView2 environment again: " + hresult_text(started));
  }
}

// The page's address is the origin with options.page appended directly, nothing put between them.
// The bridge script comes before the init script, and add_script() keeps that order. Developer
// mode depends on whether a debugging port is given, not on its number.
Win32WebView::Win32WebView(WebViewEnvironment& environment, Win32Platform& platform, HWND parent,
                           const WindowOptions& options)
    : environment_(environment),
      platform_(platform),
      parent_(parent),
      label_(options.label),
      page_url_(windows::widen(std::string(kPageOrigin) + options.page)),
      transparent_(options.transparent),
      developer_(options.remote_debugging_port.has_value()),
      scripts_{windows::widen(top_frame_only(options.bridge_script)),
               windows::widen(top_frame_only(options.init_script))} {
  // Registered before starting: if the environment is just being made again, start() does nothing
  // now, and the environment calls it later through this list.
  environment_.add(this);
  start();
}

Win32WebView::~Win32WebView() {
  // The environment keeps plain pointers, so the view has to leave the list before it is gone;
  // otherwise the next new environment would start a destroyed object.
  environment_.remove(this);
  close();
}

void Win32WebView::start() {
  // Makes start() repeatable: whatever an earlier run left is taken down first.
  close();
  auto* environment = environment_.get();
  if (!environment) return;  // being made again: start() follows
  const HRESULT started = environment->CreateCoreWebView2Controller(
      parent_, ControllerCreated::make([this, alive = std::weak_ptr<int>(lifetime_)](
                                           HRESULT result, ICoreWebView2Controller* controller) {
                 // The view was destroyed while its controller was being made. No object will own
                 // this controller, so it is closed here.
                 if (alive.expired()) {
                   if (controller) controller->Close();
                   return S_OK;
                 }
                 if (FAILED(result) || !controller) {
                   report("cannot create the web view of the " + label_ + " window: " + hresult_text(result));
                   return S_OK;
                 }
                 created(controller);
                 return S_OK;
               }).get());
  if (FAILED(started)) report("cannot create the web view of the " + label_ + " window: " + hresult_text(started));
}

void Win32WebView::created(ICoreWebView2Controller* controller) {
  // Two start() calls may both be answered; the later controller then replaces the earlier one
  // instead of leaking its handlers.
  close();
  controller_ = share(controller);
  if (FAILED(controller->get_CoreWebView2(web_view_.put())) || !web_view_) {
    report("the web view of the " + label_ + " window has no page");
    // Drops the controller too, so that the other methods find neither and do nothing.
    close();
    return;
  }
  if (transparent_) {
    // Alpha 0 or 255 only; 0 lets the desktop show through where the page draws nothing.
    if (auto controller2 = query<ICoreWebView2Controller2>(controller))
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(web_view_->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(developer_);
    settings->put_AreDefaultContextMenusEnabled(developer_);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  // Sized before it is made visible. This also catches up with resizes that came while there was
  // no controller, which fit() had ignored.
  fit();
  controller->put_IsVisible(TRUE);

  const std::weak_ptr<int> alive = lifetime_;
  const auto filter = windows::widen(std::string(kPageOrigin) + "/*");
  // WebResourceRequested is raised only for addresses that match a filter, so without this line
  // the pages would not be served from the host.
  web_view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  web_view_->add_WebResourceRequested(
      ResourceRequested::make([this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        // The environment is needed to make the response, and it is empty between the end of a
        // browser process and its replacement.
        if (alive.expired() || !environment_.get()) return S_OK;
        ComPtr<ICoreWebView2WebResourceRequest> request;
        windows::CoTaskMemString uri;
        if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
        const auto path = own_origin_path(text_of(uri));
        const auto& handlers = platform_.handlers();
        // Stands when the address is not one of the own origin or no asset handler is set.
        AssetResponse answer{404, "text/plain", {}};
        if (path && handlers.on_asset) answer = handlers.on_asset(*path);
        // The body as the host has it, decompressed: the runtime does not decode a Content-Encoding here.
        ComPtr<IStream> body;
        *body.put() = ::SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(),
                                          static_cast<UINT>(answer.body.size()));
        const auto headers = L"Content-Type: " + windows::widen(answer.content_type);
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (SUCCEEDED(environment_.get()->CreateWebResourceResponse(
                body.get(), answer.status, reason_phrase(answer.status), headers.c_str(), response.put())))
          args->put_Response(response.get());
        return S_OK;
      }).get(),
      &tokens_.resource);
  web_view_->add_WebMessageReceived(
      MessageReceived::make([this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (alive.expired()) return S_OK;
        windows::CoTaskMemString source;
        windows::CoTaskMemString json;
        args->get_Source(source.put());
        if (FAILED(args->get_WebMessageAsJson(json.put()))) return S_OK;
        auto call = read_posted_call(text_of(json));
        if (!call) return S_OK;  // not a call of the bridge: nobody waits for an answer
        // A call from a foreign page still reaches the handler, but with its text and hint left
        // empty and from_own_page false, so that the handler can tell and answer it.
        PageMessage message{label_, "", "", own_origin_path(text_of(source)).has_value()};
        if (message.from_own_page) {
          message.text = std::move(call->text);
          message.operation_hint = std::move(call->operation_hint);
        }
        // The handler may keep the reply and answer later. If it lets go of it without answering,
        // the reply's destructor rejects the call, so the page does not wait forever.
        auto reply = std::make_shared<WebViewReply>(platform_, lifetime_, this, std::move(call->id));
        const auto& handlers = platform_.handlers();
        if (handlers.on_message)
          handlers.on_message(message, reply);
        else
          reply->reject("the host takes no calls");
        return S_OK;
      }).get(),
      &tokens_.message);
  web_view_->add_NavigationStarting(
      NavigationStarting::make([this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (alive.expired()) return S_OK;
        windows::CoTaskMemString uri;
        args->get_Uri(uri.put());
        // The window shows the application's pages only; links elsewhere go nowhere.
        if (!navigation_allowed(text_of(uri))) return args->put_Cancel(TRUE);
        const auto& handlers = platform_.handlers();
        // Comes after the check, so a refused navigation is not reported as loading.
        if (handlers.on_page_loading) handlers.on_page_loading(label_);
        return S_OK;
      }).get(),
      &tokens_.starting);
  web_view_->add_NavigationCompleted(
      NavigationCompleted::make([this, alive](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (alive.expired()) return S_OK;
        // A navigation cancelled above leaves the page that was there.
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        // Other errors go on to on_page_shown as well; only a cancelled navigation is left out.
        if (SUCCEEDED(args->get_WebErrorStatus(&status)) && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
          return S_OK;
        const auto& handlers = platform_.handlers();
        if (handlers.on_page_shown) handlers.on_page_shown(label_);
        return S_OK;
      }).get(),
      &tokens_.completed);
  web_view_->add_NewWindowRequested(
      NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);  // no new windows, and no browser window either
      }).get(),
      &tokens_.new_window);
  web_view_->add_ProcessFailed(
      ProcessFailed::make([this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        if (alive.expired()) return S_OK;
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        const auto& handlers = platform_.handlers();
        switch (kind) {
          case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // Every web view of the environment is gone with it.
            if (handlers.on_page_crashed) handlers.on_page_crashed(label_, "the browser process ended");
            // With two windows, both report the crash for their own label, but only the first call
            // makes the environment again; the second finds recreating_ set.
            environment_.browser_exited();
            break;
          case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The program's recovery policy reloads the page (reload()).
            if (handlers.on_page_crashed) handlers.on_page_crashed(label_, "crashed");
            break;
          case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            if (handlers.on_page_crashed) handlers.on_page_crashed(label_, "unresponsive");
            break;
          default:
            break;  // frames, the GPU and helper processes: the runtime starts them again itself
        }
        return S_OK;
      }).get(),
      &tokens_.failed);
  // Starts the chain that ends in the navigation, after the handlers above are registered, so that
  // they see the first page load.
  add_script(0);
}

// Adds one script and continues with the next from its callback. With two scripts, index 0 adds
// the bridge script, 1 the init script, and 2 equals the size and navigates.
void Win32WebView::add_script(std::size_t index) {
  if (!web_view_) return;
  // The scripts are in place before the page loads: each is added once the one before is.
  if (index == scripts_.size()) {
    web_view_->Navigate(page_url_.c_str());
    return;
  }
  // The captured `which` serves only for comparison and is not dereferenced, as that web view may
  // be gone by then.
  const HRESULT started = web_view_->AddScriptToExecuteOnDocumentCreated(
      scripts_[index].c_str(),
      ScriptAdded::make([this, alive = std::weak_ptr<int>(lifetime_), which = web_view_.get(), index](HRESULT result,
                                                                                                      LPCWSTR) {
        // A web view made again meanwhile adds its own.
        if (alive.expired() || web_view_.get() != which) return S_OK;
        if (FAILED(result)) report("the " + label_ + " window's page script was refused: " + hresult_text(result));
        // A refused script is reported and skipped; the chain goes on, since stopping here would
        // leave the window without a page.
        add_script(index + 1);
        return S_OK;
      }).get());
  // No callback follows a call that failed to start, so the chain is continued from here.
  if (FAILED(started)) {
    report("the " + label_ + " window's page script was refused: " + hresult_text(started));
    add_script(index + 1);
  }
}

// Can be called at any time and repeatedly. The handlers are removed before the controller is
// closed, so that closing raises no events into this object. Afterwards both pointers are empty,
// which is what the other methods test.
void Win32WebView::close() {
  if (web_view_) {
    web_view_->remove_WebResourceRequested(tokens_.resource);
    web_view_->remove_WebMessageReceived(tokens_.message);
    web_view_->remove_NavigationStarting(tokens_.starting);
    web_view_->remove_NavigationCompleted(tokens_.completed);
    web_view_->remove_NewWindowRequested(tokens_.new_window);
    web_view_->remove_ProcessFailed(tokens_.failed);
    web_view_.reset();
  }
  // The tokens belong to the web view just released and mean nothing to the next one.
  tokens_ = {};
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
}

void Win32WebView::fit() {
  RECT client;
  // The client rectangle starts at 0,0 in the parent's own client coordinates, which is what the
  // bounds of a child are measured in.
  if (controller_ && ::GetClientRect(parent_, &client)) controller_->put_Bounds(client);
}

void Win32WebView::moved() {
  // Where the page's pop-ups (selects, the input method's window) open.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void Win32WebView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Win32WebView::run_script(const std::string& script) {
  // Without a web view the script is dropped, not queued. The null callback means that its result
  // is not looked at.
  if (web_view_) web_view_->ExecuteScript(windows::widen(script).c_str(), nullptr);
}

// The scripts added by add_script() stay registered with the web view and run again in the
// reloaded page, so they are not added a second time.
void Win32WebView::reload() {
  if (web_view_) web_view_->Reload();
}

// The text must already be valid JSON: a bare string needs its quotes.
void Win32WebView::post_json(const std::string& json) {
  if (web_view_) web_view_->PostWebMessageAsJson(windows::widen(json).c_str());
}

}  // namespace vantrel::platform::win32
