#pragma once
// The error record that every open-API call fills.

#include <string>

struct Open_Api_Error {
  // 0: no error in the reply; the API's error code; -1 the reply is not
  // JSON; -2 an empty reply to a complete transfer; -3 the error object
  // could not be read; a libcurl code when the transfer failed.
  int code = 0;
  std::string type;         // "Json", "CURL" or the error object's "type"
  std::string description;  // "JsonParseFailed", "CURL_ERROR", "EMPTY_REPLY" or its "description"
};
