/*
 * Runs a real message link against the fake frame server or against a port that refuses
 * connections. A request makes an idle link connect; the server records the payload, and bytes
 * written back reach either the request with the same number or a subscriber to the packet's name.
 * This happens on other threads, so the tests poll for a state instead of checking it right after
 * a call. The later tests cover failed connections and stopping.
 */
#include "services/gui/legacy/local_message_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "services/gui/legacy/local_frame.h"
#include "tests/services/gui/legacy/fake_frame_server.h"
#include "tests/support/test_env.h"

using aro::test::wait_for;
using legacy_link::encode_frame;
using legacy_link::Local_Message_Link;

namespace {

// Retries pause for only 5 ms to keep the tests short. The question about reconnecting is answered
// with no, so a link that cannot connect goes idle unless a test replaces the handler.
Local_Message_Link::Options options_for(uint16_t port) {
  Local_Message_Link::Options options;
  options.port = [port] { return port; };
  options.retry_pause = std::chrono::milliseconds(5);
  options.ask_reconnect = [](Local_Message_Link::Answer answer) { answer(false); };
  return options;
}

// Copies the request's k into the reply, since that number is what the link matches replies by.
std::string reply_to(const std::string& payload, const std::string& value) {
  return encode_frame("<p><k>" + packet_k(payload) + "</k><d><r>" + value + "</r></d></p>");
}

struct Received {
  std::mutex lock;
  std::vector<std::string> values;
  void add(const std::string& v) {
    std::lock_guard<std::mutex> guard(lock);
    values.push_back(v);
  }
  // Returns a copy, so the caller can compare it while callbacks go on adding values.
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> guard(lock);
    return values;
  }
};

}  // namespace

TEST(LocalMessageLink, RepliesAreMatchedBySequenceNumber) {
  Fake_Frame_Server server;
  // Answers the second request first.
  std::mutex pending_lock;
  std::vector<std::string> pending;
  // Runs on the server's thread. The write it makes is only posted there, so the hook does not
  // wait for the socket.
  server.on_payload([&](int connection, const std::string& payload) {
    std::lock_guard<std::mutex> guard(pending_lock);
    pending.push_back(payload);
    if (pending.size() == 2) {
      // Both replies leave in one write and in reverse order, so neither arrival order nor one
      // frame per read can be what matches them.
      server.write(connection, reply_to(pending[1], "second") + reply_to(pending[0], "first"));
    }
  });
  Local_Message_Link link(options_for(server.port()));
  Received first, second;
  ASSERT_EQ(link.send_request("basic.one", {},
                              [&](const Command_Packet& p) { first.add(p.items.at("r").text); }),
            0);
  ASSERT_EQ(link.send_request("basic.two", {{"x", "1"}},
                              [&](const Command_Packet& p) { second.add(p.items.at("r").text); }),
            0);
  ASSERT_TRUE(wait_for([&] { return first.get().size() == 1 && second.get().size() == 1; }));
  EXPECT_EQ(first.get()[0], "first");
  EXPECT_EQ(second.get()[0], "second");
  EXPECT_EQ(link.state(), Local_Message_Link::running);
  // The count of attempts is back at zero once the link is connected.
  EXPECT_EQ(link.attempts(), 0);
  // A reply is delivered once: the same k again reaches nobody.
  {
    std::lock_guard<std::mutex> guard(pending_lock);
    server.write(0, reply_to(pending[0], "again"));
  }
  // Ends the link before the test's locals go, because its callbacks refer to them.
  link.stop();
  EXPECT_EQ(first.get().size(), 1u);
}

TEST(LocalMessageLink, UnsolicitedPacketsGoToTheFirstSubscriberOfTheirName) {
  Fake_Frame_Server server;
  Local_Message_Link link(options_for(server.port()));
  Received got, ignored;
  ASSERT_EQ(
      link.subscribe([&](const Command_Packet& p) { got.add(p.items.at("v").text); }, "box.state"),
      0);
  ASSERT_EQ(link.subscribe([&](const Command_Packet&) { ignored.add("x"); }, "box.state"), 0);
  ASSERT_EQ(link.send_request("basic.hello", {}), 0);
  // The server drops writes to a connection it does not know yet. A recorded payload proves that
  // connection 0 exists.
  ASSERT_TRUE(wait_for([&] { return server.payloads(0).size() == 1; }));
  // Has no k, so it belongs to no request and is delivered by the name in s.
  const std::string unsolicited = encode_frame("<p><s>box.state</s><d><v>1</v></d></p>");
  // Garbage, then two frames split over two writes.
  server.write(0, "junk" + unsolicited + unsolicited.substr(0, 5));
  // The second frame's first 5 bytes came with the previous write, so the link must keep them
  // until the rest arrives.
  server.write(0, unsolicited.substr(5));
  ASSERT_TRUE(wait_for([&] { return got.get().size() == 2; }));
  EXPECT_TRUE(ignored.get().empty());
}

TEST(LocalMessageLink, OtherChannelsConnectOnTheirOwnConnection) {
  Fake_Frame_Server server;
  Local_Message_Link link(options_for(server.port()));
  // Names beginning like this one belong to channel 2, not to channel 0.
  ASSERT_EQ(link.send_request("upload_pl.add", {{"file", "/v/a.mp4"}}), 0);
  // Channel 0 first, then the upload channel with the request.
  ASSERT_TRUE(
      wait_for([&] { return server.connections() == 2 && server.payloads(1).size() == 1; }));
  // Channel 0 is connected too but must not carry the upload request.
  EXPECT_TRUE(server.payloads(0).empty());
  EXPECT_EQ(packet_s(server.payloads(1)[0]), "upload_pl.add");
  // Both connected channels report 3, whereas a stopped link answers -1.
  EXPECT_EQ(link.channel_connection(2), 3);
  EXPECT_EQ(link.channel_connection(0), 3);
}

TEST(LocalMessageLink, ABrokenLengthClosesTheChannelAndTheLinkConnectsAgain) {
  Fake_Frame_Server server;
  Local_Message_Link link(options_for(server.port()));
  ASSERT_EQ(link.send_request("basic.hello", {}), 0);
  ASSERT_TRUE(wait_for([&] { return server.payloads(0).size() == 1; }));
  std::string bad = "BO";
  bad += '\0';
  bad += '\x08';
  // Length 3 is less than the header's own 8 bytes, so no valid frame can follow. The explicit
  // size of 4 is needed because the literal starts with a zero byte.
  bad += std::string("\x00\x00\x00\x03", 4);
  server.write(0, bad);
  // The second connection can only come from the link connecting again after it closed the first.
  ASSERT_TRUE(wait_for([&] { return server.connections() >= 2; }));
  // The link works again on the new connection.
  ASSERT_EQ(link.send_request("basic.after", {}), 0);
  ASSERT_TRUE(wait_for([&] {
    // Looks through every connection, since the test does not fix which one carries the request.
    for (const auto& p : server.all_payloads()) {
      if (packet_s(p) == "basic.after") return true;
    }
    return false;
  }));
}

TEST(LocalMessageLink, SixFailedAttemptsAskTheUserAndCancelLeavesItIdle) {
  // Connecting to this port is refused, so each attempt fails quickly instead of running into a
  // timeout.
  const int port = aro::test::refused_loopback_port();
  auto options = options_for(static_cast<uint16_t>(port));
  std::atomic<int> asked{0};
  options.ask_reconnect = [&](Local_Message_Link::Answer answer) {
    ++asked;
    answer(false);
  };
  Local_Message_Link link(options);
  ASSERT_EQ(link.send_request("basic.hello", {}), 0);
  // Waits for both conditions, because the question is counted before the answer is given and the
  // link goes idle only after it.
  ASSERT_TRUE(
      wait_for([&] { return asked.load() == 1 && link.state() == Local_Message_Link::idle; }));
  EXPECT_EQ(link.attempts(), 0);
  // The next send starts new attempts.
  ASSERT_EQ(link.send_request("basic.hello", {}), 0);
  // A second question shows that the idle link went through a new series of attempts and did not
  // stay given up.
  ASSERT_TRUE(wait_for([&] { return asked.load() == 2; }));
}

TEST(LocalMessageLink, StopWhileTheQuestionIsOpenReturnsAndSendsFail) {
  const int port = aro::test::refused_loopback_port();
  auto options = options_for(static_cast<uint16_t>(port));
  std::atomic<bool> asked{false};
  Local_Message_Link::Answer kept;
  options.ask_reconnect = [&](Local_Message_Link::Answer answer) {
    // Stored before asked is set, so the test thread may read kept once it has seen asked as true.
    kept = answer;  // never answered before the stop
    asked = true;
  };
  Local_Message_Link link(options);
  ASSERT_EQ(link.send_request("basic.hello", {}), 0);
  ASSERT_TRUE(wait_for([&] { return asked.load(); }));
  // Must return although the question is still open; a link that waited for the answer would hang
  // here.
  link.stop();
  EXPECT_EQ(link.state(), Local_Message_Link::stopping);
  kept(true);  // a late answer is harmless
  EXPECT_EQ(link.send_request("basic.hello", {}), -1);
  EXPECT_EQ(link.subscribe([](const Command_Packet&) {}, "box.state"), -1);
  EXPECT_EQ(link.channel_connection(0), -1);
}

TEST(LocalMessageLink, StopJoinsARunningLink) {
  Fake_Frame_Server server;
  Local_Message_Link link(options_for(server.port()));
  ASSERT_EQ(link.send_request("basic.hello", {}), 0);
  ASSERT_TRUE(wait_for([&] { return server.payloads(0).size() == 1; }));
  link.stop();
  // A second stop has to return as well, with nothing left to join.
  link.stop();
  EXPECT_EQ(link.send_request("basic.hello", {}), -1);
}

TEST(LocalMessageLink, StopOfAnIdleLinkMakesItUnusable) {
  // Nothing is sent before the stop, so the link is still idle and the port number plays no part.
  Local_Message_Link link(options_for(1));
  link.stop();
  EXPECT_EQ(link.state(), Local_Message_Link::stopping);
  EXPECT_EQ(link.send_request("basic.hello", {}), -1);
}
