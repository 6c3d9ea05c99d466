#pragma once
// The logo thread: fetches the logos (tile pictures) that are missing on
// disk, one queue per effect type, the type on screen first. A logo gets
// three attempts in a row; a good one is reported to the material centre
// and the effect container, one given up to the material centre only.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QThread>

#include "services/gui/datacenter/effect_transfer.h"
#include "services/gui/datacenter/effect_types.h"

class LoadedEventRelay;

class QLoadingLogoThread : public QThread {
  Q_OBJECT
 public:
  QLoadingLogoThread(LoadedEventRelay& relay, std::wstring effects_root, int turn_ms,
                     int receive_timeout_ms);
  // Stops and joins the thread; queued jobs are freed without events.
  ~QLoadingLogoThread() override;

  // Queues the job under its type (any thread); false (the job freed) once
  // the thread was told to stop.
  bool addJob(std::unique_ptr<EffectJob> job);
  // The type whose logos go first from the next download on.
  void setPriorityType(int type);
  // Ends the loop and the running download at once (any thread).
  void requestStop();

  std::size_t queuedJobs() const;

 protected:
  void customEvent(QEvent* event) override;
  void run() override;

 private:
  using Queue = std::deque<std::unique_ptr<EffectJob>>;

  void onePass();
  void serve(int type);
  // Removes the queue of type when it is empty; under m_lock.
  void dropIfEmpty(int type);

  LoadedEventRelay& m_relay;
  std::wstring m_root;
  int m_turnMs;

  mutable std::mutex m_lock;  // guards the queues and the priority fields
  std::condition_variable m_wake;
  bool m_priorityFlag = false;
  int m_priorityType = 0;
  std::map<int, Queue> m_queues;
  std::atomic<bool> m_stop{false};
  EffectTransfer m_transfer;
};
