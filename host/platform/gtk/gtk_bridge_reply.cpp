#include "gtk_bridge_reply.h"

#include "gtk_platform.h"

namespace vantrel::platform::gtk {

GtkReply::GtkReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : handles_(std::make_unique<Handles>(reply, context)) {}

GtkReply::~GtkReply() {
  if (handles_ && !g_main_context_is_owner(g_main_context_default()))
    post_to_main([handles = std::shared_ptr<Handles>(std::move(handles_))] {});
}

void GtkReply::resolve(const nlohmann::json& value) {
  if (!handles_) return;
  const auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The page parses the text: building the value here and copying it across costs several times more.
  GObjectPtr<JSCValue> result(jsc_value_new_string(handles_->context.get(), text.c_str()));
  webkit_script_message_reply_return_value(handles_->reply, result.get());
  handles_->answered = true;
  handles_.reset();
}

void GtkReply::resolve_bytes(const std::vector<std::uint8_t>& bytes) {
  GCharPtr text(g_base64_encode(bytes.data(), bytes.size()));
  resolve(std::string(text.get()));
}

void GtkReply::reject(const std::string& message) {
  if (!handles_) return;
  webkit_script_message_reply_return_error_message(handles_->reply, message.c_str());
  handles_->answered = true;
  handles_.reset();
}

GtkReply::Handles::Handles(WebKitScriptMessageReply* r, JSCContext* c)
    : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}

GtkReply::Handles::~Handles() {
  if (!answered) webkit_script_message_reply_return_error_message(reply, "the host dropped the call without an answer");
  webkit_script_message_reply_unref(reply);
}

}  // namespace vantrel::platform::gtk
