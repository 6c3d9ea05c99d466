/*
 * Wraps the path in a small JSON object, sends it to the engine as wide text and picks one number
 * out of the JSON reply. Whether the call worked is judged only by whether that reply parses.
 */
#include "services/gui/works/db/media_duration.h"

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/json/json_writer.h"
#include "services/gui/core/gui_service.h"

namespace {

// 512 bytes of UTF-16, as many wide characters.
constexpr uint32_t k_reply_bytes = 512 * 2;

}  // namespace

int64_t requestMediaDuration(const std::wstring& path) {
  if (path.empty()) return 0;
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"file_name", path);
  std::wstring payload;
  // Nothing is sent when the request cannot be written. The 0 then stands for unknown, which a
  // caller cannot tell from a real duration of 0.
  if (!bo::common::write_json_wide(tree, payload)) return 0;
  Memory_Buffer reply(nullptr, k_reply_bytes, 1);
  gui_service::call_service(&reply, "multimedia.get_media_info", payload);
  bo::common::Json_Document document;
  if (!document.parse(gui_service::reply_text(reply))) return 0;
  // Works last longer than 35 minutes: the whole 64-bit value counts.
  return bo::common::json_node_get_int64(L"file_duration", document);
}
