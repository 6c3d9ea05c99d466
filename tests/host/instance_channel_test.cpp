#include "common/platform/instance_channel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "tests/support/test_env.h"

namespace {

using namespace bo::platform;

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
  EXPECT_EQ(first.lock(name), 0);
  EXPECT_EQ(second.lock(name), -1);
  EXPECT_TRUE(instance_lock_held_by_this_process(name));
  first.unlock();
  EXPECT_FALSE(instance_lock_held_by_this_process(name));
  EXPECT_EQ(second.lock(name), 0);
}

TEST(InstanceChannel, ListenerTakesFramesOnlyWhenItsProcessHoldsTheLock) {
  const std::string name = "ChannelTest";
  Received received;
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
  ASSERT_EQ(listener.start(name, handler), 0);
  EXPECT_EQ(listener.start(name, handler), -1) << "already listening";

  const std::string text = "Aro://|user|";
  EXPECT_EQ(send_to_running_instance(name, 100, text.data(), text.size(), 5000), SEND_TAKEN);
  EXPECT_EQ(send_to_running_instance(name, 7, nullptr, 0, 5000), SEND_TAKEN);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received.frames[0], std::make_pair(100u, text));
  EXPECT_EQ(received.frames[1], std::make_pair(7u, std::string()));

  // A frame above the cap is dropped without an answer.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                instance_socket_path(name).c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const unsigned char header[8] = {100, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  ASSERT_EQ(write(fd, header, sizeof(header)), 8);
  char answer[4];
  EXPECT_EQ(read(fd, answer, sizeof(answer)), 0) << "closed without an answer";
  close(fd);
  EXPECT_EQ(received.size(), 2u);

  listener.stop();
  EXPECT_FALSE(std::filesystem::exists(instance_socket_path(name)));
  EXPECT_EQ(send_to_running_instance(name, 100, "x", 1, 1000), SEND_NO_LISTENER);
}

}  // namespace
