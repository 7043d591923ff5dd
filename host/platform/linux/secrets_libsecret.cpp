#include "platform/linux/secrets_libsecret.h"

#include <libsecret/secret.h>

namespace vantrel {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.vantrel.pet.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One call in flight: owns its cancellable and time-out, and answers once.
struct PendingCall {
  SecretStore::Done done;
  std::unique_ptr<GCancellable, GObjectDeleter> cancellable{g_cancellable_new()};
  guint timer = 0;
  bool timed_out = false;

  void finish(SecretResult result) {
    if (timer) g_source_remove(timer);
    timer = 0;
    if (timed_out) result = {std::nullopt, "secret storage did not answer in time (is the keyring locked?)"};
    done(std::move(result));
  }
};

std::string error_text(const GError* error) {
  return std::string("secret storage unavailable: ") + (error ? error->message : "unknown error");
}

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::chrono::milliseconds limit) : limit_(limit) {}

  void store(const std::string& name, const std::string& secret, Done done) override {
    auto* call = start(std::move(done));
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, ("vantrel-pet " + name).c_str(), secret.c_str(),
                          call->cancellable.get(), &LibsecretStore::stored, call, "name", name.c_str(), nullptr);
  }

  void lookup(const std::string& name, Done done) override {
    auto* call = start(std::move(done));
    secret_password_lookup(schema(), call->cancellable.get(), &LibsecretStore::looked_up, call, "name", name.c_str(),
                           nullptr);
  }

  void remove(const std::string& name, Done done) override {
    auto* call = start(std::move(done));
    secret_password_clear(schema(), call->cancellable.get(), &LibsecretStore::cleared, call, "name", name.c_str(),
                          nullptr);
  }

 private:
  PendingCall* start(Done done) {
    auto call = std::make_unique<PendingCall>();
    call->done = std::move(done);
    call->timer = g_timeout_add(static_cast<guint>(limit_.count()), &LibsecretStore::expire, call.get());
    return call.release();  // owned by the finishing callback, see take()
  }

  static std::unique_ptr<PendingCall> take(gpointer data) {
    return std::unique_ptr<PendingCall>(static_cast<PendingCall*>(data));
  }

  static gboolean expire(gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    call->timer = 0;
    call->timed_out = true;
    g_cancellable_cancel(call->cancellable.get());
    return G_SOURCE_REMOVE;
  }

  static void stored(GObject*, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GError* error = nullptr;
    const bool ok = secret_password_store_finish(result, &error);
    call->finish(ok ? SecretResult{} : SecretResult{std::nullopt, error_text(error)});
    g_clear_error(&error);
  }

  static void looked_up(GObject*, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    SecretResult answer;
    if (error)
      answer.error = error_text(error);
    else if (secret)
      answer.value = secret;
    secret_password_free(secret);
    g_clear_error(&error);
    call->finish(std::move(answer));
  }

  static void cleared(GObject*, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false without error: nothing to remove
    call->finish(error ? SecretResult{std::nullopt, error_text(error)} : SecretResult{});
    g_clear_error(&error);
  }

  std::chrono::milliseconds limit_;
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store(std::chrono::milliseconds time_limit) {
  return std::make_unique<LibsecretStore>(time_limit);
}

}  // namespace vantrel
