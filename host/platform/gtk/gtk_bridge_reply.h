// The answer to one call a page made over the bridge (a WebKit script message with a reply).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../platform.h"
#include "gobject_ptr.h"

namespace vantrel::platform::gtk {

// Answers one bridge call exactly once, on the UI thread. The last reference
// may drop on a worker or the HTTP thread: the WebKit objects are then
// released (and an unanswered call rejected) on the UI thread.
class GtkReply final : public Reply {
 public:
  GtkReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~GtkReply() override;

  void resolve(const nlohmann::json& value) override;
  void resolve_bytes(const std::vector<std::uint8_t>& bytes) override;
  void reject(const std::string& message) override;

 private:
  struct Handles {
    Handles(WebKitScriptMessageReply* r, JSCContext* c);
    ~Handles();
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    bool answered = false;
  };
  std::unique_ptr<Handles> handles_;
};

}  // namespace vantrel::platform::gtk
