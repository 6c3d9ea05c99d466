/*
 * Keeps a list of named settings and moves their values to and from XML text, query text and
 * files. Every read ends in apply_tree(), which updates the items, reports changes through
 * notify() and finishes with apply(); every write takes its XML from build_tree(). The recursive
 * lock_ guards the items and the listeners, and apply_tree() gives it up around the listener
 * calls. load() remembers in zipped_ which form the file had, and save() writes the same form
 * again.
 */
#include "common/config/config_manager.h"

#include <cstdio>
#include <memory>

#include "common/fs/atomic_file.h"
#include "common/fs/file_utils.h"
#include "common/io/memory_buffer.h"
#include "common/text/text_helpers.h"
#include "common/text/url_escape.h"
#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"
#include "common/zip/zip_utils.h"

namespace bo::common {

using TARN::XML_Node;

// --- items ---

Config_Manager::Config_Item_Base::Config_Item_Base(std::string name, std::string desc,
                                                   std::string group)
    : item_name(std::move(name)), desc(std::move(desc)), group(std::move(group)) {}

Config_Manager::Config_Item_Base::~Config_Item_Base() = default;

std::string Config_Manager::Config_Item_Base::type() const { return "unknown"; }
std::string Config_Manager::Config_Item_Base::value_text() const { return {}; }
void Config_Manager::Config_Item_Base::set_from_text(const std::string&) {}
void Config_Manager::Config_Item_Base::on_written(XML_Node&, int) {}
void Config_Manager::Config_Item_Base::on_read(int) {}
const std::string& Config_Manager::Config_Item_Base::name() const { return item_name; }
// The item must come from new and must not be touched after this call.
void Config_Manager::Config_Item_Base::release() { delete this; }

// True means that the element was meant for this item and was taken, not that the value changed;
// apply_tree() compares the texts to find that out.
bool Config_Manager::Config_Item_Base::read(const XML_Node& param, int flags) {
  if (param.name != "param" || param.attribute("name") != name()) return false;
  // A read-only item takes a value from a tree only under READ_SET_READ_ONLY, which load() passes.
  if (read_only && (flags & READ_SET_READ_ONLY) == 0) return false;
  set_from_text(param.attribute("value"));
  on_read(flags);
  return true;
}

// The specialisations below give each value type its name and its conversion to and from text;
// build_tree() and apply_tree() work only with that text.
template <>
std::string Config_Manager::Config_Item<int>::type() const {
  return "integer";
}
template <>
std::string Config_Manager::Config_Item<int>::value_text() const {
  return std::to_string(*value);
}
template <>
void Config_Manager::Config_Item<int>::set_from_text(const std::string& text) {
  *value = bo::utils::lexical_cast_to_int(text);
}

template <>
std::string Config_Manager::Config_Item<bool>::type() const {
  return "bool";
}
template <>
std::string Config_Manager::Config_Item<bool>::value_text() const {
  return *value ? "true" : "false";
}
// Only the exact text "true" sets the flag; "1" or "TRUE" clears it.
template <>
void Config_Manager::Config_Item<bool>::set_from_text(const std::string& text) {
  *value = text == "true";
}

template <>
std::string Config_Manager::Config_Item<std::string>::type() const {
  return "string";
}
template <>
std::string Config_Manager::Config_Item<std::string>::value_text() const {
  return *value;
}
template <>
void Config_Manager::Config_Item<std::string>::set_from_text(const std::string& text) {
  *value = text;
}

// --- manager ---

Config_Manager::Config_Manager() = default;

Config_Manager::~Config_Manager() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The list owns its items, those made by apply_tree() included.
  for (Config_Item_Base* item : items_) item->release();
  items_.clear();
}

// Registration waits until the items are first needed. An item added earlier makes the list
// non-empty, and then register_items() is not called from here. The callers hold lock_.
void Config_Manager::ensure_registered() {
  if (items_.empty()) register_items();
}

// A linear search by exact name that takes no lock itself; its callers hold lock_. The item
// returned still belongs to the list.
Config_Manager::Config_Item_Base* Config_Manager::find(const std::string& name) const {
  for (Config_Item_Base* item : items_) {
    if (item->name() == name) return item;
  }
  return nullptr;
}

// Takes over the item in either case: a duplicate name deletes the new one and keeps the old, so
// the caller must not use the pointer after -1.
int Config_Manager::add_item(Config_Item_Base* item) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (find(item->name())) {
    item->release();
    return -1;
  }
  items_.push_back(item);
  return 0;
}

// The item reads and writes the caller's variable through this pointer, so the variable must live
// as long as the item is in use. The same holds for the string and bool versions.
int Config_Manager::register_int(const std::string& name, const std::string& desc,
                                 const std::string& group, int* value) {
  return add_item(new Config_Item<int>(name, desc, group, value));
}

int Config_Manager::register_string(const std::string& name, const std::string& desc,
                                    const std::string& group, std::string* value) {
  return add_item(new Config_Item<std::string>(name, desc, group, value));
}

int Config_Manager::register_bool(const std::string& name, const std::string& desc,
                                  const std::string& group, bool* value) {
  return add_item(new Config_Item<bool>(name, desc, group, value));
}

// The caller owns the returned tree. An empty group selects the items of all groups; the flags
// then narrow the choice further.
XML_Node* Config_Manager::build_tree(int flags, const std::string& group) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ensure_registered();
  auto root = std::make_unique<XML_Node>("cf");
  for (Config_Item_Base* item : items_) {
    if (!group.empty() && item->group != group) continue;
    if ((flags & WRITE_PERMANENT_ONLY) && !item->permanent) continue;
    if ((flags & WRITE_SKIP_READ_ONLY) && item->read_only) continue;
    XML_Node* param = root->add_child("param");
    if (!param) return nullptr;
    param->set_attribute("name", item->name());
    param->set_attribute("value", item->value_text());
    if ((flags & WRITE_NAME_VALUE_ONLY) == 0) {
      param->set_attribute("desc", item->name() + item->desc);
      param->set_attribute("type", item->type());
      param->set_attribute("group", item->group);
      if (item->read_only) param->set_attribute("read_only", "true");
      if (item->permanent) param->set_attribute("permanent", "true");
    }
    // Called once the attributes are in place, so the hook can see or change them. Of the flags it
    // gets only the ITEM_HOOK bit.
    item->on_written(*param, flags & ITEM_HOOK);
  }
  return root.release();
}

int Config_Manager::save_to_file(const std::string& path, int format, int flags,
                                 const std::string& group) {
  if (format != FORMAT_XML) return -1;
  std::unique_ptr<XML_Node> tree(build_tree(flags, group));
  if (!tree) return -1;
  const std::string text = tree->to_text();
  return bo::utils::write_file_atomic(path, text.data(), text.size()) == 0 ? 0 : -1;
}

int Config_Manager::write_to_buffer(Memory_Buffer* buffer, int format, int flags,
                                    const std::string& group) {
  if (format != FORMAT_XML || buffer == nullptr) return -1;
  std::unique_ptr<XML_Node> tree(build_tree(flags, group));
  if (!tree) return -1;
  const std::string text = tree->to_text();
  // Anything short of the whole text counts as a failure.
  if (buffer->append(text.data(), static_cast<uint32_t>(text.size())) != text.size()) return -1;
  return 0;
}

// Takes ownership of root. With a null root no item changes, but apply() still runs and gives the
// result.
int Config_Manager::apply_tree(XML_Node* root, int flags) {
  std::unique_ptr<XML_Node> owned(root);
  {
    std::unique_lock<std::recursive_mutex> guard(lock_);
    ensure_registered();
    const int f = flags | extra_read_flags_;
    if (owned) {
      for (const TARN::XML_Node_Base* c : owned->children) {
        // The type check also makes the cast below valid, since only elements are XML_Node
        // objects.
        if (c->type != TARN::XML_ELEMENT || c->name != "param") continue;
        const auto* param = static_cast<const XML_Node*>(c);
        const std::string name = param->attribute("name");
        if (name.empty()) continue;
        Config_Item_Base* item = find(name);
        if (!item) {
          // Without this flag an unknown name is skipped and is no error, so the rest of the tree
          // still takes effect.
          if ((f & READ_CREATE_UNKNOWN) == 0) continue;
          auto* made = new Config_String_Item(name, param->attribute("desc"),
                                              param->attribute("group"), param->attribute("value"));
          made->read_only = param->attribute("read_only") == "true";
          made->permanent = param->attribute("permanent") != "false";
          // No need for add_item() and its duplicate check: find() has just missed this name under
          // the same lock.
          items_.push_back(made);
          item = made;
        }
        // A change is judged by the text before and after, not by the text in the tree: a bool
        // that is false and reads "yes" stays "false" and counts as unchanged.
        const std::string old_text = item->value_text();
        if (!item->read(*param, f)) continue;
        const std::string new_text = item->value_text();
        if (new_text == old_text) continue;
        // Set for silent reads too; READ_SILENT only keeps the listeners from being called.
        modified_ = true;
        if (f & READ_SILENT) continue;
        // Copied while the lock is still held; the item is not touched again once it is released.
        const std::string group = item->group;
        // Listeners run without the lock; they may read the configuration.
        guard.unlock();
        // The loop walks the private tree and not items_, so a listener that adds items cannot
        // invalidate it. The lock is taken again before the next find().
        notify(name, group, old_text, new_text);
        guard.lock();
      }
    }
  }
  // The tree is freed and the lock released before apply() runs; its result becomes the result of
  // the whole read.
  owned.reset();
  return apply();
}

int Config_Manager::read_xml_text(const char* data, std::size_t length, int flags) {
  if (!data || length == 0 || length > TARN::XML_Stream::MAX_DOCUMENT_BYTES) return -1;
  TARN::XML_Buffer_Parser parser;
  if (parser.parse(data, static_cast<int>(length)) != 0) return -1;
  XML_Node* root = parser.take_root();
  if (!root) return -1;
  return apply_tree(root, flags);
}

int Config_Manager::load_from_file(const std::string& path, int format, int flags) {
  if (format != FORMAT_XML) return -1;
  Memory_Buffer buffer;
  if (bo::utils::read_file_to_buffer(path, &buffer, false) < 0) return -1;
  return read_xml_text(buffer.begin, buffer.length(), flags);
}

// Query text is first turned into the same tree that XML gives, so both formats follow the same
// rules: "volume=80&mute=true" becomes a root with two param children.
int Config_Manager::read_buffer(const Memory_Buffer* buffer, int format, int flags) {
  if (buffer == nullptr) return -1;
  const char* data = buffer->begin;
  const std::size_t length = buffer->length();
  if (format == FORMAT_XML) return read_xml_text(data, length, flags);
  if (format != FORMAT_QUERY) return -1;
  auto root = std::make_unique<XML_Node>("cf");
  const std::string text = length ? std::string(data, length) : std::string();
  std::vector<std::string> pieces;
  bo::utils::split(text, &pieces, "&");
  for (const std::string& piece : pieces) {
    const auto eq = piece.find('=');
    // A piece without "=" is skipped. The split is at the first "=", so "key=a=b" has the value
    // "a=b".
    if (eq == std::string::npos) continue;
    XML_Node* param = root->add_child("param");
    if (!param) return -1;
    // Unescaping comes after the splitting, so an escaped "&" or "=" inside a value does not cut
    // it.
    param->set_attribute("name", bo::utils::url_unescape(piece.substr(0, eq), true));
    param->set_attribute("value", bo::utils::url_unescape(piece.substr(eq + 1), true));
  }
  return apply_tree(root.release(), flags);
}

// Calls a copy of the list without holding its own lock, so a listener may call add_listener();
// the new one hears of the next change. One call counts once in notifications_made_, while
// notifications_taken_ grows by one for each listener that returns true.
int Config_Manager::notify(const std::string& name, const std::string& group,
                           const std::string& old_text, const std::string& new_text) {
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    listeners = listeners_;
    ++notifications_made_;
  }
  int taken = 0;
  for (const Listener& listener : listeners) {
    if (listener && listener(name, group, old_text, new_text)) ++taken;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  notifications_taken_ += taken;
  return 0;
}

// These defaults do nothing. apply() is called after each tree read and at the start of save(),
// register_items() when the list is found empty.
int Config_Manager::reserved(std::intptr_t, std::intptr_t) { return 0; }
int Config_Manager::set_defaults() { return 0; }
int Config_Manager::apply() { return 0; }
void Config_Manager::register_items() {}

// Tries the bytes as plain XML first and as a zip archive, with password_, only when that fails.
// The flags let the file set read-only items and keep the listeners quiet.
int Config_Manager::load() {
  Memory_Buffer buffer;
  if (file_name_.empty() || bo::utils::read_file_to_buffer(file_name_, &buffer, false) < 0) {
    return -1;
  }
  const int flags =
      extra_read_flags_ | READ_SET_READ_ONLY | READ_SILENT | WRITE_NAME_VALUE_ONLY | ITEM_HOOK;
  if (read_xml_text(buffer.begin, buffer.length(), flags) == 0) {
    zipped_ = false;
    return 0;
  }
  Memory_Buffer plain;
  if (bo::utils::unzip_first_entry(buffer.begin, static_cast<int>(buffer.length()), &plain,
                                   password_) != 0) {
    return -1;
  }
  if (read_xml_text(plain.begin, plain.length(), flags) != 0) return -1;
  zipped_ = true;
  return 0;
}

int Config_Manager::save() {
  if (save_enabled_ < 1) {
    std::fputs("Error,save config disabled!\n", stderr);
    return -1;
  }
  // Runs before the text is built, so values it changes go into the file.
  apply();
  modified_ = false;
  Memory_Buffer text;
  // Only permanent items are saved, with name and value alone; descriptions, types and groups stay
  // out of the file.
  if (write_to_buffer(&text, FORMAT_XML, WRITE_PERMANENT_ONLY | WRITE_NAME_VALUE_ONLY | ITEM_HOOK,
                      "") != 0) {
    return -1;
  }
  if (file_name_.empty()) return -1;
  if (!zipped_) {
    return bo::utils::write_file_atomic(file_name_, text.begin, text.length()) == 0 ? 0 : -1;
  }
  Memory_Buffer archive;
  if (bo::utils::zip_buffer(text.begin, static_cast<int>(text.length()), &archive, password_) !=
          0 ||
      archive.length() == 0) {
    // An empty archive is refused before the write, so it cannot replace the existing file.
    return -1;
  }
  return bo::utils::write_file_atomic(file_name_, archive.begin, archive.length()) == 0 ? 0 : -1;
}

// An unknown name and an item with an empty value both give the empty text.
std::string Config_Manager::value_text(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ensure_registered();
  Config_Item_Base* item = find(name);
  return item ? item->value_text() : std::string();
}

// Changes the value and nothing more: unlike a tree read it calls no listeners, hooks or apply()
// and leaves modified_ alone. False means an unknown name or a read-only item.
bool Config_Manager::set_value_text(const std::string& name, const std::string& text) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ensure_registered();
  Config_Item_Base* item = find(name);
  if (!item || item->read_only) return false;
  item->set_from_text(text);
  return true;
}

void Config_Manager::add_listener(Listener listener) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  listeners_.push_back(std::move(listener));
}

}  // namespace bo::common
