#pragma once
// Helpers of the window shell's tests: waits that keep the UI thread's
// event loop turning, and the trace of the stand-in clients.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/gui/editing/qmain_client.h"
#include "services/gui/core/config.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/ui_to_do.h"
#include "tests/support/host_message_trace_qt.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/works/qworks_manager.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/qt_pump.h"
#include "tests/support/test_env.h"

namespace shell_test {

using aro::test::pump_until;

// Runs f on a new thread and joins it; the thread's id.
inline std::thread::id on_worker(const std::function<void()>& f) {
  std::thread::id id;
  std::thread t([&] {
    id = std::this_thread::get_id();
    f();
  });
  t.join();
  return id;
}

// Notes every notice the editing client hears in the stand-ins' trace
// (with on false: stops).
inline void trace_editing_client(bool on) {
  QMainClient::setHostMessageObserver(
      on ? +[](QMainClient* c, int code, void* w1, void* w2,
               void* w3) { stub_trace::note(c, "QMainClient", code, w1, w2, w3); }
         : nullptr);
}

// Notes every host message the works manager hears in the same trace.
inline void trace_works_manager(bool on) {
  QWorksManager::setHostMessageObserver(
      on ? +[](QWorksManager* m, int code, void* w1, void* w2,
               void* w3) { stub_trace::note(m, "QWorksManager", code, w1, w2, w3); }
         : nullptr);
}

// "Client code" for each traced entry, in order.
inline std::vector<std::string> traced() {
  std::vector<std::string> out;
  for (const auto& e : stub_trace::entries())
    out.push_back(e.client + " " + std::to_string(e.code));
  return out;
}

// Answers the modal dialogs that open while it lives, one action each, in
// the order they open, and notes each dialog's class name (and, for the
// message boxes, their text). A modal with no action left is rejected so a
// test never hangs on it.
class Modal_Script {
 public:
  using Action = std::function<void(QDialog*)>;

  explicit Modal_Script(std::vector<Action> actions = {})
      : actions_(actions.begin(), actions.end()) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }

  void add(Action action) { actions_.push_back(std::move(action)); }
  // "class" or "class: message" for each dialog seen, in order.
  const std::vector<std::string>& seen() const { return seen_; }

  static Action accept() {
    return [](QDialog* d) { d->accept(); };
  }
  static Action reject() {
    return [](QDialog* d) { d->reject(); };
  }

 private:
  void poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || dialog->property("modal_script_seen").toBool()) return;
    dialog->setProperty("modal_script_seen", true);
    std::string entry = dialog->metaObject()->className();
    if (auto* box = qobject_cast<QBaseDialogUI*>(dialog); box && !box->messageText().isEmpty())
      entry += ": " + box->messageText().toStdString();
    seen_.push_back(entry);
    Action action = Modal_Script::reject();
    if (!actions_.empty()) {
      action = std::move(actions_.front());
      actions_.pop_front();
    }
    // Run from a timer of its own: an action that opens the next modal
    // stays on the stack while that one runs, and this poll must go on.
    QPointer<QDialog> guarded(dialog);
    QTimer::singleShot(0, [guarded, action] {
      if (guarded) action(guarded);
    });
  }

  QTimer timer_;
  std::deque<Action> actions_;
  std::vector<std::string> seen_;
};

// A main frame over a harness host whose basic service answers
// "get-config" with a configuration the test sets, with the tray and the
// effect-download delay under the test's control.
class Frame_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    KGloble::ui_exited.store(false);
    gui::Config::instance().set_defaults();
    MainFrame::setTrayProbe([this] { return tray_; });
    MainFrame::setEffectDownloadDelayMs(60 * 1000);
    answerConfig(L"{}");
    GUI_Framework::instance().set_host_entry(host_.host_entry());
  }
  void TearDown() override {
    frame_.reset();
    GUI_Framework::instance().set_host_entry(nullptr);
    MainFrame::setTrayProbe(nullptr);
    MainFrame::setEffectDownloadDelayMs(0);
    gui::Config::instance().set_defaults();
    KGloble::ui_exited.store(false);
  }

  // The basic service's whole configuration, as "get-config" answers it.
  void answerConfig(const std::wstring& json) {
    host_.answer("service-name.basic.get-config", [json](const aro::test::Recorded_Message& m) {
      auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
      reply->append(json.c_str(), static_cast<uint32_t>((json.size() + 1) * sizeof(wchar_t)));
      return 0;
    });
  }

  // A shown frame whose first show has run.
  void makeFrame(const std::string& command = "") {
    frame_ = std::make_unique<MainFrame>(command);
    frame_->show();
    QCoreApplication::processEvents();
  }

  // Runs the Qt event loop as the module's run does, with body posted into
  // it; the loop's exit code, or -99 when nothing ended it in time.
  static int runEventLoop(const std::function<void()>& body) {
    QTimer::singleShot(0, body);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(20 * 1000);
    return QApplication::exec();
  }

  std::size_t sent(const std::string& name) const { return host_.count(name); }

  bool tray_ = true;
  aro::test::Plugin_Harness host_;
  std::unique_ptr<MainFrame> frame_;
};

}  // namespace shell_test
