#pragma once
// Whether the effect pack the basic service downloaded during the last run
// is still waiting to be unpacked: its MD5 is computed on a thread of this
// object's own (a pack may be large), and finished() is emitted on the
// owner's thread once the answer is there. The destructor cancels the
// digest and joins the thread.

#include <atomic>
#include <functional>
#include <thread>

#include <QObject>
#include <QTimer>

class EffectArchiveCheck : public QObject {
  Q_OBJECT
 public:
  // check: the test itself (MainFrame::effectsArchivePending), run on the
  // thread; it reads the cancel flag.
  using Check = std::function<bool(const std::atomic<bool>& cancel)>;

  explicit EffectArchiveCheck(QObject* parent);
  ~EffectArchiveCheck() override;

  // Starts the check; nothing while one runs.
  void start(Check check);
  // Cancels a running check and joins its thread; finished() is not sent
  // for a cancelled check.
  void stop();

 signals:
  void finished(bool pending);

 private:
  void collect();

  std::thread worker_;
  // The owner's thread looks for the answer: the thread hands nothing to
  // Qt's event queue, so the hand-over is plain atomics.
  QTimer poll_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> pending_{false};
};
