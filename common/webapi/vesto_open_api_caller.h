#pragma once
// One exchange with the first site's open API (version 2): the reply may
// carry {"error": {"code", "type", "description"}}. Any error code discards
// the cached reply of the request; code 1002 repeats the request while the
// retry count lasts; every other code ends the call.

#include <string>

#include "common/webapi/open_api_error.h"
#include "common/webapi/vesto_http_file_loader.h"

namespace bo::utils {

class VestoOpenApiCaller : public VestoHttpFileLoader {
 public:
  static constexpr int BUSY_CODE = 1002;

  VestoOpenApiCaller() = default;

  // The last reply; error is filled. retries is both the transfer's repeat
  // count and the number of requests made while the API answers 1002 (at
  // least one request).
  std::string call_get(const std::string& url, Open_Api_Error& error, const unsigned& retries,
                       const int& timeout, const bool& use_cache);
  std::string call_post(const std::string& url, const std::string& body, Open_Api_Error& error,
                        const unsigned& retries, const int& timeout, const bool& use_cache);
  void parse_error(const std::string& reply, Open_Api_Error& error);

 private:
  template <typename Request>
  std::string call(const std::string& url, const std::string& body, Open_Api_Error& error,
                   unsigned retries, Request request);
};

}  // namespace bo::utils
