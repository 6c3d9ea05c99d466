#include "common/xml/xml_stream.h"

#include <expat.h>

#include "common/xml/xml_node.h"

namespace TARN {

XML_Stream::XML_Stream(XML_Stream_Event_Listener* listener) : listener_(listener) {}

XML_Stream::~XML_Stream() { close(); }

void XML_Stream::close() {
  if (parser_) {
    XML_ParserFree(parser_);
    parser_ = nullptr;
  }
  // Only the bottom element is detached; the others hang below it.
  if (!stack_.empty()) delete stack_.front();
  stack_.clear();
}

bool XML_Stream::open() {
  close();
  root_seen_ = false;
  ended_ = false;
  failed_ = false;
  fed_bytes_ = 0;
  error_line_ = 0;
  parser_ = XML_ParserCreate("UTF-8");
  if (!parser_) return false;
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XML_Stream::on_start_element, &XML_Stream::on_end_element);
  XML_SetCharacterDataHandler(parser_, &XML_Stream::on_character_data);
  XML_SetEntityDeclHandler(parser_, &XML_Stream::on_entity_declaration);
  return true;
}

bool XML_Stream::feed(const char* data, std::size_t length, bool final_piece) {
  if (!parser_ || failed_) return false;
  if (length > MAX_DOCUMENT_BYTES - fed_bytes_) {
    failed_ = true;
    return false;
  }
  fed_bytes_ += length;
  if (XML_Parse(parser_, data, static_cast<int>(length), final_piece ? 1 : 0) == XML_STATUS_ERROR ||
      failed_) {
    error_line_ = XML_GetCurrentLineNumber(parser_);
    failed_ = true;
    return false;
  }
  return true;
}

void XML_Stream::fail() {
  failed_ = true;
  XML_StopParser(parser_, XML_FALSE);
}

void XML_Stream::start_element(const char* name, const char** attributes) {
  if (!root_seen_) {
    XML_Node* root = xml_new_node_attrs(name, attributes);
    if (!root) return fail();
    root_seen_ = true;
    listener_->on_root(root);
    return;
  }
  if (stack_.size() + 1 >= MAX_DEPTH) return fail();
  XML_Node* node = stack_.empty() ? xml_new_node_attrs(name, attributes)
                                  : stack_.back()->add_child(name, attributes);
  if (!node) return fail();
  try {
    stack_.push_back(node);
  } catch (...) {
    if (stack_.empty()) delete node;
    throw;
  }
}

void XML_Stream::end_element() {
  if (stack_.size() > 1) {
    stack_.pop_back();
    return;
  }
  if (stack_.size() == 1) {
    XML_Node* node = stack_.back();
    stack_.pop_back();
    listener_->on_child(node);
    return;
  }
  ended_ = true;
  listener_->on_end();
}

void XML_Stream::character_data(const char* data, int length) {
  // The parser has resolved the entities already; the text is kept as it
  // came, so an escaped entity in the source stays an entity text.
  if (!stack_.empty()) {
    stack_.back()->add_text(data, static_cast<std::size_t>(length), false);
    return;
  }
  listener_->on_text(new XML_CDATA(std::string(data, static_cast<std::size_t>(length))));
}

// Exceptions must not unwind through the C parser: each callback turns one
// into a failed document.
void XML_Stream::on_start_element(void* self, const char* name, const char** attributes) {
  auto* s = static_cast<XML_Stream*>(self);
  try {
    s->start_element(name, attributes);
  } catch (...) {
    s->fail();
  }
}

void XML_Stream::on_end_element(void* self, const char*) {
  auto* s = static_cast<XML_Stream*>(self);
  try {
    s->end_element();
  } catch (...) {
    s->fail();
  }
}

void XML_Stream::on_character_data(void* self, const char* data, int length) {
  auto* s = static_cast<XML_Stream*>(self);
  try {
    s->character_data(data, length);
  } catch (...) {
    s->fail();
  }
}

void XML_Stream::on_entity_declaration(void* self, const char*, int, const char*, int, const char*,
                                       const char*, const char*, const char*) {
  // No document of the system declares entities; refusing them rules out
  // expansion attacks and external entities whatever the parser's defaults.
  static_cast<XML_Stream*>(self)->fail();
}

}  // namespace TARN
