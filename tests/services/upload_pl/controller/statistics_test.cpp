// The statistics records the service hands to the detector's collection,
// and its configuration items.

#include <gtest/gtest.h>

#include "common/io/memory_buffer.h"
#include "common/stat/stat_record.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

// Records pile up in the service between collections, and collecting takes them away. Tests
// therefore collect once to clear the ground, act, and collect again to see only what they caused.
class Statistics : public Upload_Fixture {
 protected:
  void SetUp() override {
    Upload_Fixture::SetUp();
    collect();  // whatever earlier tests counted
  }

  std::vector<bo::common::Stat_Record> collect() {
    Memory_Buffer buffer(nullptr, 16384, 1);
    EXPECT_EQ(h.send("internal.collect-stat", 0, reinterpret_cast<std::intptr_t>(&buffer)), 0);
    std::vector<bo::common::Stat_Record> records;
    EXPECT_TRUE(bo::common::read_stat_records(buffer.begin, buffer.length(), &records));
    return records;
  }

  // Splits at tabs and keeps empty fields, so indexes stay fixed: "a\t\tb" gives three fields and
  // an empty line gives one. After the last tab, the length computed from npos is cut to the rest
  // of the line by substr.
  static std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      out.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) return out;
      start = tab + 1;
    }
  }
};

TEST_F(Statistics, NothingCountedAppendsNothing) { EXPECT_TRUE(collect().empty()); }

TEST_F(Statistics, AnUploadCountsItsAdditionAndBothMetadataUpdates) {
  const int id = add(make_file("stat.mp4", 262144, 91));
  ASSERT_TRUE(pulse_until_state(id, 2));
  // The update before the finish goes beside it, and may be counted after
  // it, its attempt before its outcome: the records are collected until
  // both updates have ended and told their details.
  std::vector<bo::common::Stat_Record> records;
  // Kept outside the lambda because each collection returns only what is new; the totals have to
  // be summed over all rounds of the wait.
  int attempts = 0, succeeded = 0, failed = 0, summaries = 0, details_seen = 0;
  const bool counted = wait_for([&] {
    for (auto& r : collect()) {
      if (r.name == "mev-upload-pl") {
        const auto summary = fields(r.line);
        EXPECT_EQ(summary.size(), 17u);
        // Ends the wait on a malformed line before the higher indexes are read; the failed
        // expectation above has already marked the test.
        if (summary.size() != 17u) return true;
        EXPECT_EQ(summary[0], "2.0.1.1200");
        EXPECT_EQ(summary[1], uid);
        // The upload is added once, so the first summary carries 1 and later ones must carry 0,
        // not repeat it.
        EXPECT_EQ(summary[2], summaries++ == 0 ? "1" : "0");  // added
        attempts += std::stoi(summary[10]);
        succeeded += std::stoi(summary[11]);
        failed += std::stoi(summary[12]);
      } else {
        ++details_seen;
      }
      records.push_back(std::move(r));
    }
    // An attempt may be collected a round before its outcome, so two attempts are not enough:
    // outcomes must have caught up and both details arrived. With 2 attempts and 1 success the
    // wait goes on.
    return attempts >= 2 && succeeded + failed >= attempts && details_seen >= 2;
  });
  ASSERT_TRUE(counted);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(succeeded, 2);
  EXPECT_EQ(failed, 0);
  std::size_t details = 0;
  for (const auto& r : records) {
    if (r.name == "mev-upload-pl") continue;
    ++details;
    EXPECT_EQ(r.name, "mev-upload-pl-info-detail");
    const auto detail = fields(r.line);
    // Asserted, not just expected, because the next check reads index 4.
    ASSERT_EQ(detail.size(), 14u);
    EXPECT_EQ(detail[4], "0") << "the token never leaves in a statistics line";
  }
  EXPECT_EQ(details, 2u);
  // Everything was taken by the rounds above, so a further collection has nothing to add.
  EXPECT_TRUE(collect().empty());
}

TEST_F(Statistics, CancellingATaskWithATokenIsCountedWithoutTheToken) {
  sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  const int id = add(make_file("cancel.mp4", 2 * 262144, 92));
  ASSERT_TRUE(pulse_until_state(id, 1));
  // Waiting for a piece request makes sure the upload has got past its opening request before the
  // task is cancelled.
  ASSERT_TRUE(wait_for([&] { return !gateway_requests("/upload").empty(); }));
  // Takes away the records of the addition, so the two read after the delete come from the
  // cancellation alone: the summary first, then the file's detail.
  collect();
  command("delete", L"{\"all\":\"1\"}");
  const auto records = collect();
  ASSERT_EQ(records.size(), 2u);
  const auto summary = fields(records[0].line);
  EXPECT_EQ(summary[5], "1");  // cancelled
  EXPECT_EQ(summary[6], "1");  // cancelled, not for a missing file
  EXPECT_EQ(records[1].name, "mev-upload-pl-file-detail");
  const auto detail = fields(records[1].line);
  ASSERT_EQ(detail.size(), 11u);
  EXPECT_EQ(detail[4], "0");
}

TEST_F(Statistics, LinesNameNoUserWhenTheIdIsUnknown) {
  // The failing answer and the empty uid must be in place before the log-in, which is when the id
  // is asked for.
  h.answer("user_pl.get-userid", -1);
  uid.clear();
  log_in();
  command("add", L"{\"tasks\":[]}");
  sim().set_value("site2.fault.upreq", "kind=delay;delay=5000");
  add(make_file("nouser.mp4", 100, 93));
  const auto records = collect();
  ASSERT_FALSE(records.empty());
  // Field 1 of the summary, which otherwise holds the user id, reads "N/A" and is not left empty.
  EXPECT_EQ(fields(records[0].line)[1], "N/A");
}

TEST_F(Statistics, ThreadLimitIsKeptWithinOneToSix) {
  // With a limit of 0 (read as 1) a second task waits for the first.
  sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
  // The unknown item rides along to show that it does not keep the known one from being applied.
  h.send("internal.put-config", 0, 0, 0,
         reinterpret_cast<std::intptr_t>(L"{\"upload_max_count\":\"0\",\"no_such_item\":\"1\"}"));
  const int first = add(make_file("limit1.mp4", 262144, 94));
  const int second = add(make_file("limit2.mp4", 262144, 95));
  ASSERT_TRUE(pulse_until_state(first, 1));
  Entry e;
  // The second task may not have been reported at all; only an update with state 1 would break the
  // limit.
  EXPECT_FALSE(latest_update(second, &e) && e["state"] == "1");
  // Nine is six: seven tasks, six running.
  h.send("internal.put-config", 0, 0, 0,
         reinterpret_cast<std::intptr_t>(L"{\"upload_max_count\":\"9\"}"));
  // The two earlier tasks plus five new ones make seven, one more than the upper limit, so one
  // must be left waiting.
  std::vector<int> ids = {first, second};
  for (int i = 0; i < 5; ++i)
    ids.push_back(add(make_file("many" + std::to_string(i) + ".mp4", 262144, 96 + i)));
  command("start", L"{\"all\":\"1\"}");
  auto running = [&] {
    int n = 0;
    // Adds 1 for a task whose latest update has state 1. The shared e is read only when
    // latest_update succeeded, so an unreported task is not counted with another's state.
    for (int id : ids) n += latest_update(id, &e) && e["state"] == "1" ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(pulse_while_not([&] { return running() == 6; }));
  // The wait above ends as soon as six are running; a further pulse gives the seventh its chance
  // to start and shows that it does not.
  pulse();
  EXPECT_EQ(running(), 6);
}

}  // namespace
}  // namespace aro::test::upl
