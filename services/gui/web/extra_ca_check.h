#pragma once
// Whether a server's certificate chain is trusted through the deployment's
// extra CA file alone: the chain (leaf first, DER) must lead to a CA of
// that file, be valid now, be meant for TLS servers and name host (a DNS
// name or an IP address). The browser asks this only for a chain that it
// refused itself, so the extra CA (the simulator's in tests) is trusted
// besides the system's, and nothing else is.

#include <string>
#include <vector>

bool chainVerifiesAgainstCaFile(const std::vector<std::string>& derChain, const std::string& caFile,
                                const std::string& host, std::string* why);
