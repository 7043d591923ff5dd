#include <gtest/gtest.h>

#include "fake_platform.h"
#include "tray.h"

namespace vantrel {
namespace {

using platform::TrayEvent;

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    platform::WindowOptions pet;
    pet.label = "pet";
    platform.create_window(pet);
    platform.create_tray(tray.options({1, 2, 3}));
  }
  testing::FakePlatform platform;
  TrayHandlers tray{platform, [this] { platform.quit(0); }};
};

TEST_F(TrayTest, MenuItemsInOrder) {
  ASSERT_TRUE(platform.tray);
  ASSERT_EQ(platform.tray->items.size(), 2u);
  EXPECT_EQ(platform.tray->items[0].id, "show");
  EXPECT_EQ(platform.tray->items[0].text, "显示/隐藏宠物");
  EXPECT_EQ(platform.tray->items[1].id, "quit");
  EXPECT_EQ(platform.tray->items[1].text, "退出");
}

TEST_F(TrayTest, ShowTogglesThePetWithoutFocus) {
  auto* pet = platform.window("pet");
  platform.tray->on_menu("show");
  EXPECT_FALSE(pet->visible);
  platform.tray->on_menu("show");
  EXPECT_TRUE(pet->visible);
  EXPECT_FALSE(pet->focused);
  pet->queries_fail = true;  // unknown visibility: show
  pet->visible = false;
  platform.tray->on_menu("show");
  EXPECT_TRUE(pet->visible);
  platform.tray->on_menu("other");
  EXPECT_FALSE(platform.exit_code);
}

TEST_F(TrayTest, LeftClickShowsAndFocusesOtherEventsDoNothing) {
  auto* pet = platform.window("pet");
  pet->visible = false;
  platform.tray->on_event({TrayEvent::Kind::Click, TrayEvent::Button::Right, false});
  platform.tray->on_event({TrayEvent::Kind::DoubleClick, TrayEvent::Button::Left, false});
  platform.tray->on_event({TrayEvent::Kind::Enter, TrayEvent::Button::Left, false});
  EXPECT_FALSE(pet->visible);
  platform.tray->on_event({TrayEvent::Kind::Click, TrayEvent::Button::Left, false});
  EXPECT_TRUE(pet->visible);
  EXPECT_TRUE(pet->focused);
  platform.tray->on_event({TrayEvent::Kind::Click, TrayEvent::Button::Left, true});
  EXPECT_TRUE(pet->visible);
}

TEST_F(TrayTest, QuitEndsWithCodeZeroAndMissingPetIsHarmless) {
  platform.close("pet");
  platform.tray->on_menu("show");
  platform.tray->on_event({TrayEvent::Kind::Click, TrayEvent::Button::Left, false});
  platform.tray->on_menu("quit");
  EXPECT_EQ(platform.exit_code, 0);
}

}  // namespace
}  // namespace vantrel
