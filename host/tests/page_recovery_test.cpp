#include <gtest/gtest.h>

#include "page_recovery.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(PageRecovery, ReloadsUntilTooManyDeathsInAShortTime) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, PageRecovery::Clock::duration>> deaths;  // window, time since start
    std::vector<bool> reloads;
  };
  const std::vector<Case> cases = {
      {"one death", {{"pet", 0s}}, {true}},
      {"third death within a minute", {{"pet", 0s}, {"pet", 10s}, {"pet", 50s}}, {true, true, false}},
      {"deaths spread out", {{"pet", 0s}, {"pet", 40s}, {"pet", 80s}, {"pet", 120s}}, {true, true, true, true}},
      {"each window counts its own",
       {{"pet", 0s}, {"panel", 0s}, {"pet", 1s}, {"panel", 1s}},
       {true, true, true, true}},
      {"a quiet minute starts anew",
       {{"pet", 0s}, {"pet", 1s}, {"pet", 62s}, {"pet", 63s}, {"pet", 64s}},
       {true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    PageRecovery recovery(3, 1min);
    const auto start = PageRecovery::Clock::time_point{} + 1h;
    std::vector<bool> reloads;
    for (const auto& [label, at] : c.deaths) reloads.push_back(recovery.should_reload(label, start + at));
    EXPECT_EQ(reloads, c.reloads) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
