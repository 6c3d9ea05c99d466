/*
 * Turns the text of a gateway answer into an outcome and an error code, and holds the small
 * address, piece-count and answer-head checks that go with it. Each body reader first passes its
 * text through parse_object, then compares fields as plain text. Malformed input becomes an
 * ordinary value (0, false, a dropped part) that the readers test for, so nothing here reports
 * failure by throwing on purpose. No state is kept between calls.
 */
#include "services/upload_pl/gateway/gateway_answers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "common/json/json_document.h"
#include "common/net/deadline_socket.h"

namespace mev::svc::upload_pl {
namespace {

using bo::common::Json_Document;
using bo::common::json_node_get_string_narrow;

// The answer as a JSON object; false when it is not one.
bool parse_object(const std::string& body, Json_Document& document) {
  // The first character after white space decides: an empty body, an HTML page, or a top-level
  // array, string or number is turned away before the parser sees it.
  std::size_t i = 0;
  while (i < body.size() &&
         (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) {
    ++i;
  }
  if (i >= body.size() || body[i] != '{') return false;
  return document.parse_narrow(body);
}

// The whole text must be one decimal number: "", "-1", "12a", " 7" and a value too large for 64
// bits all give 0. A real 0 looks the same as a failure, so this suits only fields where 0 is
// invalid too.
uint64_t u64_or_zero(const std::string& text) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return value;
}

// Empty parts are dropped, so later parts move up: "4,,01" gives "4" and "01". Callers that read
// by position must check the count first.
std::vector<std::string> split_skipping_empty(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool usable_in_request(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets them through.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

bool split_upload_url(const std::string& url, std::string& host, uint16_t& port,
                      std::string& path) {
  if (!usable_in_request(url)) return false;
  std::string rest = url;
  if (rest.rfind("http://", 0) == 0) rest.erase(0, 7);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size() && parts.size() < 2) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) parts.emplace_back(rest, start, end - start);
    start = end + 1;
  }
  if (parts.size() < 2) return false;
  if (!bo::net::split_host_port(parts[0], host, port, 80)) return false;
  path = "/" + parts[1];
  return true;
}

uint64_t piece_count(uint64_t size, uint64_t piece_size) {
  if (piece_size == 0) return 0;
  // Rounds up without adding to size first, which could overflow: 10 bytes in pieces of 4 give 2 +
  // 1 = 3, and size 0 gives 0.
  return size / piece_size + (size % piece_size != 0 ? 1 : 0);
}

Upreq_Answer read_upreq_answer(const std::string& body) {
  Upreq_Answer a;
  Json_Document d;
  if (!parse_object(body, d)) {
    a.code = k_upreq_not_json;
    return a;
  }
  if (json_node_get_string_narrow("result", d) != "true") {
    a.code = k_upreq_refused;
    return a;
  }
  const uint64_t item_id = u64_or_zero(json_node_get_string_narrow("itemid", d));
  std::string token = json_node_get_string_narrow("token", d);
  // The 0 covers an item id that is malformed as well as one that is really 0.
  if (item_id == 0 || token.empty()) {
    a.code = k_upreq_refused;
    return a;
  }
  a.item_id = item_id;
  a.token = std::move(token);
  a.item_id_text = std::to_string(a.item_id);
  a.uploadingurl = json_node_get_string_narrow("uploadingurl", d);
  a.progurl = json_node_get_string_narrow("progurl", d);
  a.finupurl = json_node_get_string_narrow("finupurl", d);
  a.checktcpurl = json_node_get_string_narrow("checktcpurl", d);
  a.itemurl = json_node_get_string_narrow("itemurl", d);
  a.queryurl = json_node_get_string_narrow("queryurl", d);
  a.md5queryurl = json_node_get_string_narrow("md5queryurl", d);
  // An empty address passes this check, since it holds no forbidden character.
  for (const std::string* url : {&a.uploadingurl, &a.progurl, &a.finupurl, &a.checktcpurl,
                                 &a.itemurl, &a.queryurl, &a.md5queryurl}) {
    if (usable_in_request(*url)) continue;
    // A fresh answer is returned so that the token and item id already filled in don't travel with
    // an error code.
    Upreq_Answer refused;
    refused.code = k_upreq_unusable_address;
    return refused;
  }
  return a;
}

Progress_Answer read_progress_answer(const std::string& body, uint64_t file_size) {
  // The kind starts as unusable, so each early return below that sets nothing reports just that.
  Progress_Answer a;
  Json_Document d;
  if (!parse_object(body, d)) return a;
  if (json_node_get_string_narrow("result", d) == "error") {
    const std::string error = json_node_get_string_narrow("error", d);
    if (error == "is finished") {
      a.kind = Progress_Answer::Kind::finished;
    } else if (error == "token is expired") {
      a.kind = Progress_Answer::Kind::expired;
    } else {
      a.kind = Progress_Answer::Kind::other_error;
    }
    return a;
  }
  // For a 10-byte file, "4,3,101" has piece size 4 and a bitmap of 3 characters, which matches 3
  // pieces; its '0' makes the kind pieces. The bitmap is measured against file_size, not against
  // the middle number. An empty file expects length 0, which no part has, so its answer is
  // unusable.
  const std::vector<std::string> parts =
      split_skipping_empty(json_node_get_string_narrow("content", d), ',');
  if (parts.size() < 3) return a;
  const uint64_t piece_size = u64_or_zero(parts[0]);
  // A piece size of 0 or a bitmap of another length would make the piece
  // table cover bytes the file does not have.
  if (piece_size == 0 || parts[2].size() != piece_count(file_size, piece_size)) return a;
  a.piece_size = piece_size;
  a.bitmap = parts[2];
  // Only '0' marks a missing piece; any other character counts as sent.
  a.kind = a.bitmap.find('0') == std::string::npos ? Progress_Answer::Kind::all_sent
                                                   : Progress_Answer::Kind::pieces;
  return a;
}

Md5query_Outcome read_md5query_answer(const std::string& body) {
  Json_Document d;
  if (!parse_object(body, d)) return Md5query_Outcome::ask_again;
  const std::string result = json_node_get_string_narrow("result", d);
  if (result == "error") return Md5query_Outcome::ask_again;
  // Only "1" says the gateway has the file; any other text except "error" means it lacks it.
  return result == "1" ? Md5query_Outcome::has_file : Md5query_Outcome::lacks_file;
}

Call_Outcome read_finish_answer(const std::string& body) {
  Json_Document d;
  // An answer that is not JSON confirms nothing; the isfinish query that
  // follows tells whether the upload really ended.
  if (!parse_object(body, d)) return {false, k_finish_not_json};
  const std::string result = json_node_get_string_narrow("result", d);
  if (result == "false") return {false, k_finish_refused};
  if (result == "error") {
    // The upload had already ended, for example through an earlier finish call, so this error
    // counts as success.
    if (json_node_get_string_narrow("error", d) == "is finished") return {true, 0};
    return {false, k_finish_refused};
  }
  return {true, 0};
}

Call_Outcome read_isfinish_answer(const std::string& body) {
  Json_Document d;
  if (!parse_object(body, d)) return {false, k_isfinish_not_json};
  const std::string result = json_node_get_string_narrow("result", d);
  // An error answer does not say the upload ended.
  if (result == "0" || result == "error") return {false, k_isfinish_refused};
  return {true, 0};
}

Call_Outcome read_piece_answer(const std::string& body) {
  Json_Document d;
  if (!parse_object(body, d)) return {false, k_piece_answer_unusable};
  // Stricter than the finish readers, which fail only on certain words: here anything but "ok"
  // fails, so a piece needs an explicit confirmation.
  if (json_node_get_string_narrow("result", d) != "ok") return {false, k_piece_refused};
  return {true, 0};
}

bool closes_connection(const std::string& head) {
  std::string value;
  bool found = false;
  // Starting from the first line break skips the status line, which is no header field.
  for (std::size_t line = head.find("\r\n"); line != std::string::npos;
       line = head.find("\r\n", line + 2)) {
    const std::size_t start = line + 2;
    const std::size_t colon = head.find(':', start);
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    // A colon past the line's end belongs to a later line, so this line has no field name; the
    // blank line ending the head is one such case.
    if (colon == std::string::npos || colon > end) continue;
    std::string name = head.substr(start, colon - start);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "connection") continue;
    value = head.substr(colon + 1, end - colon - 1);
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    found = true;
  }
  // Tested before the version, so "close" decides for HTTP/1.0 and HTTP/1.1 alike, even beside
  // other words in the value.
  if (found && value.find("close") != std::string::npos) return true;
  // The versions differ in their default: without a Connection field, HTTP/1.0 closes, while
  // HTTP/1.1 falls through to false and stays open.
  if (head.compare(0, 9, "HTTP/1.0 ") == 0) {
    return !found || value.find("keep-alive") == std::string::npos;
  }
  return false;
}

}  // namespace mev::svc::upload_pl
