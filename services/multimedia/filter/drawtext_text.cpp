#include "services/multimedia/filter/drawtext_text.h"

#include "services/multimedia/decoder/filter_path.h"

namespace mev::svc::multimedia {

std::string drawtext_text(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != '\0') plain += c;
  }
  // The same two escaping levels as a file path in an option value.
  return escape_filter_path(plain);
}

}  // namespace mev::svc::multimedia
