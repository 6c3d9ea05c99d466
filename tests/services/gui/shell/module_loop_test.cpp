// The window module's life cycle in this process, through its callback as
// the host drives it: the loop runs on this (the main) thread, the
// notifications come from other threads and reach the clients with their
// codes, a second start's text reaches the main frame, and a stop asked on
// another thread ends the loop and leaves the main frame to be deleted on
// this thread. A stopped module stays stopped: one life cycle per process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/platform/instance_channel.h"
#include "common/user/login_info.h"
#include "services/gui/core/config.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/gui_module.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "tests/services/gui/shell/shell_test_util.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/scoped_settings.h"

namespace {

using shell_test::on_worker;
using shell_test::pump_until;
using Names = std::vector<std::string>;

std::intptr_t w(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

int call(const char* message, std::intptr_t p1 = 0, std::intptr_t p2 = 0, std::intptr_t p3 = 0,
         std::intptr_t p4 = 0) {
  return gui_module_callback(message, p1, p2, p3, p4);
}

// The entries traced since `from`, as "Client code detail".
Names traced_since(std::size_t from) {
  Names out;
  const auto entries = stub_trace::entries();
  for (std::size_t i = from; i < entries.size(); ++i)
    out.push_back(entries[i].client + " " + std::to_string(entries[i].code) +
                  (entries[i].detail.empty() ? "" : " " + entries[i].detail));
  return out;
}

TEST(GuiModule, RunsTheLoopRoutesNotificationsAndStopsFromAnotherThread) {
  // The started module asks the sites for nothing outside this machine.
  aro::test::keep_servers_local();
  aro::test::Plugin_Harness host;
  Module_Descriptor descriptor{};
  descriptor.flags = Module_Descriptor::FLAG_CALLBACK;
  descriptor.host_entry = host.host_entry();
  ASSERT_EQ(gui_startup(&descriptor, 0), 0);
  ASSERT_EQ(descriptor.callback, &gui_module_callback);

  bo::common::Log_Manager log;
  log.set_sinks(bo::common::MEM);
  log.set_mask(bo::common::LM_INFO | bo::common::LM_WARNING | bo::common::LM_ERROR);
  ASSERT_EQ(call("internal.logm", 0, 0, w(&log)), 0);

  // The process holds the single-instance lock, as the host does.
  bo::platform::Instance_Lock lock;
  ASSERT_EQ(lock.lock(GUI_Framework::INSTANCE_CHANNEL), 0);

  Memory_Buffer command(nullptr, 64, 1);
  command.append("Aro://|user|", 12);
  static int argc = 1;
  static char arg0[] = "Aro";
  static char* argv[] = {arg0, nullptr};
  ASSERT_EQ(call("internal.init", w(&command), 0, w(&argc), w(argv)), 0);
  EXPECT_EQ(GUI_Framework::instance().startup_text(), "Aro://|user|");
  EXPECT_EQ(call("internal.start"), 0);
  EXPECT_EQ(call("internal.run-test"), 1);
  EXPECT_EQ(call("internal.run-test"), 1);

  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id frame_deleted_on;
  std::thread stopper;
  std::atomic<int> stop_result{-2};
  std::thread::id stopper_id;
  bool frame_shown = false;

  shell_test::trace_editing_client(true);
  shell_test::trace_works_manager(true);
  QTimer::singleShot(0, [&] {
    MainFrame* frame = MainFrame::current();
    ASSERT_NE(frame, nullptr);
    frame_shown = frame->isVisible();
    // The pages the frame builds after its first paint hear the notices below.
    ASSERT_TRUE(pump_until([&] { return frame->hiddenPagesBuilt(); }));
    QObject::connect(frame, &QObject::destroyed,
                     [&] { frame_deleted_on = std::this_thread::get_id(); });

    Memory_Buffer reply(nullptr, 64, 1);
    Memory_Buffer list(nullptr, 64, 1);
    std::vector<std::string> upgrade_signals;
    QObject::connect(
        frame->navigation(), &QCaptionWnd::upgrade_download_progress, frame,
        [&](int percent) { upgrade_signals.push_back("progress " + std::to_string(percent)); });
    QObject::connect(frame->navigation(), &QCaptionWnd::upgrade_query_error, frame, [&](int code) {
      upgrade_signals.push_back("query error " + std::to_string(code));
    });
    Login_Info info;
    info.login_state = 1;
    info.user_type = 2;
    const struct {
      const char* label;
      const char* message;
      std::intptr_t p1, p2, p3, p4;
      Names heard;
    } cases[] = {
        {"upload notice",
         "internal.json",
         0,
         w(&reply),
         w("gui.upload.create_new_task"),
         0,
         {"QWorksManager 100 gui.upload.create_new_task",
          "QMainClient 100 gui.upload.create_new_task"}},
        {"check video is dropped",
         "internal.json",
         0,
         w(&reply),
         w("gui.check_vesto_video"),
         0,
         {}},
        {"longer check name is a gui notice",
         "internal.json",
         0,
         w(&reply),
         w("gui.check_vesto_video_x"),
         0,
         {"QMainClient 1 gui.check_vesto_video_x"}},
        {"notice without reply buffer", "internal.json", 0, 0, w("gui.timeline.x"), 0, {}},
        {"second site while logged out",
         "internal.uploaded-load",
         w(&list),
         0,
         w("upload_pl"),
         0,
         {}},
        {"first site",
         "internal.upload-vs",
         w(&list),
         0,
         w("tag"),
         0,
         {"QWorksManager 101 internal.upload-vs"}},
        // The caption bar turns these into signals (checked below); a pushed
        // answer would open the upgrade dialog, which has tests of its own.
        {"upgrade progress 0", "internal.upgrade-progress", 0, 0, 0, 0, {}},
        {"upgrade progress", "internal.upgrade-progress", 0, 0, 40, 0, {}},
        {"upgrade event", "internal.upgrade-event", 0, 0, 2, 0, {}},
        {"login state", "internal.login-state", 0, 0, 0, w(&info), {"QWorksManager 0 state=1"}},
        {"second site while logged in",
         "internal.uploading-update",
         w(&list),
         0,
         w("upload_pl"),
         0,
         {"QWorksManager 100 internal.uploading-update"}},
        {"uploaded list",
         "internal.uploaded-refresh",
         w(&list),
         0,
         w("upload_pl"),
         0,
         {"QWorksManager 100 internal.uploaded-refresh"}},
        {"internet status", "internal.internet-status", 0, 0, 2, 0, {}},
        {"unknown message", "internal.pulse", 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
      const std::size_t from = stub_trace::entries().size();
      int result = -1;
      on_worker([&] { result = call(c.message, c.p1, c.p2, c.p3, c.p4); });
      EXPECT_EQ(result, 0) << c.label;
      // The stop code is not sent here; a marker through the editing
      // client ends each case.
      on_worker([&] { frame->routeHostMessage(nullptr, 4, nullptr, nullptr, nullptr); });
      Names expected = c.heard;
      expected.push_back("QMainClient 4");
      EXPECT_TRUE(pump_until([&] { return traced_since(from).size() >= expected.size(); }))
          << c.label;
      EXPECT_EQ(traced_since(from), expected) << c.label;
    }

    EXPECT_EQ(upgrade_signals, (std::vector<std::string>{"progress 40", "query error 2"}));

    // A second start hands its text over the channel.
    int sent = -9;
    on_worker([&] {
      sent = bo::platform::send_to_running_instance(GUI_Framework::INSTANCE_CHANNEL, 100,
                                                    "aro://|editvideo|x|", 19, 5000);
    });
    EXPECT_EQ(sent, bo::platform::SEND_TAKEN);
    EXPECT_TRUE(pump_until([&] {
      return log.memory_text().find("AroMainWnd::OnCopyData: aro://|editvideo|x|") !=
             std::string::npos;
    }));

    // Stopped from another thread while the loop runs.
    stopper = std::thread([&] {
      stopper_id = std::this_thread::get_id();
      stop_result = call("internal.stop");
    });
  });

  const std::size_t before_run = stub_trace::entries().size();
  EXPECT_EQ(call("internal.run"), 0);
  stopper.join();
  EXPECT_EQ(stop_result.load(), 0);
  EXPECT_TRUE(frame_shown);
  EXPECT_EQ(MainFrame::current(), nullptr);
  EXPECT_EQ(frame_deleted_on, ui);
  // The application object was the test's: still there.
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  // The stop notice reached the editing client on the stopping thread.
  bool stop_noticed = false;
  const auto entries = stub_trace::entries();
  for (std::size_t i = before_run; i < entries.size(); ++i)
    stop_noticed |= entries[i].code == 4 && entries[i].arrived_on == stopper_id;
  EXPECT_TRUE(stop_noticed);

  // Everything after stop is refused.
  EXPECT_EQ(call("internal.stop"), -1);
  EXPECT_EQ(call("internal.run-test"), -1);
  EXPECT_EQ(call("internal.fini"), -1);
  EXPECT_FALSE(GUI_Framework::instance().instance_listener().listening());
  bo::common::install_log(nullptr, false);
}

TEST(GuiModule, InitWithoutArgumentsAndOwnConfigItems) {
  if (GUI_Framework::instance().stopping())
    GTEST_SKIP() << "the module of this process has stopped";
  EXPECT_EQ(call("internal.init", 0, 0, 0, 0), 0);
  EXPECT_EQ(GUI_Framework::instance().application(), nullptr);
  EXPECT_EQ(
      call("internal.put-config", 0, 0, 0, w(L"{\"close_for_exit\":\"true\",\"user_name\":\"x\"}")),
      0);
  EXPECT_TRUE(gui::Config::instance().close_for_exit());
  Memory_Buffer stat(nullptr, 256, 1);
  EXPECT_GE(call("internal.collect-stat", 0, w(&stat)), 0);
}

}  // namespace
