/*
 * Runs an editing client inside a test process and lets a test observe it. Two set-ups share one
 * shape: reset the global state, attach an engine to the harness, publish the host entry, build
 * the client in a frame, then route engine messages into handleHostMessage; teardown cuts that
 * route before the frame goes. The remaining helpers turn asynchronous behaviour into data a test
 * can check: recorders collect pictures, dialogs and commands as they occur, while pump_until and
 * settle run the event loop so that those signals and events get handled.
 */
#include "tests/services/gui/editing/editing_fixture.h"

#include <climits>
#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "common/io/memory_buffer.h"
#include "services/gui/editing/live_window.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/editing/save/qmulti_save_progress_dlg.h"
#include "services/gui/widgets/qprogress_wnd.h"
#include "services/gui/widgets/warning_wnd.h"
#include "tests/support/engine_bridge.h"
#include "tests/support/test_env.h"

namespace editing_test {

bool start_client_with_engine(const char* plugin, aro::test::Plugin_Harness& window,
                              aro::test::Engine_Bridge& engine, std::unique_ptr<QWidget>& frame,
                              QMainClient*& client) {
  // The registry is a process-wide singleton, so it is reset here and again at teardown to keep
  // one test's windows out of the next.
  UiRegistry::instance().reset();
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(50);
  if (!engine.load(plugin)) return false;
  engine.attach(window);
  host_link::set_host_entry(window.host_entry());
  frame = std::make_unique<QWidget>();
  frame->resize(1063, 640);
  client = new QMainClient(frame.get());
  client->setGeometry(0, 0, 1063, 640);
  // The caller's pointer variable is captured by reference, not copied, so it must stay alive
  // until set_deliver(nullptr) is called.
  engine.set_deliver([&client](const std::string& target, const std::wstring& payload) {
    Memory_Buffer reply(nullptr, 1024, 1);
    client->handleHostMessage(1, nullptr, &reply, const_cast<char*>(target.c_str()),
                              const_cast<wchar_t*>(payload.c_str()));
  });
  frame->show();
  return true;
}

void stop_client_with_engine(aro::test::Engine_Bridge& engine, std::unique_ptr<QWidget>& frame) {
  if (!frame) return;
  settle();
  // Delivery ends before the frame is destroyed, because the handler calls into the client, which
  // is a child of that frame.
  engine.set_deliver(nullptr);
  frame.reset();
  settle();
  host_link::set_host_entry(nullptr);
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(0);
  UiRegistry::instance().reset();
}

// The limit is exclusive and applies to each channel alone: 255 against 216 (39 apart) still
// matches, 255 against 215 does not.
bool near_colour(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

// The connection holds a bare pointer to this recorder, so the recorder must outlive the window's
// notifications. For a 160 x 120 picture the sampled pixel is (80, 60).
void Shown_Pictures::attach(CLiveWindow* live) {
  QObject::connect(
      live, &CLiveWindow::notifyPlayContainer, live, [this, live](LiveWindowEvent e, void* data) {
        if (e != LivePictureShown || !data) return;
        const QImage& p = live->currentPicture();
        std::lock_guard<std::mutex> guard(m_lock);
        m_shown.push_back(
            {static_cast<LivePicture*>(data)->pts, p.pixelColor(p.width() / 2, p.height() / 2)});
      });
}

std::vector<Shown_Pictures::Shown> Shown_Pictures::all() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_shown;
}

std::size_t Shown_Pictures::count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_shown.size();
}

// Each poll copies the list and rescans it from index from, so pictures recorded before the call
// count too if they lie at or after that index. After 30 seconds without a match it returns false
// and leaves out untouched.
bool Shown_Pictures::wait(std::size_t from, const std::function<bool(const Shown&)>& pred,
                          Shown* out) const {
  return pump_until(
      [&] {
        const auto shown = all();
        for (std::size_t i = from; i < shown.size(); ++i) {
          if (!pred(shown[i])) continue;
          if (out) *out = shown[i];
          return true;
        }
        return false;
      },
      std::chrono::seconds(30));
}

// A filter on the application object sees events for all objects of the GUI thread, so dialogs
// need not be registered one by one.
Modal_Answers::Modal_Answers() { qApp->installEventFilter(this); }

Modal_Answers::~Modal_Answers() { qApp->removeEventFilter(this); }

QStringList Modal_Answers::texts() const {
  QStringList out;
  for (const Seen& s : m_seen) out << s.text;
  return out;
}

// Works on the Show event and returns false throughout, so the dialog still appears normally. The
// text is read at that moment; a dialog that is not a QBaseDialogUI is recorded with an empty
// text.
bool Modal_Answers::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isModal() || qobject_cast<QProgressWnd*>(dialog) ||
      qobject_cast<QMultiSaveProgressDlg*>(dialog))
    return false;
  QString text;
  if (auto* box = qobject_cast<QBaseDialogUI*>(dialog)) text = box->messageText();
  m_seen.push_back({QString::fromLatin1(dialog->metaObject()->className()), text});
  Answer answer;
  // The script entry is used up when the dialog shows, not when it is answered, so nested dialogs
  // take their answers in the order they appear.
  if (!m_script.empty()) {
    answer = std::move(m_script.front());
    m_script.pop_front();
  }
  const int fallback = m_default;
  // Closing waits for the next event loop pass, when the dialog has finished showing. With the
  // dialog as context, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(
      0, dialog, [dialog, answer, fallback] { dialog->done(answer ? answer(dialog) : fallback); });
  return false;
}

// Must run on the UI thread. Events are processed for up to 20 ms before each check, so pred sees
// their effects.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return aro::test::wait_for(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
      },
      timeout);
}

// Five rounds let handlers that queue further work finish it too; work still pending on another
// thread or a later timer needs pump_until instead.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

void EditingTest::SetUp() {
  UiRegistry::instance().reset();
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(50);
  engine.attach(host);
  host_link::set_host_entry(host.host_entry());
  frame = std::make_unique<QWidget>();
  frame->resize(1063, 640);
  client = new QMainClient(frame.get());
  client->setGeometry(0, 0, 1063, 640);
  // The engine's notices reach the client as the main frame's router hands
  // them on: on the sending thread, with a reply buffer.
  engine.set_notify([this](const std::string& target, const std::wstring& payload) {
    Memory_Buffer reply(nullptr, 1024, 1);
    client->handleHostMessage(1, nullptr, &reply, const_cast<char*>(target.c_str()),
                              const_cast<wchar_t*>(payload.c_str()));
  });
  frame->show();
  settle();
}

void EditingTest::TearDown() {
  settle();
  // From here a late notice can no longer reach the client, which the next line deletes along with
  // its parent frame.
  engine.set_notify(nullptr);
  frame.reset();
  settle();
  host_link::set_host_entry(nullptr);
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(0);
  UiRegistry::instance().reset();
}

std::vector<std::wstring> EditingTest::payloads(const std::string& name) const {
  std::vector<std::wstring> out;
  for (const auto& r : engine.requests())
    if (r.name == name) out.push_back(r.payload);
  return out;
}

std::size_t EditingTest::count(const std::string& name) const { return payloads(name).size(); }

// Relies on engine.clips() coming in play order and checks that sort ids strictly rise: 1, 2, 2
// fails at the third clip. The failure is not fatal, so the full id list is still returned.
std::vector<int> EditingTest::engineOrder() const {
  std::vector<int> ids;
  int place = INT_MIN;
  for (const auto& clip : engine.clips()) {
    EXPECT_LT(place, clip.sort_id) << "clip " << clip.id << " shares its place";
    place = clip.sort_id;
    ids.push_back(clip.id);
  }
  return ids;
}

void EditingTest::recordCommands() {
  QObject::connect(client->operationContainer(), &QOperationContainer::notifyClientCmd, client,
                   [this](GuiCmd cmd, void* data) {
                     // The data argument is either a number packed into the pointer or, for the
                     // two commands below, the address of a value that must be read now. A preview
                     // without data is logged as 0 and adds nothing to previews, so the two lists
                     // need not match by index.
                     qint64 value = reinterpret_cast<std::intptr_t>(data);
                     if (cmd == GuiCmdPreview && data) {
                       previews.push_back(*static_cast<GuiPreviewRange*>(data));
                       value = previews.back().start;
                     } else if (cmd == GuiCmdTotalLength && data) {
                       value = *static_cast<qint64*>(data);
                     }
                     clientCommands.emplace_back(cmd, value);
                   });
}

// With "a", "mp4" and 2 this gives /media/a0.mp4 and /media/a1.mp4, each registered with the fake
// engine under its length. The extension check is case-sensitive, so "PNG" would get the video
// length.
QStringList EditingTest::files(const QString& prefix, const QString& extension, int n) {
  QStringList out;
  const bool picture = extension == "png" || extension == "jpg" || extension == "bmp";
  for (int i = 0; i < n; ++i) {
    const QString name = QStringLiteral("/media/%1%2.%3").arg(prefix).arg(i).arg(extension);
    engine.set_duration(name.toStdString(), picture ? aro::test::Fake_Multimedia::PICTURE_US
                                                    : aro::test::Fake_Multimedia::VIDEO_US);
    out << name;
  }
  return out;
}

bool EditingTest::switchTo(int feature) {
  return client->switchFeature(static_cast<FeatureType>(feature));
}

}  // namespace editing_test
