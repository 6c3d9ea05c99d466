// The running window's end of the single-instance channel: texts sent by
// another start reach the receiver on the UI thread, in order, also when
// they came before the receiver was attached.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QObject>

#include "common/platform/instance_channel.h"
#include "services/gui/main/instance_listener.h"
#include "tests/services/gui/shell/shell_test_util.h"

namespace {

int send_text(const std::string& channel, uint32_t code, const std::string& text) {
  int result = 0;
  shell_test::on_worker([&] {
    result = bo::platform::send_to_running_instance(channel, code, text.data(),
                                                    static_cast<uint32_t>(text.size()), 5000);
  });
  return result;
}

TEST(InstanceListener, HandsTextsToTheUiThreadInOrderAndQueuesThemUntilAttached) {
  const std::string channel = "gui-shell-test-" + std::to_string(getpid());
  bo::platform::Instance_Lock lock;
  ASSERT_EQ(lock.lock(channel), 0);
  gui::Instance_Listener listener;
  ASSERT_EQ(listener.start(channel), 0);

  EXPECT_EQ(send_text(channel, 100, "aro://|editvideo|explorer|files|systemmenu|/tmp/a.mp4|"),
            bo::platform::SEND_TAKEN);
  // Another code is answered by the channel but is not a hand-over.
  EXPECT_EQ(send_text(channel, 7, "ignored"), bo::platform::SEND_TAKEN);

  std::vector<std::pair<std::string, std::thread::id>> got;
  QObject receiver;
  listener.attach(&receiver, [&](const std::string& text) {
    got.emplace_back(text, std::this_thread::get_id());
  });
  EXPECT_EQ(send_text(channel, 100, std::string("Aro://|user|\0tail", 17)),
            bo::platform::SEND_TAKEN);
  ASSERT_TRUE(shell_test::pump_until([&] { return got.size() >= 2; }));
  EXPECT_EQ(got[0].first, "aro://|editvideo|explorer|files|systemmenu|/tmp/a.mp4|");
  EXPECT_EQ(got[1].first, "Aro://|user|");
  for (const auto& g : got) EXPECT_EQ(g.second, std::this_thread::get_id());

  // Detached: a text waits, and is dropped by the stop.
  listener.detach();
  EXPECT_EQ(send_text(channel, 100, "late"), bo::platform::SEND_TAKEN);
  listener.stop();
  EXPECT_FALSE(listener.listening());
  EXPECT_EQ(send_text(channel, 100, "after stop"), bo::platform::SEND_NO_LISTENER);
  shell_test::pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(got.size(), 2u);
}

TEST(InstanceListener, DoesNotServeWithoutTheLock) {
  gui::Instance_Listener listener;
  EXPECT_EQ(listener.start("gui-shell-unlocked-" + std::to_string(getpid())), -1);
  EXPECT_FALSE(listener.listening());
}

}  // namespace
