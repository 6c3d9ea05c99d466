/*
 * Turns the bytes of an upgrade reply into an Upgrade_Info, judges whether that can be offered,
 * and renders it as JSON. parse_upgrade_reply tries the bytes as XML first and as an archive
 * second, so one call handles both forms. It checks the document's root only; whether the offer is
 * usable is left to valid(), which the caller has to ask.
 */
#include "host/basic/upgrade_info.h"

#include <climits>
#include <memory>

#include "common/io/memory_buffer.h"
#include "common/json/json_writer.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"
#include "common/zip/zip_utils.h"

namespace mev::svc::basic {
namespace {

std::unique_ptr<TARN::XML_Node> parse_document(const char* data, std::size_t size) {
  if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  TARN::XML_Buffer_Parser parser;
  if (parser.parse(data, static_cast<int>(size)) != 0) return nullptr;
  return std::unique_ptr<TARN::XML_Node>(parser.take_root());
}

}  // namespace

bool Upgrade_Info::valid() const {
  // A level-5 reply is read without its other fields, so they stay at their defaults and must not
  // be tested here.
  if (level == 5) return true;
  return size > 0 && level > 0 && style > 0 && !version.empty() && !description.empty() &&
         !url.empty() && !md5.empty();
}

std::wstring Upgrade_Info::to_json() const {
  const std::pair<const wchar_t*, std::wstring> members[] = {
      {L"style", std::to_wstring(style)}, {L"version", version},
      {L"size", std::to_wstring(size)},   {L"desc", description},
      {L"level", std::to_wstring(level)},
  };
  std::wstring text = L"{";
  for (const auto& [key, value] : members) {
    // The opening brace alone makes a size of 1, so the first member gets no comma and each later
    // one does.
    if (text.size() > 1) text += L',';
    text += L'"';
    text += key;
    text += L"\":\"";
    bo::common::append_json_escaped(text, value);
    text += L'"';
  }
  return text + L"}";
}

int parse_upgrade_reply(const char* data, std::size_t size, const std::string& zip_password,
                        Upgrade_Info* out) {
  std::unique_ptr<TARN::XML_Node> root = parse_document(data, size);
  // parse_document also returns null for a size above INT_MAX; testing the size again keeps the
  // cast below from overflowing.
  if (!root && size <= static_cast<std::size_t>(INT_MAX)) {
    Memory_Buffer entry;
    if (bo::utils::unzip_first_entry(data, static_cast<int>(size), &entry, zip_password) == 0)
      root = parse_document(entry.begin, entry.length());
  }
  if (!root || root->name != "upgrade") return -1;

  Upgrade_Info info;
  info.level = bo::utils::lexical_cast_to_int(root->child_text("level"));
  if (info.level != 5) {
    info.version = bo::common::to_wide(root->child_text("version"));
    info.description = bo::common::to_wide(root->child_text("desc"));
    info.url = bo::common::to_wide(root->child_text("url"));
    info.md5 = root->child_text("md5");
    info.size = bo::utils::lexical_cast_to_int(root->child_text("size"));
    info.style = bo::utils::lexical_cast_to_int(root->child_text("style"));
  }
  if (out) *out = info;
  return 0;
}

}  // namespace mev::svc::basic
