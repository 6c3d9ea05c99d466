// Feeds arbitrary bytes to the XML wrapper, whole and in two pieces; a tree
// that parses must serialise to a document that parses again, with the same
// root attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  TARN::XML_Buffer_Parser parser;
  int whole = parser.parse(text, static_cast<int>(size));
  std::unique_ptr<TARN::XML_Node> root(parser.take_root());

  // The same bytes in two pieces build the same document. (Whether and
  // where an error shows may differ: the parser looks ahead inside tokens.)
  parser.reset();
  size_t cut = size ? data[0] % size : 0;
  int first = parser.parse(text, static_cast<int>(cut));
  int second = first == -2 ? -2 : parser.parse(text + cut, static_cast<int>(size - cut));
  if (whole == 0 && second == 0) {
    std::unique_ptr<TARN::XML_Node> split_root(parser.take_root());
    if (!split_root || split_root->to_text() != root->to_text()) std::abort();
  }

  if (whole != 0 || !root) return 0;
  const std::string out = root->to_text();
  parser.reset();
  if (parser.parse(out.data(), static_cast<int>(out.size())) != 0) std::abort();
  std::unique_ptr<TARN::XML_Node> again(parser.take_root());
  if (!again || again->name != root->name || again->attributes != root->attributes) std::abort();
  return 0;
}
