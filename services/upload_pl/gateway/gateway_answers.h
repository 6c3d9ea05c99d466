#pragma once
// What the piece gateway's answers mean. Every answer is a JSON object read
// as text ("result" compared as text: "true" and true read alike); each
// reader gives the outcome and the error code the failure stores (0 when
// none). Pure functions: the calls that send the requests are elsewhere.

#include <cstdint>
#include <string>

namespace mev::svc::upload_pl {

// Error codes of the gateway answers: family 303, the call's step, 0.
inline constexpr int k_upreq_not_json = 303012000;
inline constexpr int k_upreq_refused = 303013000;
// No upload request without a second-site user id: the item would belong
// to nobody.
inline constexpr int k_upreq_no_user = 303014000;
// The upload answer names an address that cannot stand in a request: a
// control character or a space in it would end the request line early and
// let the answer write head lines of its own.
inline constexpr int k_upreq_unusable_address = 303015000;
inline constexpr int k_progress_unusable = 303022000;
inline constexpr int k_run_cannot_continue = 303020000;
inline constexpr int k_piece_answer_unusable = 303042000;
inline constexpr int k_piece_refused = 303043000;
// The piece's answer began and did not end within its time: the gateway
// took the piece and answered, wrongly (not a connection that failed).
inline constexpr int k_piece_answer_endless = 303049000;
inline constexpr int k_finish_not_json = 303052000;
inline constexpr int k_finish_refused = 303053000;
inline constexpr int k_isfinish_not_json = 303062000;
inline constexpr int k_isfinish_refused = 303063000;

struct Upreq_Answer {
  int code = 0;  // 0: usable
  uint64_t item_id = 0;
  std::string item_id_text;  // the item id in decimal
  std::string token;
  std::string uploadingurl, progurl, finupurl, checktcpurl, itemurl, queryurl, md5queryurl;
};
// "result" must be "true", with a token and an item id above 0, and every
// address one that may stand in a request (usable_in_request).
Upreq_Answer read_upreq_answer(const std::string& body);

// True when text holds no control character, no space and no DEL: what a
// server-given address must be before it goes into a request line or a head.
bool usable_in_request(const std::string& text);

struct Progress_Answer {
  enum class Kind {
    pieces,       // some pieces are missing (bitmap holds a '0')
    all_sent,     // the bitmap holds no '0'
    finished,     // "is finished"
    expired,      // "token is expired"
    other_error,  // another error text: no code
    unusable,     // not JSON, or "content" unusable: k_progress_unusable
  };
  Kind kind = Kind::unusable;
  uint64_t piece_size = 0;
  std::string bitmap;
};
// "content" is "<piece size>,<count>,<bitmap>"; the piece size must be above
// 0 and the bitmap must hold one character per piece of file_size.
Progress_Answer read_progress_answer(const std::string& body, uint64_t file_size);

enum class Md5query_Outcome { has_file, lacks_file, ask_again };
Md5query_Outcome read_md5query_answer(const std::string& body);

// A finish or isfinish answer: success, or the code of the failure.
struct Call_Outcome {
  bool ok = false;
  int code = 0;
};
Call_Outcome read_finish_answer(const std::string& body);
Call_Outcome read_isfinish_answer(const std::string& body);
// A piece answer must be JSON with "result" "ok".
Call_Outcome read_piece_answer(const std::string& body);
// True when an answer's head says the server closes the connection after
// it ("Connection: close", or HTTP/1.0 without "Connection: keep-alive").
bool closes_connection(const std::string& head);

// Splits an upload URL as the socket forms do: "http://" removed, parts
// between "/" (empty ones skipped); host is the first part ("host" or
// "host:port", port 80 otherwise), path "/" and the second part only.
// False with fewer than two parts, a bad port, or a URL that is not
// usable_in_request.
bool split_upload_url(const std::string& url, std::string& host, uint16_t& port, std::string& path);

// Number of pieces of size bytes cut into pieces of piece_size bytes.
uint64_t piece_count(uint64_t size, uint64_t piece_size);

}  // namespace mev::svc::upload_pl
