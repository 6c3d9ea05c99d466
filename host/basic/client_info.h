#pragma once
// The client-information query that the online configuration and the upgrade
// query send to the product's servers, and from which the effect-pack
// download reads the window plug-in's version:
//   "?location=..&asn=..&peerid=..&os=..&pf=.." [ "&" module list ]

#include <cstdint>
#include <string>

#include "host/basic/host_link.h"

namespace mev::svc::basic {

// What the accelerator's peer block says about this machine.
struct Peer_Facts {
  uint8_t peer_id[20] = {};
  uint16_t endpoint_value = 0;  // the 16-bit value at offset 78
  uint64_t endpoint = 0;        // the 64-bit value at offsets 80-87
};

// Reads the process's peer block; all zero when it cannot be opened.
Peer_Facts read_peer_facts();

// The pairs joined: "?" before the first, "&" before the others; a pair
// with an empty value is written as its bare key. module_list, when not
// empty, follows after "&".
std::string client_info_text(const Peer_Facts& peer, const std::string& os, const std::string& bits,
                             const std::string& module_list);

// The host's list of live modules ("nick=version&..."), asked with
// "internal.svc-list"; empty when the host does not answer.
std::string module_list(const Sender& send);

}  // namespace mev::svc::basic

namespace bo::utils {

// The query of this process, sent through the basic module's host entry.
std::string client_info_query(bool with_modules);
// The same through another sender.
std::string client_info_query(bool with_modules, const mev::svc::basic::Sender& send);

}  // namespace bo::utils
