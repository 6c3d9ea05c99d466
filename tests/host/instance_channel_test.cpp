/*
 * Tests the channel through which a second start hands its command to the instance already
 * running. An Instance_Lock decides who may listen, an Instance_Listener takes frames of a code
 * and some bytes over a Unix socket, and send_to_running_instance reports what became of a frame.
 * A test that runs a listener takes the lock first, since start() refuses without it. Handlers run
 * off the test's own thread, so frames are gathered in a Received and waited for before they are
 * compared. Tests that open a lock or a socket use a channel name of their own, which keeps their
 * files apart.
 */
#include "common/platform/instance_channel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/fs/data_folders.h"
#include "tests/support/test_env.h"

namespace {

using namespace bo::platform;

// The frames a handler has taken, in order of arrival. The handler appends while the test polls
// size(), so both go through the lock. Reading frames directly is left for the moment when the
// expected count has been reached and no other frame is on its way.
struct Received {
  std::mutex lock;
  std::vector<std::pair<uint32_t, std::string>> frames;
  std::size_t size() {
    std::lock_guard<std::mutex> g(lock);
    return frames.size();
  }
};

TEST(InstanceChannel, LockIsExclusiveAndTellsItsHolder) {
  const std::string name = "LockTest";
  Instance_Lock first, second;
  EXPECT_FALSE(instance_lock_held_by_this_process(name));
  ASSERT_EQ(first.lock(name), 0);
  // Locking again through the object that already holds the lock succeeds, and the calls are not
  // counted: the single unlock() below frees the name for the second object.
  EXPECT_EQ(first.lock(name), 0);
  // The holder is the lock object, not the process, so a second object is refused even here in the
  // same process.
  EXPECT_EQ(second.lock(name), -1);
  EXPECT_TRUE(instance_lock_held_by_this_process(name));
  first.unlock();
  EXPECT_FALSE(instance_lock_held_by_this_process(name));
  EXPECT_EQ(second.lock(name), 0);
}

TEST(InstanceChannel, ListenerTakesFramesOnlyWhenItsProcessHoldsTheLock) {
  const std::string name = "ChannelTest";
  Received received;
  // Captures received by reference. It is declared before the listener and so destroyed after it,
  // which keeps it alive for as long as the listener could call the handler.
  auto handler = [&](uint32_t code, std::string bytes) {
    std::lock_guard<std::mutex> g(received.lock);
    received.frames.emplace_back(code, std::move(bytes));
  };
  Instance_Listener listener;
  EXPECT_EQ(listener.start(name, handler), -1) << "without the lock";
  EXPECT_EQ(send_to_running_instance(name, 100, "x", 1, 1000), SEND_NO_LISTENER);

  // A socket file left by a dead instance does not stop the lock holder.
  aro::test::write_file(instance_socket_path(name), "stale");
  Instance_Lock lock;
  ASSERT_EQ(lock.lock(name), 0);
  // bind() fails on a path that already exists, so a start that succeeds has got the stale file
  // out of the way. Holding the lock is what shows that no live instance owns that file.
  ASSERT_EQ(listener.start(name, handler), 0);
  EXPECT_EQ(listener.start(name, handler), -1) << "already listening";

  const std::string text = "Aro://|user|";
  EXPECT_EQ(send_to_running_instance(name, 100, text.data(), text.size(), 5000), SEND_TAKEN);
  // A null pointer with length 0 is a valid frame: it is taken like the others and reaches the
  // handler as an empty string.
  EXPECT_EQ(send_to_running_instance(name, 7, nullptr, 0, 5000), SEND_TAKEN);
  // Answered first, then run.
  ASSERT_TRUE(aro::test::wait_for([&] { return received.size() == 2u; }));
  EXPECT_EQ(received.frames[0], std::make_pair(100u, text));
  EXPECT_EQ(received.frames[1], std::make_pair(7u, std::string()));

  // A frame above the cap is dropped without an answer.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                instance_socket_path(name).c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Two 32-bit numbers, low byte first: the code 100, then the length 0x7fffffff, which is
  // 2147483647 bytes. No payload follows.
  const unsigned char header[8] = {100, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  ASSERT_EQ(write(fd, header, sizeof(header)), 8);
  char answer[4];
  // read() gives 0 at the end of the stream. An answer would give a positive count and a failed
  // read -1, so 0 shows that the peer closed without a word.
  EXPECT_EQ(read(fd, answer, sizeof(answer)), 0) << "closed without an answer";
  close(fd);
  EXPECT_EQ(received.size(), 2u);

  listener.stop();
  // The lock is still held at this point, yet senders find nobody: stop() ends the channel by
  // itself and takes the socket file with it.
  EXPECT_FALSE(std::filesystem::exists(instance_socket_path(name)));
  EXPECT_EQ(send_to_running_instance(name, 100, "x", 1, 1000), SEND_NO_LISTENER);
}

// Connects to the named channel and sends nothing.
int connect_silently(const std::string& name, int flags = 0) {
  // With SOCK_NONBLOCK in flags, a full queue makes connect() fail at once instead of blocking the
  // test. A failed connect gives -1; otherwise the caller owns the descriptor and has to close it.
  int fd = socket(AF_UNIX, SOCK_STREAM | flags, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                instance_socket_path(name).c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Fills the listener with peers that send nothing or too little, then sends a real frame that must
// still be taken promptly.
TEST(InstanceChannel, SilentPeersHoldUpNobody) {
  const std::string name = "SilentTest";
  Received received;
  Instance_Lock lock;
  ASSERT_EQ(lock.lock(name), 0);
  Instance_Listener listener;
  ASSERT_EQ(listener.start(name,
                           [&](uint32_t code, std::string bytes) {
                             std::lock_guard<std::mutex> g(received.lock);
                             received.frames.emplace_back(code, std::move(bytes));
                           }),
            0);
  // More silent peers than are served at once, and one that stops after
  // half a header; each would hold a one-at-a-time listener for its whole
  // deadline.
  std::vector<int> silent;
  // Eight peers beyond MAX_PEERS make sure that some of them have to wait for a place. They
  // connect without blocking, so a full queue fails the assertion instead of hanging the loop.
  for (std::size_t i = 0; i < Instance_Listener::MAX_PEERS + 8; ++i) {
    const int fd = connect_silently(name, SOCK_NONBLOCK);
    ASSERT_GE(fd, 0) << "peer " << i << " found the queue full";
    silent.push_back(fd);
  }
  const int halfway = connect_silently(name, SOCK_NONBLOCK);
  ASSERT_GE(halfway, 0);
  // Three bytes of the eight-byte header, so this peer has begun a frame that it does not finish.
  ASSERT_EQ(write(halfway, "\x64\0\0", 3), 3);

  const std::string text = "Aro://|user|";
  // The sender waits half of PEER_TIMEOUT_MS, so the frame could not be taken in time if it first
  // had to sit out a silent peer's full deadline.
  EXPECT_EQ(send_to_running_instance(name, 100, text.data(), text.size(),
                                     Instance_Listener::PEER_TIMEOUT_MS / 2),
            SEND_TAKEN);
  ASSERT_TRUE(aro::test::wait_for([&] { return received.size() == 1u; }));
  EXPECT_EQ(received.frames[0], std::make_pair(100u, text));
  // The silent peers are still connected here, so stop() has to return without waiting for them to
  // hang up.
  listener.stop();
  for (int fd : silent) close(fd);
  close(halfway);
}

TEST(InstanceChannel, AFrameItsSenderGaveUpOnIsDroppedNotRunLater) {
  // A running instance that is busy (or stopped) takes a second start's
  // frame from its queue only after the sender said "not delivered"; run
  // then, a retry of the same start would run the command twice.
  const std::string name = "GaveUpTest";
  Received received;
  std::mutex gate;
  // Held from the start, so the handler of "first" blocks on the gate until busy.unlock() and
  // keeps the listener occupied.
  std::unique_lock<std::mutex> busy(gate);
  std::atomic<bool> in_handler{false};
  Instance_Lock lock;
  ASSERT_EQ(lock.lock(name), 0);
  Instance_Listener listener;
  ASSERT_EQ(listener.start(name,
                           [&](uint32_t code, std::string bytes) {
                             // The flag is set before the wait on the gate, which tells the test
                             // that the listener is now stuck. Other frames pass without touching
                             // the gate.
                             if (bytes == "first") {
                               in_handler = true;
                               std::lock_guard<std::mutex> wait(gate);
                             }
                             std::lock_guard<std::mutex> g(received.lock);
                             received.frames.emplace_back(code, std::move(bytes));
                           }),
            0);
  // Written by the sender thread and read after join(), so it needs no lock.
  int first = -9;
  std::thread sender([&] { first = send_to_running_instance(name, 100, "first", 5, 10000); });
  ASSERT_TRUE(aro::test::wait_for([&] { return in_handler.load(); }));
  // The listener sits in the first frame's handler meanwhile.
  EXPECT_NE(send_to_running_instance(name, 100, "given up", 8, 300), SEND_TAKEN);
  busy.unlock();
  sender.join();
  EXPECT_EQ(first, SEND_TAKEN);
  ASSERT_EQ(send_to_running_instance(name, 100, "retry", 5, 5000), SEND_TAKEN);
  // Waits for two or more frames, not exactly two: a "given up" frame that was run after all would
  // count too, and the comparison of texts below would then show it.
  ASSERT_TRUE(aro::test::wait_for([&] { return received.size() >= 2u; }));
  listener.stop();
  std::lock_guard<std::mutex> g(received.lock);
  std::vector<std::string> texts;
  for (const auto& frame : received.frames) texts.push_back(frame.second);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "retry"}));
}

TEST(InstanceChannel, FullQueueIsNeverTakenForDelivery) {
  // A listener that takes no connection: its queue fills up.
  const std::string name = "CrowdedTest";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                instance_socket_path(name).c_str());
  // bind() refuses an existing path, so a file left by an earlier run has to go first.
  unlink(address.sun_path);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // A backlog of 0 keeps the queue as short as the system allows, so a few connections fill it.
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> queued;
  // Sixteen is merely a bound for the loop. It ends at the first refused connection, and the
  // assertion below demands that there was one.
  for (int i = 0; i < 16; ++i) {
    const int fd = connect_silently(name, SOCK_NONBLOCK);
    if (fd < 0) break;
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 16u) << "the queue never filled";

  // Somebody does listen, so the result must differ from SEND_NO_LISTENER, and nothing took the
  // frame, so it must not be SEND_TAKEN either.
  EXPECT_EQ(send_to_running_instance(name, 100, "x", 1, 200), SEND_BUSY);
  for (int fd : queued) close(fd);
  close(listener);
  unlink(address.sun_path);
}

// The folder named by XDG_RUNTIME_DIR is used if it is a real directory closed to group and
// others; in the other cases the temp folder stands in.
TEST(InstanceChannel, RuntimeFolderCountsOnlyWhenPrivate) {
  // Copied into a string because the setenv() calls below may change the storage that getenv()
  // points to.
  const std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  const std::filesystem::path base = aro::test::make_temp_subdir("run");
  const auto folder_with = [&](const char* name, int mode) {
    const std::filesystem::path folder = base / name;
    std::filesystem::create_directory(folder);
    // The mode is set after creation because the umask cuts the mode of a new folder: with 022, a
    // wanted 0777 would come out as 0755.
    chmod(folder.c_str(), mode);
    return folder.string();
  };
  const std::string fallback = bo::utils::temp_folder_utf8();
  const std::string own = folder_with("own", 0700);
  // The link leads to the folder that is accepted under its own name, so the link itself is the
  // one reason for refusal.
  std::filesystem::create_directory_symlink(own, base / "link");
  const struct {
    const char* label;
    std::string value;
    std::string folder;
  } cases[] = {
      {"private", own, own},
      {"others may enter", folder_with("open", 0755), fallback},
      {"others may write", folder_with("shared", 0777), fallback},
      {"group may enter", folder_with("group", 0750), fallback},
      {"a link", (base / "link").string(), fallback},
      {"missing", (base / "missing").string(), fallback},
      {"a file",
       [&] {
         aro::test::write_file(base / "file", "");
         return (base / "file").string();
       }(),
       fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    setenv("XDG_RUNTIME_DIR", c.value.c_str(), 1);
    EXPECT_EQ(instance_channel_folder(), c.folder);
  }
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(InstanceChannel, LockFileIsNeverOpenedThroughALink) {
  const std::string name = "LinkTest";
  // This target is not created, so the link dangles. An open that creates files and follows links
  // would make it appear, which the check below would notice.
  const std::filesystem::path planted = aro::test::make_temp_subdir("elsewhere") / "planted";
  std::filesystem::remove(instance_lock_path(name));
  std::filesystem::create_symlink(planted, instance_lock_path(name));
  Instance_Lock lock;
  EXPECT_EQ(lock.lock(name), -1);
  EXPECT_FALSE(std::filesystem::exists(planted));
  std::filesystem::remove(instance_lock_path(name));
}

}  // namespace
