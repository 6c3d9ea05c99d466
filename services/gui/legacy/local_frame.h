#pragma once
// Frames of the local message link, in both directions:
//
//   "BO" 0x00 version u32-big-endian-total-length payload
//
// The total length counts the 8 header bytes. Frames are sent with version
// 8; versions 6 to 11 are accepted. The payload is a command packet's narrow
// XML text without a terminating zero.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace legacy_link {

constexpr std::size_t FRAME_HEADER_BYTES = 8;
constexpr unsigned char SEND_VERSION = 8;
// A peer announcing more than this is not speaking our protocol.
constexpr uint32_t MAX_FRAME_BYTES = 16u * 1024u * 1024u;
// Received bytes that can make no frame within this are not kept.
constexpr std::size_t MAX_BUFFERED_BYTES = MAX_FRAME_BYTES + 64u * 1024u;

std::string encode_frame(const std::string& payload);

enum class Frame_Read {
  ok,      // every complete frame was taken; the rest waits for more bytes
  broken,  // a length field outside 8..MAX_FRAME_BYTES or too many buffered
           // bytes: the channel must be closed
};

// Takes complete frames from the front of received and appends their
// payloads. A header that fails the checks (no zero after "BO", a version
// outside 6..11) stops the parsing and leaves the bytes where they are;
// bytes before "BO" leave together with the frame that follows them.
Frame_Read take_frames(std::string& received, std::vector<std::string>& payloads);

// The channel of a message name: 0 basic, 1 download, 2 upload, 3
// transcode, 4 play, 5 interaction.
int channel_for_name(const std::string& name);
const char* channel_name(int index);
constexpr int CHANNEL_COUNT = 6;

}  // namespace legacy_link
