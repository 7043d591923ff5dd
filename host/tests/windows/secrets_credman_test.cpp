/*
 * Runs the credential store against the real Windows Credential Manager, with a small queue in
 * place of the UI thread's. The store gets the queue's poster and hands its answers over as jobs;
 * they run only while the test thread is inside `run_until` or `run_pending`. A test therefore
 * starts a call and then serves the queue until the answer is in. Credentials outlive the process,
 * so tests that store one remove it at their end, under an identifier made unique by the process
 * id.
 */
#include "platform/windows/secrets_credman.h"

#include <gtest/gtest.h>

#include "platform/windows/handles.h"

#include <wincred.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::windows {
namespace {

const std::string kIdentifier = "com.vantrel.pet.test-" + std::to_string(::GetCurrentProcessId());

/** The UI thread's queue in small: work posted from any thread runs where run_until is called. */
class UiQueue {
 public:
  // The returned function holds a pointer to this queue, so the queue must outlive whatever posts
  // through it.
  PostToUi poster() {
    return [this](std::function<void()> work) {
      {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(work));
      }
      // Notifying after the lock is released spares the woken thread a wait for the mutex.
      ready_.notify_one();
    };
  }
  /** Runs posted work until `done` holds. */
  void run_until(const std::function<bool()>& done) {
    while (!done()) run_one();
  }
  /** Runs what is queued now, without waiting for more. */
  void run_pending() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        work = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The job runs with the mutex free: it may post further work, which would otherwise deadlock
      // on the same mutex.
      work();
    }
  }

 private:
  // Blocks without a time limit, so a call that never answers hangs the test instead of failing
  // it.
  void run_one() {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      // The condition covers both spurious wake-ups and a job queued before the wait began.
      ready_.wait(lock, [this] { return !jobs_.empty(); });
      work = std::move(jobs_.front());
      jobs_.pop_front();
    }
    work();
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

class CredentialStoreTest : public ::testing::Test {
 protected:
  // Turns one asynchronous call into a blocking one. The callback writes to a local by reference,
  // which holds because this function does not return before the answer has arrived.
  SecretResult wait_for(const std::function<void(SecretStore::Done)>& start) {
    std::optional<SecretResult> result;
    start([&](SecretResult answer) {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread);
      result = std::move(answer);
    });
    ui.run_until([&] { return result.has_value(); });
    return *result;
  }

  // Declared before `store`, so the queue is still there while the store is being destroyed.
  UiQueue ui;
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::unique_ptr<SecretStore> store = make_credential_store(kIdentifier, ui.poster());
};

TEST_F(CredentialStoreTest, StoreLookupRemove) {
  const std::string name = "vantrel_binding_token";
  // A name that was never stored is not an error: both the error and the value stay empty.
  auto result = wait_for([&](auto done) { store->lookup(name, done); });
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.value, std::nullopt);

  // Holds UTF-8 sequences of two, three and four bytes, which must come back unchanged.
  const std::string token = "s3cr3t \xc3\xa9 \xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e \xf0\x9f\x90\x99";
  result = wait_for([&](auto done) { store->store(name, token, done); });
  ASSERT_EQ(result.error, std::nullopt);
  result = wait_for([&](auto done) { store->lookup(name, done); });
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.value, token);

  wait_for([&](auto done) { store->store(name, "replaced", done); });
  EXPECT_EQ(wait_for([&](auto done) { store->lookup(name, done); }).value, "replaced");

  EXPECT_EQ(wait_for([&](auto done) { store->remove(name, done); }).error, std::nullopt);
  EXPECT_EQ(wait_for([&](auto done) { store->lookup(name, done); }).value, std::nullopt);
  // Removing a name that is already gone succeeds too.
  EXPECT_EQ(wait_for([&](auto done) { store->remove(name, done); }).error, std::nullopt);
}

TEST_F(CredentialStoreTest, TheCredentialIsAGenericOneUnderTheProgramsName) {
  const std::string name = "\xe5\xaf\x86\xe9\x92\xa5";  // Chinese for "key"
  wait_for([&](auto done) { store->store(name, "value", done); });
  const std::wstring target = credential_target(kIdentifier, name);
  // The identifier is plain ASCII, so widening it byte by byte is enough; the name has to be
  // converted from UTF-8.
  EXPECT_EQ(target, std::wstring(kIdentifier.begin(), kIdentifier.end()) + L"/\u5bc6\u94a5");
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) << ::GetLastError();
  // This persistence keeps the credential for the user's later logons on this computer, without
  // roaming to others.
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  // The blob has a length and no terminating null, so the string is built from its size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize),
            "value");
  ::CredFree(credential);
  wait_for([&](auto done) { store->remove(name, done); });
}

TEST_F(CredentialStoreTest, ASecretTooLongForTheCredentialManagerIsAnError) {
  // One byte above the limit of the Windows API; the refusal arrives as an answer through the
  // callback.
  const auto result =
      wait_for([&](auto done) { store->store("long", std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'x'), done); });
  ASSERT_TRUE(result.error);
  EXPECT_NE(result.error->find("too long"), std::string::npos) << *result.error;
}

TEST_F(CredentialStoreTest, CallsAnswerInOrderOnTheUiThread) {
  // Each call's work runs on the store's worker; every answer comes back to the UI thread, in order.
  std::vector<int> answers;
  // The 20 stores share three names by `i % 3`. The last `i` with remainder 0 is 18, with 1 it is
  // 19 and with 2 it is 17, hence the values expected below.
  for (int i = 0; i < 20; ++i) {
    // Built with append: GCC 12 warns falsely (-Wrestrict) about "v" + std::to_string(i).
    const auto value = std::string("v").append(std::to_string(i));
    // `i` is captured by value because the callbacks run after the loop has ended.
    store->store("entry-" + std::to_string(i % 3), value, [&answers, i, this](SecretResult result) {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread);
      EXPECT_EQ(result.error, std::nullopt);
      answers.push_back(i);
    });
  }
  ui.run_until([&] { return answers.size() == 20; });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(answers[i], i);
  // The last store of each name is what remains.
  const std::pair<const char*, const char*> last[] = {{"entry-0", "v18"}, {"entry-1", "v19"}, {"entry-2", "v17"}};
  for (const auto& [name, value] : last) {
    EXPECT_EQ(wait_for([&](auto done) { store->lookup(name, done); }).value, value) << name;
    wait_for([&](auto done) { store->remove(name, done); });
  }
}

TEST_F(CredentialStoreTest, DroppingTheStoreFinishesItsWorkButAnswersNothing) {
  bool answered = false;
  store->store("left-behind", "kept", [&](SecretResult) { answered = true; });
  store->lookup("left-behind", [&](SecretResult) { answered = true; });
  store.reset();     // the program quits with calls in flight
  ui.run_pending();  // what the worker posted before it stopped
  // Jobs posted before the reset may still have been in the queue, so running them must not reach
  // the callbacks.
  EXPECT_FALSE(answered);

  // The store itself was not lost.
  store = make_credential_store(kIdentifier, ui.poster());
  // A new store finds the value, so the write was carried out although its answer was dropped.
  EXPECT_EQ(wait_for([&](auto done) { store->lookup("left-behind", done); }).value, "kept");
  wait_for([&](auto done) { store->remove("left-behind", done); });
}

}  // namespace
}  // namespace vantrel::windows
