/*
 * Checks how frames are encoded, how they are cut out of a byte stream and what goes into them.
 * Most tests hand take_frames a buffer, which it consumes in place, and then compare the payloads
 * taken, the bytes left over and the status. Headers built by hand supply versions and lengths
 * that a normal frame does not have. The last tests cover the channel chosen from a message name
 * and the packet text built for a request.
 */
#include "services/gui/legacy/local_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/gui/legacy/local_message_link.h"

using legacy_link::Frame_Read;
using legacy_link::take_frames;

namespace {

// Builds the 8 header bytes: "BO", a zero, the version and the length with its highest byte first.
// A length of 12 ends in 00 00 00 0C.
std::string header(unsigned version, uint32_t length) {
  std::string h = "BO";
  h += '\0';
  h += static_cast<char>(version);
  for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>((length >> shift) & 0xFF);
  return h;
}

}  // namespace

TEST(LocalFrame, EncodesHeaderWithBigEndianTotalLength) {
  const std::string frame = legacy_link::encode_frame("<p/>");
  // The length covers the header as well: 8 bytes plus the 4 of "<p/>" make 12.
  EXPECT_EQ(frame, header(8, 12) + "<p/>");
}

TEST(LocalFrame, TwoFramesInOneReadAreTakenInOrder) {
  std::string received = legacy_link::encode_frame("one") + legacy_link::encode_frame("two");
  std::vector<std::string> payloads;
  EXPECT_EQ(take_frames(received, payloads), Frame_Read::ok);
  EXPECT_EQ(payloads, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(received.empty());
}

TEST(LocalFrame, FrameSplitAtEveryByteIsTakenOnceComplete) {
  const std::string frame = legacy_link::encode_frame("<p><k>1</k></p>");
  // Both ends are included: cut 0 starts with an empty buffer, and the last cut has the whole
  // frame in the first read.
  for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
    std::string received = frame.substr(0, cut);
    std::vector<std::string> payloads;
    EXPECT_EQ(take_frames(received, payloads), Frame_Read::ok);
    EXPECT_EQ(payloads.size(), cut == frame.size() ? 1u : 0u) << cut;
    received += frame.substr(cut);
    // Skipped for the last cut, whose frame was already taken by the first call.
    if (cut != frame.size()) take_frames(received, payloads);
    ASSERT_EQ(payloads.size(), 1u) << cut;
    EXPECT_EQ(payloads[0], "<p><k>1</k></p>");
    EXPECT_TRUE(received.empty());
  }
}

TEST(LocalFrame, GarbageBeforeTheMarkerLeavesWithTheFrame) {
  // The lone B is not a marker, so it is dropped with the rest of the garbage. The trailing "BO"
  // may be the start of another frame and must stay.
  std::string received = "xxB\x01zz" + legacy_link::encode_frame("a") + "BO";
  std::vector<std::string> payloads;
  EXPECT_EQ(take_frames(received, payloads), Frame_Read::ok);
  EXPECT_EQ(payloads, std::vector<std::string>{"a"});
  EXPECT_EQ(received, "BO");
}

TEST(LocalFrame, VersionsOutsideSixToElevenStopParsingAndStay) {
  struct Case {
    unsigned version;
    bool taken;
  };
  for (const Case c :
       {Case{5, false}, Case{6, true}, Case{8, true}, Case{11, true}, Case{12, false}}) {
    // A length of 9 is the header plus the single byte "x", so only the version decides whether
    // the frame is taken.
    std::string received = header(c.version, 9) + "x";
    std::vector<std::string> payloads;
    EXPECT_EQ(take_frames(received, payloads), Frame_Read::ok) << c.version;
    EXPECT_EQ(payloads.size(), c.taken ? 1u : 0u) << c.version;
    // A refused version leaves its bytes in the buffer while the status is still ok.
    EXPECT_EQ(received.empty(), c.taken) << c.version;
  }
}

TEST(LocalFrame, NonZeroThirdByteStopsParsing) {
  std::string received = legacy_link::encode_frame("a");
  received[2] = 1;
  std::vector<std::string> payloads;
  EXPECT_EQ(take_frames(received, payloads), Frame_Read::ok);
  EXPECT_TRUE(payloads.empty());
  // All bytes are still there: 8 of header and 1 of payload.
  EXPECT_EQ(received.size(), 9u);
}

TEST(LocalFrame, LengthsOutsideTheFrameRangeBreakTheChannel) {
  // Covers lengths shorter than the header, one above the maximum, and values with the top bit
  // set, which would turn negative in a signed 32-bit number.
  for (uint32_t length : {0u, 3u, 7u, legacy_link::MAX_FRAME_BYTES + 1, 0x80000000u, 0xFFFFFFFFu}) {
    std::string received = legacy_link::encode_frame("ok") + header(8, length) + "rest";
    std::vector<std::string> payloads;
    EXPECT_EQ(take_frames(received, payloads), Frame_Read::broken) << length;
    // The good frame in front is still delivered although the call reports a broken channel.
    EXPECT_EQ(payloads, std::vector<std::string>{"ok"}) << length;
  }
  // A length of exactly 8 is the lower limit: a header alone, which gives one empty payload.
  std::string empty_payload = header(8, 8);
  std::vector<std::string> payloads;
  EXPECT_EQ(take_frames(empty_payload, payloads), Frame_Read::ok);
  EXPECT_EQ(payloads, std::vector<std::string>{""});
}

TEST(LocalFrame, BufferedBytesWithoutAFrameAreCapped) {
  // One byte over the cap and no marker in it, so waiting for more cannot help and the channel
  // counts as broken.
  std::string received(legacy_link::MAX_BUFFERED_BYTES + 1, 'x');
  std::vector<std::string> payloads;
  EXPECT_EQ(take_frames(received, payloads), Frame_Read::broken);
  // The largest length allowed, with only 1000 bytes of it here: an incomplete frame that has to
  // wait, not an error.
  std::string waiting = header(8, legacy_link::MAX_FRAME_BYTES) + std::string(1000, 'y');
  EXPECT_EQ(take_frames(waiting, payloads), Frame_Read::ok);
  EXPECT_TRUE(payloads.empty());
}

TEST(LocalFrame, ChannelOfMessageName) {
  struct Case {
    const char* name;
    int channel;
  };
  // A word can match in the middle of a name, as in "xxplayxx", but some names go to channel 0
  // despite containing one, such as "user.play". "uploaddownload" contains two words and goes to
  // 1, the channel of "download.add", not to the 2 of "upload_pl.add".
  const Case cases[] = {
      {"interaction.phoneassister.start", 5},
      {"interaction.phoneassister.start.now", 5},
      {"interaction.other", 0},
      {"mediaserver.player-state", 4},
      {"mediaserver.player-state.x", 4},
      {"detector.upload", 0},
      {"box.download", 0},
      {"user.play", 0},
      {"upload_pl.add", 2},
      {"xxplayxx", 4},
      {"download.add", 1},
      {"transcode.start", 3},
      {"a.interaction", 5},
      {"uploaddownload", 1},
      {"nothing", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy_link::channel_for_name(c.name), c.channel) << c.name;
}

TEST(LocalFrame, RequestWithoutParametersCarriesThePlaceholder) {
  Command_Packet bare;
  ASSERT_TRUE(Command_Packet::parse_text(
      legacy_link::build_link_packet(7, "basic.ping", {}, nullptr), bare));
  EXPECT_EQ(bare.k, "7");
  EXPECT_EQ(bare.s, "basic.ping");
  // Fatal on failure, and placed before the lookup because operator[] would insert a missing "a".
  ASSERT_EQ(bare.items.size(), 1u);
  EXPECT_EQ(bare.items["a"].text, "a");
  const std::string with =
      legacy_link::build_link_packet(8, "basic.ping", {{"x", "1"}, {"y", "<&>"}}, nullptr);
  Command_Packet packet;
  ASSERT_TRUE(Command_Packet::parse_text(with, packet));
  EXPECT_EQ(packet.k, "8");
  EXPECT_EQ(packet.items["x"].text, "1");
  // Markup characters must survive the way through the packet text and back.
  EXPECT_EQ(packet.items["y"].text, "<&>");
  EXPECT_EQ(packet.items.count("a"), 0u);
  legacy_link::Local_Message_Link::List_Param list{"files", "item", {{{"path", "/a b"}}}};
  const std::string listed = legacy_link::build_link_packet(9, "download.add", {}, &list);
  Command_Packet with_list;
  ASSERT_TRUE(Command_Packet::parse_text(listed, with_list));
  ASSERT_EQ(with_list.lists["files"].entries.size(), 1u);
  EXPECT_EQ(with_list.lists["files"].entries[0].value("path"), "/a b");
  // A list counts as a parameter, so the placeholder is left out even though there are no single
  // values.
  EXPECT_EQ(with_list.items.count("a"), 0u);
}
