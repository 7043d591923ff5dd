// What the host needs of the operating system apart from the window system:
// the user's folder for the program's data, the program's own path and
// starting at login. One implementation per operating system.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vantrel::platform {

/** The user's own folder for the program `identifier`'s data: stores, cookie jar, web storage. */
std::filesystem::path data_folder(const std::string& identifier);

/** This executable's path, for an entry that starts this very program; from `argv0` when the system cannot tell. */
std::filesystem::path own_executable(const char* argv0);

/** Starting the program when the user logs in: one entry where the desktop looks at login. Off unless set. */
class LoginStart {
 public:
  virtual ~LoginStart() = default;
  /** Where the entry is, for the user. Throws std::runtime_error when there is no such place. */
  virtual std::string place() const = 0;
  /** Where such entries live, in general terms, for --help. */
  virtual std::string summary() const = 0;
  /** Writes or removes the entry; removing a missing one is no error. Throws std::runtime_error for the user. */
  virtual void set(bool on) = 0;
};

/** The login start of the program `identifier` at `executable`, placed as the user's environment says. */
std::unique_ptr<LoginStart> login_start(const std::string& identifier, const std::filesystem::path& executable);

}  // namespace vantrel::platform
