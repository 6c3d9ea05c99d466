#pragma once
// Starts the effect data centre off the UI thread and stops it at exit.
// The main frame owns one. start() runs the data centre's start-up on the
// manager's worker thread (read every file's version, queue the types,
// start the loading and logo threads); a later start changes nothing in
// this run. wait_data_center() and the destructor stop everything and wait
// for it, so nothing of the data centre runs once the plug-in stops.

#include <QObject>

#include "services/gui/datacenter/queued_handover.h"

class QThread;

class RunObject : public QObject {
  Q_OBJECT
 public:
  explicit RunObject(QueuedHandover& handover) : m_handover(handover) {}

 public slots:
  void slotDoWork();

 private:
  QueuedHandover& m_handover;
};

class ThreadManager : public QObject {
  Q_OBJECT
 public:
  explicit ThreadManager(QObject* parent = nullptr);
  ~ThreadManager() override;

  void start();
  void wait_data_center();

 signals:
  void notifyToRunThread();

 private:
  void stopWorker();

  QueuedHandover m_handover;
  QThread* m_thread;
  RunObject* m_worker;
};
