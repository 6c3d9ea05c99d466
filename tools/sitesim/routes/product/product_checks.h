/*
 * Checks who sent a request and what its query says, and builds refusals, dates and digests for
 * the answers. A route typically calls from_client(), then check_client_info() on the raw text
 * after '?', and passes any reason it returns to refuse(). split_query() does the parsing and
 * decodes no percent escapes, so values are compared exactly as sent. No function keeps changing
 * state between calls.
 */
#pragma once
// Checks shared by the product server's routes: the client-information
// pairs every query starts with, the client's User-Agent, dates and digests.

#include <openssl/evp.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/sitesim/routes.h"

namespace sitesim::product {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An empty string is not a number here. The cast matters because isdigit is undefined for negative
// char values.
inline bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Splits each piece at its first '=', so "a=b=c" gives ("a", "b=c"), and a piece without one gets
// an empty value.
inline Pairs split_query(const std::string& query) {
  Pairs pairs;
  std::size_t pos = 0;
  // With <=, a trailing '&' yields one last empty pair, so "a=1&" gives two pairs and a route that
  // allows no extras can refuse it. An empty query yields none.
  while (pos <= query.size() && !query.empty()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string piece = query.substr(pos, end - pos);
    std::size_t eq = piece.find('=');
    if (eq == std::string::npos) {
      pairs.emplace_back(piece, "");
    } else {
      pairs.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
    }
    pos = end + 1;
  }
  return pairs;
}

// "" when the query starts with location, asn, peerid, os and pf in that
// order, each well formed; the pairs after them go to rest.
inline std::string check_client_info(const std::string& query, Pairs* rest) {
  const Pairs pairs = split_query(query);
  static const char* const keys[] = {"location", "asn", "peerid", "os", "pf"};
  // This must come before the loop, which indexes the first five pairs directly.
  if (pairs.size() < 5) return "client information missing";
  for (int i = 0; i < 5; ++i)
    if (pairs[i].first != keys[i])
      return std::string("expected ") + keys[i] + " in place " + std::to_string(i + 1);
  const std::string& location = pairs[0].second;
  const std::string& asn = pairs[1].second;
  const std::string& peerid = pairs[2].second;
  if (location != "unknown" && !all_digits(location)) return "bad location";
  if (asn != "unknown" && (!all_digits(asn) || asn.size() > 5)) return "bad asn";
  if (peerid != "unknown") {
    if (peerid.size() != 40) return "bad peerid";
    for (char c : peerid)
      if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F'))
        return "bad peerid";
  }
  if (pairs[3].second.empty()) return "os missing";
  if (pairs[4].second != "32" && pairs[4].second != "64") return "bad pf";
  // rest is written only on success and may be null when the caller doesn't need the extra pairs.
  if (rest) rest->assign(pairs.begin() + 5, pairs.end());
  return "";
}

inline bool from_client(const httplib::Request& req) {
  return req.get_header_value("User-Agent") == "EBO/3.0";
}

// RFC 1123 date, independent of the locale.
inline std::string http_date(time_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm g{};
  // gmtime_r fills the local struct instead of a shared buffer, so handlers on several threads
  // don't disturb each other. For t = 0 the result is "Thu, 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&t, &g);
  char text[64];
  std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", days[g.tm_wday],
                g.tm_mday, months[g.tm_mon], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  return text;
}

// The high half of each byte comes first, so 0x0A becomes "0A" and the text is twice as long as
// the input.
inline std::string hex_upper(const unsigned char* bytes, std::size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text;
}

// Upper-case hex MD5 of bytes.
inline std::string md5_upper(const std::string& bytes) {
  // The buffer has room for the largest digest OpenSSL produces. MD5 fills 16 bytes, which become
  // 32 digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return hex_upper(digest, length);
}

inline void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain");
}

// "http://host:port" of the listener the request came to.
inline std::string own_base(const httplib::Request& req) {
  return "http://" + req.get_header_value("Host");
}

}  // namespace sitesim::product
