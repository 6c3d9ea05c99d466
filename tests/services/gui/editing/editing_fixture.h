#pragma once
// The editing workspace in the test's own application, talking to the fake
// multimedia engine through a host entry (Plugin_Harness) as it would to the
// real one: requests go out through the harness, the engine's notices come
// back to the editing client on the thread that sends them. Modal boxes are
// answered by a script instead of a user.

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "services/gui/editing/qmain_client.h"
#include "tests/support/fake_multimedia.h"
#include "tests/support/plugin_harness.h"

// Readable failures for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }

namespace aro::test {
class Engine_Bridge;
}
class CLiveWindow;

namespace editing_test {

// Loads the real engine (plugin) and shows a fresh editing client (1063 x 640) in a
// frame of its own. The engine's notices reach the client as the router
// hands them on: on the engine's thread, with a reply buffer. False when the
// engine does not load.
bool start_client_with_engine(const char* plugin, aro::test::Plugin_Harness& window,
                              aro::test::Engine_Bridge& engine, std::unique_ptr<QWidget>& frame,
                              QMainClient*& client);
// Undoes start_client_with_engine: the engine stops delivering, the frame
// goes (the play window detaches its receiver first), the window layer's
// globals are reset. Nothing when the frame was never made.
void stop_client_with_engine(aro::test::Engine_Bridge& engine, std::unique_ptr<QWidget>& frame);

// True when the two colours differ by less than 40 in each channel (video
// coding shifts colours a little).
bool near_colour(const QColor& a, const QColor& b);

// Records each picture a live window shows: its time and the colour at its
// middle.
class Shown_Pictures {
 public:
  struct Shown {
    qint64 pts;
    QColor colour;
  };

  void attach(CLiveWindow* live);
  std::vector<Shown> all() const;
  std::size_t count() const;
  // Waits for a picture after the first `from` that satisfies pred; out
  // takes the first such picture.
  bool wait(std::size_t from, const std::function<bool(const Shown&)>& pred,
            Shown* out = nullptr) const;

 private:
  mutable std::mutex m_lock;
  std::vector<Shown> m_shown;
};

// Answers every modal dialog the moment it shows: with the next scripted
// answer, else with the default result. The loading window and the save
// progress windows are left alone.
class Modal_Answers : public QObject {
 public:
  using Answer = std::function<int(QDialog*)>;
  struct Seen {
    QString type;
    QString text;
  };

  Modal_Answers();
  ~Modal_Answers() override;

  void push(Answer answer) { m_script.push_back(std::move(answer)); }
  void push(int result) {
    m_script.push_back([result](QDialog*) { return result; });
  }
  void setDefault(int result) { m_default = result; }
  const std::vector<Seen>& seen() const { return m_seen; }
  // The texts of the boxes seen, in order.
  QStringList texts() const;
  void clear() { m_seen.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::deque<Answer> m_script;
  std::vector<Seen> m_seen;
  int m_default = 1;
};

// Waits for pred while the UI thread handles its events.
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Handles what is queued now (and what that queues), without waiting.
void settle();

class EditingTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The requests of one name, payloads in order.
  std::vector<std::wstring> payloads(const std::string& name) const;
  std::size_t count(const std::string& name) const;
  // The fake engine's clip ids in play order; a failure for any two clips
  // at one place, whose order the engine would choose.
  std::vector<int> engineOrder() const;
  // GuiCmd codes the client handed to the play window or emitted, in order.
  void recordCommands();
  // Files the fake engine opens (no file is made): pictures 3 s, videos 10 s.
  QStringList files(const QString& prefix, const QString& extension, int n);
  // Shows feature f the way the main frame does.
  bool switchTo(int feature);

  aro::test::Plugin_Harness host;
  aro::test::Fake_Multimedia engine;
  std::unique_ptr<QWidget> frame;
  QMainClient* client = nullptr;
  Modal_Answers answers;
  // (GuiCmd, data): the number carried, or for 0 the start and for 8 the
  // total read during the emission; ranges of 0 in previews.
  std::vector<std::pair<int, qint64>> clientCommands;
  std::vector<GuiPreviewRange> previews;
};

}  // namespace editing_test
