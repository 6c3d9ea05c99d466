// The upload gateway's answers read into a slice assignment, including
// what a broken or hostile gateway sends, and the exact request heads.

#include "services/upload_vs/transfer/gateway_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "services/upload_vs/transfer/gateway_connection.h"

namespace {

using bo::svc::upload::Slice_Assignment;

TEST(GatewayAnswer, SliceRepliesFillTheAssignment) {
  constexpr int64_t file = 1000;
  struct Case {
    std::string body;
    bool usable;
    uint32_t marker;
    uint64_t offset;
    uint32_t length;
    uint64_t transferred;
  } cases[] = {
      {"{\"slice_task_id\":4,\"offset\":200,\"length\":100,\"transferred\":300,\"finished\":false}",
       true, 0, 200, 100, 300},
      {"{\"slice_task_id\":\"4\",\"offset\":\"200\",\"length\":\"100\",\"transferred\":\"300\"}",
       true, 0, 200, 100, 300},
      {"{\"error\":{\"code\":120010205}}", true, 999, 10, 0, 5},
      {"{\"error\":{\"code\":\"120010210\",\"type\":\"x\"}}", true, 999, 10, 0, 5},
      {"{\"error\":{\"code\":120010223}}", false, 0, 10, 20, 5},
      {"{\"error\":\"busy\"}", false, 0, 10, 20, 5},
      {"{\"finished\":true,\"transferred\":600}", true, 0, 10, 0, 1000},
      {"{\"transferred\":7}", true, 0, 10, 20, 7},
      {"{\"offset\":1000,\"length\":10}", false, 0, 10, 20, 5},
      {"{\"offset\":0,\"length\":67108865}", false, 0, 10, 20, 5},
      {"{\"offset\":-1,\"length\":5}", true, 0, 10, 5, 5},
      {"<html>500</html>", false, 0, 10, 20, 5},
      {"", false, 0, 10, 20, 5},
      {"[1,2]", false, 0, 10, 20, 5},
  };
  for (const auto& c : cases) {
    Slice_Assignment a;
    a.offset = 10;
    a.length = 20;
    a.transferred = 5;
    std::string detail;
    int64_t transferred = -1;
    EXPECT_EQ(bo::svc::upload::parse_slice_reply(c.body, file, a, &detail, &transferred), c.usable)
        << c.body;
    if (!c.usable) continue;
    EXPECT_EQ(a.marker, c.marker) << c.body;
    EXPECT_EQ(a.offset, c.offset) << c.body;
    EXPECT_EQ(a.length, c.length) << c.body;
    EXPECT_EQ(a.transferred, c.transferred) << c.body;
    if (c.body.find("error") != std::string::npos) {
      EXPECT_EQ(detail, c.body);
    }
  }
}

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
