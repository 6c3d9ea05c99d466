#pragma once
// The names a libcurl transfer goes to, looked up the program's way.
//
// libcurl looks names up on a thread of its own and, when a transfer ends
// before the answer (a time-out, a stop), joins that thread: a name server
// that never answers holds the caller for as long as the C library's
// resolver tries, whatever the transfer's time-outs or its progress
// callback say. So every host a transfer names is looked up here first,
// with resolve_addresses (bounded by a time-out, given up at once by a
// stop), and every address found, of either family, is handed to libcurl
// with CURLOPT_RESOLVE: libcurl then finds them in its cache, starts no
// look-up of its own and tries them in turn. A look-up that fails is the
// transfer's failure (CURLE_COULDNT_RESOLVE_HOST), as a server away.
//
// What libcurl may still look up itself (a redirect to another host, a
// proxy named by the environment) is left to its thread when the transfer
// ends (CURLOPT_QUICK_EXIT) instead of being waited for; the transfer's own
// time-outs and progress callback still end the transfer on time.

#include <curl/curl.h>

#include <functional>
#include <string>

namespace bo::net {

class Curl_Names {
 public:
  Curl_Names() = default;
  ~Curl_Names();
  Curl_Names(const Curl_Names&) = delete;
  Curl_Names& operator=(const Curl_Names&) = delete;

  // Looks up the host of url (with the port it names, else its scheme's)
  // for the next transfer; an address needs no look-up (nor one that
  // names no host: the transfer fails on it). CURLE_OK;
  // CURLE_COULDNT_RESOLVE_HOST when the name did not resolve or timeout_ms
  // passed first; CURLE_ABORTED_BY_CALLBACK when interrupted() gave up.
  // *lookup_error (when given) is resolve_addresses' error.
  CURLcode look_up(const std::string& url, int timeout_ms,
                   const std::function<bool()>& interrupted = {}, int* lookup_error = nullptr);
  // Hands the names looked up since the last forget() to the handle, with
  // the options above: before each transfer of the handle, as libcurl takes
  // them in when a transfer begins (and no further).
  void apply(CURL* handle);
  // A new transfer names its own hosts.
  void forget();

 private:
  curl_slist* pins_ = nullptr;
};

}  // namespace bo::net
