/*
 * Reads and writes small XML command packets: a root holding k and s, and an optional d whose
 * children are single items or lists of entries. Reading goes through read_root, after which
 * parse_buffer sorts the children of d into items and lists, while parse_raw keeps the inside of d
 * as text. Writing starts with build, adds elements to the returned tree and ends with to_text. A
 * list must be added before its entries, and d is created by the first addition that needs it. The
 * tree owns its root; its d pointer only refers to a node inside it.
 */
#include "common/xml/command_packet.h"

#include <memory>
#include <utility>

#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"

using TARN::XML_ELEMENT;
using TARN::XML_Node;

namespace {

// Bytes from 0x80 up are accepted without decoding, so names in UTF-8 pass. The parameter is
// unsigned because a signed char would make that comparison fail.
bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Digits, "-" and "." may follow but not lead: "n2" is a valid name, "2n" is not.
bool is_name_char(unsigned char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A caller's key becomes an element or attribute name; anything else would
// make the packet unreadable.
bool is_xml_name(const std::string& name) {
  if (name.empty() || !is_name_start(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Checks the whole set before a node is created, so one bad key cannot leave a half-filled element
// in the tree.
bool all_names_valid(const Command_Packet::Fields& fields) {
  for (const auto& [key, value] : fields) {
    if (!is_xml_name(key)) return false;
  }
  return true;
}

// Tells a list from an item: text alone does not count as a child element.
bool has_element_children(const XML_Node* node) {
  for (const auto* c : node->children) {
    if (c->type == XML_ELEMENT) return true;
  }
  return false;
}

// Reads the root into k and s; null when the text is not a packet.
std::unique_ptr<XML_Node> read_root(const char* bytes, std::size_t length, Command_Packet& packet) {
  if (!bytes || length <= 1 || length > TARN::XML_Stream::MAX_DOCUMENT_BYTES) return nullptr;
  TARN::XML_Buffer_Parser parser;
  // A truncated packet is as unreadable as a malformed one.
  if (parser.parse(bytes, static_cast<int>(length)) != 0) return nullptr;
  std::unique_ptr<XML_Node> root(parser.take_root());
  if (!root) return nullptr;
  std::string k = root->child_text("k");
  std::string s = root->child_text("s");
  // One of the two is enough. The packet is touched only after this test, so an unreadable text
  // leaves its k and s as they were.
  if (k.empty() && s.empty()) return nullptr;
  packet.k = std::move(k);
  packet.s = std::move(s);
  return root;
}

Command_Packet_Entry make_entry(const XML_Node* node, bool read_child_fields) {
  Command_Packet_Entry entry;
  entry.name = node->name;
  entry.attributes = node->attributes;
  if (read_child_fields) {
    // A field may come as an attribute or as a child element.
    for (const auto* c : node->children) {
      if (c->type != XML_ELEMENT) continue;
      const auto* field = static_cast<const XML_Node*>(c);
      // emplace does not overwrite: an attribute wins over a child element of the same name, and
      // the first of several equal children wins over the rest.
      entry.attributes.emplace(field->name, field->text());
    }
  }
  // Text is kept only for an entry without fields. <item>abc</item> gives the text "abc", while
  // <item id="1"><n>x</n></item> gives id=1 and n=x and no text.
  if (entry.attributes.empty()) entry.text = node->text();
  return entry;
}

// Needs a tree with a root; callers test for that first. They also validate names first, so a
// refused addition leaves no empty d behind.
XML_Node* ensure_d(Command_Packet_Tree& tree) {
  if (!tree.d) tree.d = tree.root->add_child("d");
  return tree.d;
}

// Null when nothing was added yet or no element of that name lies directly under d, which is how
// the list functions notice a missing add_list.
XML_Node* find_list(Command_Packet_Tree& tree, const std::string& list) {
  if (!tree.root || !tree.d) return nullptr;
  return tree.d->child(list);
}

void add_fields(XML_Node* node, const Command_Packet::Fields& fields) {
  for (const auto& [key, value] : fields) node->set_attribute(key, value);
}

}  // namespace

const std::string& Command_Packet_Entry::value(const std::string& key) const {
  // Static, so the reference returned for a missing key stays valid after the call.
  static const std::string empty;
  auto it = attributes.find(key);
  return it == attributes.end() ? empty : it->second;
}

// Leaves the source with null pointers, so only one of the two objects releases the nodes.
Command_Packet_Tree::Command_Packet_Tree(Command_Packet_Tree&& other) noexcept
    : root(std::exchange(other.root, nullptr)), d(std::exchange(other.d, nullptr)) {}

Command_Packet_Tree& Command_Packet_Tree::operator=(Command_Packet_Tree&& other) noexcept {
  if (this != &other) {
    // The old root is released before the new one is taken over; d needs no release of its own,
    // since it points into the root's tree.
    XML_Node::release_slot(&root);
    root = std::exchange(other.root, nullptr);
    d = std::exchange(other.d, nullptr);
  }
  return *this;
}

Command_Packet_Tree::~Command_Packet_Tree() { XML_Node::release_slot(&root); }

bool Command_Packet::parse_text(const std::string& text, Command_Packet& packet) {
  return parse_buffer(text.data(), text.size(), packet);
}

bool Command_Packet::parse_buffer(const char* bytes, std::size_t length, Command_Packet& packet) {
  try {
    auto root = read_root(bytes, length, packet);
    if (!root) return false;
    const XML_Node* d = root->child("d");
    // A packet with only k or s is complete, so a missing d is a success here; parse_raw, which is
    // asked for d itself, returns false.
    if (!d) return true;
    for (const auto* c : d->children) {
      if (c->type != XML_ELEMENT) continue;
      const auto* node = static_cast<const XML_Node*>(c);
      // The shape decides, not the name: an element without child elements, even an empty one
      // meant as a list, lands in items. When a name repeats within items or within lists, the
      // last one stays.
      if (!has_element_children(node)) {
        packet.items[node->name] = make_entry(node, false);
        continue;
      }
      Command_Packet_List list;
      list.name = node->name;
      for (const auto* e : node->children) {
        if (e->type == XML_ELEMENT) {
          list.entries.push_back(make_entry(static_cast<const XML_Node*>(e), true));
        }
      }
      packet.lists[node->name] = std::move(list);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool Command_Packet::parse_raw(const char* bytes, std::size_t length, Command_Packet& packet) {
  try {
    auto root = read_root(bytes, length, packet);
    if (!root) return false;
    const XML_Node* d = root->child("d");
    if (!d) return false;
    if (d->children.empty()) {
      packet.d.clear();
      return true;
    }
    std::string text = d->to_text();
    // Seven is the length of "<d></d>", the shortest text that holds both tags.
    if (text.size() >= 7) {
      // Strips the tag only if it is the first one in the text, so a nested d is not mistaken for
      // the outer one. "<d><n>1</n></d>" first becomes "<n>1</n></d>".
      if (text.find('<') == text.find("<d>")) text.erase(0, text.find("<d>") + 3);
      auto end_tag = text.rfind("</d>");
      // The last ">" must be the one that closes "</d>", three characters after its "<". The erase
      // takes the tag and anything behind it, leaving "<n>1</n>".
      if (end_tag != std::string::npos && text.rfind('>') == end_tag + 3) text.erase(end_tag);
    }
    packet.d = std::move(text);
    return true;
  } catch (...) {
    return false;
  }
}

Command_Packet_Tree Command_Packet::build(const std::string& k, const std::string& s) {
  Command_Packet_Tree tree;
  // A tree without a root stands for failure: the add functions refuse it and to_text gives an
  // empty text, so callers may chain the steps and test only the end.
  if (k.empty() && s.empty()) return tree;
  tree.root = TARN::xml_new_node_attrs("p", nullptr);
  if (!tree.root) return tree;
  if (!k.empty()) tree.root->make_child("k", k, false);
  if (!s.empty()) tree.root->make_child("s", s, false);
  return tree;
}

bool Command_Packet::add_param(const std::string& name, const std::string& value,
                               Command_Packet_Tree& tree) {
  if (!tree.root || !is_xml_name(name)) return false;
  return ensure_d(tree)->make_child(name, value, false) != nullptr;
}

bool Command_Packet::add_attr_element(Command_Packet_Tree& tree, const std::string& name,
                                      const Fields& attributes) {
  if (!tree.root || attributes.empty() || !is_xml_name(name) || !all_names_valid(attributes)) {
    return false;
  }
  XML_Node* node = ensure_d(tree)->add_child(name);
  if (!node) return false;
  add_fields(node, attributes);
  return true;
}

bool Command_Packet::add_list(const std::string& name, Command_Packet_Tree& tree) {
  if (!tree.root || !is_xml_name(name)) return false;
  XML_Node* d = ensure_d(tree);
  // Entries find their list by name alone, so a second list of the same name is refused.
  if (d->child(name)) return false;
  return d->add_child(name) != nullptr;
}

bool Command_Packet::add_list_text(const std::string& value, const std::string& list,
                                   const std::string& child, Command_Packet_Tree& tree) {
  XML_Node* node = find_list(tree, list);
  if (!node || !is_xml_name(child)) return false;
  return node->make_child(child, value, false) != nullptr;
}

bool Command_Packet::add_list_attrs(const std::string& child, const std::string& list,
                                    const Fields& attributes, Command_Packet_Tree& tree) {
  XML_Node* node = find_list(tree, list);
  if (!node || attributes.empty() || !is_xml_name(child) || !all_names_valid(attributes)) {
    return false;
  }
  XML_Node* item = node->add_child(child);
  if (!item) return false;
  add_fields(item, attributes);
  return true;
}

bool Command_Packet::add_item_text(const std::string& value, Command_Packet_Tree& tree,
                                   const std::string& list) {
  // The value, list and child arguments are all strings and their order differs between these
  // helpers, so a swapped pair still compiles.
  return add_list_text(value, list, "item", tree);
}

bool Command_Packet::add_item_attrs(const std::string& list, const Fields& attributes,
                                    Command_Packet_Tree& tree) {
  return add_list_attrs("item", list, attributes, tree);
}

std::string Command_Packet::to_text(const Command_Packet_Tree& tree) {
  return tree.root ? tree.root->to_text() : std::string();
}

// All or nothing: an invalid name, or k and s both empty, gives an empty text and not a packet
// without its parameter. With "a", "b", "n" and "1" the root p holds k, s and a d containing n.
std::string Command_Packet::make_text(const std::string& k, const std::string& s,
                                      const std::string& name, const std::string& value) {
  Command_Packet_Tree tree = build(k, s);
  if (!add_param(name, value, tree)) return {};
  return to_text(tree);
}

// An empty attribute set is refused as well, so it also gives an empty text.
std::string Command_Packet::make_attr_text(const std::string& k, const std::string& s,
                                           const std::string& name, const Fields& attributes) {
  Command_Packet_Tree tree = build(k, s);
  if (!add_attr_element(tree, name, attributes)) return {};
  return to_text(tree);
}
