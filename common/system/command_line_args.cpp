/*
 * Splits a command line into arguments in one pass, where whitespace separates only outside quotes
 * and backslashes escape only before a quote.
 */
#include "common/system/command_line_args.h"

namespace bo::utils {

std::vector<std::string> split_command_line(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
      ++i;
      continue;
    }
    // Set before any character is stored, so a bare pair of quotes still yields an empty argument.
    in_arg = true;
    if (c == '\\') {
      std::size_t count = 0;
      while (i < text.size() && text[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        // 2n backslashes and a quote: n backslashes, the quote toggles;
        // 2n + 1: n backslashes and a literal quote.
        current.append(count / 2, '\\');
        // Three backslashes and a quote add one backslash and a quote; after two, the quote is
        // left for the next pass to toggle.
        if (count % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Within quotes a doubled quote adds one and quoting continues.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  if (in_arg) args.push_back(current);
  return args;
}

}  // namespace bo::utils
