// The upload gateway's answers read into a slice assignment, including
// what a broken or hostile gateway sends, and the exact request heads.

#include "services/upload_vs/transfer/gateway_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "services/upload_vs/transfer/gateway_connection.h"

namespace {

using bo::svc::upload::Slice_Assignment;
using bo::svc::upload::Slice_Reply;
// Checks how a gateway reply becomes a Slice_Assignment and how the two request heads are spelled.
// The first test runs a table of reply bodies through parse_slice_reply, giving each a fresh
// assignment with known values, then compares the verdict, the text in detail and the four fields.
// The second test needs no assignment and compares whole strings.
constexpr Slice_Reply usable = Slice_Reply::usable;
constexpr Slice_Reply unusable = Slice_Reply::unusable;
constexpr Slice_Reply untrue = Slice_Reply::untrue;

TEST(GatewayAnswer, SliceRepliesFillTheAssignment) {
  // The size bounds what a reply may claim: 1000 bytes transferred is accepted and 1001 is untrue,
  // and a slice at offset 1000 with length 10 is untrue because it would end at 1010.
  constexpr int64_t file = 1000;
  // The fields after reply are the assignment's expected values, not the reply's own. So finished
  // with 600 transferred expects 1000, the file's size, and length 0; offset -1 is passed over,
  // leaving 10, while its length 5 is taken.
  struct Case {
    std::string body;
    Slice_Reply reply;
    uint32_t marker;
    uint64_t offset;
    uint32_t length;
    uint64_t transferred;
  } cases[] = {
      {"{\"slice_task_id\":4,\"offset\":200,\"length\":100,\"transferred\":300,\"finished\":false}",
       usable, 0, 200, 100, 300},
      {"{\"slice_task_id\":\"4\",\"offset\":\"200\",\"length\":\"100\",\"transferred\":\"300\"}",
       usable, 0, 200, 100, 300},
      {"{\"error\":{\"code\":120010205}}", usable, 999, 10, 0, 5},
      {"{\"error\":{\"code\":\"120010210\",\"type\":\"x\"}}", usable, 999, 10, 0, 5},
      {"{\"error\":{\"code\":120010223}}", unusable, 0, 10, 20, 5},
      {"{\"error\":\"busy\"}", unusable, 0, 10, 20, 5},
      {"{\"finished\":true,\"transferred\":600}", usable, 0, 10, 0, 1000},
      {"{\"transferred\":7}", usable, 0, 10, 20, 7},
      {"{\"transferred\":1000}", usable, 0, 10, 20, 1000},
      {"{\"transferred\":1001}", untrue, 0, 10, 20, 5},
      {"{\"finished\":true,\"transferred\":99999}", untrue, 0, 10, 20, 5},
      {"{\"offset\":1000,\"length\":10}", untrue, 0, 10, 20, 5},
      {"{\"offset\":0,\"length\":67108865}", untrue, 0, 10, 20, 5},
      {"{\"offset\":-1,\"length\":5}", usable, 0, 10, 5, 5},
      {"<html>500</html>", unusable, 0, 10, 20, 5},
      {"", unusable, 0, 10, 20, 5},
      {"[1,2]", unusable, 0, 10, 20, 5},
  };
  for (const auto& c : cases) {
    Slice_Assignment a;
    // Nonzero start values tell a kept field from one set to 0: the length 20 stays after a
    // refused reply but becomes 0 after error 120010205.
    a.offset = 10;
    a.length = 20;
    a.transferred = 5;
    std::string detail;
    int64_t transferred = -1;
    EXPECT_EQ(bo::svc::upload::parse_slice_reply(c.body, file, a, &detail, &transferred), c.reply)
        << c.body;
    // Only a usable answer changes the assignment; an untrue one says why.
    if (c.reply == untrue) {
      EXPECT_NE(detail.find(c.body), std::string::npos) << detail;
    }
    EXPECT_EQ(a.marker, c.marker) << c.body;
    EXPECT_EQ(a.offset, c.offset) << c.body;
    EXPECT_EQ(a.length, c.length) << c.body;
    EXPECT_EQ(a.transferred, c.transferred) << c.body;
    // An error body must come back in detail byte for byte, whether its code makes the reply
    // usable or not.
    if (c.body.find("error") != std::string::npos) {
      EXPECT_EQ(detail, c.body);
    }
  }
}

// Adjacent literals join into one string, so a changed space, header order or line end fails.
// Content-Length must repeat the length argument, 512 here.
TEST(GatewayAnswer, RequestHeadsAreTheGatewaysExactBytes) {
  EXPECT_EQ(bo::svc::upload::new_slice_head("TOK", "10.1.2.3"),
            "GET /gupload/new_slice?upload_token=TOK HTTP/1.1\r\nHost: 10.1.2.3\r\nAccept:*/*\r\n"
            "Agent:EBO/2.0.1.1200\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(bo::svc::upload::upload_slice_head("TOK", "10.1.2.3", 7, 1024, 512, "0badf00d"),
            "POST /gupload/upload_slice?upload_token=TOK&slice_task_id=7&offset=1024&length=512"
            "&crc=0badf00d HTTP/1.1\r\nHost: 10.1.2.3\r\nAccept:*/*\r\nAgent:EBO/2.0.1.1200\r\n"
            "Content-Length: 512\r\nConnection: keep-alive\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
}

}  // namespace
