// What a broken, slow or hostile site does to an upload: every fault ends
// in a committed upload or in the failure the window layer knows.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/platform/process.h"
#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/flapping_relay.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/name_lookups.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Fault_Kind;
using sitesim::Peer;

class UploadFaults : public Upload_Vs_Fixture {
 protected:
  void SetUp() override {
    Upload_Vs_Fixture::SetUp();
    sim().set_value("site1_slice_bytes", "65536");
  }
  // The task's last reported error code once it ended ("9" or "11").
  std::string run_to_end(const std::string& id, std::string* error = nullptr,
                         std::chrono::seconds bound = std::chrono::seconds(40)) {
    std::string status;
    pulse_until(
        [&] {
          status = last_status(id);
          return status == "9" || status == "11";
        },
        bound);
    if (error) {
      for (const auto& s : reported_states()) {
        if (s.value("id") == id) *error = s.value("errorcode");
      }
    }
    return status;
  }
  // The error detail of the task's failure record (waits for it: the
  // failure is reported before the last worker has recorded it).
  std::string last_detail() {
    std::string detail;
    pulse_until(
        [&] {
          for (const auto& [name, line] : collect_stats()) {
            if (name != "mev-upload-vs-err") continue;
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1) {
              fields.push_back(line.substr(start, tab - start));
            }
            if (fields.size() > 17 && fields[17] != "0") detail = fields[17];
          }
          return !detail.empty();
        },
        std::chrono::seconds(5));
    return detail;
  }
};

struct Fault_Case {
  const char* name;
  const char* path;
  Fault fault;
  const char* status;  // "9" or "11"
  const char* error;
  const char* detail;  // start of the failure's detail, for failures
};

Fault make(int times, Fault_Kind kind, int status = 0, int delay_ms = 0) {
  Fault f;
  f.times = times;
  f.kind = kind;
  f.status = status;
  f.delay_ms = delay_ms;
  return f;
}

// An answer a byte a second: minutes long, far beyond the time-out.
Fault trickle(int times) {
  Fault f = make(times, Fault_Kind::trickle);
  f.trickle_ms = 1000;
  return f;
}

TEST_F(UploadFaults, EveryFaultEndsInSuccessOrAKnownFailure) {
  // The one rule: a server away (no answer, cut, silent, a 5xx page) is
  // waited for, until the give-up time; an answer that refuses or cannot be
  // right fails at once.
  use_settings({{"upload_give_up_ms", "3000"}});
  const Fault_Case cases[] = {
      {"dropped mid-slice", "/gupload/upload_slice", make(2, Fault_Kind::drop_mid_request), "9",
       "100", ""},
      {"500 page for a slice", "/gupload/upload_slice", make(2, Fault_Kind::none, 500), "9", "100",
       ""},
      {"503 page for a new slice", "/gupload/new_slice", make(2, Fault_Kind::none, 503), "9", "100",
       ""},
      {"slow new slice", "/gupload/new_slice", make(3, Fault_Kind::none, 0, 200), "9", "100", ""},
      {"reset after the slice", "/gupload/upload_slice", make(3, Fault_Kind::reset), "9", "100",
       ""},
      {"cut answer", "/gupload/new_slice", make(2, Fault_Kind::truncate_body), "9", "100", ""},
      {"500 page for a check", "/gupload/check", make(2, Fault_Kind::none, 500), "9", "100", ""},
      {"500 page for a commit", "/v2/uploads/commit.json", make(2, Fault_Kind::none, 500), "9",
       "100", ""},
      {"huge Content-Length", "/gupload/new_slice", make(1, Fault_Kind::huge_content_length), "11",
       "115", "socket_recv_error:90"},
      {"no header end", "/gupload/new_slice", make(1, Fault_Kind::no_header_end), "11", "115",
       "socket_recv_error:"},
      {"slice past the end", "/gupload/new_slice", make(1, Fault_Kind::offset_past_end), "11",
       "115", "slice_past_end:"},
      {"trickled new slice", "/gupload/new_slice", trickle(1), "11", "115", "answer_trickled"},
      {"trickled answer to a slice", "/gupload/upload_slice", trickle(1), "11", "115",
       "answer_trickled"},
      {"huge Content-Length for a check", "/gupload/check",
       make(1, Fault_Kind::huge_content_length), "11", "119", "bad_length:"},
      // Not asked again: the next answer would be whole.
      {"trickled answer to a check", "/gupload/check", trickle(1), "11", "119", "answer_trickled"},
      // Garbage after a slice arrived still moves the upload on.
      {"garbage after every slice", "/gupload/upload_slice", make(-1, Fault_Kind::garbage_json),
       "9", "100", ""},
      {"garbage for every new slice", "/gupload/new_slice", make(-1, Fault_Kind::garbage_json),
       "11", "115", ""},
      {"every new slice reset", "/gupload/new_slice", make(-1, Fault_Kind::reset), "11", "115",
       "socket_recv_error:"},
      {"create_file down", "/gupload/create_file", make(-1, Fault_Kind::none, 500), "11", "111",
       "http_status:500"},
      {"create answers a page", "/v2/uploads/create.json", make(-1, Fault_Kind::none, 500), "11",
       "109", "http_status:500"},
      {"commit down", "/v2/uploads/commit.json", make(-1, Fault_Kind::none, 500), "11", "119",
       "http_status:500"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    set_fault(Peer::site1, c.path, c.fault);
    collect_stats();
    ++n;
    const std::string id =
        add_one(make_file("f" + std::to_string(n) + ".bin", 65536 * 3 + 7, n).string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), c.status);
    EXPECT_EQ(error, c.error) << last_detail();
    if (*c.detail) {
      const std::string detail = last_detail();
      EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    }
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, ARefusalOrAPageOfTheGatewayFailsTheTaskAtOnceWithItsReason) {
  // Not the gateway's answer, and no later request differs: the task fails
  // at the first one, not after a round of asking again on every worker.
  struct Case {
    const char* name;
    const char* path;
    int status;  // the page's status
    const char* error;
    const char* detail;
  } cases[] = {
      {"401 for a new slice", "/gupload/new_slice", 401, "115", "http_status:401"},
      {"403 for a new slice", "/gupload/new_slice", 403, "115", "http_status:403"},
      {"404 for a new slice", "/gupload/new_slice", 404, "115", "http_status:404"},
      {"an HTML page for a new slice", "/gupload/new_slice", 200, "115", "not_json:<html>"},
      {"403 for a slice", "/gupload/upload_slice", 403, "115", "http_status:403"},
      {"an HTML page for a slice", "/gupload/upload_slice", 200, "115", "not_json:<html>"},
      {"404 for a check", "/gupload/check", 404, "119", "json_parse_error:<html>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    journal().clear();
    set_fault(Peer::site1, c.path, make(-1, Fault_Kind::none, c.status));
    collect_stats();
    ++n;
    const std::string id =
        add_one(make_file("r" + std::to_string(n) + ".bin", 65536 * 3 + 7, 30 + n).string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "11");
    EXPECT_EQ(error, c.error);
    const std::string detail = last_detail();
    EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    // Once per worker at most (three), or one check.
    EXPECT_LE(journal().count(Peer::site1, c.path), 3u);
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, APauseStopsTheSlicesOnTheirWayAndAStartSendsThemAgain) {
  // Each slice takes the gateway four seconds to take in: a pause right
  // after the first ones arrived finds the next ones on their way, and no
  // byte of them may arrive after it.
  sim().set_value("site1_slice_bytes", "262144");
  sim().set_value("site1_gupload_read_bps", "65536");
  use_settings({{"upload_io_timeout_ms", "10000"}});
  const auto file = make_file("paused.bin", 262144 * 8);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(
      journal().wait_count(Peer::site1, "/gupload/upload_slice", 3, std::chrono::seconds(30)));
  const uint64_t at_pause = only_upload().received_bytes;
  send_packet(packet("upload.pauseupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  ASSERT_TRUE(wait_status(id, "5"));
  // The slices on their way were cut off, not carried to their end.
  EXPECT_TRUE(wait_for([] {
    const auto all = sitesim::site1::upload_store().all();
    return all.size() == 1 && all[0].partial_bodies > 0;
  }));
  EXPECT_EQ(only_upload().received_bytes, at_pause);
  // A start sends them again, and the file arrives whole.
  sim().set_value("site1_gupload_read_bps", "0");
  send_packet(packet("upload.startupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "9");
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
}

// A line or a relay that repeats every answer: the same answer twice
// counts once, and no slice goes twice for it.
TEST_F(UploadFaults, AnAnswerThatArrivesTwiceCountsOnce) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {{"every new slice's answer", "/gupload/new_slice"},
               {"every slice's answer", "/gupload/upload_slice"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    journal().clear();
    sitesim::site1::upload_store().clear();
    set_fault(Peer::site1, c.path, make(-1, Fault_Kind::twice));
    ++n;
    constexpr std::size_t slices = 12;
    const auto file = make_file("twice" + std::to_string(n) + ".bin", 65536 * slices - 5, 60 + n);
    const std::string id = add_one(file.string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "9") << last_detail();
    const auto record = only_upload();
    EXPECT_TRUE(record.committed);
    EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
    EXPECT_EQ(record.duplicates, 0);
    // Each slice went once.
    EXPECT_EQ(journal().count(Peer::site1, "/gupload/upload_slice"), slices);
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, AServerThatKeepsARequestWaitingShowsAsAWaitWithNoSpeed) {
  // Longer than a wait shows after, shorter than the test's bound.
  use_settings({{"upload_io_timeout_ms", "8000"}});
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
    const char* status;
  } cases[] = {
      // An answer a byte a second: it never ends within the time-out.
      {"an answer that never ends", "/gupload/new_slice", trickle(-1), "11"},
      // The gateway takes each slice and says nothing for five seconds:
      // after the first ones arrived, the figure of their speed is no
      // longer shown either.
      {"a frozen gateway", "/gupload/upload_slice", make(-1, Fault_Kind::none, 0, 5000), "9"},
      {"a check held", "/gupload/check", make(1, Fault_Kind::none, 0, 5000), "9"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    journal().clear();
    set_fault(Peer::site1, c.path, c.fault);
    ++n;
    const std::string id =
        add_one(make_file("w" + std::to_string(n) + ".bin", 65536 * 6, 50 + n).string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), c.status);
    bool waited = false;
    for (const auto& s : reported_states()) {
      if (s.value("id") != id || s.value("waiting") != "1") continue;
      waited = true;
      EXPECT_EQ(s.value("speed"), "0");
    }
    EXPECT_TRUE(waited);
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, ASlowLineThatKeepsMovingCarriesSlicesLongerThanTheTimeOut) {
  // Each slice takes the gateway about two seconds to take in, longer than
  // a request's time-out (1.5 s), but bytes move all the while. Five such
  // slices per worker: more than a worker may lose in a row.
  sim().set_value("site1_slice_bytes", "131072");
  sim().set_value("site1_gupload_read_bps", "65536");
  const auto file = make_file("slow_line.bin", 131072 * 15);
  const std::string id = add_one(file.string());
  std::string error;
  EXPECT_EQ(run_to_end(id, &error, std::chrono::seconds(90)), "9");
  EXPECT_EQ(error, "100");
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
}

TEST_F(UploadFaults, WorkersWithNoSliceLeftWaitWhileAnotherSendsTheLast) {
  // One slice, taking the gateway several seconds to take in: the other
  // workers are told there is no slice now (it is with the first) far more
  // often than a gateway that hands out none may say so. Their waits are
  // no failure while the slice moves.
  sim().set_value("site1_slice_bytes", "1048576");
  sim().set_value("site1_gupload_read_bps", "131072");
  const auto file = make_file("last_slice.bin", 1048576);
  const std::string id = add_one(file.string());
  std::string error;
  EXPECT_EQ(run_to_end(id, &error, std::chrono::seconds(90)), "9")
      << "error " << error << ": " << last_detail();
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
}

TEST_F(UploadFaults, SlicesTheGatewayNeverTookShowNoSpeed) {
  // Every slice is cut off halfway, at once: nothing is ever acknowledged.
  // Once slices were sent, the gateway stops handing out new ones too, so
  // the task ends.
  set_fault(Peer::site1, "/gupload/upload_slice", make(-1, Fault_Kind::drop_mid_request));
  const std::string id = add_one(make_file("unacknowledged.bin", 65536 * 3).string());
  // The three workers' first slices, and one asked for after a drop.
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/new_slice", 4));
  set_fault(Peer::site1, "/gupload/new_slice", make(-1, Fault_Kind::reset));
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "115");
  int reports = 0;
  for (const auto& s : reported_states()) {
    if (s.value("id") != id) continue;
    ++reports;
    EXPECT_EQ(s.value("speed"), "0") << "status " << s.value("status");
  }
  EXPECT_GT(reports, 2);
}

TEST_F(UploadFaults, AGatewayThatDropsEverySliceEndsInANetworkError) {
  // New slices are handed out all along; not one slice is ever answered.
  set_fault(Peer::site1, "/gupload/upload_slice", make(-1, Fault_Kind::drop_mid_request));
  const std::string id = add_one(make_file("dropped.bin", 65536 * 3).string());
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "115");
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/commit.json"), 0u);
}

TEST_F(UploadFaults, AGatewayThatRefusesEverySliceFailsTheTask) {
  // New slices are handed out all along, each answered at once; every
  // slice is refused, its checksum disputed.
  sim().set_value("site1_refuse_slices", "1");
  const std::string id = add_one(make_file("refused.bin", 65536 * 24).string());
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "115");
  EXPECT_GT(only_upload().crc_errors, 0);
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/commit.json"), 0u);
}

TEST_F(UploadFaults, AGatewayThatGoesAwayIsWaitedForAndTheUploadGoesOnByItself) {
  use_settings({{"upload_give_up_ms", "60000"}});
  Fault slow;
  slow.delay_ms = 100;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  const auto file = make_file("away.bin", 65536 * 24);
  const std::string id = add_one(file.string());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 4));
  sim().set_value("site1_gupload_down", "1");
  // The task says that it waits, and why; it does not fail.
  std::string wait_error;
  ASSERT_TRUE(pulse_until([&] {
    for (const auto& s : reported_states()) {
      if (s.value("id") == id && s.value("waiting") == "1") wait_error = s.value("wait_error");
    }
    return !wait_error.empty();
  })) << "status "
      << last_status(id);
  // The gateway resets a request as it comes: a slice on its way, or the
  // answer to one.
  EXPECT_TRUE(wait_error.rfind("socket_recv_error:", 0) == 0 ||
              wait_error.rfind("send_err:", 0) == 0)
      << wait_error;
  // Attempt after attempt, the pause growing (40 ms doubled to above a
  // second), the task still running.
  ASSERT_TRUE(pulse_until([&] {
    for (const auto& s : reported_states()) {
      if (s.value("id") == id && s.value("waiting") == "1" &&
          std::atoi(s.value("retry_in").c_str()) >= 2) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(last_status(id), "2");
  const std::size_t reports_while_away = reported_states().size();
  clear_faults();
  sim().set_value("site1_gupload_down", "0");
  std::string error;
  EXPECT_EQ(run_to_end(id, &error, std::chrono::seconds(60)), "9");
  EXPECT_EQ(error, "100");
  // Once the gateway answers again the reports say the wait is over: those
  // of the run or, where the rest went through before the next report, the
  // one of the finish.
  const auto states = reported_states();
  bool told = false;
  for (std::size_t i = reports_while_away; i < states.size(); ++i) {
    const Reported_State& s = states[i];
    if (s.value("id") != id || s.value("waiting") != "0") continue;
    if (s.value("status") != "2" && s.value("status") != "9") continue;
    told = true;
    EXPECT_EQ(s.value("retry_in"), "0");
    EXPECT_EQ(s.value("wait_error"), "");
  }
  EXPECT_TRUE(told);
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
}

TEST_F(UploadFaults, ATooManyRequestsAnswerIsWaitedForAsLongAsItAsks) {
  // Every request of an upload that a server answers with a 429 (or a 5xx
  // with a Retry-After) is a server asking to be left alone for a while:
  // the task waits (the row says so, counting down what was asked for) and
  // goes on.
  struct Case {
    const char* name;
    const char* path;
    int status;
    const char* retry_after;
  } cases[] = {
      {"create", "/v2/uploads/create.json", 429, ""},
      {"create, asking for three seconds", "/v2/uploads/create.json", 429, "3"},
      {"announcing the file", "/gupload/create_file", 429, ""},
      {"a new slice", "/gupload/new_slice", 429, ""},
      {"a new slice, asking for three seconds", "/gupload/new_slice", 429, "3"},
      {"a slice", "/gupload/upload_slice", 429, ""},
      {"a slice, asking for three seconds", "/gupload/upload_slice", 429, "3"},
      {"a slice, unavailable for three seconds", "/gupload/upload_slice", 503, "3"},
      {"the commit", "/v2/uploads/commit.json", 429, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    Fault fault = make(1, Fault_Kind::none, c.status);
    fault.retry_after = c.retry_after;
    set_fault(Peer::site1, c.path, fault);
    ++n;
    const auto file = make_file("w" + std::to_string(n) + ".bin", 65536 * 3 + 7, 40 + n);
    const std::string id = add_one(file.string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "9");
    EXPECT_EQ(error, "100");
    // A wait of three seconds shows (a pause of its own is too short to
    // be seen, and would count down a second at most).
    if (*c.retry_after) {
      int longest_countdown_s = 0;
      for (const auto& s : reported_states()) {
        if (s.value("id") != id || s.value("waiting") != "1") continue;
        longest_countdown_s = std::max(longest_countdown_s, std::atoi(s.value("retry_in").c_str()));
      }
      EXPECT_GE(longest_countdown_s, 2);
    }
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, AWaitAskedForPastTheGiveUpEndsWithOneMoreTryAtTheGiveUp) {
  // A server that asks for a minute, once, and serves again at once: the
  // task waits until the give-up time, tries once more then, and goes on.
  constexpr int GIVE_UP_MS = 1500;
  use_settings({{"upload_give_up_ms", std::to_string(GIVE_UP_MS)}});
  struct Case {
    const char* name;
    const char* path;
    int status;
  } cases[] = {
      {"create", "/v2/uploads/create.json", 429},
      {"a new slice", "/gupload/new_slice", 503},
      {"a slice", "/gupload/upload_slice", 429},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    Fault fault = make(1, Fault_Kind::none, c.status);
    fault.retry_after = "60";
    set_fault(Peer::site1, c.path, fault);
    ++n;
    const auto file = make_file("past" + std::to_string(n) + ".bin", 65536 * 3 + 7, 60 + n);
    const auto start = std::chrono::steady_clock::now();
    const std::string id = add_one(file.string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "9");
    EXPECT_EQ(error, "100");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(GIVE_UP_MS));
  }
}

TEST_F(UploadFaults, AnUploadServerWhoseNameIsNeverAnsweredShowsTheWaitWhileTheLookUpLasts) {
  // A look-up that would last a minute.
  use_settings({{"upload_io_timeout_ms", "60000"}});
  sim().set_value("site1_upload_server_uri", never_answered_name("slow-gateway"));
  const int waiting_before = unanswered_lookups();
  const std::string id = add_one(make_file("unanswered.bin", 5000).string());
  ASSERT_FALSE(id.empty());
  std::string reason;
  ASSERT_TRUE(pulse_until(
      [&] {
        for (const auto& s : reported_states()) {
          if (s.value("id") == id && s.value("waiting") == "1") reason = s.value("wait_error");
        }
        return !reason.empty();
      },
      std::chrono::seconds(4)));
  EXPECT_EQ(reason.rfind("get_host_name_err:", 0), 0u) << reason;
  // The look-up still runs.
  EXPECT_GT(unanswered_lookups(), waiting_before);
  send_packet(packet("upload.removeupload", "<all>1</all>"));
}

TEST_F(UploadFaults, AnUploadOverALineThatKeepsDroppingArrivesWhole) {
  // The line to the upload server drops every few seconds: down as long as
  // the pauses of a wait would grow past an up time, then up again. Slices
  // that a drop cuts off are sent again, each return carries slices within
  // moments, and every acknowledged slice starts the give-up time over, so
  // the upload goes on across more drops than its give-up time would allow.
  sim().set_value("site1_gupload_read_bps", "262144");
  const uint16_t gateway =
      static_cast<uint16_t>(std::stoi(sim().settings().at("site1_upload_port")));
  Flapping_Relay line(gateway);
  ASSERT_NE(line.port(), 0);
  use_settings({{"upload_give_up_ms", "6000"}, {"site1_upload_port", std::to_string(line.port())}});
  const auto file = make_file("flapping.bin", 65536 * 64 + 99);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  constexpr auto UP = std::chrono::milliseconds(2500);
  constexpr auto DOWN = std::chrono::milliseconds(2500);
  auto switched = std::chrono::steady_clock::now();
  std::string status;
  const bool ended = pulse_until(
      [&] {
        status = last_status(id);
        if (status == "9" || status == "11") return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - switched >= (line.up() ? UP : DOWN)) {
          line.set_up(!line.up());
          switched = now;
        }
        return false;
      },
      std::chrono::seconds(120));
  line.set_up(true);
  ASSERT_TRUE(ended) << "status " << status;
  EXPECT_EQ(status, "9");
  // The line did drop in the middle of it.
  EXPECT_GT(line.cut(), 3);
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
  send_packet(packet("upload.removeupload", "<all>1</all>"));
}

TEST_F(UploadFaults, TwoUploadsOverASlowLineThatKeepsDroppingStillMakeProgress) {
  // A slice takes a second of the line alone; three or six at once share
  // it and take three or six, while the line holds for two and a half: sent
  // all at once, not one would ever arrive. After a drop they go one at a
  // time, and each return carries some.
  sim().set_value("site1_slice_bytes", "131072");
  const uint16_t gateway =
      static_cast<uint16_t>(std::stoi(sim().settings().at("site1_upload_port")));
  Flapping_Relay line(gateway);
  ASSERT_NE(line.port(), 0);
  line.set_rate(131072);
  use_settings(
      {{"upload_give_up_ms", "60000"}, {"site1_upload_port", std::to_string(line.port())}});
  const auto first = make_file("flapping1.bin", 131072 * 4, 91);
  const auto second = make_file("flapping2.bin", 131072 * 4 + 11, 92);
  const std::string first_id = add_one(first.string());
  const std::string second_id = add_one(second.string());
  ASSERT_FALSE(first_id.empty());
  ASSERT_FALSE(second_id.empty());
  auto received = [] {
    uint64_t bytes = 0;
    for (const auto& r : sitesim::site1::upload_store().all()) bytes += r.received_bytes;
    return bytes;
  };
  constexpr auto UP = std::chrono::milliseconds(2500);
  constexpr auto DOWN = std::chrono::milliseconds(2500);
  // At least four drops; what arrived after the first counts. A busy
  // machine may spend a whole window on reconnecting, so the line goes on
  // flapping (up to sixteen drops) until two slices have come through.
  int drops = 0;
  uint64_t at_first_drop = 0;
  auto switched = std::chrono::steady_clock::now();
  pulse_until(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - switched < (line.up() ? UP : DOWN)) return false;
        if (line.up()) {
          if (drops++ == 0) at_first_drop = received();
          if (drops > 4 && received() - at_first_drop >= 2 * 131072u) return true;
          if (drops > 16) return true;
        }
        line.set_up(!line.up());
        switched = now;
        return false;
      },
      std::chrono::seconds(120));
  line.set_up(true);
  EXPECT_GT(drops, 4);
  RecordProperty("bytes_after_the_first_drop", std::to_string(received() - at_first_drop));
  EXPECT_GE(received() - at_first_drop, 2 * 131072u);
  // Once the line holds, both arrive whole.
  std::string error;
  EXPECT_EQ(run_to_end(first_id, &error, std::chrono::seconds(60)), "9")
      << "error " << error << ": " << last_detail();
  EXPECT_EQ(run_to_end(second_id, &error, std::chrono::seconds(60)), "9")
      << "error " << error << ": " << last_detail();
  for (const auto& r : sitesim::site1::upload_store().all()) {
    EXPECT_TRUE(r.committed);
    EXPECT_TRUE(read_file(r.assembled_path) ==
                read_file(r.size == std::filesystem::file_size(first) ? first : second));
  }
  send_packet(packet("upload.removeupload", "<all>1</all>"));
}

TEST_F(UploadFaults, TwoUploadsMakeProgressOnALineCutEveryFewSeconds) {
  // Every connection cut every few seconds, the line back 0.1 s later. A
  // 512 KiB slice takes most of an up time of the line alone: only a try
  // again soon after a drop leaves it time before the next cut, for either
  // upload; a pause of the program's length after a failure leaves too
  // little. The plug-in runs in a child with that pause, not the tests'
  // short ones: the margin of a short pause (connecting and the slice's
  // calls) holds on a busy machine.
  //
  // A line that carries a slice in every up time keeps the tries going at
  // once after each slice that got through. A line that first drops too
  // often for any slice to arrive leaves no such success to go by: the
  // tries that made progress before the cut must come back soon all the
  // same, or the pauses eat the up times and nothing arrives again.
  struct Line {
    const char* name;
    uint64_t bytes_per_second;
    std::chrono::milliseconds up;
    int retry_ms;
    // Up times of 0.9 s first (no slice arrives in one), before the others.
    int short_up_times;
  } lines[] = {
      {"250 kB/s cut every 3.5 s, a pause of 1.5 s", 250000, std::chrono::milliseconds(3400), 1500,
       0},
      {"300 kB/s cut every 2.5 s after cuts every second, a pause of 1 s", 300000,
       std::chrono::milliseconds(2400), 1000, 5},
  };
  constexpr std::size_t SLICE = 524288;
  constexpr auto DOWN = std::chrono::milliseconds(100);
  constexpr auto SHORT_UP = std::chrono::milliseconds(900);
  sim().set_value("site1_slice_bytes", std::to_string(SLICE));
  const uint16_t gateway =
      static_cast<uint16_t>(std::stoi(sim().settings().at("site1_upload_port")));
  // The child takes the user's task folder: this plug-in lets go of it.
  login(3);
  unsigned seed = 93;
  for (const Line& l : lines) {
    SCOPED_TRACE(l.name);
    sitesim::site1::upload_store().clear();
    Flapping_Relay line(gateway);
    ASSERT_NE(line.port(), 0);
    line.set_rate(l.bytes_per_second);
    use_settings(
        {{"upload_give_up_ms", "60000"}, {"site1_upload_port", std::to_string(line.port())}});
    const auto first = make_file("cut" + std::to_string(seed) + ".bin", SLICE * 3, seed);
    ++seed;
    const auto second = make_file("cut" + std::to_string(seed) + ".bin", SLICE * 3, seed);
    ++seed;
    bo::platform::Child_Start child;
    child.argv = {"env",
                  "ARO_UPLOAD_VS_TIMING=retry_ms=" + std::to_string(l.retry_ms) +
                      ",check_ms=20,md5_ms=0,api_retry_ms=20",
                  ARO_UPLOAD_VS_CHILD,
                  ARO_UPLOAD_VS_PLUGIN,
                  "upload",
                  user_id_,
                  first.string(),
                  second.string()};
    child.die_with_parent = true;
    int pid = 0;
    ASSERT_EQ(bo::platform::start_child(child, &pid), 0);
    auto committed = [] {
      int n = 0;
      for (const auto& r : sitesim::site1::upload_store().all()) n += r.committed;
      return n;
    };
    auto switched = std::chrono::steady_clock::now();
    int up_times = 0;
    // Both arrive while the line goes on cutting.
    const bool arrived = wait_for(
        [&] {
          if (committed() == 2) return true;
          const auto now = std::chrono::steady_clock::now();
          const auto up = up_times < l.short_up_times ? SHORT_UP : l.up;
          if (now - switched >= (line.up() ? up : DOWN)) {
            up_times += line.up() ? 1 : 0;
            line.set_up(!line.up());
            switched = now;
          }
          return false;
        },
        std::chrono::seconds(90));
    line.set_up(true);
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(bo::platform::wait_child(pid, 20000, &status), 1);
    uint64_t received = 0;
    for (const auto& r : sitesim::site1::upload_store().all()) received += r.received_bytes;
    ASSERT_TRUE(arrived) << received << " bytes arrived";
    EXPECT_GT(line.cut(), 4);
    for (const auto& r : sitesim::site1::upload_store().all()) {
      EXPECT_TRUE(read_file(r.assembled_path) ==
                  read_file(r.file_name == first.string() ? first : second));
    }
  }
}

TEST_F(UploadFaults, AnUploadServerNamedBadlyIsRefusedAndOneThatDoesNotResolveIsWaitedFor) {
  use_settings({{"upload_give_up_ms", "2500"}});
  struct Case {
    const char* name;
    std::string host;
    bool waits;  // else refused at once, without a look-up
    const char* detail;
  } cases[] = {
      {"a line end in it", "127.0.0.1\r\nX-Injected: 1", false, "bad_server_uri:"},
      {"a space in it", "upload server", false, "bad_server_uri:"},
      {"none", "", false, "bad_server_uri:"},
      {"a name that does not resolve", "nowhere.invalid", true, "get_host_name_err:"},
      {"a name never answered", never_answered_name("gateway"), true, "get_host_name_err:"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().set_value("site1_upload_server_uri", c.host);
    journal().clear();
    collect_stats();
    ++n;
    const std::string id =
        add_one(make_file("s" + std::to_string(n) + ".bin", 1000 + n, 70 + n).string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "11");
    EXPECT_EQ(error, "109");
    const std::string detail = last_detail();
    EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    // However often the look-up was tried, the site made one upload.
    EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 1u);
    bool waited = false;
    for (const auto& s : reported_states()) {
      if (s.value("id") == id && s.value("waiting") == "1") waited = true;
    }
    EXPECT_EQ(waited, c.waits);
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

// The site may name an upload server known by IPv6 only, or by both
// families with the first address refusing: the upload reaches it, its
// requests and its slices alike.
TEST_F(UploadFaults, AnUploadServerKnownByEitherFamilyIsReachedPastAnAddressThatRefuses) {
  if (const std::string why = ipv6_loopback_missing(); !why.empty()) GTEST_SKIP() << why;
  const auto gateway = static_cast<uint16_t>(std::stoi(sim().settings().at("site1_upload_port")));
  sim().set_value("site1_upload_server_uri", "upload.aro.test");
  uint32_t n = 0;
  for (const Known_By known_by : k_every_way_known) {
    SCOPED_TRACE(describe(known_by));
    const Server_Name server("upload.aro.test", gateway, known_by);
    ASSERT_TRUE(server.ok());
    use_settings({{"site1_upload_port", std::to_string(server.port())}});
    ++n;
    const auto file = make_file("named" + std::to_string(n) + ".bin", 65536 * 3 + n, 40 + n);
    const std::string id = add_one(file.string());
    ASSERT_FALSE(id.empty());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "9");
    EXPECT_EQ(error, "100");
    bool arrived = false;
    for (const auto& record : sitesim::site1::upload_store().all()) {
      if (record.file_name == file.string())
        arrived = record.committed && read_file(record.assembled_path) == read_file(file);
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(server.by_ipv6() > 0, known_by != Known_By::ipv6_refusing_then_ipv4);
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, ASiteWhoseNameIsNeverAnsweredHoldsNeitherALogInNorAStop) {
  std::string api = sim().settings().at("site1_api_base");
  const auto host = api.find("127.0.0.1");
  ASSERT_NE(host, std::string::npos);
  api.replace(host, 9, never_answered_name("site1"));
  use_settings({{"site1_api_base", api}});
  login(3);
  // The log-in asks for the upload rules, and gives the name up within the
  // I/O time-out.
  auto started = std::chrono::steady_clock::now();
  login(1);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(IO_TIMEOUT_MS + 2000));
  // With the longest time-out, a log-in still waiting on the name ends at
  // once when the host says a stop is coming.
  use_settings({{"site1_api_base", api}, {"upload_io_timeout_ms", "60000"}});
  login(3);
  const int waiting = unanswered_lookups();
  std::atomic<bool> done{false};
  std::thread in([&] {
    login(1);
    done = true;
  });
  EXPECT_TRUE(wait_for([&] { return unanswered_lookups() > waiting; }));
  started = std::chrono::steady_clock::now();
  harness().send("internal.pre-stop");
  EXPECT_TRUE(wait_for([&] { return done.load(); }, std::chrono::seconds(3)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // A log-in held for good cannot be joined.
  if (done) {
    in.join();
  } else {
    in.detach();
  }
}

TEST_F(UploadFaults, AGatewayAwayPastTheGiveUpTimeFailsTheTaskAndAStartResumesIt) {
  use_settings({{"upload_give_up_ms", "800"}});
  Fault slow;
  slow.delay_ms = 100;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  const auto file = make_file("gone.bin", 65536 * 12);
  collect_stats();
  const std::string id = add_one(file.string());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 3));
  sim().set_value("site1_gupload_down", "1");
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "115");
  const std::string detail = last_detail();
  EXPECT_EQ(detail.rfind("socket_recv_error:", 0), 0u) << detail;
  // The failure's report gives the reason and no longer waits.
  Reported_State failed;
  for (const auto& s : reported_states()) {
    if (s.value("id") == id && s.value("status") == "11") failed = s;
  }
  EXPECT_EQ(failed.value("reason").rfind("socket_recv_error:", 0), 0u) << failed.value("reason");
  EXPECT_EQ(failed.value("waiting"), "0");
  // Back again: a start takes the upload up where it was.
  sim().set_value("site1_gupload_down", "0");
  clear_faults();
  send_packet(packet("upload.startupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  EXPECT_EQ(run_to_end(id, &error), "9");
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/create.json"), 1u);
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
}

TEST_F(UploadFaults, AnUploadThatCannotComeOutWholeFailsAtItsFirstChecks) {
  struct Case {
    const char* name;
    bool false_finished;  // else the file changes on disk midway
    const char* error;
    const char* detail;
    std::size_t most_checks;
  } cases[] = {{"the gateway says finished too soon", true, "119", "upload_incomplete:", 2},
               {"the file changes on disk", false, "114", "file_changed", 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    sim().set_value("site1_false_finished", c.false_finished ? "1" : "0");
    Fault slow;
    slow.delay_ms = 100;
    set_fault(Peer::site1, "/gupload/upload_slice", slow);
    collect_stats();
    const std::size_t checks = journal().count(Peer::site1, "/gupload/check");
    ++n;
    const auto file = make_file("c" + std::to_string(n) + ".bin", 65536 * 10, n);
    const std::string id = add_one(file.string());
    if (!c.false_finished) {
      ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 2));
      // Other bytes, the same size, a later time; put in place whole, so
      // that no read finds the file cut short.
      std::filesystem::rename(make_file("other.bin", 65536 * 10, n + 100), file);
      const auto later = std::filesystem::last_write_time(file) + std::chrono::seconds(5);
      std::filesystem::last_write_time(file, later);
    }
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "11");
    EXPECT_EQ(error, c.error);
    const std::string detail = last_detail();
    EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    EXPECT_LE(journal().count(Peer::site1, "/gupload/check") - checks, c.most_checks);
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/commit.json"), 0u);
}

TEST_F(UploadFaults, ACommitRefusedForTheLoginEndsInTheTokenErrorAndALaterStartCommits) {
  Fault slow;
  slow.delay_ms = 100;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  const auto file = make_file("login.bin", 65536 * 6);
  collect_stats();
  const std::string id = add_one(file.string());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/upload_slice", 1));
  // The site no longer takes the login's access token.
  sim().set_value("site1_access_token", "another-token");
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "108");
  const std::string detail = last_detail();
  EXPECT_EQ(detail.rfind("token_expired:", 0), 0u) << detail;
  // The token is good again (a new log-in): a start commits what the
  // gateway holds, without sending it again.
  sim().set_value("site1_access_token", "sim-access-token");
  clear_faults();
  const std::size_t slices = journal().count(Peer::site1, "/gupload/upload_slice");
  send_packet(packet("upload.startupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  EXPECT_EQ(run_to_end(id, &error), "9");
  EXPECT_EQ(journal().count(Peer::site1, "/gupload/upload_slice"), slices);
  const auto record = only_upload();
  EXPECT_TRUE(record.committed);
  EXPECT_TRUE(read_file(record.assembled_path) == read_file(file));
}

TEST_F(UploadFaults, AGatewayThatNeverHasASliceEndsInAWaitError) {
  sim().set_value("site1_gupload_hold", "1");
  const std::string id = add_one(make_file("held.bin", 1000).string());
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "115");
  EXPECT_EQ(last_detail(), "wait_err");
}

TEST_F(UploadFaults, AFailureIsReportedOnceEveryThreadOfTheTaskHasEnded) {
  // One worker's first request is held by the gateway; the other two fail
  // at once on a file cut short meanwhile (it changed under the upload).
  // The failure shows only when the held worker has let go too, with its
  // record made.
  Fault held_create = make(1, Fault_Kind::none, 0, 800);
  set_fault(Peer::site1, "/v2/uploads/create.json", held_create);
  Fault held_slice = make(1, Fault_Kind::none, 0, 4000);
  set_fault(Peer::site1, "/gupload/new_slice", held_slice);
  const auto file = make_file("cut.bin", 65536 * 3);
  collect_stats();
  const std::string id = add_one(file.string());
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/v2/uploads/create.json", 1));
  std::filesystem::resize_file(file, 0);
  ASSERT_TRUE(pulse_until([&] { return last_status(id) == "11"; }));
  std::string detail;
  for (const auto& [name, line] : collect_stats()) {
    if (name == "mev-upload-vs-err" && line.find("\tfile_changed\t") != std::string::npos) {
      detail = "file_changed";
    }
  }
  EXPECT_EQ(detail, "file_changed");
  std::string error;
  for (const auto& s : reported_states()) {
    if (s.value("id") == id && s.value("status") == "11") error = s.value("errorcode");
  }
  EXPECT_EQ(error, "114");
}

TEST_F(UploadFaults, AnUploadTheCheckNeverCallsFinishedFailsAfterItsChecks) {
  sim().set_value("site1_check_unfinished", "1");
  const std::string id = add_one(make_file("unchecked.bin", 1000).string());
  std::string error;
  EXPECT_EQ(run_to_end(id, &error), "11");
  EXPECT_EQ(error, "119");
  EXPECT_EQ(journal().count(Peer::site1, "/gupload/check"), 17u);
  EXPECT_EQ(journal().count(Peer::site1, "/v2/uploads/commit.json"), 0u);
  // The window layer hears about the commit's end either way.
  EXPECT_EQ(packets_named("upload.commit").size(), 1u);
}

TEST_F(UploadFaults, CreateErrorsMapToTheirCodes) {
  struct Case {
    const char* site_code;
    const char* error;
    const char* detail;
  } cases[] = {
      {"120010101", "106", "{\"error\""},
      {"120010104", "106", "{\"error\""},
      {"120010111", "110", ""},
      {"120010121", "105", "{\"error\""},
      {"120010127", "105", "{\"error\""},
      {"120010141", "104", "{\"error\""},
      {"120010223", "108", "token_expired:{\"error\""},
      {"120010999", "108", "{\"error\""},
      {"1009", "108", "{\"error\""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site_code);
    sim().set_value("site1_create_error", c.site_code);
    collect_stats();
    ++n;
    const std::string id = add_one(make_file("e" + std::to_string(n) + ".bin", 500, n).string());
    std::string error;
    EXPECT_EQ(run_to_end(id, &error), "11");
    EXPECT_EQ(error, c.error) << last_detail();
    if (*c.detail) {
      const std::string detail = last_detail();
      EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    }
    send_packet(packet("upload.removeupload", "<all>1</all>"));
  }
}

TEST_F(UploadFaults, AStopDuringASlowUploadEndsItsThreadsPromptly) {
  Fault slow;
  slow.delay_ms = 5000;
  set_fault(Peer::site1, "/gupload/upload_slice", slow);
  const std::string id = add_one(make_file("slow.bin", 200000).string());
  // The three workers' first slices, and one asked for after a drop.
  ASSERT_TRUE(journal().wait_count(Peer::site1, "/gupload/new_slice", 4));
  const auto start = std::chrono::steady_clock::now();
  harness().send("internal.stop");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // What was uploaded stays resumable.
  EXPECT_NE(read_task_file("uploading.xml").find("token='" + only_upload().token + "'"),
            std::string::npos);
}

}  // namespace
}  // namespace aro::test
