/*
 * Collects one XML document, fed in pieces, into a single owned tree. parse() pushes bytes into
 * the stream, which calls back with the root, then its completed children, then its end. After
 * that, take_root() passes ownership on.
 */
#include "common/xml/xml_buffer_parser.h"

#include <cstring>

#include "common/xml/xml_node.h"

namespace TARN {

XML_Buffer_Parser::XML_Buffer_Parser() : stream_(this) { stream_.open(); }

XML_Buffer_Parser::~XML_Buffer_Parser() { delete root; }

void XML_Buffer_Parser::on_root(XML_Node* node) {
  delete root;
  root = node;
}

void XML_Buffer_Parser::on_end() { finished = true; }

void XML_Buffer_Parser::on_child(XML_Node* child) {
  if (!root) {
    // Without a root, as after an early take_root(), nobody else would free the child.
    delete child;
    return;
  }
  root->append(child);
}

// Only text directly below the root arrives here; deeper text is already inside its element.
void XML_Buffer_Parser::on_text(XML_CDATA* text) { delete text; }

bool XML_Buffer_Parser::reset() {
  delete root;
  root = nullptr;
  finished = false;
  stream_.open();
  return true;
}

int XML_Buffer_Parser::parse(const char* data, int length) {
  try {
    if (!stream_.is_open()) return -2;
    if (length < 0) length = data ? static_cast<int>(std::strlen(data)) : 0;
    if (length > 0 && !data) return -2;
    if (!stream_.feed(data, static_cast<std::size_t>(length), false)) return -2;
    return finished ? 0 : 1;
  } catch (...) {
    return -2;
  }
}

XML_Node* XML_Buffer_Parser::take_root() {
  XML_Node* r = root;
  root = nullptr;
  return r;
}

}  // namespace TARN
