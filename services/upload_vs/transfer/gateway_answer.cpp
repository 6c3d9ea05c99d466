/*
 * Turns one JSON answer of the gateway into the next state of a worker's slice assignment. An
 * answer with an error member is settled first; any other is merged into a copy, checked against
 * the file's size, and copied back only once it passes.
 */
#include "services/upload_vs/transfer/gateway_answer.h"

#include <algorithm>

#include "services/upload_vs/util/json_read.h"

namespace bo::svc::upload {

Slice_Reply parse_slice_reply(const std::string& body, int64_t file_bytes, Slice_Assignment& a,
                              std::string* error_detail, int64_t* transferred_out) {
  Json::Value root;
  if (!parse_json(body, root) || !root.isObject()) return Slice_Reply::unusable;
  if (root.isMember("error")) {
    if (error_detail) *error_detail = body;
    int64_t code = 0;
    if (!json_int64(root, "error.code", code)) return Slice_Reply::unusable;
    if (code != 120010205 && code != 120010210) return Slice_Reply::unusable;
    // Only length and marker change here; the task id, offset and transferred count stay, and
    // *transferred_out is not written.
    a.length = 0;
    a.marker = Slice_Assignment::MARKER_NO_SLICE_NOW;
    return Slice_Reply::usable;
  }
  // Starts from the current assignment, so a field the answer leaves out keeps its earlier value.
  Slice_Assignment next = a;
  uint64_t u = 0;
  if (json_uint64(root, "slice_task_id", u)) next.slice_task_id = u;
  if (json_uint64(root, "offset", u)) next.offset = u;
  if (json_uint64(root, "length", u) && u <= UINT32_MAX) next.length = static_cast<uint32_t>(u);
  const bool names_transferred = json_uint64(root, "transferred", u);
  if (names_transferred) next.transferred = u;
  // A size of zero or less counts as 0, so any slice with a length is then untrue.
  const uint64_t file = file_bytes > 0 ? static_cast<uint64_t>(file_bytes) : 0;
  bool finished = false;
  json_bool(root, "finished", finished);
  auto untrue = [&](const char* what) {
    if (error_detail) *error_detail = std::string(what) + ":" + body;
    return Slice_Reply::untrue;
  };
  if (names_transferred && next.transferred > file) return untrue("held_past_end");
  // Tested before the slice bounds: a finished answer's offset and length are not judged, and the
  // whole file counts as held.
  if (finished) {
    next.length = 0;
    next.marker = 0;
    next.transferred = file;
  } else if (next.length > 0 &&
             (next.offset >= file || next.length > Slice_Assignment::MAX_SLICE_BYTES)) {
    return untrue("slice_past_end");
  }
  a = next;
  // A count carried over from before was not checked against this file's size, so it is capped
  // before the signed cast.
  if (transferred_out)
    *transferred_out = static_cast<int64_t>(std::min<uint64_t>(a.transferred, INT64_MAX));
  return Slice_Reply::usable;
}

}  // namespace bo::svc::upload
