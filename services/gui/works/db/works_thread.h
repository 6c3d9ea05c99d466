#pragma once
// Loads the works of one kind from the works database in the background and
// hands them to the works page one by one, newest first. Works whose file
// has gone are left out.
//
// Every result is a copy stamped with the number of its load; a receiver
// keeps only results whose number is loadNumber(), so results of an earlier
// load still queued when the next one begins are dropped. A stop ends the
// run after the work in hand.

#include <QMetaType>
#include <QThread>

#include <atomic>
#include <string>
#include <vector>

#include "services/gui/works/db/works_info.h"

Q_DECLARE_METATYPE(WorksInfo)

class Worksthread : public QThread {
  Q_OBJECT

 public:
  explicit Worksthread(QObject* parent = nullptr);
  // Stops a run and waits for it.
  ~Worksthread() override;

  // Stops a run in progress and waits for it, then starts a load of the
  // kind; the load number its results carry.
  quint64 load(int kind);
  quint64 loadNumber() const { return load_.load(); }
  void setFeatureType(int kind) { kind_.store(kind); }
  int featureType() const { return kind_.load(); }
  // Asks a run to end after the work in hand.
  void stop() { stop_.store(true); }
  bool stopped() const { return stop_.load(); }

 signals:
  void threadresult(const WorksInfo& work, quint64 load);

 protected:
  void run() override;

 private:
  // The works to hand out; false when the load ends without any.
  bool readWorks(const std::wstring& path, int kind, std::vector<WorksInfo>* works);

  std::atomic<int> kind_{0};
  std::atomic<bool> stop_{false};
  std::atomic<quint64> load_{0};
};
