// Uploads through the real plug-in against the simulated gateway: the whole
// run, the digest shortcut, token expiry, stops and restarts.

#include <gtest/gtest.h>

#include "common/fs/digest.h"
#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

class UploadRun : public Upload_Fixture {};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(UploadRun, SendsEveryPieceAndMovesTheTaskToTheUploadedList) {
  const auto file = make_file("clip.mp4", 5 * 262144 + 1234, 7);
  const int id = add(file);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  ASSERT_FALSE(item.empty());
  EXPECT_GT(std::stoull(item), 1ull << 32);
  EXPECT_EQ(sim().value("site2.finished." + item), "1");
  EXPECT_EQ(sim().value("site2.posts." + item), "6");
  EXPECT_LE(std::stoi(sim().value("site2.max_in_flight." + item)), 3);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  // The finish carried the file's digest.
  const auto finish = gateway_requests("/finish");
  ASSERT_FALSE(finish.empty());
  EXPECT_EQ(finish.back().query_param("md5"), lower(bo::utils::file_md5_hex(file.string())));
  EXPECT_EQ(finish.back().query_param("mc"), "0");
  // The next pulse moves it; the files are written after it.
  pulse();
  command("noop");
  const std::string uploaded = read_task_file("uploaded");
  EXPECT_NE(uploaded.find("\"item_id\": \"" + item + "\""), std::string::npos) << uploaded;
  EXPECT_EQ(read_task_file("uploading"), "{\"tasks\":[]}");
}

TEST_F(UploadRun, PiecesInFlightNeverExceedThreeWithManyPieces) {
  // Pieces that take several turns each: the loop would start more if it
  // were not held at three.
  sim().set_value("site2.piece_size", "65536");
  sim().set_value("site2.fault.piece", "kind=delay;delay=250");
  const auto file = make_file("many.mp4", 12 * 65536, 3);
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  // Never more than three; on a loaded machine a turn may find only two
  // running, so the lower bound is two.
  const int in_flight = std::stoi(sim().value("site2.max_in_flight." + item, "0"));
  EXPECT_LE(in_flight, 3);
  EXPECT_GE(in_flight, 2);
  EXPECT_GE(std::stoi(sim().value("site2.posts." + item, "0")), 12);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

TEST_F(UploadRun, PiecesHeldUpByTheGatewayHoldBackNoOtherPiece) {
  // Held answers are no failing gateway: no time-out ends them meanwhile.
  use_settings({{"upload_io_timeout_ms", "600000"}});
  sim().set_value("site2.piece_size", "65536");
  // The answers to the first two pieces wait until the test lets them go:
  // the third connection carries every other piece to the gateway
  // meanwhile, with three in flight while it does.
  sim().set_value("site2.fault.piece", "kind=hold;times=2");
  const auto file = make_file("held.mp4", 10 * 65536, 37);
  const int id = add(file);
  std::string item;
  const bool others_went = pulse_while_not([&] {
    item = item_id_of(id);
    return !item.empty() && sim().value("site2.received." + item) == "10";
  });
  const std::string in_flight = sim().value("site2.max_in_flight." + item);
  sim().set_value("site2.release", "1");
  ASSERT_TRUE(others_went) << "pieces stored: " << sim().value("site2.received." + item);
  EXPECT_EQ(in_flight, "3");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sim().value("site2.posts." + item), "10");
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

TEST_F(UploadRun, PiecesOfARunGoOnTheConnectionsOfTheirPredecessors) {
  const auto file = make_file("shared.mp4", 9 * 262144, 17);
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sim().value("site2.posts." + item), "9");
  // Three in flight at most, so three connections at most.
  EXPECT_LE(std::stoi(sim().value("site2.piece_connections", "0")), 3);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

TEST_F(UploadRun, AConnectionTheGatewayClosedQuietlyCostsThePieceNothing) {
  sim().set_value("site2.close_after_piece", "1");
  const auto file = make_file("reopened.mp4", 9 * 262144, 19);
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sim().value("site2.resent." + item), "0");
  EXPECT_EQ(sim().value("site2.piece_connections"), "9");
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

TEST_F(UploadRun, AnAnswerThatComesTwiceCountsForItsOwnPieceOnly) {
  // Every piece's answer comes again as the next request begins on its
  // connection, and that request's body is read only a while later: taken
  // for the next piece's answer, the copy would count a piece the gateway
  // does not have yet, and every later answer on the connection would
  // count for the piece after its own. The pieces are larger than what
  // the connection holds on its way, so the copy is there before a piece's
  // last byte is handed over, whatever the machine's speed.
  sim().set_value("site2.fault.piece", "kind=twice;delay=300");
  sim().set_value("site2.receive_window", "16384");
  constexpr uint64_t piece = 6u << 20;
  sim().set_value("site2.piece_size", std::to_string(piece));
  const auto file = make_file("twice.mp4", 4 * piece - 11, 17);
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 2, std::chrono::seconds(120)));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  // Each piece went once, and was counted when the gateway had it.
  EXPECT_EQ(sim().value("site2.resent." + item), "0");
  EXPECT_EQ(sim().value("site2.stored_again." + item, "0"), "0");
}

TEST_F(UploadRun, GatewayThatHasTheFileEndsTheTaskFinishedByDigest) {
  const auto file = make_file("known.mp4", 8 * 262144, 11);
  sim().set_value("site2.known_md5", lower(bo::utils::file_md5_hex(file.string())));
  // Pieces crawl, so the digest query answers first.
  sim().set_value("site2.fault.piece", "kind=delay;delay=3000");
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 8));
  const auto finish = gateway_requests("/finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0].query_param("mc"), "1");
  pulse();
  command("noop");
  EXPECT_NE(read_task_file("uploaded").find("\"item_state\": \"12\""), std::string::npos);
}

TEST_F(UploadRun, ExpiredTokenStartsAgainWithANewUploadRequest) {
  sim().set_value("site2.fault.progress",
                  "kind=body;times=1;body={\"result\":\"error\",\"error\":\"token is expired\"}");
  const auto file = make_file("expired.mp4", 3 * 262144, 5);
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 2));
  const auto upreq = gateway_requests("/mps3/upreq");
  ASSERT_EQ(upreq.size(), 2u);
  const std::string item = item_id_of(id);
  EXPECT_EQ(sim().value("site2.finished." + item), "1");
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

TEST_F(UploadRun, StopDuringAPieceSendsThePieceAgainAfterAStart) {
  sim().set_value("site2.fault.piece", "kind=delay;delay=1500;times=1");
  const auto file = make_file("stopped.mp4", 4 * 262144, 13);
  const int id = add(file);
  ASSERT_TRUE(wait_for([&] { return !gateway_requests("/upload").empty(); }));
  command("stop", L"{\"all\":\"0\",\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 4));
  const std::string item = item_id_of(id);
  command("start", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_GE(std::stoi(sim().value("site2.resent." + item)), 1);
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

TEST_F(UploadRun, EveryFinishFormFailingFailsTheTaskAndAStartAsksForANewToken) {
  sim().set_value("site2.fault.finish", "kind=nonjson");
  sim().set_value("site2.fault.isfinish", "kind=body;body={\"result\":\"0\"}");
  const auto file = make_file("unfinished.mp4", 2 * 262144, 17);
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303063000");
  command("noop");
  const auto saved = entries_of(bo::common::to_wide(read_task_file("uploading")));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("token"), "");
  EXPECT_EQ(saved[0].at("state"), "3");

  sim().set_value("site2.fault.finish", "");
  sim().set_value("site2.fault.isfinish", "");
  command("start", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 2u);
}

TEST_F(UploadRun, AMissingFileFailsTheStartAttemptWithItsCode) {
  const auto file = make_file("gone.mp4", 262144, 19);
  // No free slot, so the task stays idle until the file is gone.
  h.send("internal.put-config", 0, 0, 0,
         reinterpret_cast<std::intptr_t>(L"{\"upload_max_count\":\"1\"}"));
  sim().set_value("site2.fault.upreq", "kind=delay;delay=800;times=1");
  const int first = add(make_file("first.mp4", 262144, 23));
  const int id = add(file);
  std::filesystem::remove(file);
  ASSERT_TRUE(pulse_until_state(first, 2));
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "301700001");
}

}  // namespace
}  // namespace aro::test::upl
