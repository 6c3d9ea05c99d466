#pragma once
// A caller whose GET keeps every successful reply as a file in the makers'
// "cache" folder and may answer a request from the file written on the same
// local day. A reply is filed under the SHA-256 of the whole request. A
// POST is never answered from the cache and its reply is never kept.

#include <string>

#include "common/webapi/vesto_api_caller.h"

namespace bo::utils {

class VestoHttpFileLoader : public VesTo_Api_Caller {
 public:
  // Largest cache file read back.
  static constexpr std::size_t MAX_CACHE_FILE_BYTES = 0xA00000;

  VestoHttpFileLoader() = default;

  // The reply, or an empty text for an empty URL or a failed request.
  // retries: repeats after the first attempt; timeout (seconds) bounds the
  // first attempt (the repeats take the usual 5 s and 10 s); use_cache
  // allows a same-day answer from the cache.
  std::string get_with_cache(const std::string& url, unsigned retries, int timeout, bool use_cache);
  // The same as a POST of body (empty result without a request when body
  // is empty); it always reaches the server, whatever use_cache says.
  std::string post_with_cache(const std::string& body, const std::string& url, unsigned retries,
                              int timeout, bool use_cache);
  bool perform_with_retries(int timeout, unsigned retries);

  // Cache files of a request (body empty: a GET).
  static std::string cache_file_path(const std::string& url, const std::string& body = {});
  static std::string existing_cache_file(const std::string& url, const std::string& body = {});
  static bool read_cache(const std::string& url, std::string& out, const std::string& body = {});
  static bool write_cache(const std::string& reply, const std::string& url,
                          const std::string& body = {});
  static bool remove_cache(const std::string& url, const std::string& body = {});
  static void clear_cache();
  static std::string cache_folder();

 protected:
  // The body of the request about to run ("" for a GET).
  std::string pending_body() const { return has_body() ? body() : std::string(); }
};

}  // namespace bo::utils
