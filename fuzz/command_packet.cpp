// Reads arbitrary bytes as a command packet; a packet that reads is written
// again with the writers and must read back with the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/xml/command_packet.h"

namespace {

// Gives false as soon as a writer refuses a field; text is set only once the whole tree is built.
bool rebuild(const Command_Packet& in, std::string& text) {
  Command_Packet_Tree tree = Command_Packet::build(in.k, in.s);
  for (const auto& [name, entry] : in.items) {
    // An entry with attributes is written from those alone; its text is not passed on.
    bool ok = entry.attributes.empty()
                  ? Command_Packet::add_param(name, entry.text, tree)
                  : Command_Packet::add_attr_element(tree, name, entry.attributes);
    if (!ok) return false;
  }
  for (const auto& [name, list] : in.lists) {
    // The list is added before its entries, so one without entries is written too and still counts
    // when the list totals are compared.
    if (!Command_Packet::add_list(name, tree)) return false;
    for (const auto& e : list.entries) {
      bool ok = e.attributes.empty()
                    ? Command_Packet::add_list_text(e.text, name, e.name, tree)
                    : Command_Packet::add_list_attrs(e.name, name, e.attributes, tree);
      if (!ok) return false;
    }
  }
  text = Command_Packet::to_text(tree);
  return true;
}

bool same_entry(const Command_Packet_Entry& a, const Command_Packet_Entry& b) {
  return a.name == b.name && a.text == b.text && a.attributes == b.attributes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly 1,048,576 bytes is still read; one more is skipped.
  if (size > (1u << 20)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  Command_Packet raw;
  // The result is ignored: this reading only has to survive the input, and it fills its own packet
  // so nothing mixes into the one compared below.
  Command_Packet::parse_raw(bytes, size, raw);
  Command_Packet packet;
  if (!Command_Packet::parse_buffer(bytes, size, packet)) return 0;

  std::string text;
  // A refusal by the writers is no failure; only text they did produce must read back.
  if (!rebuild(packet, text)) return 0;
  Command_Packet again;
  if (!Command_Packet::parse_text(text, again)) std::abort();
  if (again.k != packet.k || again.s != packet.s) std::abort();
  // Compared before the lookups below, since [] on a map adds an empty entry for a missing name.
  if (again.items.size() != packet.items.size() || again.lists.size() != packet.lists.size()) {
    std::abort();
  }
  for (const auto& [name, entry] : packet.items) {
    if (!same_entry(entry, again.items[name])) std::abort();
  }
  for (const auto& [name, list] : packet.lists) {
    const auto& other = again.lists[name].entries;
    if (other.size() != list.entries.size()) std::abort();
    // Entries are matched by position, so a changed order aborts as well.
    for (size_t i = 0; i < other.size(); ++i) {
      if (!same_entry(list.entries[i], other[i])) std::abort();
    }
  }
  return 0;
}
