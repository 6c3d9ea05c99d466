/*
 * Packs payloads into length-prefixed frames, cuts a received byte stream back into payloads, and
 * picks the channel a message name travels on. The functions keep no state: the caller owns the
 * receive buffer and passes it again with more bytes appended, so a frame split over several reads
 * is completed later. The name table serves both as substrings to search for and as display names,
 * so its order fixes the channel numbers.
 */
#include "services/gui/legacy/local_frame.h"

#include <array>

namespace legacy_link {

namespace {

const std::array<const char*, CHANNEL_COUNT> channel_names = {
    "basic", "download", "upload", "transcode", "play", "interaction"};

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string encode_frame(const std::string& payload) {
  // A 5-byte payload gives total 13, sent as 00 00 00 0D.
  const uint32_t total = static_cast<uint32_t>(payload.size() + FRAME_HEADER_BYTES);
  std::string frame;
  frame.reserve(total);
  frame += "BO";
  frame += '\0';
  frame += static_cast<char>(SEND_VERSION);
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame += static_cast<char>((total >> shift) & 0xFF);
  }
  frame += payload;
  return frame;
}

Frame_Read take_frames(std::string& received, std::vector<std::string>& payloads) {
  std::size_t consumed = 0;
  Frame_Read result = Frame_Read::ok;
  for (;;) {
    const std::size_t start = received.find("BO", consumed);
    if (start == std::string::npos || received.size() - start < FRAME_HEADER_BYTES) break;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(received[at]); };
    const unsigned version = byte(start + 3);
    if (byte(start + 2) != 0 || version < 6 || version > 11) break;
    const uint32_t length = (uint32_t{byte(start + 4)} << 24) | (uint32_t{byte(start + 5)} << 16) |
                            (uint32_t{byte(start + 6)} << 8) | uint32_t{byte(start + 7)};
    if (length < FRAME_HEADER_BYTES || length > MAX_FRAME_BYTES) {
      result = Frame_Read::broken;
      break;
    }
    if (received.size() - start < length) break;
    payloads.emplace_back(received, start + FRAME_HEADER_BYTES, length - FRAME_HEADER_BYTES);
    // Only a complete frame moves consumed, so a partial one survives the erase below.
    consumed = start + length;
  }
  received.erase(0, consumed);
  if (received.size() > MAX_BUFFERED_BYTES) result = Frame_Read::broken;
  return result;
}

int channel_for_name(const std::string& name) {
  // Must precede the prefix loop, whose "interaction." would send this name to channel 0.
  if (starts_with(name, "interaction.phoneassister.start")) return 5;
  if (starts_with(name, "mediaserver.player-state")) return 4;
  for (const char* prefix : {"detector.", "box.", "user.", "interaction."}) {
    if (starts_with(name, prefix)) return 0;
  }
  // The lowest index wins when several match: "upload.play" gives 2.
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    if (name.find(channel_names[i]) != std::string::npos) return i;
  }
  return 0;
}

const char* channel_name(int index) {
  return index >= 0 && index < CHANNEL_COUNT ? channel_names[index] : "";
}

}  // namespace legacy_link
