#include "services/gui/datacenter/thread_manager.h"

#include <QThread>

#include "services/gui/datacenter/data_center_mgr.h"

void RunObject::slotDoWork() {
  m_handover.receive();
  DataCenterMgr::instance().start();
}

ThreadManager::ThreadManager(QObject* parent)
    : QObject(parent), m_thread(new QThread), m_worker(new RunObject(m_handover)) {
  m_worker->moveToThread(m_thread);
  connect(this, &ThreadManager::notifyToRunThread, m_worker, &RunObject::slotDoWork,
          Qt::QueuedConnection);
  // Made here, on the UI thread, where its event receivers live.
  DataCenterMgr::instance();
}

ThreadManager::~ThreadManager() {
  wait_data_center();
  delete m_worker;
  delete m_thread;
}

void ThreadManager::start() {
  if (!m_thread->isRunning()) m_thread->start(QThread::InheritPriority);
  m_handover.post([this] { emit notifyToRunThread(); });
}

void ThreadManager::stopWorker() {
  m_thread->quit();
  m_thread->wait();
}

void ThreadManager::wait_data_center() {
  // Stopped first, so that a start-up still queued on the worker finds the
  // data centre stopped and starts nothing.
  DataCenterMgr::instance().stopThreads();
  stopWorker();
}
