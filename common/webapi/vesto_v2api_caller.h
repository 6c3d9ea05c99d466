#pragma once
// The caller of the first site's version-2 API: a POST or GET whose reply
// may carry {"error": {"code": N, ...}}.

#include <string>

#include "common/module/module_descriptor.h"
#include "common/webapi/vesto_api_caller.h"

class VesTo_V2Api_Caller : public VesTo_Api_Caller {
 public:
  VesTo_V2Api_Caller() = default;

  // POST of body (-1 when empty), then as get_checked.
  int get_json(const std::string& url, const std::string& body, bool check);
  // -1 for an empty URL; the libcurl code of a failed transfer; -2 for an
  // empty reply; 0 without check; with check the reply's error code, 0 when
  // it has none. The codes 1008 and 1009 (the login is no longer valid) are
  // also reported as "service-name.user_pl.logout" through the
  // notification entry, so the user service logs the user out.
  int get_checked(const std::string& url, bool check);

  // The host entry of this deliverable through which the logout above is
  // sent (all four words 0); null sends nothing. Set once by the module
  // that received the entry in its descriptor.
  static void set_notification_entry(Host_Entry entry);
  static Host_Entry notification_entry();

  // The "code" of the reply's "error" object, as a number or a decimal
  // text; 0 when the reply is not JSON or has no such code.
  static int error_code_of(const std::string& reply);
};
