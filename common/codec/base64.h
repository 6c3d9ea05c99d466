#pragma once
// Base64 with the standard alphabet and "=" padding, without line breaks.
// Two decoders: a strict one that stops at the first character outside the
// alphabet, and a lenient one that skips such characters but gives nothing
// for a text that ends inside a group.

#include <cstddef>
#include <string>

namespace bo::utils {

// The last group is padded with "=" to four characters; empty input gives
// the empty text.
std::string base64_encode(const void* data, std::size_t length);
std::string base64_encode(const std::string& data);

// Decodes from the start up to the first "=" or the first character outside
// the alphabet. A group cut after k characters gives k - 1 bytes.
std::string base64_decode(const std::string& text);

// Skips characters outside the alphabet; "=" ends the input. Empty text for
// malformed input: one character pending at "=", or any pending at the end
// without "=".
std::string base64_decode_string(const std::string& text);

}  // namespace bo::utils
