#pragma once
// An entry of a task file read without building a document. The writer
// puts every entry as a flat object of strings with at most the plain
// escapes (\" \\ \/ \b \f \n \r \t); such an entry is read here in one
// pass, its texts left where they stand in the entry where no escape had
// to be undone. Anything else JSON allows (a number, a literal, a nested
// value, a \u escape, a control character, an escape in a key, text after
// the object) is left to the common reader (json_reader.h), which knows
// every form: read() refuses it, and gives for what it accepts the texts
// the common reader gives.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mev::svc::upload_pl {

class Flat_Entry {
 public:
  // False when the text is not of that form; nothing is kept then. The
  // texts found stay valid while text does and until the next read.
  bool read(std::string_view text);
  // The value of the key's last member, or null when it has none.
  const std::string_view* find(std::string_view key) const;

 private:
  bool members();
  bool string_at(std::size_t& at, std::string_view& out, bool is_key);

  std::string_view text_;
  std::vector<std::pair<std::string_view, std::string_view>> members_;
  // The values whose escapes were undone, one after another; never
  // reallocated during a read, so that the views into it hold.
  std::string decoded_;
};

}  // namespace mev::svc::upload_pl
