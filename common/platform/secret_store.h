#pragma once
// Remembered passwords, one per account name, kept outside the program's
// files: in the desktop's secret service (Secret Service over D-Bus, through
// libsecret: schema "Aro", attribute "user_name") or, when the setting
// "secret_store" is "memory", in a store inside the process that every
// module of the process shares (tests).
//
// Every call is bounded in time: a secret service that does not answer
// makes the call fail after the time-out, never hang the caller. A failed
// call says why in *why (never with the password in it).
//
// Built as its own library (aro_secret_store) so that only the modules that
// keep passwords load libsecret.

#include <memory>
#include <string>

namespace bo::platform {

enum class Secret_Result {
  ok,         // stored, found or removed
  not_found,  // lookup: no password kept for that name
  failed,     // no secret service, a refusal or a time-out (see why)
};

class Secret_Store {
 public:
  static constexpr int DEFAULT_TIMEOUT_MS = 5000;

  virtual ~Secret_Store() = default;

  // Keeps password for user_name, replacing what was kept.
  virtual Secret_Result store(const std::string& user_name, const std::string& password,
                              std::string* why) = 0;
  // The password kept for user_name.
  virtual Secret_Result lookup(const std::string& user_name, std::string* password,
                               std::string* why) = 0;
  // Forgets the password of user_name; ok also when none was kept.
  virtual Secret_Result remove(const std::string& user_name, std::string* why) = 0;
};

// The store the setting "secret_store" names: "memory" the shared in-process
// store, anything else the desktop's secret service. Read at every call.
Secret_Store& secret_store();

// The desktop's secret service with a time-out per call.
std::unique_ptr<Secret_Store> make_desktop_secret_store(int timeout_ms);

// The in-process store; every module of the process reaches the same
// entries.
Secret_Store& memory_secret_store();

}  // namespace bo::platform
