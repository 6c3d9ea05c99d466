#include "services/gui/works/db/works_text.h"

#include "common/text/text_convert.h"

void assign_wide(std::string_view utf8, std::wstring* out) {
  if (utf8.empty()) {
    out->clear();
    return;
  }
  const int bytes = static_cast<int>(utf8.size());
  const int chars = bo::common::utf8_to_wide_buf(utf8.data(), bytes, nullptr, 0);
  out->resize(static_cast<std::size_t>(chars));
  // The conversion writes its NUL over the string's own terminator.
  bo::common::utf8_to_wide_buf(utf8.data(), bytes, out->data(), chars + 1);
}
