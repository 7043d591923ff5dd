// Secret storage in the Windows Credential Manager: one generic credential
// per name, kept for this user on this computer. The calls run on a worker
// thread; answers come back through `post`, on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/secrets.h"

namespace vantrel::windows {

/** Hands work to the UI thread (the platform's post). */
using PostToUi = std::function<void(std::function<void()>)>;

/** Where the credential of `name` lives: "<identifier>/<name>". */
std::wstring credential_target(const std::string& identifier, const std::string& name);

/**
 * The secret store of the program `identifier`. Dropping it waits for the call
 * in progress, finishes the queued ones (a store or removal is never lost), and
 * answers none of them.
 */
std::unique_ptr<SecretStore> make_credential_store(std::string identifier, PostToUi post);

}  // namespace vantrel::windows
