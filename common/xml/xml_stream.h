#pragma once
// The expat front end of the XML wrapper: feeds bytes to the parser, keeps
// the stack of open elements below the root and reports the events to a
// listener. Hostile documents fail cleanly: entity declarations are refused
// (no entity expansion at all), and nesting and document size are capped.

#include <cstddef>
#include <vector>

#include "common/xml/xml_stream_event_listener.h"

struct XML_ParserStruct;

namespace TARN {

class XML_Stream {
 public:
  // Deepest element nesting accepted, the root counting as level 1.
  static constexpr std::size_t MAX_DEPTH = 256;
  // Largest document accepted, in bytes fed.
  static constexpr std::size_t MAX_DOCUMENT_BYTES = 32u << 20;

  explicit XML_Stream(XML_Stream_Event_Listener* listener);
  virtual ~XML_Stream();
  XML_Stream(const XML_Stream&) = delete;
  XML_Stream& operator=(const XML_Stream&) = delete;

  // Drops any parser and open elements and starts a new document ("UTF-8").
  bool open();
  // Feeds a piece of the document; false on a parse error, a refused
  // construct or a missing parser. After an error the stream stays failed
  // until open().
  bool feed(const char* data, std::size_t length, bool final_piece);

  bool is_open() const { return parser_ != nullptr; }
  bool root_seen() const { return root_seen_; }
  bool ended() const { return ended_; }
  // Line of the parse error (0 when none is known).
  unsigned long error_line() const { return error_line_; }

 private:
  static void on_start_element(void* self, const char* name, const char** attributes);
  static void on_end_element(void* self, const char* name);
  static void on_character_data(void* self, const char* data, int length);
  static void on_entity_declaration(void* self, const char* name, int parameter_entity,
                                    const char* value, int value_length, const char* base,
                                    const char* system_id, const char* public_id,
                                    const char* notation);
  void start_element(const char* name, const char** attributes);
  void end_element();
  void character_data(const char* data, int length);
  void fail();
  void close();

  XML_ParserStruct* parser_ = nullptr;
  // Open elements below the root; the first is detached until it ends (the
  // stream owns it until then), deeper ones are children of the one before.
  std::vector<XML_Node*> stack_;
  XML_Stream_Event_Listener* listener_;
  bool root_seen_ = false;
  bool ended_ = false;
  bool failed_ = false;
  std::size_t fed_bytes_ = 0;
  unsigned long error_line_ = 0;
};

}  // namespace TARN
