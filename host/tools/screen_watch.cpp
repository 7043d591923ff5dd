// Watches screen regions for start-up measurements: prints "ready" once it has read the regions,
// then, when one of them shows a program's first paint, the time of that moment on the monotonic
// clock in milliseconds (the clock of Node's process.hrtime). Exits 1 when nothing shows in time.
//   screen-watch TIMEOUT_MS [--colour RRGGBB] X,Y,W,H...
// A region shows a paint when its mean brightness moves more than 0.02 from what it was at the
// start or, with --colour, when at least half of its pixels have that colour (each channel within
// 16): a window that first appears blank and then draws its page is counted at the page.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Area {
  int x, y, width, height;
};

struct Rgb {
  int r, g, b;
};

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

/** What a region shows: its mean brightness (0..1) and the share of pixels of the wanted colour. */
struct Reading {
  double brightness;
  double colour_share;
};

std::optional<Reading> read(Display* display, const Area& region, const std::optional<Rgb>& colour) {
  std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display, DefaultRootWindow(display), region.x, region.y,
                                                          region.width, region.height, AllPlanes, ZPixmap));
  if (!image) return std::nullopt;
  double sum = 0;
  long matching = 0;
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      const int r = static_cast<int>((pixel >> 16) & 0xff);
      const int g = static_cast<int>((pixel >> 8) & 0xff);
      const int b = static_cast<int>(pixel & 0xff);
      sum += r + g + b;
      if (colour && std::abs(r - colour->r) <= 16 && std::abs(g - colour->g) <= 16 && std::abs(b - colour->b) <= 16)
        ++matching;
    }
  }
  const double pixels = static_cast<double>(region.width) * region.height;
  return Reading{sum / (pixels * 3 * 255), matching / pixels};
}

double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int usage() {
  std::fprintf(stderr, "usage: screen-watch TIMEOUT_MS [--colour RRGGBB] X,Y,W,H...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const double timeout = std::atof(argv[1]);
  std::optional<Rgb> colour;
  std::vector<Area> regions;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--colour" && i + 1 < argc) {
      const unsigned long value = std::strtoul(argv[++i], nullptr, 16);
      colour = Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                   static_cast<int>(value & 0xff)};
      continue;
    }
    Area region{};
    if (std::sscanf(arg.c_str(), "%d,%d,%d,%d", &region.x, &region.y, &region.width, &region.height) != 4 ||
        region.width <= 0 || region.height <= 0)
      return usage();
    regions.push_back(region);
  }
  if (regions.empty()) return usage();

  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "screen-watch: cannot open the display\n");
    return 2;
  }
  std::vector<double> start;
  for (const auto& region : regions) {
    const auto reading = read(display.get(), region, colour);
    if (!reading) {
      std::fprintf(stderr, "screen-watch: cannot read the region %d,%d\n", region.x, region.y);
      return 2;
    }
    start.push_back(reading->brightness);
  }
  std::printf("ready\n");
  std::fflush(stdout);

  const double end = monotonic_ms() + timeout;
  while (monotonic_ms() < end) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const auto reading = read(display.get(), regions[i], colour);
      if (!reading) continue;
      if (colour ? reading->colour_share >= 0.5 : std::fabs(reading->brightness - start[i]) > 0.02) {
        std::printf("%.1f\n", monotonic_ms());
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return 1;
}
