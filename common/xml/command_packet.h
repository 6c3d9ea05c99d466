#pragma once
// The small XML command packet between the window layer and the first-site
// upload service: root "p" with the children "k" (sequence text), "s"
// (method name) and "d" (parameters: value elements and lists of items).
//
//   <p><k>12</k>
//   <s>upload.addupload</s>
//   <d><videos><item file='/v/a.mp4' title='A'/>
//   </videos>
//   </d>
//   </p>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace TARN {
class XML_Node;
}

struct Command_Packet_Entry {
  std::string name;
  // The element's text; empty when it carries fields.
  std::string text;
  // The element's fields: its attributes, and for a list item also its
  // child elements' texts (an attribute wins over a child of the same name).
  std::map<std::string, std::string> attributes;

  // The field key, or an empty text.
  const std::string& value(const std::string& key) const;
};

struct Command_Packet_List {
  std::string name;
  std::vector<Command_Packet_Entry> entries;
};

// A packet under construction. Owns its root; release with
// TARN::XML_Node::release_slot(&tree.root) or let it go out of scope.
struct Command_Packet_Tree {
  TARN::XML_Node* root = nullptr;  // null when neither k nor s was given
  TARN::XML_Node* d = nullptr;     // child of root, made by the first parameter

  Command_Packet_Tree() = default;
  Command_Packet_Tree(Command_Packet_Tree&& other) noexcept;
  Command_Packet_Tree& operator=(Command_Packet_Tree&& other) noexcept;
  Command_Packet_Tree(const Command_Packet_Tree&) = delete;
  Command_Packet_Tree& operator=(const Command_Packet_Tree&) = delete;
  ~Command_Packet_Tree();
};

struct Command_Packet {
  using Fields = std::map<std::string, std::string>;

  std::string k;
  std::string s;
  std::map<std::string, Command_Packet_Entry> items;
  std::map<std::string, Command_Packet_List> lists;
  std::string d;  // raw inner text of "d", filled only by parse_raw

  // Readers: false for text that is not a packet (fields not reached stay).
  static bool parse_text(const std::string& text, Command_Packet& packet);
  static bool parse_buffer(const char* bytes, std::size_t length, Command_Packet& packet);
  static bool parse_raw(const char* bytes, std::size_t length, Command_Packet& packet);

  // Writers. Names that are not XML element names are refused (false).
  static Command_Packet_Tree build(const std::string& k, const std::string& s);
  static bool add_param(const std::string& name, const std::string& value,
                        Command_Packet_Tree& tree);
  static bool add_attr_element(Command_Packet_Tree& tree, const std::string& name,
                               const Fields& attributes);
  static bool add_list(const std::string& name, Command_Packet_Tree& tree);
  static bool add_list_text(const std::string& value, const std::string& list,
                            const std::string& child, Command_Packet_Tree& tree);
  static bool add_list_attrs(const std::string& child, const std::string& list,
                             const Fields& attributes, Command_Packet_Tree& tree);
  static bool add_item_text(const std::string& value, Command_Packet_Tree& tree,
                            const std::string& list);
  static bool add_item_attrs(const std::string& list, const Fields& attributes,
                             Command_Packet_Tree& tree);
  static std::string to_text(const Command_Packet_Tree& tree);
  static std::string make_text(const std::string& k, const std::string& s, const std::string& name,
                               const std::string& value);
  static std::string make_attr_text(const std::string& k, const std::string& s,
                                    const std::string& name, const Fields& attributes);
};
