// Voice recording from a real PulseAudio server: a private daemon with a
// null sink is started for the test, a tone is played into the sink, and
// the recorder captures the sink's monitor. Skipped where pulseaudio is not
// installed or cannot run here.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/config/deployment_settings.h"
#include "common/platform/audio_capture.h"
#include "services/multimedia/voice/voice_recorder.h"
#include "tests/services/multimedia/voice/voice_test_support.h"
#include "tests/support/test_env.h"

// The process environment, which POSIX leaves to the program to declare.
extern char** environ;

namespace mev::svc::multimedia {
namespace {

using namespace aro::test::voice;
namespace fs = std::filesystem;

// Walks PATH from left to right and returns the first executable match, or "" if there is none.
// With "/a:/b" the start moves from 0 to 3 to 6 and stops past the length 5; the <= lets an empty
// last entry be tried too, which stands for the current directory.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return "";
}

// A child started from an argument vector, ended by its id.
class Child {
 public:
  // The extra variables come first, and inherited ones with the same key are dropped, so no key
  // from extra_env appears twice with different values. The first argument must be a full path,
  // because posix_spawn does not search PATH.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      std::string key = entry.substr(0, entry.find('='));
      bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
        // Comparing the "=" as well keeps HOME from matching a longer key that merely begins with
        // it.
        return x.compare(0, key.size() + 1, key + "=") == 0;
      });
      if (!replaced) env.push_back(entry);
    }
    // The pointers refer to the strings in args and env, so they are gathered only once env is
    // complete; a later push_back could move the strings.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
  }
  ~Child() { stop(); }

  bool started() const { return pid_ > 0; }
  // True once the child has exited (reaped).
  bool exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  // Asks politely first and kills after five seconds; the final wait may block because SIGKILL
  // cannot be ignored. The id is -1 afterwards, so the destructor may call this again after an
  // explicit stop.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!aro::test::wait_for([this] { return exited(); }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// The values go into the JSON as they are, so they must not contain quotes or backslashes. The
// reload has to follow the write to pick up the new file.
void write_settings(const std::string& source, const std::string& server) {
  aro::test::write_file(
      bo::config::deployment_settings_path(),
      "{\"capture_source\": \"" + source + "\", \"capture_server\": \"" + server + "\"}");
  bo::config::reload_deployment_settings();
}

TEST(PulseCapture, RecordsWhatIsPlayedIntoANullSink) {
  const std::string daemon = find_program("pulseaudio");
  const std::string player = find_program("paplay");
  if (daemon.empty() || player.empty()) GTEST_SKIP() << "pulseaudio or paplay not installed";

  const fs::path dir = aro::test::make_temp_subdir("pa");
  const std::string server = "unix:" + (dir / "native").string();
  // Pointing these directories at the temporary one keeps the daemon and the player away from the
  // user's own PulseAudio files and server.
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir.string(), "HOME=" + dir.string(),
                                        "PULSE_RUNTIME_PATH=" + dir.string()};
  // Staying in the foreground keeps the daemon a direct child, so its id remains the right one to
  // stop. The -n option skips the default startup script, which leaves just the two modules named
  // here, and an idle time of -1 keeps the daemon alive without clients.
  Child pulse({daemon, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disallow-module-loading=no", "--load=module-null-sink sink_name=aro_sink",
               "--load=module-native-protocol-unix socket=" + (dir / "native").string()},
              env);
  ASSERT_TRUE(pulse.started());
  bo::platform::Capture_Format format;
  // The daemon is ready once the monitor can be opened. A daemon that has died also ends the wait,
  // to save the full ten seconds, so exited() is asked again afterwards.
  bool up = aro::test::wait_for(
      [&] {
        if (pulse.exited()) return true;
        std::string error;
        return bo::platform::open_pulse_source(server, "aro_sink.monitor", format, 2304, &error) !=
               nullptr;
      },
      std::chrono::seconds(10));
  if (!up || pulse.exited()) GTEST_SKIP() << "the private pulseaudio daemon does not run here";

  write_settings("pulse:aro_sink.monitor", server);
  CVoiceRecorder recorder;
  const fs::path out = dir / "voice.mp3";
  ASSERT_EQ(recorder.start_recording(out.string()), 0);

  // Recording already runs at this point, so the 0.6 s tone cannot lose its beginning.
  aro::test::write_file(dir / "tone.wav", wav_bytes(sine(RATE * 6 / 10, 0.5)));
  Child play({player, "--server=" + server, "--device=aro_sink", (dir / "tone.wav").string()}, env);
  ASSERT_TRUE(play.started());
  ASSERT_TRUE(aro::test::wait_for([&] { return play.exited(); }));
  // Some silence after the tone, so the whole tone has left the monitor.
  const auto after = recorder.capture_progress().captured_bytes + 88200 / 5;
  ASSERT_TRUE(
      aro::test::wait_for([&] { return recorder.capture_progress().captured_bytes >= after; }));
  Voice_File result;
  ASSERT_EQ(recorder.stop_recording(result), 0);
  pulse.stop();
  write_settings("", "");

  Decoded d = decode_audio(out);
  ASSERT_TRUE(d.ok);
  EXPECT_GT(result.duration_us, 600000);
  // The loudest 100 ms hold the tone at its level.
  double loudest = 0;
  // Windows of 100 ms advance by 50 ms, so wherever the tone begins in the recording, several
  // windows lie wholly inside it. The last incomplete window is left out.
  for (std::size_t at = 0; at + RATE / 10 <= d.samples.size(); at += RATE / 20) {
    loudest = std::max(loudest, rms(d.samples, at, at + RATE / 10));
  }
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
  EXPECT_NEAR(loudest, 0.5 / std::sqrt(2.0), 0.05);
}

}  // namespace
}  // namespace mev::svc::multimedia
