#include "platform/windows/secrets_credman.h"

// windows.h (through handles.h) comes before the other Win32 headers.
#include "platform/windows/handles.h"

#include <wincred.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/windows/text.h"

namespace vantrel::windows {
namespace {

struct CredentialTraits {
  using Value = PCREDENTIALW;
  static Value empty() noexcept { return nullptr; }
  static void close(Value value) noexcept { ::CredFree(value); }
};
using Credential = UniqueHandle<CredentialTraits>;

SecretResult failure(const std::string& what, DWORD error) {
  return {std::nullopt, "secret storage unavailable: " + what + ": " + system_message(error)};
}

SecretResult write_credential(const std::wstring& target, std::string& secret) {
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
    return {std::nullopt, "the secret is too long for the Windows Credential Manager (" +
                              std::to_string(secret.size()) + " bytes, at most " +
                              std::to_string(CRED_MAX_CREDENTIAL_BLOB_SIZE) + ")"};
  std::wstring name = target;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
  // Kept for this user on this computer: not carried along with a roaming profile.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = ::CredWriteW(&credential, 0);
  const DWORD error = ::GetLastError();
  ::SecureZeroMemory(secret.data(), secret.size());
  return written ? SecretResult{} : failure("cannot save " + narrow_for_display(target), error);
}

SecretResult read_credential(const std::wstring& target) {
  Credential credential;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, credential.put())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return {};
    return failure("cannot read " + narrow_for_display(target), error);
  }
  const auto* blob = reinterpret_cast<const char*>(credential.get()->CredentialBlob);
  return {std::string(blob, blob ? credential.get()->CredentialBlobSize : 0), std::nullopt};
}

SecretResult delete_credential(const std::wstring& target) {
  if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_FOUND) return {};
  return failure("cannot remove " + narrow_for_display(target), error);
}

class CredentialStore final : public SecretStore {
 public:
  CredentialStore(std::string identifier, PostToUi post)
      : identifier_(std::move(identifier)), post_(std::move(post)), worker_([this] { work(); }) {}

  ~CredentialStore() override {
    // Answers already posted to the UI thread find the store gone and stay unanswered.
    alive_.reset();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }

  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  void store(const std::string& name, const std::string& secret, Done done) override {
    enqueue(name, std::move(done), [secret = std::string(secret)](const std::wstring& target) mutable {
      return write_credential(target, secret);
    });
  }

  void lookup(const std::string& name, Done done) override {
    enqueue(name, std::move(done), [](const std::wstring& target) { return read_credential(target); });
  }

  void remove(const std::string& name, Done done) override {
    enqueue(name, std::move(done), [](const std::wstring& target) { return delete_credential(target); });
  }

 private:
  using Call = std::function<SecretResult(const std::wstring& target)>;

  struct Job {
    std::string name;
    Call call;
    Done done;
    std::weak_ptr<const bool> alive;  // taken on the UI thread, as alive_ is only touched there
  };

  void enqueue(const std::string& name, Done done, Call call) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({name, std::move(call), std::move(done), alive_});
    }
    wake_.notify_one();
  }

  void work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every queued call done
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();

      SecretResult result;
      try {
        result = job.call(credential_target(identifier_, job.name));
      } catch (const std::exception& error) {
        result = {std::nullopt, std::string("secret storage unavailable: ") + error.what()};
      }

      lock.lock();
      if (stopping_) continue;
      lock.unlock();
      post_([alive = std::move(job.alive), done = std::move(job.done), result = std::move(result)]() mutable {
        if (alive.lock()) done(std::move(result));
      });
    }
  }

  const std::string identifier_;
  const PostToUi post_;
  // Tells answers on the UI thread whether the store is still there; only the UI thread touches it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts once everything above is ready
};

}  // namespace

std::wstring credential_target(const std::string& identifier, const std::string& name) {
  return widen(identifier + "/" + name);
}

std::unique_ptr<SecretStore> make_credential_store(std::string identifier, PostToUi post) {
  return std::make_unique<CredentialStore>(std::move(identifier), std::move(post));
}

}  // namespace vantrel::windows
