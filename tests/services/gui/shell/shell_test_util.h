#pragma once
// Helpers of the window shell's tests: waits that keep the UI thread's
// event loop turning, and the trace of the stand-in clients.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/gui/stubs/host_message_trace.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "tests/support/test_env.h"

namespace shell_test {

// Waits for pred while the calling (UI) thread handles its events.
inline bool pump_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return aro::test::wait_for(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
      },
      timeout);
}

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
    action(dialog);
  }

  QTimer timer_;
  std::deque<Action> actions_;
  std::vector<std::string> seen_;
};

}  // namespace shell_test
