// Feeds arbitrary bytes to the JSON document reader as UTF-8 and as wide
// text, walks whatever parsed with every getter, and writes the tree back:
// the written text must parse again, give the same tree, and match boost's
// own writer wherever that one is right (no unit above U+FFFF).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/json/json_reader.h"
#include "common/json/json_writer.h"
#include "common/text/text_convert.h"

namespace {

using bo::common::Json_Document;
using boost::property_tree::wptree;

// Besides the shared UTF-8 conversion, a decoder lenient on purpose: overlong forms, encoded
// surrogates and lead bytes past 0xF7 all give some unit, so the wide reader also sees units that
// are no character at all.
std::wstring widen(const std::string& bytes) {
  std::wstring out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    int trail = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t unit = lead < 0x80   ? lead
                         : lead < 0xE0 ? lead & 0x1F
                         : lead < 0xF0 ? lead & 0x0F
                         : lead < 0xF8 ? lead & 0x07
                                       : lead << 24;
    for (; trail > 0 && i < bytes.size(); --trail, ++i) {
      unit = (unit << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    out += static_cast<wchar_t>(unit);
  }
  return out;
}

bool all_scalar_values(const std::wstring& text, std::uint32_t limit) {
  for (const wchar_t ch : text) {
    const auto c = static_cast<std::uint32_t>(ch);
    if (c > limit || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  return true;
}

bool tree_within(const wptree& tree, std::uint32_t limit) {
  if (!all_scalar_values(tree.data(), limit)) return false;
  for (const auto& child : tree) {
    if (!all_scalar_values(child.first, limit) || !tree_within(child.second, limit)) return false;
  }
  return true;
}

void walk_wide(Json_Document& doc) {
  (void)doc.get_string(L"a");
  (void)json_node_get_int(L"a.b", doc);
  (void)json_node_get_int64(L"a", doc);
  (void)json_node_get_bool(L"a", doc);
  (void)json_node_get_double(L"a", doc);
  for (const wchar_t* path : {L"", L"list"}) {
    if (!doc.select(path)) continue;
    do {
      (void)doc.item_string(L"");
      (void)doc.item_int(L"a");
      (void)doc.item_int64(L"a");
      (void)doc.item_bool(L"a");
      if (doc.select_sub(L"list")) {
        do {
          (void)doc.sub_item_string(L"a");
          (void)doc.sub_item_int(L"a");
          (void)doc.sub_item_int64(L"a");
          (void)doc.sub_item_double(L"a");
        } while (doc.next_sub());
      }
    } while (doc.next());
    (void)doc.next();
    (void)doc.item_string(L"a");
  }
}

void walk_narrow(Json_Document& doc) {
  (void)json_node_get_string_narrow("a", doc);
  (void)json_get_int_narrow("a.b", doc);
  if (!json_select_narrow("", doc)) return;
  do {
    (void)json_get_string_narrow("a", doc);
  } while (doc.next());
  (void)doc.next_sub();
}

void check_write_back(const std::wstring& wide) {
  wptree tree;
  // The document parsed this very text.
  if (!bo::common::read_json_tree(wide, tree)) std::abort();
  const std::wstring text = bo::common::json_to_wstring(tree);
  if (text.empty()) {
    if (tree.data().empty()) std::abort();  // only a bare top-level value cannot be written
    return;
  }
  Json_Document again;
  if (!again.parse(text)) std::abort();
  if (!tree_within(tree, 0x10FFFF)) return;
  wptree reread;
  if (!bo::common::read_json_tree(text, reread) || reread != tree) std::abort();
  if (!tree_within(tree, 0xFFFF)) return;
  std::wostringstream boost_text;
  boost::property_tree::write_json(boost_text, tree, true);
  if (boost_text.str() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Json_Document doc;
  if (doc.parse_narrow(bytes)) walk_narrow(doc);
  for (const std::wstring& wide : {bo::common::to_wide(bytes), widen(bytes)}) {
    const bool parsed = doc.parse(wide);
    walk_wide(doc);  // after a failed parse: an empty document
    if (parsed) check_write_back(wide);
  }
  return 0;
}
