/*
 * Builds the query text that describes this machine to a server. Peer facts, system name and
 * platform bits are joined by client_info_text(), which works on its arguments alone; the reading
 * of the peer block and the question to the host for its modules stay in separate functions.
 * client_info_query() ties them together, by default with the sender of the process's Host_Link.
 */
#include "host/basic/client_info.h"

#include <charconv>
#include <cstring>

#include "common/io/memory_buffer.h"
#include "common/peer/peer_share_block.h"
#include "common/system/system_info.h"
#include "common/text/text_helpers.h"

namespace mev::svc::basic {
namespace {

constexpr uint32_t k_module_list_bytes = 1024;

template <class T>
std::string decimal(T value) {
  // 24 characters hold the longest 64-bit number, which has 20 digits; to_chars writes no NUL, so
  // the end comes from its result.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

}  // namespace

Peer_Facts read_peer_facts() {
  Peer_Facts facts;
  bo::common::PeerShareBlock& block = bo::common::PeerShareBlock::instance();
  if (block.open() < 0) return facts;
  bo::common::Peer_Endpoint endpoint;
  // A fresh object is returned because the failed read was given facts.peer_id to write into and
  // may have left part of an id there.
  if (block.read_peer(facts.peer_id, &endpoint) != 0) return Peer_Facts();
  facts.endpoint_value = endpoint.value;
  // The high half is widened before the shift: high 1 and low 2 give 4294967298.
  facts.endpoint = static_cast<uint64_t>(endpoint.high) << 32 | endpoint.low;
  return facts;
}

std::string client_info_text(const Peer_Facts& peer, const std::string& os, const std::string& bits,
                             const std::string& module_list) {
  // The 16-bit value decides for both fields: at 0 or 0xFFFF, location and asn are both "unknown",
  // whatever the 64-bit value holds.
  const bool has_endpoint = peer.endpoint_value != 0 && peer.endpoint_value != 0xFFFF;
  static const uint8_t zero_id[20] = {};
  const bool has_peer = std::memcmp(peer.peer_id, zero_id, sizeof(zero_id)) != 0;
  const std::pair<const char*, std::string> pairs[] = {
      {"location", has_endpoint ? decimal(peer.endpoint) : "unknown"},
      {"asn", has_endpoint ? decimal(peer.endpoint_value) : "unknown"},
      {"peerid", has_peer ? bo::utils::hex_encode(peer.peer_id, 20) : "unknown"},
      {"os", os},
      {"pf", bits},
  };
  std::string text;
  for (const auto& [key, value] : pairs) {
    // The text is empty only before the first pair, which therefore gets the "?".
    text += text.empty() ? "?" : "&";
    text += key;
    if (!value.empty()) text += "=" + value;
  }
  if (!module_list.empty()) text += "&" + module_list;
  return text;
}

std::string module_list(const Sender& send) {
  if (!send) return std::string();
  Memory_Buffer reply(nullptr, k_module_list_bytes, 1);
  // The address of a local buffer travels as an integer parameter, so the receiver has to fill it
  // before the call returns and must not keep it.
  const int result = send("internal.svc-list", 0, reinterpret_cast<std::intptr_t>(&reply), 1, -1);
  if (result < 0) return std::string();
  // The text ends at its first NUL, whatever the buffer holds after it.
  std::string text = reply.str();
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace mev::svc::basic

namespace bo::utils {

std::string client_info_query(bool with_modules, const mev::svc::basic::Sender& send) {
  const mev::svc::basic::Peer_Facts peer = mev::svc::basic::read_peer_facts();
  return mev::svc::basic::client_info_text(
      peer, os_text(true), platform_bits(),
      with_modules ? mev::svc::basic::module_list(send) : std::string());
}

std::string client_info_query(bool with_modules) {
  return client_info_query(with_modules, mev::svc::basic::Host_Link::instance().sender());
}

}  // namespace bo::utils
