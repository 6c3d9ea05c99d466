#pragma once
// The node tree of the XML wrapper: elements with a sorted attribute map and
// an ordered list of owned children, and text nodes. Texts are UTF-8 bytes
// as the parser delivers them.

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace TARN {

enum XML_Node_Type : int { XML_ELEMENT = 1, XML_TEXT = 2 };

class XML_Node_Base {
 public:
  XML_Node_Base(std::string name, int type) : name(std::move(name)), type(type) {}
  virtual ~XML_Node_Base() = default;
  // The node's serialised form.
  virtual std::string to_text() const = 0;
  // Writes the node, indented for an element; returns the characters written.
  virtual int write(FILE* file, int depth) const = 0;

  std::string name;
  int type;
};

class XML_CDATA : public XML_Node_Base {
 public:
  explicit XML_CDATA(std::string text = {}) : XML_Node_Base({}, XML_TEXT), text(std::move(text)) {}
  XML_CDATA(const XML_CDATA& other) = default;

  std::string to_text() const override;
  // Writes the text without leading and trailing white space, escaped, or
  // nothing when only white space remains.
  int write(FILE* file, int depth) const override;

  std::string text;
};

class XML_Node : public XML_Node_Base {
 public:
  using Attributes = std::map<std::string, std::string>;

  explicit XML_Node(std::string name) : XML_Node_Base(std::move(name), XML_ELEMENT) {}
  // Deep copy: attributes and every child.
  XML_Node(const XML_Node& other);
  XML_Node& operator=(const XML_Node&) = delete;
  ~XML_Node() override;

  std::string to_text() const override;
  int write(FILE* file, int depth) const override;
  // Appends the serialised element to out: "<name" and the attributes in
  // name order, the children when with_children is set, the end tag (or
  // "/>" without children) when close is set, then a line end.
  void to_text(std::string& out, bool with_children, bool close, char quote) const;

  // Reading.
  XML_Node* child(const std::string& name) const;
  std::string text() const;
  std::string child_text(const std::string& name) const;

  // Building. attributes is a null-terminated array of name, value, ...
  // (may be null). New children are owned by this node.
  XML_Node* add_child(const std::string& name, const char** attributes = nullptr);
  XML_Node* make_child(const std::string& name, const std::string& text, bool decode);
  // Appends character data: extends a last text child, else adds one.
  // decode resolves the five named entities first.
  void add_text(const char* data, std::size_t length, bool decode);
  void append(XML_Node_Base* node);
  void set_attribute(const std::string& name, const std::string& value);
  void set_attribute(const std::string& name, int value);
  // Deletes the node held at slot (with its children) and clears the slot.
  static void release_slot(XML_Node** slot);

  // Attributes.
  bool get_attribute(const std::string& name, std::string& out) const;
  std::string attribute(const std::string& name) const;
  int attribute_count(const std::string& name) const;
  bool attribute_equals(const std::string& name, const std::string& value) const;

  // Children.
  int insert_before(XML_Node_Base* node, const XML_Node_Base* existing);
  int insert_after(XML_Node_Base* node, const XML_Node_Base* existing);
  // Takes node out of the children without deleting it.
  bool remove(const XML_Node_Base* node);
  // Deletes the first child element with that name.
  bool delete_child(const std::string& name);
  void delete_children();
  XML_Node* add_int_child(const std::string& name, int value);

  // Text.
  int set_text(const char* data, std::size_t length, bool decode);
  int set_child_text(const std::string& name, const char* data, std::size_t length, bool decode);
  // For an element with at least two children, recursively: cuts white
  // space around every text child and removes the ones that become empty.
  void normalise();

  XML_Node* clone() const { return new XML_Node(*this); }

  std::vector<XML_Node_Base*> children;
  Attributes attributes;

 private:
  XML_CDATA* first_text() const;
};

// A detached element; attributes as for add_child. Null when memory runs out.
XML_Node* xml_new_node_attrs(const std::string& name, const char** attributes);

// An element with "from", "to" and "xmlns" (each only when not empty) and
// "id": the given id, or the current time in seconds as "%08x".
XML_Node* xml_new_stanza(const std::string& name, const std::string& from, const std::string& to,
                         const std::string& xmlns, const std::string& id);

// Two upper-case hexadecimal digits per byte.
std::string hex_text(const void* data, std::size_t length);

}  // namespace TARN

using TARN::xml_new_node_attrs;
