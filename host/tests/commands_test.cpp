/*
 * Drives the host's commands from the bridge inwards, as the pages would, with a fake platform and
 * an in-memory secret store. A test sends an operation under a window label through call(), which
 * runs posted work until the reply is answered, then looks at the reply and at the state of the
 * fake windows. Events arrive only at a window that has listened for them, so tests that expect
 * "panel-show" send "event.listen" first. The panel's placement is also tested alone, as a plain
 * calculation.
 */
#include <gtest/gtest.h>

#include "bridge.h"
#include "commands.h"
#include "fake_platform.h"

namespace vantrel {
namespace {

using testing::FakePlatform;
using testing::RecordingReply;

TEST(PanelAnchor, WorkedExamples) {
  struct Case {
    platform::Point pet;
    platform::Size size;
    std::optional<double> scale;
    std::string payload;
  };
  // The panel is 380 by 520 with a gap of 8, all multiplied by the scale, and is centred on the
  // pet. For the first case x is 1000 + 80 - 190 = 890 and y is 700 - 520 - 8 = 172. In the
  // second, 300 - 528 is negative, so y becomes 300 + 200 + 8 = 508. In the last, 161 halves to
  // 80, giving -300 + 80 - 190 = -410.
  const Case cases[] = {
      {{1000, 700}, {160, 200}, 1.0, "890,172"},           // above the pet
      {{1000, 300}, {160, 200}, 1.0, "890,508"},           // below: it would start above the screen
      {{1200, 900}, {240, 300}, 1.5, "1035,108"},          // scaled lengths
      {{1000, 700}, {160, 200}, std::nullopt, "890,172"},  // unknown scale counts as 1
      {{0, 528}, {160, 200}, 1.0, "-110,0"},               // exactly at the top edge stays above
      {{-300, 10}, {161, 200}, 1.0, "-410,218"},           // odd width halves toward zero; negative x
  };
  for (const auto& c : cases) {
    EXPECT_EQ(anchor_payload(panel_anchor(c.pet, c.size, c.scale)), c.payload) << c.payload;
  }
  // Without the pet's position or size there is no anchor, and the payload is empty.
  EXPECT_EQ(anchor_payload(panel_anchor(std::nullopt, platform::Size{160, 200}, 1.0)), "");
  EXPECT_EQ(anchor_payload(panel_anchor(platform::Point{1, 1}, std::nullopt, 1.0)), "");
}

// Fractions are cut off, not rounded: 190 * 1.33 is 252.7 and gives 252. Results beyond 32 bits
// stop at the nearest limit, and a scale that is not a number gives 0.
TEST(PanelAnchor, PhysicalLengthsTruncateAndClamp) {
  EXPECT_EQ(to_physical(8, 1.25), 10);
  EXPECT_EQ(to_physical(190, 1.33), 252);
  EXPECT_EQ(to_physical(520, 1e12), 2147483647);
  EXPECT_EQ(to_physical(520, -1e12), -2147483647 - 1);
  EXPECT_EQ(to_physical(8, std::nan("")), 0);
}

// Keeps secrets in a map and answers before the call returns. The first part of an answer is the
// value and the second the error, so an empty answer means success without a value.
class FakeSecrets final : public SecretStore {
 public:
  void store(const std::string& name, const std::string& secret, Done done) override {
    if (broken) return done({std::nullopt, "secret storage unavailable: no keyring"});
    entries[name] = secret;
    done({});
  }
  void lookup(const std::string& name, Done done) override {
    const auto it = entries.find(name);
    // An unknown name is no error: both parts of the answer are empty.
    done({it == entries.end() ? std::nullopt : std::optional(it->second), std::nullopt});
  }
  void remove(const std::string& name, Done done) override {
    entries.erase(name);
    done({});
  }
  std::map<std::string, std::string> entries;
  // Makes store() fail; lookup() and remove() go on working.
  bool broken = false;
};

// Sets up the host with a pet window and a panel window. The constructor body runs after the
// members are built, so it can already use `platform`.
class HostCommandsTest : public ::testing::Test {
 protected:
  HostCommandsTest() {
    platform::WindowOptions pet;
    pet.label = "pet";
    pet.inner_size = {160, 200};
    // With the size above, this position gives the panel payload "890,172" that the tests expect.
    pet.position = platform::Point{1000, 700};
    platform.create_window(pet);
    create_panel();
  }

  // Used both by the constructor and as the callback with which the commands bring back a closed
  // panel.
  platform::Window* create_panel() {
    platform::WindowOptions panel;
    panel.label = "panel";
    panel.inner_size = {380, 520};
    return platform.create_window(panel);
  }

  // Sends one operation as the window `label` and returns its reply. Some work may finish on a
  // worker and be answered through posted tasks, so this thread runs them itself, for up to 500
  // rounds of 10 ms, about five seconds. After that the reply comes back unanswered.
  std::shared_ptr<RecordingReply> call(const std::string& label, const std::string& op,
                                       nlohmann::json args = nlohmann::json::object()) {
    auto reply = std::make_shared<RecordingReply>();
    bridge.handle(label, op, args, reply);
    for (int i = 0; i < 500 && !reply->answered; ++i) {
      platform.run_posted();
      // Checked again because run_posted() may just have answered, and then there is nothing to
      // wait for.
      if (!reply->answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reply;
  }

  /** The "panel-show" payloads delivered to the panel page so far. */
  std::vector<nlohmann::json> panel_shows() const {
    std::vector<nlohmann::json> shows;
    auto* panel = const_cast<FakePlatform&>(platform).window("panel");
    // A closed panel has no page, so there is nothing to list.
    if (!panel) return shows;
    for (const auto& [event, payload] : panel->events) {
      if (event == "panel-show") shows.push_back(payload);
    }
    return shows;
  }

  // Members are built in this order and destroyed in reverse. `events`, `commands` and `bridge`
  // are built from members above them, so moving one up would hand out objects that do not exist
  // yet.
  FakePlatform platform;
  PanelPending pending;
  EventBus events{platform};
  FakeSecrets secrets;
  WorkerPool workers{2};
  KeyValueStores stores{::testing::TempDir() + "/stores"};
  Capabilities capabilities{"http://127.0.0.1:18790/mcp"};
  HostCommands commands{{platform, pending, events, secrets, workers, [this] { return create_panel(); }}};
  Bridge bridge{platform, capabilities, commands, events, stores, {"vantrel-pet", "0.1.0", "com.vantrel.pet"}};
};

TEST_F(HostCommandsTest, ToggleShowsBesideThePetThenHides) {
  call("panel", "event.listen", {{"event", "panel-show"}});
  platform.window("panel")->visible = false;

  EXPECT_EQ(call("pet", "toggle_panel")->result, nullptr);
  ASSERT_EQ(panel_shows().size(), 1u);
  EXPECT_EQ(panel_shows()[0], "890,172");
  EXPECT_FALSE(platform.window("panel")->visible) << "the page shows itself, not the host";

  // The fake has no page to react to the event, so the test does the page's part.
  platform.window("panel")->visible = true;  // the page showed it
  call("pet", "toggle_panel");
  EXPECT_FALSE(platform.window("panel")->visible);
  // Hiding sends no event, so the count stays at one.
  EXPECT_EQ(panel_shows().size(), 1u);

  // The payload stays pending until panel_ready; a second panel_ready finds nothing.
  call("panel", "panel_ready");
  EXPECT_EQ(panel_shows().size(), 2u);
  call("panel", "panel_ready");
  EXPECT_EQ(panel_shows().size(), 2u);
}

TEST_F(HostCommandsTest, ClosedPanelIsCreatedAgainAndGetsThePendingPlace) {
  platform.close("panel");
  // The pending place comes from the pet's position at the toggle: 500 + 80 - 190 = 390 and 900 -
  // 528 = 372.
  platform.window("pet")->position = {500, 900};
  call("pet", "toggle_panel");
  ASSERT_NE(platform.window("panel"), nullptr);
  // Two windows from the fixture and one made by the toggle.
  EXPECT_EQ(platform.created, 3);

  // The new page listens first and then reports ready, which is when it gets the payload kept from
  // the toggle.
  call("panel", "event.listen", {{"event", "panel-show"}});
  call("panel", "panel_ready");
  ASSERT_EQ(panel_shows().size(), 1u);
  EXPECT_EQ(panel_shows()[0], "390,372");
}

TEST_F(HostCommandsTest, RefusedOrFailingWindowSystemIsSkipped) {
  platform.close("panel");
  platform.refuse_windows = true;
  // With no panel and no way to create one, the command still ends without an error for the page.
  EXPECT_EQ(call("pet", "toggle_panel")->error, std::nullopt);
  platform.refuse_windows = false;

  // The refused toggle left no panel, so the second half makes its own.
  create_panel();
  auto* panel = platform.window("panel");
  panel->queries_fail = true;  // a failed visibility query counts as hidden
  panel->refuse = true;
  call("panel", "event.listen", {{"event", "panel-show"}});
  EXPECT_EQ(call("pet", "toggle_panel")->error, std::nullopt);
  // The event is still sent although the window's queries fail.
  EXPECT_EQ(panel_shows().size(), 1u);

  platform.window("pet")->queries_fail = true;  // no pet position: empty payload
  call("pet", "toggle_panel");
  // The panel is still told to show, only without a place.
  EXPECT_EQ(panel_shows().back(), "");
}

TEST_F(HostCommandsTest, HidePanelFocusesThePet) {
  call("panel", "hide_panel");
  EXPECT_FALSE(platform.window("panel")->visible);
  EXPECT_TRUE(platform.window("pet")->focused);
  // With the panel gone, hiding and showing it have nothing to act on and still succeed.
  platform.close("panel");
  EXPECT_EQ(call("pet", "hide_panel")->result, nullptr);
  EXPECT_EQ(call("pet", "show_panel")->result, nullptr);
}

TEST_F(HostCommandsTest, MovePetWindowValidatesArguments) {
  EXPECT_EQ(call("pet", "move_pet_window", {{"x", -50}, {"y", 20}})->error, std::nullopt);
  EXPECT_EQ(platform.window("pet")->position, (platform::Point{-50, 20}));

  // A null value counts as a missing key. 2147483648 is one above the largest 32-bit integer.
  const std::pair<nlohmann::json, std::string> bad[] = {
      {{{"y", 1}}, "invalid args `x` for command `move_pet_window`: missing required key x"},
      {{{"x", 12.5}, {"y", 1}},
       "invalid args `x` for command `move_pet_window`: got 12.5, expected an integer from -2147483648 to 2147483647"},
      {{{"x", "10"}, {"y", 1}},
       "invalid args `x` for command `move_pet_window`: invalid type string, expected an integer from -2147483648 to "
       "2147483647"},
      {{{"x", 1}, {"y", 2147483648LL}},
       "invalid args `y` for command `move_pet_window`: got 2147483648, expected an integer from -2147483648 to "
       "2147483647"},
      {{{"x", 1}, {"y", nullptr}}, "invalid args `y` for command `move_pet_window`: missing required key y"},
  };
  for (const auto& [args, error] : bad) {
    EXPECT_EQ(call("pet", "move_pet_window", args)->error, error) << args.dump();
    // A refused call must leave the window where the last valid one put it.
    EXPECT_EQ(platform.window("pet")->position, (platform::Point{-50, 20}));
  }
  // Coordinates are logical, so at scale 2 the point 10,20 becomes 20,40 in pixels. 10.0 is
  // accepted because it has no fraction, unlike 12.5 above.
  platform.window("pet")->scale = 2;
  call("pet", "move_pet_window", {{"x", 10.0}, {"y", 20}});
  EXPECT_EQ(platform.window("pet")->position, (platform::Point{20, 40}));
}

TEST_F(HostCommandsTest, CheckLocalVantrelValidatesPort) {
  // One value below and one just above the range of a port, a fraction, and a number given as
  // text.
  for (const nlohmann::json& port :
       {nlohmann::json(-1), nlohmann::json(65536), nlohmann::json(1.5), nlohmann::json("18789")}) {
    const auto reply = call("panel", "check_local_vantrel", {{"port", port}});
    ASSERT_TRUE(reply->error) << port;
    EXPECT_NE(reply->error->find("`port` for command `check_local_vantrel`"), std::string::npos);
  }
}

TEST_F(HostCommandsTest, SecretsRoundTripAndErrors) {
  // A secret that was never set reads as null, not as an error.
  EXPECT_EQ(call("panel", "secret_get", {{"name", "binding"}})->result, nullptr);
  EXPECT_EQ(call("panel", "secret_set", {{"name", "binding"}, {"value", "t0k"}})->error, std::nullopt);
  // Both windows share one store: the panel wrote this value and the pet reads it.
  EXPECT_EQ(call("pet", "secret_get", {{"name", "binding"}})->result, "t0k");
  EXPECT_EQ(call("panel", "secret_delete", {{"name", "binding"}})->result, nullptr);
  // Deleting a name that is already gone succeeds.
  EXPECT_EQ(call("panel", "secret_delete", {{"name", "binding"}})->error, std::nullopt);
  EXPECT_TRUE(call("panel", "secret_set", {{"name", "binding"}})->error);
  secrets.broken = true;
  // The store's own error text reaches the page unchanged.
  EXPECT_EQ(call("panel", "secret_set", {{"name", "b"}, {"value", "v"}})->error,
            "secret storage unavailable: no keyring");
}

TEST_F(HostCommandsTest, BridgeEnforcesGrantsForNonCommands) {
  EXPECT_EQ(call("pet", "window.set_background_color", {{"color", {0, 0, 0, 0}}})->error,
            "window.set_background_color not allowed for window \"pet\"");
  // An operation that does not exist gets the same answer as one that is not granted.
  EXPECT_EQ(call("pet", "no.such.operation")->error, "no.such.operation not allowed for window \"pet\"");
  EXPECT_EQ(call("intruder", "window.hide")->error, "window.hide not allowed for window \"intruder\"");
  // The refused hide from the unknown window must not have touched the pet.
  EXPECT_TRUE(platform.window("pet")->visible);

  // Window operations act on the calling window only.
  call("panel", "window.hide");
  EXPECT_FALSE(platform.window("panel")->visible);
  EXPECT_TRUE(platform.window("pet")->visible);
  EXPECT_EQ(call("pet", "window.outer_position")->result, (nlohmann::json{{"x", 1000}, {"y", 700}}));
  EXPECT_EQ(call("pet", "window.set_position", {{"x", 3}, {"y", 4}, {"unit", "physical"}})->error, std::nullopt);
  EXPECT_EQ(platform.window("pet")->position, (platform::Point{3, 4}));
  // A coordinate given as text is refused, even if it reads as a number.
  EXPECT_TRUE(call("pet", "window.set_position", {{"x", "3"}, {"y", 4}, {"unit", "physical"}})->error);

  EXPECT_EQ(call("pet", "opener.open_url", {{"url", "file:///etc/passwd"}})->error,
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(call("pet", "opener.open_url", {{"url", "https://example.com/"}})->error, std::nullopt);
  // Only the admitted URL reached the platform; the refused one was stopped before it.
  EXPECT_EQ(platform.opened, std::vector<std::string>{"https://example.com/"});
}

TEST_F(HostCommandsTest, EventsReachOnlyListeners) {
  call("panel", "event.listen", {{"event", "binding-updated"}});
  call("pet", "event.emit", {{"event", "binding-updated"}, {"payload", {{"a", 1}}}});
  // A reference to the window's own list, so the last check also sees events delivered later.
  const auto& delivered = platform.window("panel")->events;
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "binding-updated");
  EXPECT_EQ(delivered[0].second, nlohmann::json({{"a", 1}}));
  // The pet sent the event but did not listen for it, so it gets no copy.
  EXPECT_TRUE(platform.window("pet")->events.empty());
  call("panel", "event.unlisten", {{"event", "binding-updated"}});
  call("pet", "event.emit", {{"event", "binding-updated"}});
  // After unlisten the second event is dropped, and the count stays at one.
  EXPECT_EQ(delivered.size(), 1u);
}

}  // namespace
}  // namespace vantrel
