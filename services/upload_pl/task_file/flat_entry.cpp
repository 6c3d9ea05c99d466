#include "services/upload_pl/task_file/flat_entry.h"

namespace mev::svc::upload_pl {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_spaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
}

// The character a plain escape stands for; 0 for any other escape.
char unescaped(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

}  // namespace

// A string at text_[at] ('"' included); at moves past it. A string without
// escapes is left in the text; one with plain escapes is undone into
// decoded_ (keys must have none).
bool Flat_Entry::string_at(std::size_t& at, std::string_view& out, bool is_key) {
  if (at >= text_.size() || text_[at] != '"') return false;
  const std::size_t begin = ++at;
  std::size_t decoded_from = std::string::npos;
  for (; at < text_.size(); ++at) {
    const char c = text_[at];
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '"') break;
    if (c != '\\') {
      if (decoded_from != std::string::npos) decoded_.push_back(c);
      continue;
    }
    if (is_key || at + 1 >= text_.size()) return false;
    const char plain = unescaped(text_[at + 1]);
    if (plain == 0) return false;
    if (decoded_from == std::string::npos) {
      decoded_from = decoded_.size();
      decoded_.append(text_.data() + begin, at - begin);
    }
    decoded_.push_back(plain);
    ++at;
  }
  if (at >= text_.size()) return false;
  out = decoded_from == std::string::npos
            ? text_.substr(begin, at - begin)
            : std::string_view(decoded_.data() + decoded_from, decoded_.size() - decoded_from);
  ++at;
  return true;
}

bool Flat_Entry::read(std::string_view text) {
  text_ = text;
  members_.clear();
  decoded_.clear();
  // Undone escapes only ever shorten a value: with this room the views
  // into decoded_ hold to the end of the read.
  decoded_.reserve(text.size());
  if (members()) return true;
  members_.clear();
  return false;
}

bool Flat_Entry::members() {
  const std::string_view text = text_;
  std::size_t at = 0;
  skip_spaces(text, at);
  if (at >= text.size() || text[at] != '{') return false;
  ++at;
  skip_spaces(text, at);
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      std::string_view key, value;
      skip_spaces(text, at);
      if (!string_at(at, key, true)) return false;
      skip_spaces(text, at);
      if (at >= text.size() || text[at] != ':') return false;
      ++at;
      skip_spaces(text, at);
      if (!string_at(at, value, false)) return false;
      members_.emplace_back(key, value);
      skip_spaces(text, at);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == '}') {
        ++at;
        break;
      }
      return false;
    }
  }
  skip_spaces(text, at);
  return at == text.size();
}

const std::string_view* Flat_Entry::find(std::string_view key) const {
  // The last member of a key counts, as with the common reader.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

}  // namespace mev::svc::upload_pl
