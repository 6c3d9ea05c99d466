#include "services/upload_vs/transfer/gateway_answer.h"

#include <algorithm>

#include "services/upload_vs/util/json_read.h"

namespace bo::svc::upload {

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
