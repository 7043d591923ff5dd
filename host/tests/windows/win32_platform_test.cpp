// The Win32 window system for real (under Wine in the windows suite): the UI thread's work
// queue, monitors, windows and the tray icon's pieces.
#include "platform/win32/win32_handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win32/png_icon.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_window.h"

namespace vantrel::platform::win32 {
namespace {

// A loop that nothing stops is a failed test, not a hung suite.
constexpr UINT kLoopLimitMs = 20000;
// Differs from the 0 that the tests quit with, so a loop ended by the time limit fails their check
// of run_loop's result.
constexpr int kLoopGaveUp = 99;

/** Runs the UI thread's loop until quit; answers the quit's exit code. */
int run_loop() {
  // With no window given, SetTimer picks the timer's id itself and returns it; KillTimer needs
  // that id. The callback runs from DispatchMessageW in the loop below, on this same thread.
  const UINT_PTR limit =
      ::SetTimer(nullptr, 0, kLoopLimitMs, [](HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(kLoopGaveUp); });
  MSG message{};
  // GetMessageW answers 0 for WM_QUIT and -1 for an error. Comparing with "> 0" ends the loop on
  // both; a plain truth test would spin on -1.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::KillTimer(nullptr, limit);
  // WM_QUIT carries the exit code given to PostQuitMessage in its wParam.
  return static_cast<int>(message.wParam);
}

// The fixed position is what the tests below compare against when they expect {100, 100}.
WindowOptions pet_options() {
  WindowOptions options;
  options.label = "pet";
  options.inner_size = {160, 200};
  options.position = Point{100, 100};
  options.decorated = false;
  options.transparent = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.focused = false;
  return options;
}

// No position is set here; the centring test relies on that.
WindowOptions panel_options() {
  WindowOptions options;
  options.label = "panel";
  options.title = "vantrel 面板";
  options.inner_size = {380, 520};
  options.decorated = true;
  options.focused = false;
  return options;
}

/** Names of their own, so that another test process's windows are never found instead. */
std::string test_identifier() { return "com.vantrel.pet.tests." + std::to_string(::GetCurrentProcessId()); }

// The cast to a reference throws std::bad_cast for another kind of window, which fails the test.
// The pointer itself must not be null.
HWND native(Window* window) { return dynamic_cast<Win32Window&>(*window).hwnd(); }

// Gives each test a fresh platform on the thread that runs the test, which thereby is the UI
// thread. Tests queue work or messages first and then call run_loop, so nothing queued runs before
// that call.
class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(com_.result()));
    // The program gets this from its manifest.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    platform_ =
        std::make_unique<Win32Platform>(::GetModuleHandleW(nullptr), Win32PlatformOptions{test_identifier(), "tests"});
  }
  // Destroys the platform while the COM apartment is still there. A test may already have reset
  // it; a second reset does nothing.
  void TearDown() override { platform_.reset(); }

  // Declared before platform_, so that it is constructed earlier and destroyed later than the
  // platform.
  ComApartment com_;
  std::unique_ptr<Win32Platform> platform_;
};

TEST_F(Win32PlatformTest, WorkPostedFromSeveralThreadsRunsOnTheUiThreadInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kJobsEach = 500;
  const auto ui_thread = std::this_thread::get_id();
  std::map<int, std::vector<int>> received;  // touched on the UI thread only
  int total = 0;
  bool all_on_ui_thread = true;
  {
    // The jthreads join at the end of this block, so all 4 * 500 = 2000 jobs are posted before the
    // loop starts. The posts must therefore succeed without the UI thread taking any work
    // meanwhile.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < kJobsEach; ++i) {
          platform_->post([&, t, i] {
            all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
            received[t].push_back(i);
            // The 2000th job quits. If a single job were lost the count would stay short, and the
            // time limit would end the loop with kLoopGaveUp.
            if (++total == kThreads * kJobsEach) platform_->quit(0);
          });
        }
      });
    }
  }
  ASSERT_EQ(run_loop(), 0);
  EXPECT_TRUE(all_on_ui_thread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), static_cast<std::size_t>(kJobsEach)) << "thread " << t;
    // Only the order within one thread is promised; how the four threads' jobs interleave is left
    // open.
    EXPECT_TRUE(std::ranges::is_sorted(received[t])) << "thread " << t;
  }
}

TEST_F(Win32PlatformTest, WorkPostedFromTheUiThreadRunsAfterTheCurrentJob) {
  std::vector<std::string> order;
  platform_->post([&] {
    // Posted from inside a running job. Were post to run work directly when called on the UI
    // thread, "inner" would come before "outer".
    platform_->post([&] {
      order.push_back("inner");
      platform_->quit(0);
    });
    order.push_back("outer");
  });
  ASSERT_EQ(run_loop(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(Win32PlatformTest, WorkStillQueuedAtShutdownIsFreedUnrun) {
  auto held = std::make_shared<int>(0);
  bool ran = false;
  for (int i = 0; i < 3; ++i) platform_->post([held, &ran] { ran = true; });
  // One reference is the test's own and three belong to the queued jobs: 1 + 3 = 4. The loop is
  // not run, so destroying the platform must release those three by itself.
  EXPECT_EQ(held.use_count(), 4);
  platform_.reset();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(ran);
}

TEST_F(Win32PlatformTest, TheScreenIsOnePrimaryMonitorWithItsWorkArea) {
  const auto monitors = platform_->monitors();
  // This test needs a desktop of exactly one monitor at scale 1, as do the size and position
  // checks further down that take logical units for pixels.
  ASSERT_EQ(monitors.size(), 1u);
  const auto& monitor = monitors.front();
  EXPECT_TRUE(monitor.primary);
  EXPECT_EQ(monitor.bounds, (Rect{{0, 0}, {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}}));
  RECT work{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // Windows gives the work area as edges, while Rect holds a position and a size, hence the
  // subtractions.
  EXPECT_EQ(monitor.work_area, (Rect{{work.left, work.top}, {work.right - work.left, work.bottom - work.top}}));
  EXPECT_EQ(monitor.scale_factor, 1.0);
  EXPECT_FALSE(monitor.name.empty());

  const auto primary = platform_->primary_monitor();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->bounds, monitor.bounds);
  EXPECT_TRUE(primary->primary);
}

TEST_F(Win32PlatformTest, ABurstOfDisplayChangesIsReportedOnceItSettles) {
  int reports = 0;
  PlatformHandlers handlers;
  handlers.on_monitors_changed = [&] {
    ++reports;
    platform_->quit(0);
  };
  platform_->set_handlers(std::move(handlers));
  const auto names = instance_names(test_identifier());
  // The platform's own window is found by class and title, the names by which another process
  // would look for it. The identifier contains this process's id, which keeps parallel test runs
  // apart.
  const HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  ASSERT_TRUE(window);
  ::SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  ::SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  ::SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  // SendMessageW returns only after the window procedure has handled the message. All three
  // changes have thus arrived by now, and the report must still be waiting for the loop.
  EXPECT_EQ(reports, 0);
  ASSERT_EQ(run_loop(), 0);
  EXPECT_EQ(reports, 1);
}

// One row of expectations. `caption` also settles WS_POPUP, which must be set exactly when there
// is no caption.
struct StyleCase {
  const char* name;
  WindowOptions options;
  bool caption;
  bool topmost;
  bool tool_window;
};

// GoogleTest finds this function by its name and argument types and prints the row's name in
// failures instead of its raw bytes.
void PrintTo(const StyleCase& row, std::ostream* out) { *out << row.name; }

class WindowStyleTest : public Win32PlatformTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(WindowStyleTest, WindowGetsTheStylesOfItsOptions) {
  const auto& row = GetParam();
  auto* window = platform_->create_window(row.options);
  ASSERT_TRUE(window);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(native(window), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(native(window), GWL_EXSTYLE));
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together. Testing for non-zero would take a
  // window with only a border for a captioned one.
  EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, row.caption);
  EXPECT_EQ((style & WS_POPUP) != 0, !row.caption);
  EXPECT_EQ((ex_style & WS_EX_TOPMOST) != 0, row.topmost);
  EXPECT_EQ((ex_style & WS_EX_TOOLWINDOW) != 0, row.tool_window);
  // A layered window would turn the web view's transparent pixels solid.
  EXPECT_EQ(ex_style & WS_EX_LAYERED, 0u);
}

// The last argument turns the row's name into the test's suffix, as in ".../pet". GoogleTest
// demands that such names be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Windows, WindowStyleTest,
                         ::testing::Values(StyleCase{"pet", pet_options(), false, true, true},
                                           StyleCase{"panel", panel_options(), true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32PlatformTest, AFramelessWindowIsItsClientAreaAtItsPlace) {
  auto* pet = platform_->create_window(pet_options());
  ASSERT_TRUE(pet);
  EXPECT_EQ(pet->scale_factor(), 1.0);
  // Without a frame the inner and outer measures coincide, and at scale 1 the logical 160 by 200
  // are as many pixels.
  EXPECT_EQ(pet->inner_size(), (Size{160, 200}));
  EXPECT_EQ(pet->outer_size(), (Size{160, 200}));
  EXPECT_EQ(pet->outer_position(), (Point{100, 100}));
  EXPECT_EQ(pet->inner_position(), (Point{100, 100}));
  const auto monitor = pet->current_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_TRUE(monitor->primary);
}

TEST_F(Win32PlatformTest, ACaptionedWindowIsCentredWithItsClientAreaInside) {
  auto* panel = platform_->create_window(panel_options());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->inner_size(), (Size{380, 520}));
  const auto outer = panel->outer_size();
  const auto outer_position = panel->outer_position();
  const auto inner_position = panel->inner_position();
  ASSERT_TRUE(outer && outer_position && inner_position);
  EXPECT_GT(outer->height, 520);  // the caption
  EXPECT_GT(inner_position->y, outer_position->y);
  const auto area = platform_->primary_monitor()->work_area;
  // One pixel of tolerance covers the rounding of an odd remainder: a work area 1080 high and a
  // window 549 high leave 531, half of which is 265.5, so 265 and 266 are both right.
  EXPECT_LE(std::abs(outer_position->x - (area.position.x + (area.size.width - outer->width) / 2)), 1);
  EXPECT_LE(std::abs(outer_position->y - (area.position.y + (area.size.height - outer->height) / 2)), 1);
}

TEST_F(Win32PlatformTest, MovesPlaceTheWindowsOuterCorner) {
  auto* pet = platform_->create_window(pet_options());
  ASSERT_TRUE(pet);
  struct Move {
    Point to;
    bool logical;
  };
  // The negative x puts the window partly off the left edge; it must be kept as asked, not pulled
  // back onto the screen.
  for (const auto& move : {Move{{300, 250}, false}, Move{{-40, 700}, false}, Move{{512, 64}, true}}) {
    ASSERT_TRUE(move.logical ? pet->move_to_logical(move.to) : pet->move_to(move.to));
    EXPECT_EQ(pet->outer_position(), move.to);  // scale 1: logical and physical agree
    // The system is asked as well, so that a mistake shared by the platform's moving and reporting
    // does not go unnoticed.
    RECT frame{};
    ::GetWindowRect(native(pet), &frame);
    EXPECT_EQ((Point{frame.left, frame.top}), move.to);
  }
}

TEST_F(Win32PlatformTest, HiddenAndShownAgain) {
  auto* pet = platform_->create_window(pet_options());
  ASSERT_TRUE(pet);
  // is_visible answers an optional; comparing it with true or false also fails when the state
  // could not be told.
  EXPECT_EQ(pet->is_visible(), true);
  ASSERT_TRUE(pet->hide());
  EXPECT_EQ(pet->is_visible(), false);
  EXPECT_FALSE(pet->focus());  // a hidden window cannot take the focus
  ASSERT_TRUE(pet->show());
  EXPECT_EQ(pet->is_visible(), true);
  EXPECT_EQ(pet->outer_position(), (Point{100, 100}));
}

TEST_F(Win32PlatformTest, AWindowCreatedHiddenStaysHidden) {
  auto options = pet_options();
  options.visible = false;
  auto* pet = platform_->create_window(options);
  ASSERT_TRUE(pet);
  EXPECT_EQ(pet->is_visible(), false);
}

TEST_F(Win32PlatformTest, AWindowWithoutAPageCountsAsShownOnceTheLoopRuns) {
  std::vector<std::string> shown;
  PlatformHandlers handlers;
  handlers.on_page_shown = [&](const std::string& label) {
    shown.push_back(label);
    // The hidden panel has to be reported too, or the second label would not arrive and the loop
    // would run into its time limit.
    if (shown.size() == 2) platform_->quit(0);
  };
  platform_->set_handlers(std::move(handlers));
  auto hidden = panel_options();
  hidden.visible = false;
  ASSERT_TRUE(platform_->create_window(pet_options()));
  ASSERT_TRUE(platform_->create_window(hidden));
  EXPECT_TRUE(shown.empty());  // the caller finishes its start first
  ASSERT_EQ(run_loop(), 0);
  EXPECT_EQ(shown, (std::vector<std::string>{"pet", "panel"}));
}

TEST_F(Win32PlatformTest, AWindowTheUserClosesIsReportedAndForgotten) {
  std::vector<std::string> closed;
  PlatformHandlers handlers;
  handlers.on_window_closed = [&](const std::string& label) {
    closed.push_back(label);
    platform_->quit(0);
  };
  platform_->set_handlers(std::move(handlers));
  auto* panel = platform_->create_window(panel_options());
  ASSERT_TRUE(panel);
  ::PostMessageW(native(panel), WM_CLOSE, 0, 0);
  ASSERT_EQ(run_loop(), 0);
  EXPECT_EQ(closed, std::vector<std::string>{"panel"});
  // The window is gone from the platform after the close, so the `panel` pointer must not be used
  // from here on.
  EXPECT_EQ(platform_->find_window("panel"), nullptr);
}

TEST_F(Win32PlatformTest, AWindowTheProgramReplacesIsNotReportedClosed) {
  int closed = 0;
  PlatformHandlers handlers;
  handlers.on_window_closed = [&](const std::string&) { ++closed; };
  platform_->set_handlers(std::move(handlers));
  ASSERT_TRUE(platform_->create_window(pet_options()));
  // The same label replaces the first window, so a pointer to that one would no longer be good.
  auto* second = platform_->create_window(pet_options());
  ASSERT_TRUE(second);
  EXPECT_EQ(platform_->find_window("pet"), second);
  // Quitting through a posted job lets work queued earlier run first, so a close report that the
  // replacement had put off would still be counted.
  platform_->post([&] { platform_->quit(0); });
  ASSERT_EQ(run_loop(), 0);
  EXPECT_EQ(closed, 0);
}

TEST_F(Win32PlatformTest, ADragWithoutAPressedButtonEndsAtOnce) {
  auto* pet = platform_->create_window(pet_options());
  ASSERT_TRUE(pet);
  bool done = false;
  // No button is held during the test, so the callback has to run before start_drag returns; the
  // loop is not run here at all.
  pet->start_drag({150, 150}, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(pet->outer_position(), (Point{100, 100}));
}

TEST_F(Win32PlatformTest, AUriThatIsNotUtf8IsRefused) { EXPECT_FALSE(platform_->open_uri("https://example.com/\xff")); }

TEST_F(Win32PlatformTest, AnotherProcessOfTheProgramFindsTheRunningOneAndItsMessage) {
  bool activated = false;
  platform_->set_activation_handler([&] {
    activated = true;
    platform_->quit(0);
  });
  const auto names = instance_names(test_identifier());
  const HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  ASSERT_TRUE(window);
  // RegisterWindowMessageW gives the same number for the same string in every process of the
  // session, so the shared name is all that two processes need to understand each other.
  ASSERT_TRUE(::PostMessageW(window, ::RegisterWindowMessageW(names.activate_message.c_str()), 0, 0));
  ASSERT_EQ(run_loop(), 0);
  EXPECT_TRUE(activated);
  // Another program's names lead elsewhere.
  const auto other = instance_names("com.vantrel.other");
  EXPECT_EQ(::FindWindowW(other.window_class.c_str(), other.window_title.c_str()), nullptr);
}

TEST_F(Win32PlatformTest, AskedToCloseFromOutsideTheProgramQuits) {
  // What taskkill without /F and installers do: WM_CLOSE to each of the process's top-level windows.
  const auto names = instance_names(test_identifier());
  const HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  ASSERT_TRUE(window);
  ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(run_loop(), 0);
  // The close request must end the loop with a plain success code, not with an error; the window
  // itself goes when TearDown resets the platform.
  EXPECT_EQ(platform_->exit_code(), 0);
  EXPECT_TRUE(::IsWindow(window));  // still there for the program's orderly end
}

// An empty `event` means that the notification must be swallowed.
struct TrayCase {
  UINT notification;
  std::optional<TrayEvent> event;
};

TEST(Win32TrayEvents, OneClickIsOneEvent) {
  using Kind = TrayEvent::Kind;
  using Button = TrayEvent::Button;
  const TrayCase cases[] = {
      // A left click comes as down, up, then "select": the click is the select alone.
      {WM_LBUTTONDOWN, std::nullopt},
      {WM_LBUTTONUP, std::nullopt},
      {NIN_SELECT, TrayEvent{Kind::Click, Button::Left, false}},
      {NIN_KEYSELECT, TrayEvent{Kind::Click, Button::Left, false}},
      {WM_LBUTTONDBLCLK, TrayEvent{Kind::DoubleClick, Button::Left, false}},
      {WM_RBUTTONDOWN, std::nullopt},
      {WM_RBUTTONUP, TrayEvent{Kind::Click, Button::Right, false}},
      {WM_CONTEXTMENU, std::nullopt},  // opens the menu
      {WM_MBUTTONUP, TrayEvent{Kind::Click, Button::Middle, false}},
      {NIN_POPUPOPEN, TrayEvent{Kind::Enter, Button::Left, false}},
      {NIN_POPUPCLOSE, TrayEvent{Kind::Leave, Button::Left, false}},
  };
  for (const auto& row : cases) {
    const auto event = tray_event(row.notification);
    // Stops here on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(event.has_value(), row.event.has_value()) << "notification " << row.notification;
    if (!event) continue;
    EXPECT_EQ(event->kind, row.event->kind) << "notification " << row.notification;
    EXPECT_EQ(event->button, row.event->button) << "notification " << row.notification;
  }
}

// A file that cannot be opened gives an empty vector and no error; the caller has to check for
// that.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** The icon's colour pixels as 32-bit BGRA, top row first. */
std::vector<std::uint32_t> icon_pixels(HICON icon, int size) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return {};
  // GetIconInfo creates both bitmaps anew and leaves their deletion to the caller, so the mask
  // gets an owner too although its pixels are not read.
  const GdiObject color(info.hbmColor);
  const GdiObject mask(info.hbmMask);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = size;
  // A negative height asks for the top row first; a positive one would deliver the rows from the
  // bottom up.
  format.bmiHeader.biHeight = -size;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  const HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  // GetDIBits answers the number of rows copied. A partial copy becomes an empty result, which the
  // caller's size check then reports.
  if (rows != size) return {};
  return pixels;
}

// Reading an icon needs COM but no window system, so this fixture creates no platform.
class PngIconTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(com_.result())); }
  ComApartment com_;
};

TEST_F(PngIconTest, TheTrayIconKeepsItsTransparency) {
  const auto png = read_bytes(std::filesystem::path(VANTREL_SOURCE_DIR) / "web/static/icons/vantrel-pet-tray.png");
  ASSERT_FALSE(png.empty());
  for (const int size : {16, 20, 32}) {
    const auto icon = icon_from_png(png, size);
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    const GdiObject color(info.hbmColor);
    const GdiObject mask(info.hbmMask);
    BITMAP bitmap{};
    ASSERT_TRUE(::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    const auto pixels = icon_pixels(icon.get(), size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
    // Alpha is the last byte of BGRA and so the top byte of the little-endian value: 0xFF102030 >>
    // 24 is 0xFF.
    const auto alpha = [](std::uint32_t pixel) { return pixel >> 24; };
    // Both extremes must occur. Were the alpha channel lost, all pixels would share one value, and
    // one of the two checks would fail.
    EXPECT_TRUE(std::ranges::any_of(pixels, [&](auto p) { return alpha(p) == 0; })) << size << " px";
    EXPECT_TRUE(std::ranges::any_of(pixels, [&](auto p) { return alpha(p) == 0xFF; })) << size << " px";
  }
}

TEST_F(PngIconTest, BytesThatAreNoPngGiveAnError) {
  // No bytes at all, plain text, and a PNG signature cut off after four of its eight bytes.
  const std::vector<std::uint8_t> cases[] = {{}, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, {0x89, 'P', 'N', 'G'}};
  for (const auto& bytes : cases) EXPECT_THROW(icon_from_png(bytes, 16), std::runtime_error);
}

}  // namespace
}  // namespace vantrel::platform::win32
