#pragma once
// Classes of IPv4 addresses given as dotted text.

#include <string>

namespace bo::utils {

// False for an empty text, a loopback (127.x) or a multicast (224.x to
// 239.x) address; true otherwise. Up to four numbers are read; missing ones
// count as 0.
bool is_usable_ip(const std::string& text);

// True for 10.x, 172.16.x to 172.31.x, 192.168.x and 169.254.x; false for
// an empty text and for "127.0.0.1".
bool is_private_ip(const std::string& text);

// Usable and not private.
bool is_public_ip(const std::string& text);

}  // namespace bo::utils
