// Feedback, upgrade and crash reports against the simulator's feedback
// server: the permission answers, what is uploaded, and when a crash record
// is deleted.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/fs/data_folders.h"
#include "common/platform/instance_channel.h"
#include "host/detector/crash_record.h"
#include "tests/host/detector/detector_test_support.h"
#include "tests/support/test_env.h"

namespace {

using detector_test::Detector_Fixture;
using mev::svc::detector::Log_Manager;
using sitesim::Peer;
using sitesim::product_reports::answer_value;
namespace fs = std::filesystem;

// Both parts go into the XML verbatim, with no escaping; type is a list of report kinds joined by
// "|", as in answer("1", "FEEDBACK|UPGRADE").
std::string answer(const char* report, const char* type) {
  return std::string("<?xml version=\"1.0\"?><config><report>") + report + "</report><type>" +
         type + "</type></config>";
}

class Feedback : public Detector_Fixture {
 protected:
  // Feedback, upgrade and crash reports all ask at this one path and differ in their "qid", so a
  // count here covers every kind.
  static std::vector<sitesim::Journal_Entry> queries() {
    return journal().find(Peer::product, "/pcclient/log/stat.php");
  }
  static std::vector<sitesim::product_reports::Upload> uploads() {
    return sitesim::product_reports::uploads(sim());
  }
  // A fresh server answering the permission query with that XML, or 500
  // for an empty one.
  static void serve(const std::string& permission) {
    // The reset comes first: it empties the journal and the uploads, which lets each row of a
    // table expect exactly one query.
    sim().reset();
    if (permission.empty()) {
      set_fault(Peer::product, "/pcclient/log/stat.php", sitesim::Fault{0, 500});
    } else {
      sim().set_value(answer_value, permission);
    }
  }
};

TEST_F(Feedback, PermissionAnswers) {
  start_component();
  // Feedback goes out when the report value is non-zero and the type list names FEEDBACK. So "2"
  // is as good as "1" here, while a crash report takes "1" alone. Every other answer, unreadable
  // ones included, gives -1 and no upload.
  const struct {
    const char* label;
    std::string answer;  // empty: the server answers 500
    int result;
    bool uploaded;
  } cases[] = {
      {"permitted", answer("1", "FEEDBACK|UPGRADE"), 0, true},
      {"another non-zero report value", answer("2", "FEEDBACK"), 0, true},
      {"report 0", answer("0", "FEEDBACK"), -1, false},
      {"empty type", answer("1", ""), -1, false},
      {"no type element", "<config><report>1</report></config>", -1, false},
      {"another kind only", answer("1", "DUMP|UPGRADE"), -1, false},
      {"not XML", "report=1", -1, false},
      {"server failure", "", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    serve(c.answer);
    EXPECT_EQ(component->report_feedback("issuetype=1&content=hello&key=k1", false), c.result);
    EXPECT_EQ(uploads().size(), c.uploaded ? 1u : 0u);
    ASSERT_EQ(queries().size(), 1u);
    // A copy, because queries() returns a temporary vector and a reference into it would dangle
    // after this statement.
    const auto q = queries()[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.query_param("qid"), "feedback");
    EXPECT_EQ(q.body, "issuetype=1&content=hello&key=k1");
    EXPECT_TRUE(sitesim::product_reports::feedback_problems(sim()).empty());
  }
}

// Once the program's stop has begun no report starts, and one waiting on
// its server ends at once instead of at its time-outs, which would hold
// the stop behind it.
TEST_F(Feedback, OnceTheStopBeganNoneStartsAndTheOneUnderWayEnds) {
  start_component();
  serve(answer("1", "FEEDBACK|UPGRADE"));
  // Set after serve(), whose reset starts the simulator afresh. The delay of 60000 ms keeps the
  // permission query unanswered while the stop begins.
  set_fault(Peer::product, "/pcclient/log/stat.php", sitesim::Fault{60000});
  // Atomic because this thread polls it while the other runs; result needs no such care, as it is
  // read only after the join.
  std::atomic<bool> done{false};
  int result = 0;
  std::thread under_way([&] {
    result = component->report_feedback("issuetype=1&content=hello&key=k1", false);
    done = true;
  });
  // The stop may begin only when the query has reached the server; earlier, the report might not
  // have started and the test would check the refusal instead.
  ASSERT_TRUE(journal().wait_count(Peer::product, "/pcclient/log/stat.php", 1));
  component->begin_stop();
  // Well short of the request's own time-outs.
  EXPECT_TRUE(aro::test::wait_for([&] { return done.load(); },
                                  std::chrono::milliseconds(Log_Manager::feedback_timeout_ms / 2)));
  under_way.join();
  EXPECT_EQ(result, -1);

  // Refused before anything is sent: the query count stays at the 1 of the report that was cut
  // off.
  EXPECT_EQ(component->report_feedback("issuetype=1&content=again&key=k2", false), -1);
  EXPECT_EQ(component->report_upgrade("upgrade text", false), -1);
  EXPECT_EQ(queries().size(), 1u);
  EXPECT_TRUE(uploads().empty());
}

TEST_F(Feedback, TheWholeBodyIsAskedAboutAndItsFirstThousandBytesAreUploaded) {
  start_component();
  // The prefix is 28 bytes long, so the filling starts at 'a' + 28 % 26, which is 'c', and goes on
  // through the alphabet up to 5000 bytes. Letters that depend on their position make a cut at the
  // wrong byte show.
  std::string body = "issuetype=2&key=abc&content=";
  while (body.size() < 5000) body += static_cast<char>('a' + body.size() % 26);
  ASSERT_EQ(component->report_feedback(body, false), 0);
  ASSERT_EQ(queries().size(), 1u);
  EXPECT_EQ(queries()[0].body, body);
  ASSERT_EQ(uploads().size(), 1u);
  // The upload is 1002 bytes: the first 1000 of the body and a line end. The permission query
  // above had all 5000.
  EXPECT_EQ(uploads()[0].entry, body.substr(0, 1000) + "\r\n");
  EXPECT_EQ(uploads()[0].key, "abc");
}

TEST_F(Feedback, TheKeyIsTheKeyFieldAndTravelsEncoded) {
  start_component();
  // The key is a whole field name at the start or after "&": neither "key=" inside the value of
  // content nor the end of "monkey" counts. An escape already present stays (k%2B1 is not encoded
  // again), a space becomes %20, and a body without a key is still uploaded, with an empty one.
  const struct {
    const char* body;
    const char* raw_key;  // as it appears in the upload's query
    const char* key;      // decoded by the server
  } cases[] = {
      {"content=key=evil&key=good", "good", "good"},
      {"content=a&monkey=x&key=k%2B1", "k%2B1", "k+1"},
      {"key=a b&c", "a%20b", "a b"},
      {"content=no key here", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // No answer is set after the reset: the simulator's default one permits feedback.
    sim().reset();
    ASSERT_EQ(component->report_feedback(c.body, false), 0);
    const auto posted = journal().find(Peer::product, "/pcclient/log/upload.php");
    ASSERT_EQ(posted.size(), 1u);
    // Compares the raw query, so the order of the parameters and the exact encoding count; the
    // upload's key below is the same value decoded.
    EXPECT_EQ(posted[0].query, std::string("product=mev&qid=feedback&key=") + c.raw_key);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].key, c.key);
  }
}

TEST_F(Feedback, AFailedUploadIsAFailure) {
  start_component();
  // Only the second request fails here. Permission is granted, yet the result is that of the
  // upload.
  set_fault(Peer::product, "/pcclient/log/upload.php", sitesim::Fault{0, 503});
  EXPECT_EQ(component->report_feedback("key=1", false), -1);
}

TEST_F(Feedback, ReportsOverHttpsAreVerifiedAgainstTheConfiguredAuthority) {
  write_detector_settings({{"product_base", base_https(Peer::product)}});
  start_component();
  ASSERT_EQ(component->report_feedback("key=s", false), 0);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_TRUE(queries()[0].https);

  stop_component();
  write_detector_settings({{"product_base", base_https(Peer::product)}, {"ca_file", ""}});
  start_component();
  EXPECT_EQ(component->report_feedback("key=s", false), -1) << "an unknown authority is refused";
  // Still the one upload of the first run, as the simulator was not reset in between.
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(Feedback, UpgradeReportIsThePermissionQueryItself) {
  start_component();
  // The upgrade answer is set under a name of its own, apart from the one serve() uses. The
  // report's text travels as the body of the permission query, with a line end added, so no upload
  // follows and the result says whether the answer lists UPGRADE.
  sim().set_value(std::string(answer_value) + ".upgrade", answer("1", "UPGRADE"));
  EXPECT_EQ(
      component->report_upgrade("result=1&auto=0&level=1&style=1&step=4&url=http://x/p.zip", false),
      0);
  ASSERT_EQ(queries().size(), 1u);
  const auto q = queries()[0];
  EXPECT_EQ(q.query_param("qid"), "upgrade");
  EXPECT_EQ(q.query_param("detector"), "2.0.1.1200") << "the module list follows";
  EXPECT_EQ(q.query_param("gui"), "2.0.1.1200");
  EXPECT_EQ(q.body, "result=1&auto=0&level=1&style=1&step=4&url=http://x/p.zip\r\n");
  EXPECT_TRUE(uploads().empty());

  // Permission for another kind is a refusal, even though the text has already reached the server.
  sim().set_value(std::string(answer_value) + ".upgrade", answer("1", "FEEDBACK"));
  EXPECT_EQ(component->report_upgrade("result=3", false), -1);
}

TEST_F(Feedback, AsynchronousRequestsRunOnTheLogPump) {
  start_component();
  // With true the 0 does not wait for the outcome, so the upload has to be waited for.
  EXPECT_EQ(component->report_feedback("key=async", true), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return uploads().size() == 1; }));
}

// Keeps one crash record in the feedback folder and removes it before and after each test, so that
// no test finds the record of another.
class CrashReport : public Feedback {
 protected:
  void SetUp() override {
    Feedback::SetUp();
    dump_ = fs::path(bo::utils::feedback_folder_utf8()) / "crash_minidump.zip";
    fs::remove(dump_);
  }
  void TearDown() override {
    fs::remove(dump_);
    Feedback::TearDown();
  }
  void write_record(const std::string& extra = "") {
    aro::test::write_file(dump_, std::string(mev::svc::detector::crash_record_mark) +
                                     "exception: C0000005 ACCESS_VIOLATION\n" + extra + "end\n");
  }
  // The crash report as the "--crash-report" run makes it.
  int report() {
    // The first argument arrives as "pid" and the fields of the second become parameters of the
    // permission query.
    return component->report_crash(
        "Aro",
        "runstate=2&trigger=mev_gui.so&crashexe=Aro&crashdll=mev_gui.so&code=C0000005&address="
        "7F00DEAD&base=7F000000&rva=DEAD&osv=6.1.0.0&Aro=2.0.1.1200&mev_gui=2.0.1.1200",
        false);
  }
  fs::path dump_;
};

TEST_F(CrashReport, WhatHappensToTheRecord) {
  start_component();
  // A 0 means the server gave a decision, and the record is then deleted whether it was uploaded
  // or not. With -1 there was no usable decision and the record stays for a later run. A report
  // value of 2 counts as no decision, unlike for feedback.
  const struct {
    const char* label;
    std::string answer;  // empty: the server answers 500
    int result;
    bool uploaded;
    bool deleted;
  } cases[] = {
      {"uploaded", answer("1", "DUMP"), 0, true, true},
      {"other kinds passed over", answer("1", "LOG|DUMP"), 0, true, true},
      {"refused", answer("0", "DUMP"), 0, false, true},
      {"no kind of ours", answer("1", "LOG"), 0, false, true},
      {"report must be exactly 1", answer("2", "DUMP"), -1, false, false},
      {"server unreachable", "", -1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    serve(c.answer);
    write_record();
    EXPECT_EQ(report(), c.result);
    ASSERT_EQ(queries().size(), 1u);
    const auto q = queries()[0];
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.query_param("qid"), "crash");
    EXPECT_EQ(q.query_param("pid"), "Aro");
    EXPECT_EQ(q.query_param("code"), "C0000005");
    EXPECT_EQ(q.query_param("trigger"), "mev_gui.so");
    EXPECT_EQ(q.query_param("mev_gui"), "2.0.1.1200");
    EXPECT_EQ(uploads().size(), c.uploaded ? 1u : 0u);
    if (c.uploaded) {
      // rfind with position 0 can match only at the start, so this checks that the upload begins
      // with the mark.
      EXPECT_EQ(uploads()[0].entry.rfind(mev::svc::detector::crash_record_mark, 0), 0u);
      EXPECT_NE(uploads()[0].key.find("-Aro-DUMP-"), std::string::npos);
    }
    EXPECT_EQ(fs::exists(dump_), !c.deleted);
    EXPECT_TRUE(sitesim::product_reports::feedback_problems(sim()).empty());
  }
}

TEST_F(CrashReport, AnOldRecordIsDroppedEvenWhenTheServerCannotBeReached) {
  start_component();
  write_record();
  // Eight days are 691200 seconds. The fresh record of the test above survives the same server
  // failure, so it is the file's age that decides here.
  const time_t eight_days_ago = time(nullptr) - 8 * 24 * 3600;
  utimbuf times{eight_days_ago, eight_days_ago};
  ASSERT_EQ(utime(dump_.c_str(), &times), 0);
  set_fault(Peer::product, "/pcclient/log/stat.php", sitesim::Fault{0, 500});
  EXPECT_EQ(report(), -1);
  EXPECT_FALSE(fs::exists(dump_));
}

TEST_F(CrashReport, ValuesOfTheCrashInformationAreEncoded) {
  start_component();
  write_record();
  sim().set_value(answer_value, answer("0", "DUMP"));
  // An unencoded "#" would start a fragment and cut the value to "1". Encoding "1%2B1" a second
  // time would give "1%252B1", which the server would read as "1%2B1".
  EXPECT_EQ(component->report_crash("A ro",
                                    "runstate=2&trigger=a b&crashexe=Aro&crashdll=&code=C0000005&"
                                    "address=1&base=0&rva=1&osv=6.1.0.0&x=1%2B1&evil=1#2",
                                    false),
            0);
  ASSERT_EQ(queries().size(), 1u);
  const auto q = queries()[0];
  EXPECT_EQ(q.query_param("pid"), "A ro");
  EXPECT_EQ(q.query_param("trigger"), "a b");
  EXPECT_EQ(q.query_param("x"), "1+1") << "an encoded value stays as it was";
  EXPECT_EQ(q.query_param("evil"), "1#2");
}

TEST_F(CrashReport, NothingToReportOrSomeoneElseReports) {
  start_component();
  EXPECT_EQ(report(), -1) << "no record";
  EXPECT_TRUE(queries().empty());

  write_record();
  // The test holds the lock in place of another reporting process.
  bo::platform::Instance_Lock busy;
  ASSERT_EQ(busy.lock(mev::svc::detector::Log_Manager::crash_lock_name), 0);
  EXPECT_EQ(report(), -1) << "another process reports";
  EXPECT_TRUE(queries().empty());
  busy.unlock();
  // The record outlived the refused attempt: without one, this would be -1 again.
  EXPECT_EQ(report(), 0);
}

}  // namespace
