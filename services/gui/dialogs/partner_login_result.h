#pragma once
// The check the partner-login callback page's text passes before it goes to
// the user service: one JSON object, at most 64 KiB of UTF-8, nothing
// after it. Plain C++ (jsoncpp), so the fuzzer reaches it without Qt.

#include <cstddef>
#include <string_view>

enum class Partner_Result_Check {
  ok,
  too_large,   // more than PARTNER_RESULT_MAX_BYTES
  not_json,    // not JSON, or JSON followed by more text
  not_object,  // JSON, but not an object
};

inline constexpr std::size_t PARTNER_RESULT_MAX_BYTES = 64 * 1024;

Partner_Result_Check check_partner_login_result(std::string_view utf8);

// "ok", "too large", "not JSON", "not an object": for the log.
const char* partner_result_check_text(Partner_Result_Check check);
