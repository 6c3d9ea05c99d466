#pragma once
// Requests of the user service to the first site's open API: form texts
// whose values are percent-encoded (names and order as the API expects),
// sent over verified HTTPS to the setting "site1_api_base", and answers that
// keep a failed transfer apart from an error the API answered.
//
// A request can be called off from another thread (a logout, the module's
// end): the check is asked while the transfer runs, and a transfer that is
// called off ends within about a second.

#include <cstddef>
#include <functional>
#include <string>

namespace mev::svc::user_pl {

// A form text "a=1&b=2" in the order the pairs were added.
class Form {
 public:
  // leading_separator: the text starts with "&" (one of the API's own forms).
  explicit Form(bool leading_separator = false) : leading_separator_(leading_separator) {}
  Form& add(const char* name, const std::string& value);
  const std::string& text() const { return text_; }

 private:
  bool leading_separator_;
  std::string text_;
};

struct Api_Answer {
  // 0 when an answer arrived; else the libcurl code of the failed transfer,
  // -1 for a request that was not sent or -2 for an empty answer.
  int transport = 0;
  // The API's error code found in the answer (0: none).
  int api_code = 0;
  std::string body;

  bool answered() const { return transport == 0; }
  // The caller's single result: the transport's, else the API code.
  int result() const { return transport != 0 ? transport : api_code; }
};

// True when the request should be called off.
using Cancel_Check = std::function<bool()>;

// Longest answer read; a longer one fails the transfer.
inline constexpr std::size_t MAX_ANSWER_BYTES = 1u << 20;

// The open API's address of path ("site1_api_base" + path).
std::string open_api_address(const std::string& path);

// POST of the form to the open API's path.
Api_Answer post_open_api(const std::string& path, const Form& form, const Cancel_Check& cancelled);

// GET of a whole address.
Api_Answer get_address(const std::string& address, const Cancel_Check& cancelled);

// The MD5 of text as 32 lower-case hex digits; empty for an empty text.
std::string md5_lower_hex(const std::string& text);

// The client identifier and the login requests' client secret.
std::string client_id();
std::string client_secret();

}  // namespace mev::svc::user_pl
