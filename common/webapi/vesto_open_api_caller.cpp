/*
 * Wraps the cached GET and POST of the base class in a loop that understands the API's own error
 * object. call runs one request, lets parse_error turn the reply or the transfer's result into an
 * error record, and decides whether to ask again.
 */
#include "common/webapi/vesto_open_api_caller.h"

#include <json/value.h>

#include <memory>

#include "common/json/json_reader.h"

namespace bo::utils {

// request performs a complete exchange each time it is invoked, so a repeated POST sets its body
// anew.
template <typename Request>
std::string VestoOpenApiCaller::call(const std::string& url, const std::string& body,
                                     Open_Api_Error& error, unsigned retries, Request request) {
  unsigned left = retries;
  std::string reply;
  for (;;) {
    reply = request();
    parse_error(reply, error);
    // Done before a repeat as well; otherwise a GET that may use the cache would be answered by
    // the stored busy reply.
    if (error.code != 0) remove_cache(url, body);
    // With retries of 3 and a server that stays busy, left goes 3, 2, 1 and three requests are
    // made; 0 and 1 both give one. Each of them may in turn make several transfer attempts.
    if (error.code != BUSY_CODE || left <= 1 || cancelled()) break;
    --left;
  }
  return reply;
}

std::string VestoOpenApiCaller::call_get(const std::string& url, Open_Api_Error& error,
                                         const unsigned& retries, const int& timeout,
                                         const bool& use_cache) {
  return call(url, {}, error, retries,
              [&] { return get_with_cache(url, retries, timeout, use_cache); });
}

std::string VestoOpenApiCaller::call_post(const std::string& url, const std::string& body,
                                          Open_Api_Error& error, const unsigned& retries,
                                          const int& timeout, const bool& use_cache) {
  return call(url, body, error, retries,
              [&] { return post_with_cache(body, url, retries, timeout, use_cache); });
}

void VestoOpenApiCaller::parse_error(const std::string& reply, Open_Api_Error& error) {
  if (reply.empty()) {
    if (last_result_ == CURLE_OK) {
      // The transfer ended well but nothing came: not a success either.
      error.code = -2;
      error.type = "CURL";
      error.description = "EMPTY_REPLY";
      return;
    }
    error.code = last_result_;
    error.type = "CURL";
    error.description = "CURL_ERROR";
    return;
  }
  error.code = 0;
  Json::Value root;
  bo::common::Json_Read_Options lenient;
  lenient.strict = false;
  if (!bo::common::read_json_value(reply, root, nullptr, lenient)) {
    error.code = -1;
    error.type = "Json";
    error.description = "JsonParseFailed";
    return;
  }
  try {
    // An empty JSON object, or one without an error member, counts as success and keeps code 0.
    if (root.empty()) return;
    const Json::Value& e = root["error"];
    if (e.empty()) return;
    error.code = e["code"].asInt();
    error.type = e["type"].asString();
    error.description = e["description"].asString();
  } catch (...) {
    // Also replaces a code that was already read, if the type or description after it cannot be
    // converted to text.
    error.code = -3;
  }
}

}  // namespace bo::utils
