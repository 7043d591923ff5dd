// Secret storage against the Secret Service of the session (gnome-keyring in tests).
#include <gtest/gtest.h>

#include <glib.h>

#include "platform/linux/secrets_libsecret.h"

namespace vantrel {
namespace {

SecretResult wait_for(const std::function<void(SecretStore::Done)>& start) {
  std::optional<SecretResult> result;
  start([&](SecretResult r) { result = std::move(r); });
  while (!result) g_main_context_iteration(nullptr, TRUE);
  return *result;
}

TEST(LibsecretStore, StoreLookupRemove) {
  auto store = make_libsecret_store(std::chrono::seconds(10));
  const std::string name = "test-entry-" + std::to_string(g_random_int());

  auto result = wait_for([&](auto done) { store->lookup(name, done); });
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.value, std::nullopt);

  result = wait_for([&](auto done) { store->store(name, "s3cr3t \u00e9", done); });
  ASSERT_EQ(result.error, std::nullopt);
  result = wait_for([&](auto done) { store->lookup(name, done); });
  EXPECT_EQ(result.value, "s3cr3t \u00e9");

  result = wait_for([&](auto done) { store->store(name, "replaced", done); });
  result = wait_for([&](auto done) { store->lookup(name, done); });
  EXPECT_EQ(result.value, "replaced");

  EXPECT_EQ(wait_for([&](auto done) { store->remove(name, done); }).error, std::nullopt);
  EXPECT_EQ(wait_for([&](auto done) { store->lookup(name, done); }).value, std::nullopt);
  EXPECT_EQ(wait_for([&](auto done) { store->remove(name, done); }).error, std::nullopt);
}

// Run without a session bus (see CMakeLists.txt): the call fails at once instead of hanging.
TEST(LibsecretStoreWithoutBus, GivesAClearError) {
  auto store = make_libsecret_store(std::chrono::seconds(3));
  const auto result = wait_for([&](auto done) { store->lookup("anything", done); });
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("secret storage unavailable: ")) << *result.error;
}

}  // namespace
}  // namespace vantrel
