/*
 * Cuts a text into pieces at delimiter characters and appends them to the caller's vector, which
 * is not cleared first. Both functions skip runs of delimiters, so no empty piece is appended, and
 * a text that is empty or all delimiters gives 0.
 */
#include "services/upload_vs/util/split_text.h"

namespace bo::svc::upload {

int split_text(const std::string& text, std::vector<std::string>& pieces,
               const std::string& delimiters) {
  int count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = text.find_first_not_of(delimiters, i);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(delimiters, start);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    ++count;
    i = end;
  }
  return count;
}

int split_text_grouped(const std::string& text, std::vector<std::string>& pieces,
                       const std::string& delimiters) {
  int count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (delimiters.find(text[i]) != std::string::npos) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '(') ++depth;
      // An unmatched ")" leaves depth at 0, while an unclosed "(" carries the piece to the end of
      // the text.
      if (c == ')' && depth > 0) --depth;
      if (depth == 0 && delimiters.find(c) != std::string::npos) break;
      ++i;
    }
    pieces.push_back(text.substr(start, i - start));
    ++count;
  }
  return count;
}

}  // namespace bo::svc::upload
