/*
 * Implements the XML element tree: building, searching, editing, copying and output. An element
 * owns its children through raw pointers, so deleting it deletes the whole subtree, and a node may
 * hang below one parent only. Texts are held unescaped and escaped on the way out, so callers must
 * not escape them first. to_text keeps texts whole, while write trims them and indents elements.
 */
#include "common/xml/xml_node.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <new>

#include "common/xml/xml_escape.h"

namespace TARN {
namespace {

constexpr const char* WHITE_SPACE = " \t\r\n";

// Gives the bytes really written, so a short write shows up only as a smaller count.
int put(FILE* file, const std::string& text) {
  if (text.empty()) return 0;
  return static_cast<int>(std::fwrite(text.data(), 1, text.size(), file));
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(WHITE_SPACE);
  return text.substr(first, last - first + 1);
}

std::string decimal(int value) {
  // The longest 32-bit value, -2147483648, takes 11 characters. to_chars adds no terminator, so
  // the string ends at r.ptr.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void set_attribute_array(XML_Node* node, const char** attributes) {
  if (!attributes) return;
  // Stops at the first null in either position, so a name without a value is ignored. A repeated
  // name keeps its last value.
  for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) {
    node->attributes[attributes[i]] = attributes[i + 1];
  }
}

}  // namespace

std::string XML_CDATA::to_text() const { return xml_escape(text); }

int XML_CDATA::write(FILE* file, int) const {
  if (!file) return 0;
  // Trimming loses outer white space, so use to_text where the text must survive a round trip.
  return put(file, xml_escape(trimmed(text)));
}

XML_Node::XML_Node(const XML_Node& other)
    : XML_Node_Base(other.name, XML_ELEMENT), attributes(other.attributes) {
  children.reserve(other.children.size());
  for (const XML_Node_Base* c : other.children) {
    // The type field decides the cast here and throughout the class, so it must keep matching the
    // node's real class.
    if (c->type == XML_ELEMENT) {
      children.push_back(new XML_Node(*static_cast<const XML_Node*>(c)));
    } else {
      children.push_back(new XML_CDATA(*static_cast<const XML_CDATA*>(c)));
    }
  }
}

XML_Node::~XML_Node() { delete_children(); }

std::string XML_Node::to_text() const {
  std::string out;
  to_text(out, true, true, '\'');
  return out;
}

// The flags apply to this element only; those below are always written whole, with the same quote.
// For an element a holding the text x, both flags set give "<a>x</a>", no children but close gives
// "<a/>", and neither gives the open tag "<a>".
void XML_Node::to_text(std::string& out, bool with_children, bool close, char quote) const {
  out += '<';
  out += name;
  for (const auto& [key, value] : attributes) {
    out += ' ';
    out += key;
    out += '=';
    out += quote;
    out += xml_escape_attribute(value);
    out += quote;
  }
  if (with_children && !children.empty()) {
    out += '>';
    for (const XML_Node_Base* c : children) {
      if (c->type == XML_ELEMENT) {
        static_cast<const XML_Node*>(c)->to_text(out, true, true, quote);
      } else {
        out += c->to_text();
      }
    }
    if (close) {
      out += "</";
      out += name;
      out += '>';
    }
  } else {
    out += close ? "/>" : ">";
  }
  // Every element ends in a line feed, nested ones too. Read back, these line feeds become text of
  // the parent, which normalise() can remove.
  out += '\n';
}

int XML_Node::write(FILE* file, int depth) const {
  if (!file) return 0;
  const std::string indent(static_cast<std::size_t>(std::max(depth, 0)) * 2, ' ');
  int count = put(file, indent);
  count += put(file, "<" + name);
  for (const auto& [key, value] : attributes) {
    count += put(file, " " + key + "='" + xml_escape_attribute(value) + "'");
  }
  if (children.empty()) {
    count += put(file, "/>\n");
    return count;
  }
  count += put(file, ">");
  bool element_written = false;
  for (const XML_Node_Base* c : children) {
    // The line break comes only before the first element child. An element holding just text
    // therefore stays on one line, as in "<k>12</k>", and its end tag needs no indent.
    if (c->type == XML_ELEMENT && !element_written) {
      count += put(file, "\n");
      element_written = true;
    }
    count += c->write(file, depth + 1);
  }
  if (element_written) count += put(file, indent);
  count += put(file, "</" + name + ">\n");
  return count;
}

// Looks at direct children only and gives the first match in document order. The result still
// belongs to this element.
XML_Node* XML_Node::child(const std::string& wanted) const {
  for (XML_Node_Base* c : children) {
    if (c->type == XML_ELEMENT && c->name == wanted) return static_cast<XML_Node*>(c);
  }
  return nullptr;
}

XML_CDATA* XML_Node::first_text() const {
  for (XML_Node_Base* c : children) {
    if (c->type == XML_TEXT) return static_cast<XML_CDATA*>(c);
  }
  return nullptr;
}

std::string XML_Node::text() const {
  // Only the first text child counts; text after a child element is not joined to it. A missing
  // text and an empty one both give an empty string.
  const XML_CDATA* t = first_text();
  return t ? t->text : std::string();
}

std::string XML_Node::child_text(const std::string& wanted) const {
  const XML_Node* c = child(wanted);
  return c ? c->text() : std::string();
}

XML_Node* XML_Node::add_child(const std::string& child_name, const char** attrs) {
  XML_Node* node = xml_new_node_attrs(child_name, attrs);
  if (!node) return nullptr;
  try {
    children.push_back(node);
  } catch (...) {
    // The node is not yet in the list, so the destructor of this element would not free it.
    delete node;
    throw;
  }
  return node;
}

XML_Node* XML_Node::make_child(const std::string& child_name, const std::string& value,
                               bool decode) {
  XML_Node* node = add_child(child_name);
  // An empty value still adds an empty text child, so the element is written as "<a></a>" and not
  // "<a/>".
  if (node) node->add_text(value.data(), value.size(), decode);
  return node;
}

void XML_Node::add_text(const char* data, std::size_t length, bool decode) {
  // A parser may deliver one run of text in several pieces; joining them keeps it a single child,
  // which first_text() relies on. With decode, each call must hold whole entities: "&am" followed
  // by "p;" stays "&amp;" unresolved.
  if (!children.empty() && children.back()->type == XML_TEXT) {
    auto* last = static_cast<XML_CDATA*>(children.back());
    if (decode) {
      xml_unescape(data, length, last->text, true);
    } else {
      last->text.append(data, length);
    }
    return;
  }
  auto* node = new XML_CDATA();
  if (decode) {
    xml_unescape(data, length, node->text, false);
  } else {
    node->text.assign(data, length);
  }
  append(node);
}

void XML_Node::append(XML_Node_Base* node) {
  if (!node) return;
  try {
    children.push_back(node);
  } catch (...) {
    // Ownership passes to this element at the call, so the node is freed even when the list cannot
    // grow.
    delete node;
    throw;
  }
}

void XML_Node::set_attribute(const std::string& key, const std::string& value) {
  attributes[key] = value;
}

void XML_Node::set_attribute(const std::string& key, int value) {
  attributes[key] = decimal(value);
}

void XML_Node::release_slot(XML_Node** slot) {
  // Clearing the slot afterwards makes a second call on it do nothing.
  if (!slot || !*slot) return;
  delete *slot;
  *slot = nullptr;
}

bool XML_Node::get_attribute(const std::string& key, std::string& out) const {
  auto it = attributes.find(key);
  // Unlike attribute(), this tells a missing attribute from an empty one; out keeps its old value
  // when the key is missing.
  if (it == attributes.end()) return false;
  out = it->second;
  return true;
}

std::string XML_Node::attribute(const std::string& key) const {
  auto it = attributes.find(key);
  return it == attributes.end() ? std::string() : it->second;
}

int XML_Node::attribute_count(const std::string& key) const {
  // Either 0 or 1, as the map holds a key once.
  return static_cast<int>(attributes.count(key));
}

bool XML_Node::attribute_equals(const std::string& key, const std::string& value) const {
  auto it = attributes.find(key);
  return it != attributes.end() && it->second == value;
}

int XML_Node::insert_before(XML_Node_Base* node, const XML_Node_Base* existing) {
  auto it = std::find(children.begin(), children.end(), existing);
  // existing is matched by address, not by name. On -1 nothing was inserted and the caller still
  // owns node.
  if (it == children.end() || !node) return -1;
  children.insert(it, node);
  return 0;
}

int XML_Node::insert_after(XML_Node_Base* node, const XML_Node_Base* existing) {
  auto it = std::find(children.begin(), children.end(), existing);
  if (it == children.end() || !node) return -1;
  // After the last child, it + 1 is the end position, which insert accepts as an append.
  children.insert(it + 1, node);
  return 0;
}

bool XML_Node::remove(const XML_Node_Base* node) {
  auto it = std::find(children.begin(), children.end(), node);
  if (it == children.end()) return false;
  // Only the pointer leaves the list; the caller must now delete the node or attach it elsewhere.
  children.erase(it);
  return true;
}

bool XML_Node::delete_child(const std::string& wanted) {
  XML_Node* c = child(wanted);
  if (!c) return false;
  // Must come before the delete, or the list would keep a dangling pointer that delete_children()
  // frees again.
  remove(c);
  delete c;
  return true;
}

void XML_Node::delete_children() {
  for (XML_Node_Base* c : children) delete c;
  children.clear();
}

XML_Node* XML_Node::add_int_child(const std::string& child_name, int value) {
  return make_child(child_name, decimal(value), false);
}

int XML_Node::set_text(const char* data, std::size_t length, bool decode) {
  XML_CDATA* t = first_text();
  // Replaces an existing text but does not create one: "<a/>" stays as it is and gives -1. Use
  // add_text() to give an empty element its first text.
  if (!t) return -1;
  if (decode) {
    xml_unescape(data, length, t->text, false);
  } else {
    t->text.assign(data, length);
  }
  return 0;
}

int XML_Node::set_child_text(const std::string& wanted, const char* data, std::size_t length,
                             bool decode) {
  XML_Node* c = child(wanted);
  return c ? c->set_text(data, length, decode) : -1;
}

void XML_Node::normalise() {
  // A lone child is left untouched, so "<k> 12 </k>" keeps its blanks. With a line feed, an
  // element and another line feed as children, only the element remains.
  if (children.size() < 2) return;
  for (auto it = children.begin(); it != children.end();) {
    if ((*it)->type == XML_ELEMENT) {
      static_cast<XML_Node*>(*it)->normalise();
      ++it;
      continue;
    }
    auto* t = static_cast<XML_CDATA*>(*it);
    t->text = trimmed(t->text);
    if (t->text.empty()) {
      delete t;
      // erase gives the position of the next child, so this branch must not advance again.
      it = children.erase(it);
    } else {
      ++it;
    }
  }
}

XML_Node* xml_new_node_attrs(const std::string& name, const char** attributes) {
  XML_Node* node = new (std::nothrow) XML_Node(name);
  if (!node) return nullptr;
  // A failure while the attributes are copied frees the half-built node and is reported as null,
  // the same as a failed allocation.
  try {
    set_attribute_array(node, attributes);
  } catch (...) {
    delete node;
    return nullptr;
  }
  return node;
}

XML_Node* xml_new_stanza(const std::string& name, const std::string& from, const std::string& to,
                         const std::string& xmlns, const std::string& id) {
  XML_Node* node = xml_new_node_attrs(name, nullptr);
  if (!node) return nullptr;
  if (!from.empty()) node->set_attribute("from", from);
  if (!to.empty()) node->set_attribute("to", to);
  if (!xmlns.empty()) node->set_attribute("xmlns", xmlns);
  if (!id.empty()) {
    node->set_attribute("id", id);
  } else {
    // Eight digits and the terminator fit; shorter values are padded with zeros, so 255 gives
    // "000000ff".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(std::time(nullptr)));
    node->set_attribute("id", buf);
  }
  return node;
}

std::string hex_text(const void* data, std::size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  // Unsigned bytes keep the index within 0 to 15; a negative char would index before the table.
  // The byte 0x4F gives '4' from its high half and 'F' from its low half.
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace TARN
