#pragma once
// Builds one XML_Node tree from a document fed as one or more pieces.
// Usage: parse() until it gives 0, take_root(), reset() before the next
// document.

#include "common/xml/xml_stream.h"
#include "common/xml/xml_stream_event_listener.h"

namespace TARN {

class XML_Buffer_Parser : public XML_Stream_Event_Listener {
 public:
  XML_Buffer_Parser();
  ~XML_Buffer_Parser() override;
  XML_Buffer_Parser(const XML_Buffer_Parser&) = delete;
  XML_Buffer_Parser& operator=(const XML_Buffer_Parser&) = delete;

  void on_root(XML_Node* node) override;
  void on_end() override;
  void on_child(XML_Node* child) override;
  void on_text(XML_CDATA* text) override;
  // Deletes the root and starts a new document; true.
  virtual bool reset();

  // Feeds length bytes (strlen(data) when length is negative): 0 when the
  // root element has been closed, 1 while the document is still open, -2 on
  // malformed or refused input (the partial tree stays until reset).
  int parse(const char* data, int length);

  // Hands the root over to the caller (null before a root was seen).
  XML_Node* take_root();

  bool finished = false;
  XML_Node* root = nullptr;

 private:
  XML_Stream stream_;
};

}  // namespace TARN
