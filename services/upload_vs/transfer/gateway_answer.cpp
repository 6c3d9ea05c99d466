#include "services/upload_vs/transfer/gateway_answer.h"

#include <strings.h>

#include "services/upload_vs/util/json_read.h"

namespace bo::svc::upload {
namespace {

constexpr const char* HEAD_END = "\r\n\r\n";

// The value of the Content-Length header (name in any case); false when
// there is none or it is not a plain decimal number.
bool content_length_of(const std::string& head, uint64_t& out) {
  static const std::string name = "content-length:";
  std::size_t line = 0;
  while (line < head.size()) {
    std::size_t end = head.find("\r\n", line);
    if (end == std::string::npos) end = head.size();
    if (end - line >= name.size() &&
        strncasecmp(head.data() + line, name.c_str(), name.size()) == 0) {
      std::size_t i = line + name.size();
      while (i < end && (head[i] == ' ' || head[i] == '\t')) ++i;
      if (i == end) return false;
      uint64_t value = 0;
      for (; i < end && head[i] >= '0' && head[i] <= '9'; ++i) {
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(head[i] - '0');
      }
      while (i < end && (head[i] == ' ' || head[i] == '\t')) ++i;
      if (i != end) return false;
      out = value;
      return true;
    }
    line = end + 2;
  }
  return false;
}

}  // namespace

Gateway_Answer_Reader::Status Gateway_Answer_Reader::feed(const char* data, std::size_t length) {
  if (status_ != NEED_MORE) return status_;
  std::size_t used = 0;
  if (!head_done_) {
    const std::size_t before = head_.size();
    head_.append(data, length);
    // The end may straddle two pieces: look from a little before the new bytes.
    const std::size_t from = before >= 3 ? before - 3 : 0;
    const auto end = head_.find(HEAD_END, from);
    if (end == std::string::npos) {
      if (head_.size() > MAX_HEAD_BYTES) status_ = TOO_LARGE;
      return status_;
    }
    if (end + 4 > MAX_HEAD_BYTES) return status_ = TOO_LARGE;
    head_done_ = true;
    used = end + 4 - before;
    head_.resize(end + 4);
    if (!content_length_of(head_, content_length_)) return status_ = NO_CONTENT_LENGTH;
    if (content_length_ > MAX_BODY_BYTES) return status_ = TOO_LARGE;
    body_.reserve(static_cast<std::size_t>(content_length_));
  }
  const std::size_t want = static_cast<std::size_t>(content_length_) - body_.size();
  const std::size_t take = std::min(want, length - used);
  body_.append(data + used, take);
  if (body_.size() == content_length_) status_ = COMPLETE;
  return status_;
}

bool parse_slice_reply(const std::string& body, int64_t file_bytes, Slice_Assignment& a,
                       std::string* error_detail, int64_t* transferred_out) {
  Json::Value root;
  if (!parse_json(body, root) || !root.isObject()) return false;
  if (root.isMember("error")) {
    if (error_detail) *error_detail = body;
    int64_t code = 0;
    if (!json_int64(root, "error.code", code)) return false;
    if (code != 120010205 && code != 120010210) return false;
    a.length = 0;
    a.marker = Slice_Assignment::MARKER_NO_SLICE_NOW;
    return true;
  }
  Slice_Assignment next = a;
  uint64_t u = 0;
  if (json_uint64(root, "slice_task_id", u)) next.slice_task_id = u;
  if (json_uint64(root, "offset", u)) next.offset = u;
  if (json_uint64(root, "length", u) && u <= UINT32_MAX) next.length = static_cast<uint32_t>(u);
  if (json_uint64(root, "transferred", u)) next.transferred = u;
  bool finished = false;
  json_bool(root, "finished", finished);
  if (finished) {
    next.length = 0;
    next.marker = 0;
    next.transferred = file_bytes > 0 ? static_cast<uint64_t>(file_bytes) : 0;
  } else if (next.length > 0 &&
             (file_bytes <= 0 || next.offset >= static_cast<uint64_t>(file_bytes) ||
              next.length > Slice_Assignment::MAX_SLICE_BYTES)) {
    // A slice outside the file, or larger than any the gateway hands out.
    return false;
  }
  a = next;
  if (transferred_out)
    *transferred_out = static_cast<int64_t>(std::min<uint64_t>(a.transferred, INT64_MAX));
  return true;
}

}  // namespace bo::svc::upload
