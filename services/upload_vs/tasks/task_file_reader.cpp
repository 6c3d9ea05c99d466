#include "services/upload_vs/tasks/task_file_reader.h"

#include <memory>

#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"
#include "common/xml/xml_stream.h"

namespace bo::svc::upload {
namespace {

using TARN::XML_Node;

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || u >= 0x80;
}

// The root of a document, or null when it does not parse whole.
std::unique_ptr<XML_Node> parse_whole(const char* data, std::size_t length) {
  if (length > TARN::XML_Stream::MAX_DOCUMENT_BYTES) return nullptr;
  TARN::XML_Buffer_Parser parser;
  if (parser.parse(data, static_cast<int>(length)) != 0) return nullptr;
  return std::unique_ptr<XML_Node>(parser.take_root());
}

void add_children(const XML_Node& root, Task_File_Items& out) {
  for (const TARN::XML_Node_Base* c : root.children) {
    if (c->type == TARN::XML_ELEMENT)
      out.items.push_back(static_cast<const XML_Node*>(c)->attributes);
  }
}

// The end of the start tag that begins at from ('>' outside quoted
// values), or npos.
std::size_t tag_end(const std::string& text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"')
      quote = c;
    else if (c == '>')
      return i;
    else if (c == '<' && i > from)
      return std::string::npos;  // a tag cut off by another
  }
  return std::string::npos;
}

// Cuts the elements below the root out one by one and parses each alone.
void read_piecewise(const std::string& text, Task_File_Items& out) {
  bool root_seen = false;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    if (pos + 1 >= text.size()) break;
    const char next = text[pos + 1];
    if (next == '/' || next == '?' || next == '!') {
      ++pos;
      continue;
    }
    std::size_t name_end = pos + 1;
    while (name_end < text.size() && is_name_char(text[name_end])) ++name_end;
    if (name_end == pos + 1) {
      ++pos;
      continue;
    }
    const std::string name = text.substr(pos + 1, name_end - pos - 1);
    const std::size_t end = tag_end(text, pos + 1);
    if (end == std::string::npos) {
      // A start tag that never closes: whatever it was, it is lost.
      if (root_seen) ++out.skipped;
      pos = name_end;
      continue;
    }
    const bool self_closing = text[end - 1] == '/';
    if (!root_seen && !self_closing) {
      // The first open element is the root; its children are the items.
      root_seen = true;
      pos = end + 1;
      continue;
    }
    root_seen = true;
    std::size_t item_end = end + 1;
    if (!self_closing) {
      const std::string closing = "</" + name + ">";
      const auto close_at = text.find(closing, end + 1);
      if (close_at == std::string::npos) {
        ++out.skipped;
        pos = end + 1;
        continue;
      }
      item_end = close_at + closing.size();
    }
    auto item = parse_whole(text.data() + pos, item_end - pos);
    if (item) {
      out.items.push_back(item->attributes);
    } else {
      ++out.skipped;
    }
    pos = item_end;
  }
}

}  // namespace

Task_File_Items read_task_file_items(const char* data, std::size_t length) {
  Task_File_Items out;
  if (data == nullptr || length == 0) return out;
  try {
    if (auto root = parse_whole(data, length)) {
      add_children(*root, out);
      return out;
    }
    out.damaged = true;
    read_piecewise(std::string(data, length), out);
  } catch (...) {
    out.damaged = true;
  }
  return out;
}

}  // namespace bo::svc::upload
