// Every answer the gateway may give to each call, and what it means.

#include <gtest/gtest.h>

#include "services/upload_pl/gateway/gateway_answers.h"

namespace mev::svc::upload_pl {
namespace {

// Feeds literal answer bodies, addresses and response heads to the functions that interpret the
// gateway, and checks what each makes of them, without any connection. Most tests walk a table of
// cases and print the input when a check fails, so a new case is usually one more row. The page
// below, which is not JSON, goes through the reader of each call, because each gives it its own
// outcome: a code of its own, an unusable answer or a question to ask again.
const std::string k_not_json = "<html><body>busy</body></html>";

TEST(GatewayAnswers, UploadRequest) {
  struct Case {
    std::string body;
    int code;
    std::string item_id_text;
  };
  // The id is compared as text because it may exceed 32 bits: 4294968297 is 2^32 + 1001, and the
  // next row holds the largest 64-bit value, given as a JSON number. The addresses are optional,
  // but a true result, a numeric id and a non-empty token are not. A refused answer leaves the id
  // text empty even when the body carried "12". An empty body and a JSON array count as not JSON,
  // since only an object can be read.
  const Case cases[] = {
      {"{\"result\":\"true\",\"itemid\":\"4294968297\",\"token\":\"tk\",\"uploadingurl\":\"u\"}", 0,
       "4294968297"},
      {"{\"result\":true,\"itemid\":18446744073709551615,\"token\":\"tk\"}", 0,
       "18446744073709551615"},
      {"{\"result\":\"false\",\"error\":\"no\"}", k_upreq_refused, ""},
      {"{\"result\":\"true\",\"itemid\":\"12\",\"token\":\"\"}", k_upreq_refused, ""},
      {"{\"result\":\"true\",\"itemid\":\"x\",\"token\":\"tk\"}", k_upreq_refused, ""},
      {"{\"itemid\":\"12\",\"token\":\"tk\"}", k_upreq_refused, ""},
      {k_not_json, k_upreq_not_json, ""},
      {"", k_upreq_not_json, ""},
      {"[1,2]", k_upreq_not_json, ""},
  };
  for (const Case& c : cases) {
    const Upreq_Answer a = read_upreq_answer(c.body);
    EXPECT_EQ(a.code, c.code) << c.body;
    EXPECT_EQ(a.item_id_text, c.item_id_text) << c.body;
  }
  // Each address gets its own letter, so the joined text "abcdefg" shows that none was lost or
  // swapped with another.
  const Upreq_Answer a = read_upreq_answer(
      "{\"result\":\"true\",\"itemid\":\"7\",\"token\":\"tk\",\"uploadingurl\":\"a\",\"progurl\":"
      "\"b\",\"finupurl\":\"c\",\"checktcpurl\":\"d\",\"itemurl\":\"e\",\"queryurl\":\"f\","
      "\"md5queryurl\":\"g\"}");
  EXPECT_EQ(a.token, "tk");
  EXPECT_EQ(a.uploadingurl + a.progurl + a.finupurl + a.checktcpurl + a.itemurl + a.queryurl +
                a.md5queryurl,
            "abcdefg");
}

TEST(GatewayAnswers, AnUploadAnswerWithAnAddressThatCouldEndTheRequestLineIsRefused) {
  const std::string keys[] = {"uploadingurl", "progurl",  "finupurl",   "checktcpurl",
                              "itemurl",      "queryurl", "md5queryurl"};
  // The doubled backslashes leave JSON escapes in the body. It is therefore valid JSON, and the
  // line break, tab, NUL or DEL appears only once the string is decoded, so the check has to look
  // at the decoded address.
  const std::string bad[] = {"http://h/upload\\r\\nX-Injected: 1", "http://h/up load",
                             "http://h/up\\tload", "http://h\\u0000/upload",
                             "http://h/upload\\u007f"};
  // Seven keys with five bad values each make 35 bodies; one bad address is enough to refuse the
  // whole answer, whichever key holds it.
  for (const std::string& key : keys) {
    for (const std::string& url : bad) {
      const std::string body =
          "{\"result\":\"true\",\"itemid\":\"7\",\"token\":\"tk\",\"" + key + "\":\"" + url + "\"}";
      const Upreq_Answer a = read_upreq_answer(body);
      EXPECT_EQ(a.code, k_upreq_unusable_address) << body;
      // The body did carry a token, but a refused answer must not hand it on.
      EXPECT_TRUE(a.token.empty()) << body;
    }
  }
  // Characters above ASCII are no request syntax: they stay the server's.
  EXPECT_EQ(read_upreq_answer("{\"result\":\"true\",\"itemid\":\"7\",\"token\":\"tk\","
                              "\"uploadingurl\":\"http://h/\u00e9\"}")
                .code,
            0);
}

TEST(GatewayAnswers, ProgressQuery) {
  using Kind = Progress_Answer::Kind;
  struct Case {
    std::string body;
    uint64_t file_size;
    Kind kind;
    uint64_t piece_size;
    std::string bitmap;
  };
  // Five bytes short of four full pieces, 1048571 in all, so the count only comes to 4 when the
  // last, shorter piece is rounded up.
  const uint64_t four = 4 * 262144 - 5;
  // The content is piece size, piece count and bitmap, and empty fields between commas are
  // skipped. The count must fit the file size: 3 pieces of 262144 cannot hold this file, so that
  // row is unusable. A bitmap of ones only gives all_sent. A result of "x" is still read for its
  // content; with "error" the error text picks between finished, expired and other_error.
  const Case cases[] = {
      {"{\"result\":\"true\",\"content\":\"262144,4,0110\"}", four, Kind::pieces, 262144, "0110"},
      {"{\"result\":\"true\",\"content\":\"262144,4,1111\"}", four, Kind::all_sent, 262144, "1111"},
      {"{\"result\":\"x\",\"content\":\",262144,,4,0110,\"}", four, Kind::pieces, 262144, "0110"},
      {"{\"result\":\"true\",\"content\":\"262144,4\"}", four, Kind::unusable, 0, ""},
      {"{\"result\":\"true\",\"content\":\"262144,3,011\"}", four, Kind::unusable, 0, ""},
      {"{\"result\":\"true\",\"content\":\"0,4,0000\"}", four, Kind::unusable, 0, ""},
      {"{\"result\":\"true\",\"content\":\"big,4,0000\"}", four, Kind::unusable, 0, ""},
      {"{\"result\":\"true\"}", four, Kind::unusable, 0, ""},
      {"{\"result\":\"error\",\"error\":\"is finished\"}", four, Kind::finished, 0, ""},
      {"{\"result\":\"error\",\"error\":\"token is expired\"}", four, Kind::expired, 0, ""},
      {"{\"result\":\"error\",\"error\":\"busy\"}", four, Kind::other_error, 0, ""},
      {k_not_json, four, Kind::unusable, 0, ""},
  };
  for (const Case& c : cases) {
    const Progress_Answer a = read_progress_answer(c.body, c.file_size);
    EXPECT_EQ(a.kind, c.kind) << c.body;
    // When the kind is not pieces or all_sent, the size stays 0 and the bitmap empty.
    EXPECT_EQ(a.piece_size, c.piece_size) << c.body;
    EXPECT_EQ(a.bitmap, c.bitmap) << c.body;
  }
}

// The result may be a string or a number. Both "0" and an unknown word mean the file is lacking,
// while an error or a page that is not JSON settles nothing and the query is repeated.
TEST(GatewayAnswers, DigestQuery) {
  EXPECT_EQ(read_md5query_answer("{\"result\":\"1\"}"), Md5query_Outcome::has_file);
  EXPECT_EQ(read_md5query_answer("{\"result\":1}"), Md5query_Outcome::has_file);
  EXPECT_EQ(read_md5query_answer("{\"result\":\"0\"}"), Md5query_Outcome::lacks_file);
  EXPECT_EQ(read_md5query_answer("{\"result\":\"other\"}"), Md5query_Outcome::lacks_file);
  EXPECT_EQ(read_md5query_answer("{\"result\":\"error\"}"), Md5query_Outcome::ask_again);
  EXPECT_EQ(read_md5query_answer(k_not_json), Md5query_Outcome::ask_again);
}

TEST(GatewayAnswers, FinishIsfinishAndPiece) {
  struct Case {
    // The three readers share one signature, so a single table and loop can cover them.
    Call_Outcome (*read)(const std::string&);
    std::string body;
    bool ok;
    int code;
  };
  // The readers treat an unknown result differently: finish accepts "later" and isfinish accepts
  // "2", but a piece answer without any result is refused. An "is finished" error counts as
  // success for finish, because the upload has then already ended.
  const Case cases[] = {
      {read_finish_answer, "{\"result\":\"true\"}", true, 0},
      {read_finish_answer, "{\"result\":\"false\"}", false, k_finish_refused},
      {read_finish_answer, "{\"result\":\"error\",\"error\":\"is finished\"}", true, 0},
      {read_finish_answer, "{\"result\":\"error\",\"error\":\"busy\"}", false, k_finish_refused},
      {read_finish_answer, "{\"result\":\"later\"}", true, 0},
      // Not JSON confirms nothing: the isfinish query is asked next.
      {read_finish_answer, k_not_json, false, k_finish_not_json},
      {read_isfinish_answer, "{\"result\":\"1\"}", true, 0},
      {read_isfinish_answer, "{\"result\":\"0\"}", false, k_isfinish_refused},
      // An error answer does not say the upload ended.
      {read_isfinish_answer, "{\"result\":\"error\"}", false, k_isfinish_refused},
      {read_isfinish_answer, "{\"result\":\"2\"}", true, 0},
      {read_isfinish_answer, k_not_json, false, k_isfinish_not_json},
      {read_piece_answer, "{\"result\":\"ok\"}", true, 0},
      {read_piece_answer, "{\"result\":\"error\",\"error\":\"bmd5\"}", false, k_piece_refused},
      {read_piece_answer, "{}", false, k_piece_refused},
      {read_piece_answer, k_not_json, false, k_piece_answer_unusable},
  };
  for (const Case& c : cases) {
    const Call_Outcome o = c.read(c.body);
    EXPECT_EQ(o.ok, c.ok) << c.body;
    EXPECT_EQ(o.code, c.code) << c.body;
  }
}

TEST(GatewayAnswers, PieceCountRoundsUp) {
  EXPECT_EQ(piece_count(0, 10), 0u);
  EXPECT_EQ(piece_count(1, 10), 1u);
  EXPECT_EQ(piece_count(10, 10), 1u);
  EXPECT_EQ(piece_count(11, 10), 2u);
  // A piece size of zero gives no pieces instead of a division by zero.
  EXPECT_EQ(piece_count(11, 0), 0u);
  // Adding the piece size minus one before dividing would wrap here: 2^64 - 1 plus 2^32 - 1
  // becomes 2^32 - 2, which divides to 0 instead of 2^32.
  EXPECT_EQ(piece_count(~0ull, 1ull << 32), 1ull << 32);
}

TEST(GatewayAnswers, SocketFormsSplitUrlsToTheirFirstPathPart) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
    uint16_t port;
    std::string path;
  };
  // The scheme may be missing, the port defaults to 80 and must lie between 1 and 65535, and a
  // path is required. Only the first path part is kept, so "/mps3/finish/extra" becomes "/mps3",
  // and a doubled slash counts as one. The row with a NUL passes its length, 24, because a string
  // built from the bare literal would end at "/up" and be a valid address.
  const Case cases[] = {
      {"http://up.pallo.com/progress", true, "up.pallo.com", 80, "/progress"},
      {"http://127.0.0.1:8081/mps3/finish/extra", true, "127.0.0.1", 8081, "/mps3"},
      {"127.0.0.1//progress", true, "127.0.0.1", 80, "/progress"},
      {"http://host", false, "", 0, ""},
      {"http://", false, "", 0, ""},
      {"http://host:0/p", false, "", 0, ""},
      {"http://host:99999/p", false, "", 0, ""},
      {"http://:80/p", false, "", 0, ""},
      // Nothing that could end the request line or add a head line.
      {"http://127.0.0.1:8081/upload\r\nX-Injected: 1", false, "", 0, ""},
      {"http://127.0.0.1:8081\r\nX: 1/upload", false, "", 0, ""},
      {"http://127.0.0.1/up load", false, "", 0, ""},
      {"http://127.0.0.1/upload\n", false, "", 0, ""},
      {std::string("http://127.0.0.1/up\0load", 24), false, "", 0, ""},
      {"http://127.0.0.1/upload\x7f", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    std::string host, path;
    uint16_t port = 0;
    EXPECT_EQ(split_upload_url(c.url, host, port, path), c.ok) << c.url;
    // After a failed split the host, port and path are not checked, so callers cannot count on
    // their values.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

TEST(GatewayAnswers, AConnectionStaysOpenUnlessTheHeadClosesIt) {
  // HTTP/1.1 keeps a connection open by default and HTTP/1.0 closes it, unless a Connection line
  // says otherwise. Its name and value match in either case, and the name must match whole:
  // "X-Connection: close" changes nothing.
  const std::pair<const char*, bool> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 3", false},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3", true},
      {"HTTP/1.1 200 OK\r\nconnection: Close", true},
      {"HTTP/1.1 200 OK\r\nConnection: keep-alive", false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3", true},
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive", false},
      {"HTTP/1.1 200 OK\r\nX-Connection: close", false},
  };
  for (const auto& [head, expected] : cases) EXPECT_EQ(closes_connection(head), expected) << head;
}

}  // namespace
}  // namespace mev::svc::upload_pl
