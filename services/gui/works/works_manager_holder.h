#pragma once
// The one works manager, for the site pages and their jobs, which reach it
// from posted work; and the way they post: through the main frame's
// hand-over when there is one, else as a queued call to the application.

#include <QPointer>

#include <atomic>
#include <functional>

class QWorksManager;

class WorksManagerHolder {
 public:
  QWorksManager* manager() const { return m_manager.load(); }
  void set(QWorksManager* manager) { m_manager.store(manager); }
  // Clears the holder only while it still holds this manager.
  void release(QWorksManager* manager) { m_manager.compare_exchange_strong(manager, nullptr); }

 private:
  std::atomic<QWorksManager*> m_manager{nullptr};
};

WorksManagerHolder& worksManagerHolder();

// Runs work on the UI thread later; any thread.
void works_post(std::function<void()> work);
