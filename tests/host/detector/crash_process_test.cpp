// The crash handler end to end: a copy of Aro with a plug-in that crashes
// one of its pump threads; the crashed process leaves both files, starts
// the reporting child (which asks the simulator and uploads the record) and
// ends by its signal. Without sanitizers, which take the signals over.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/fs/data_folders.h"
#include "common/platform/instance_channel.h"
#include "host/detector/crash_record.h"
#include "host/detector/log_manager.h"
#include "tests/host/detector/detector_test_support.h"
#include "tests/host/detector/process_test_support.h"
#include "tests/support/test_env.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers by macros, Clang by __has_feature. The Clang test is nested because
// a compiler without __has_feature could not parse a condition that uses it.
#define ARO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ARO_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using aro::test::wait_for;
using detector_test::Aro_Process;
using sitesim::Peer;

// Each test runs a real Aro in its own process and then looks at three traces: the wait status,
// the files in the feedback folder and what the simulator received from the reporting child.
class CrashProcess : public detector_test::Detector_Fixture {
 protected:
  void SetUp() override {
#ifdef ARO_SANITIZED
    // GTEST_SKIP returns from SetUp, so under a sanitizer neither the rest of the setup nor the
    // test body runs.
    GTEST_SKIP() << "the sanitizers handle the crash signals themselves";
#endif
    Detector_Fixture::SetUp();
    folder_ = bo::utils::feedback_folder_utf8();
    // Files left by an earlier crash would satisfy the checks for existence below. Removing a file
    // that does not exist is no error here.
    fs::remove(dump());
    fs::remove(text());
  }

  fs::path dump() const { return folder_ / "crash_minidump.zip"; }
  fs::path text() const { return folder_ / "crash_log.zip"; }

  // Runs the copy until it crashes the named way; its wait status.
  int crash(const std::string& kind, int stdout_fd = -1) {
    // The plug-in learns from ARO_TEST_CRASH how to crash. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value. If the wait fails, status stays 0, which
    // reads as a normal exit, so a caller's WIFSIGNALED check fails as well.
    Aro_Process aro({ARO_TEST_CRASH_MODULE});
    EXPECT_TRUE(aro.start({"--single-instance=0"}, {{"ARO_TEST_CRASH", kind}}, -1, stdout_fd));
    int status = 0;
    EXPECT_TRUE(aro.wait(&status)) << kind << ": the crashed process did not end";
    return status;
  }

  // The reporting child is done once it gave the crash report lock back.
  static bool reporter_done() {
    // Probes by taking the lock itself. A child that has not locked yet looks the same as one that
    // is done, so callers first wait for its query or upload.
    bo::platform::Instance_Lock lock;
    return lock.lock(mev::svc::detector::Log_Manager::crash_lock_name) == 0;
  }

  fs::path folder_;
};

TEST_F(CrashProcess, EachKindOfCrashIsRecordedReportedAndEndsByItsSignal) {
  // The code does not follow from the signal alone: SIGSEGV stands for both C0000005 and C00000FD,
  // and SIGABRT for both E06D7363 and E0000006. In the double_free case the crash lies in libc
  // while the trigger is still the plug-in, so crashdll and trigger differ.
  const struct {
    const char* kind;
    int signal;
    const char* code;
    const char* crashdll;
  } cases[] = {
      {"segv", SIGSEGV, "C0000005", "mev_test_crash.so"},
      {"fpe", SIGFPE, "C0000094", "mev_test_crash.so"},
      {"stack", SIGSEGV, "C00000FD", "mev_test_crash.so"},
      {"throw", SIGABRT, "E06D7363", "mev_test_crash.so"},
      {"double_free", SIGABRT, "E0000006", "libc.so.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Cleared for each kind, so that exactly one upload and one query belong to this crash. The
    // answer is set again after the reset.
    sim().reset();
    sim().set_value(sitesim::product_reports::answer_value,
                    "<config><report>1</report><type>LOG|DUMP</type></config>");
    const int status = crash(c.kind);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    // The child is a process of its own and may still be working when the crashed one has been
    // waited for, hence the polling.
    ASSERT_TRUE(wait_for([&] { return sitesim::product_reports::uploads(sim()).size() == 1; }))
        << "the child uploads the record";
    const auto queries = journal().find(Peer::product, "/pcclient/log/stat.php");
    ASSERT_EQ(queries.size(), 1u);
    const auto& q = queries[0];
    EXPECT_EQ(q.query_param("qid"), "crash");
    EXPECT_EQ(q.query_param("pid"), "Aro");
    EXPECT_EQ(q.query_param("code"), c.code);
    EXPECT_EQ(q.query_param("trigger"), "mev_test_crash.so");
    EXPECT_EQ(q.query_param("crashexe"), "Aro");
    EXPECT_EQ(q.query_param("crashdll"), c.crashdll);
    EXPECT_EQ(q.query_param("runstate"), "2");
    EXPECT_EQ(q.query_param("mev_test_crash"), "2.0.1.1200") << "the module list follows";

    const std::string record = sitesim::product_reports::uploads(sim())[0].entry;
    // rfind with position 0 can match only at the start, so this checks that the record begins
    // with the mark.
    EXPECT_EQ(record.rfind(mev::svc::detector::crash_record_mark, 0), 0u);
    EXPECT_NE(record.find(std::string("\nexception: ") + c.code), std::string::npos);
    EXPECT_NE(record.find("\ntrigger: mev_test_crash.so\n"), std::string::npos);
    EXPECT_NE(record.find("\nframes:\n0x"), std::string::npos);
    EXPECT_NE(record.find("(mev_test_crash.so)\n"), std::string::npos);
    EXPECT_NE(record.find("\nmaps:\n"), std::string::npos);
    EXPECT_NE(record.find("generate-feedback-info-for-crash"), std::string::npos);
    EXPECT_NE(record.find("\nend\n"), std::string::npos);
    if (std::string(c.kind) == "throw") {
      EXPECT_NE(record.find("exception-what: the test module throws"), std::string::npos);
    }

    const std::string crash_text = aro::test::read_file(text());
    EXPECT_NE(crash_text.find("(mev_test_crash.so)"), std::string::npos);
    EXPECT_NE(crash_text.find("crash report generating[V1.0]"), std::string::npos);
    // The simulator sees the upload before the child has deleted the file. Only a released lock
    // makes the check for the missing file reliable.
    ASSERT_TRUE(wait_for(&reporter_done));
    EXPECT_FALSE(fs::exists(dump())) << "uploaded, so deleted";
  }
}

// With the query failing, the child is never told to upload, so the record has to stay on disk
// until the next crash overwrites it.
TEST_F(CrashProcess, ANewerCrashReplacesARecordThatWasNotDelivered) {
  set_fault(Peer::product, "/pcclient/log/stat.php", sitesim::Fault{0, 500});
  const struct {
    const char* kind;
    const char* code;
  } crashes[] = {{"segv", "C0000005"}, {"fpe", "C0000094"}};
  std::size_t queries = 0;
  for (const auto& c : crashes) {
    SCOPED_TRACE(c.kind);
    crash(c.kind);
    // The journal is not reset between the crashes, so the count to wait for grows: 1 after segv,
    // 2 after fpe.
    ASSERT_TRUE(journal().wait_count(Peer::product, "/pcclient/log/stat.php", ++queries));
    ASSERT_TRUE(wait_for(&reporter_done));
    ASSERT_TRUE(fs::exists(dump())) << "kept while the server cannot be reached";
    // After the second crash the file must hold C0000094; finding C0000005 there would mean the
    // old record had been kept.
    EXPECT_NE(aro::test::read_file(dump()).find(std::string("\nexception: ") + c.code),
              std::string::npos);
    EXPECT_TRUE(fs::exists(text()));
  }
  EXPECT_TRUE(sitesim::product_reports::uploads(sim()).empty());
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "no temporary file is left";
}

TEST_F(CrashProcess, ACrashWhileAnotherThreadIsStuckInsideTheLogIsStillReported) {
  // The read end has to stay open until the process has ended. Without a reader the log's writes
  // would fail instead of blocking, and no thread would be stuck.
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Nobody reads the pipe: the log's writer blocks holding the log's lock.
  const int status = crash("log_lock", out[1]);
  close(out[1]);
  close(out[0]);
  // crash() returning at all shows that the handler did not wait for the log's lock.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  ASSERT_TRUE(wait_for([&] { return sitesim::product_reports::uploads(sim()).size() == 1; }));
  EXPECT_TRUE(fs::exists(text()));
}

}  // namespace
