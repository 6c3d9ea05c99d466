/*
 * Answers path lookups on parsed JSON held in property trees, one set for wide text and one for
 * narrow. A parse fills the document tree; selecting copies one of its nodes into a list with a
 * cursor, and the item readers look below the element at that cursor. A sub-list repeats this
 * below the current wide element. Lists are copies, replaced by selecting and not by a successful
 * parse, so select again after each parse. The shared templates turn missing nodes, failed
 * conversions and exceptions into empty values.
 */
#include "common/json/json_document.h"

#include <locale>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/stream_translator.hpp>

#include "common/json/json_reader.h"

namespace bo::common {
namespace {

namespace pt = boost::property_tree;

// Texts convert to numbers and booleans through the tree's stream
// translation, always in the "C" locale so a user locale with a decimal comma
// or digit grouping cannot change what a payload means. A number may be
// followed by white space but by nothing else.
template <class T, class Tree>
T read_value(const Tree& node, const typename Tree::key_type& path) {
  using Text = typename Tree::data_type;
  using Ch = typename Text::value_type;
  try {
    // An empty path finds the node itself, which is how a list of plain values is read.
    const auto child = node.get_child_optional(typename Tree::path_type(path));
    if (!child) return T{};
    // Text is returned as stored; stream extraction would stop at the first blank and reject "two
    // words".
    if constexpr (std::is_same_v<T, Text>) {
      return child->data();
    } else {
      // The whole text must convert: "12 " gives 12, but "12x", "3.5" read as int, or a number
      // beyond the range of T gives 0.
      pt::stream_translator<Ch, std::char_traits<Ch>, std::allocator<Ch>, T> translator(
          std::locale::classic());
      const boost::optional<T> value = translator.get_value(child->data());
      return value ? *value : T{};
    }
  } catch (...) {
    return T{};
  }
}

// The list is not const so that end() has the same iterator type as the cursor.
template <class T, class Tree>
T read_item(Tree& list, const typename Tree::iterator& current,
            const typename Tree::key_type& path) {
  if (current == list.end()) return T{};
  return read_value<T>(current->second, path);
}

// Copies the node at path as the new list and stands on its first child.
template <class Tree>
bool select_list(const Tree& from, const typename Tree::key_type& path, Tree& list,
                 typename Tree::iterator& current) {
  // False has two outcomes: a missing path leaves list and cursor as they were, while a node
  // without children replaces the list with an empty one.
  try {
    const auto child = from.get_child_optional(typename Tree::path_type(path));
    if (!child) return false;
    list = *child;
    // The assignment replaces the children, so the old cursor no longer belongs to this list and
    // must be set again.
    current = list.begin();
    return current != list.end();
  } catch (...) {
    return false;
  }
}

template <class Tree>
bool step(Tree& list, typename Tree::iterator& current) {
  // Incrementing past the end is undefined, so a finished list keeps answering false. Since
  // selecting already stands on the first child, callers read an element before they step.
  if (current == list.end()) return false;
  ++current;
  return current != list.end();
}

}  // namespace

// Each cursor is initialised from its list, so the list must be declared before it. The cursors
// point into this very object, so a copy or move of it would need them set anew.
struct Json_Document::Trees {
  pt::ptree narrow_document;
  pt::wptree wide_document;
  pt::ptree narrow_list;
  pt::wptree wide_list;
  pt::ptree::iterator narrow_current = narrow_list.begin();
  pt::wptree::iterator wide_current = wide_list.begin();
  pt::ptree narrow_sub_list;
  pt::wptree wide_sub_list;
  pt::ptree::iterator narrow_sub_current = narrow_sub_list.begin();
  pt::wptree::iterator wide_sub_current = wide_sub_list.begin();
};

Json_Document::Json_Document() : trees_(std::make_unique<Trees>()) {}

// Defined here because unique_ptr needs the complete Trees type to delete it.
Json_Document::~Json_Document() = default;

// A failed parse leaves nothing of an earlier payload behind: readers must not
// answer from stale data.
void Json_Document::clear() {
  Trees& t = *trees_;
  t.narrow_document.clear();
  t.wide_document.clear();
  t.narrow_list.clear();
  t.wide_list.clear();
  // Clearing invalidates iterators; at begin() of an empty list the cursor equals end(), which
  // readers take as no element.
  t.narrow_current = t.narrow_list.begin();
  t.wide_current = t.wide_list.begin();
  t.narrow_sub_list.clear();
  t.wide_sub_list.clear();
  t.narrow_sub_current = t.narrow_sub_list.begin();
  t.wide_sub_current = t.wide_sub_list.begin();
}

bool Json_Document::parse(const std::wstring& text) {
  // Set before reading, so the mode changes even when the parse fails.
  wide_mode_ = true;
  if (read_json_tree(text, trees_->wide_document)) return true;
  clear();
  return false;
}

bool Json_Document::parse_narrow(const std::string& text) {
  wide_mode_ = false;
  if (read_json_tree(text, trees_->narrow_document)) return true;
  // This also drops an earlier wide document and its lists, as clear() covers both sets.
  clear();
  return false;
}

std::wstring Json_Document::get_string(const std::wstring& path) const {
  return read_value<std::wstring>(trees_->wide_document, path);
}

bool Json_Document::select(const std::wstring& path) {
  return select_list(trees_->wide_document, path, trees_->wide_list, trees_->wide_current);
}

bool Json_Document::next() {
  // The mode follows the last parse call, not the last select: after parse_narrow, a wide select()
  // still works, but this steps the narrow list.
  if (wide_mode_) return step(trees_->wide_list, trees_->wide_current);
  return step(trees_->narrow_list, trees_->narrow_current);
}

std::wstring Json_Document::item_string(const std::wstring& path) const {
  return read_item<std::wstring>(trees_->wide_list, trees_->wide_current, path);
}

int Json_Document::item_int(const std::wstring& path) const {
  return read_item<int>(trees_->wide_list, trees_->wide_current, path);
}

std::int64_t Json_Document::item_int64(const std::wstring& path) const {
  return read_item<std::int64_t>(trees_->wide_list, trees_->wide_current, path);
}

bool Json_Document::item_bool(const std::wstring& path) const {
  return read_item<bool>(trees_->wide_list, trees_->wide_current, path);
}

bool Json_Document::select_sub(const std::wstring& path) {
  // An empty path would otherwise select the current element itself.
  if (path.empty()) return false;
  Trees& t = *trees_;
  if (t.wide_current == t.wide_list.end()) return false;
  // The sub-list does not follow next(): after moving to another element it still holds the former
  // one's children. It stays so if the new element lacks the path, so the result must be checked
  // before reading sub-items.
  return select_list(t.wide_current->second, path, t.wide_sub_list, t.wide_sub_current);
}

bool Json_Document::next_sub() {
  if (wide_mode_) return step(trees_->wide_sub_list, trees_->wide_sub_current);
  return step(trees_->narrow_sub_list, trees_->narrow_sub_current);
}

std::wstring Json_Document::sub_item_string(const std::wstring& path) const {
  return read_item<std::wstring>(trees_->wide_sub_list, trees_->wide_sub_current, path);
}

int Json_Document::sub_item_int(const std::wstring& path) const {
  return read_item<int>(trees_->wide_sub_list, trees_->wide_sub_current, path);
}

std::int64_t Json_Document::sub_item_int64(const std::wstring& path) const {
  return read_item<std::int64_t>(trees_->wide_sub_list, trees_->wide_sub_current, path);
}

double Json_Document::sub_item_double(const std::wstring& path) const {
  return read_item<double>(trees_->wide_sub_list, trees_->wide_sub_current, path);
}

// Starts at the document root, whatever the list cursors stand on: "data.count" reads the key
// count inside data.
int json_node_get_int(const std::wstring& path, const Json_Document& document) {
  return read_value<int>(document.trees_->wide_document, path);
}

std::int64_t json_node_get_int64(const std::wstring& path, const Json_Document& document) {
  return read_value<std::int64_t>(document.trees_->wide_document, path);
}

bool json_node_get_bool(const std::wstring& path, const Json_Document& document) {
  return read_value<bool>(document.trees_->wide_document, path);
}

double json_node_get_double(const std::wstring& path, const Json_Document& document) {
  return read_value<double>(document.trees_->wide_document, path);
}

std::string json_node_get_string_narrow(const std::string& path, const Json_Document& document) {
  return read_value<std::string>(document.trees_->narrow_document, path);
}

int json_get_int_narrow(const std::string& path, const Json_Document& document) {
  return read_value<int>(document.trees_->narrow_document, path);
}

// Leaves the mode alone, so next() walks this list only if parse_narrow was the last parse.
bool json_select_narrow(const std::string& path, Json_Document& document) {
  Json_Document::Trees& t = *document.trees_;
  return select_list(t.narrow_document, path, t.narrow_list, t.narrow_current);
}

std::string json_get_string_narrow(const std::string& path, const Json_Document& document) {
  // The const document still yields mutable trees, because constness does not pass through
  // unique_ptr; read_item needs that for its non-const list.
  Json_Document::Trees& t = *document.trees_;
  return read_item<std::string>(t.narrow_list, t.narrow_current, path);
}

}  // namespace bo::common
