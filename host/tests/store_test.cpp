#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "call_args.h"
#include "json_limits.h"
#include "store.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("store-" + std::to_string(std::random_device{}()));
    fs::remove_all(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  json run(KeyValueStores& stores, const std::string& op, json args = json::object()) {
    args["file"] = "device.json";
    return stores.run(op, args);
  }
  std::string file_text() const {
    std::ifstream in(folder / "device.json");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path folder;
};

TEST_F(StoreTest, RoundTripAcrossInstances) {
  {
    KeyValueStores stores(folder);
    run(stores, "load");
    EXPECT_EQ(run(stores, "get", {{"key", "device_id"}}), nullptr);
    run(stores, "set", {{"key", "device_id"}, {"value", "3f1c"}});
    run(stores, "set", {{"key", "nested"}, {"value", {{"a", {1, 2}}}}});
    EXPECT_TRUE(run(stores, "has", {{"key", "device_id"}}));
    EXPECT_EQ(run(stores, "length"), 2);
    EXPECT_FALSE(fs::exists(folder / "device.json")) << "nothing is written before save";
    run(stores, "save");
  }
  KeyValueStores stores(folder);
  run(stores, "load");
  EXPECT_EQ(run(stores, "get", {{"key", "device_id"}}), "3f1c");
  EXPECT_EQ(run(stores, "keys"), (json{"device_id", "nested"}));
  EXPECT_EQ(run(stores, "entries")[1], (json{"nested", {{"a", {1, 2}}}}));
  EXPECT_EQ(run(stores, "values")[0], "3f1c");
  EXPECT_TRUE(run(stores, "delete", {{"key", "device_id"}}));
  EXPECT_FALSE(run(stores, "delete", {{"key", "device_id"}}));
  run(stores, "set", {{"key", "x"}, {"value", 1}});
  run(stores, "reload");
  EXPECT_EQ(run(stores, "get", {{"key", "device_id"}}), "3f1c") << "reload drops unsaved changes";
  run(stores, "clear");
  EXPECT_EQ(run(stores, "length"), 0);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "device.json") << "no temporary file is left";
}

TEST_F(StoreTest, CorruptFileIsReportedAndKept) {
  const auto nested = [](std::size_t depth) {
    return "{\"k\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  using namespace std::string_literals;
  for (const std::string& text : {"{not json"s, "[1,2]"s, "\"text\""s, nested(100000), nested(kMaxJsonDepth),
                                  "{\"a\":1}\0{\"b\":2}"s, "{\"a\":1}\0"s, "{\"a\":\"x\0y\"}"s}) {
    fs::create_directories(folder);
    std::ofstream(folder / "device.json") << text;
    KeyValueStores stores(folder);
    try {
      run(stores, "load");
      FAIL() << "loaded " << text;
    } catch (const CallError& error) {
      EXPECT_NE(std::string(error.what()).find("is corrupt"), std::string::npos);
    }
    EXPECT_THROW(run(stores, "set", {{"key", "k"}, {"value", 1}}), CallError);
    EXPECT_THROW(run(stores, "save"), CallError);
    EXPECT_EQ(file_text(), text);
  }
}

TEST_F(StoreTest, DeepButBoundedNestingAndBracketsInTextAreRead) {
  fs::create_directories(folder);
  const std::string deep = std::string(kMaxJsonDepth - 2, '[') + std::string(kMaxJsonDepth - 2, ']');
  std::ofstream(folder / "device.json") << "{\"deep\":" << deep << ",\"text\":\"[[[[{{\\\"\"}";
  KeyValueStores stores(folder);
  run(stores, "load");
  EXPECT_EQ(run(stores, "get", {{"key", "text"}}), "[[[[{{\"");
  EXPECT_EQ(run(stores, "get", {{"key", "deep"}}).dump(), deep);
}

TEST_F(StoreTest, SavesAreWholePrivateAndLeaveNothingBehind) {
  fs::create_directories(folder);
  // What saves cut short by a crash left; other files stay.
  for (const char* name : {"device.json.tmp-123", ".cookies.tmp-9", "device.json.tmp-"})
    std::ofstream(folder / name) << "partial";
  KeyValueStores stores(folder);
  EXPECT_FALSE(fs::exists(folder / "device.json.tmp-123"));
  EXPECT_FALSE(fs::exists(folder / ".cookies.tmp-9"));
  EXPECT_TRUE(fs::exists(folder / "device.json.tmp-")) << "not a name a save uses";
  run(stores, "load");
  run(stores, "set", {{"key", "device_id"}, {"value", "3f1c"}});
  run(stores, "save");
#ifndef _WIN32  // Windows files have no mode bits: the user's profile folder keeps them private.
  EXPECT_EQ(fs::status(folder / "device.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(StoreTest, FileNamesStayInsideTheFolder) {
  KeyValueStores stores(folder);
  for (const char* name : {"../escape.json", "/etc/passwd", "a/b.json", ".cookies", "", "..", "x\\y"}) {
    EXPECT_THROW(stores.run("load", {{"file", name}}), CallError) << name;
  }
  EXPECT_THROW(stores.run("load", json::object()), CallError);
  EXPECT_THROW(stores.run("get", {{"file", "never-loaded.json"}, {"key", "k"}}), CallError);
}

TEST_F(StoreTest, UnwritableFolderGivesAnError) {
  fs::create_directories(folder);
  std::ofstream(folder / "blocker") << "a file where a folder should be";
  KeyValueStores stores(folder / "blocker");
  stores.run("load", {{"file", "device.json"}});
  EXPECT_THROW(stores.run("save", {{"file", "device.json"}}), CallError);
}

}  // namespace
}  // namespace vantrel
