/*
 * Turns a text into a C-style argument array that can be passed on as argc and argv. Parsing,
 * destruction and re-parsing all go through clear, which relies on owns to tell its own
 * allocations from a wrapped vector.
 */
#include "common/text/arg_list.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text/text_helpers.h"

namespace bo::utils {

Arg_List::Arg_List(const char* text) { parse(text); }

Arg_List::~Arg_List() { clear(); }

void Arg_List::clear() {
  if (owns && arguments) {
    for (int i = 0; i < count; ++i) std::free(arguments[i]);
    std::free(arguments);
  }
  // Resetting all three fields makes a second clear harmless.
  count = 0;
  arguments = nullptr;
  owns = 0;
}

int Arg_List::parse(const char* text) {
  clear();
  if (!text) return 0;
  std::vector<std::string> words;
  if (split(text, &words, " \t\r\n") == 0) return 0;

  // The zeroed extra slot is the closing null pointer.
  auto array = static_cast<char**>(std::calloc(words.size() + 1, sizeof(char*)));
  if (!array) return 0;
  for (size_t i = 0; i < words.size(); ++i) {
    array[i] = strdup(words[i].c_str());
    if (array[i]) continue;
    // When a copy fails, the earlier ones are freed and the record stays empty, as clear left it.
    for (size_t j = 0; j < i; ++j) std::free(array[j]);
    std::free(array);
    return 0;
  }
  arguments = array;
  count = static_cast<int>(words.size());
  owns = 1;
  return count;
}

}  // namespace bo::utils
