#pragma once
// Loads the works of one kind from the works database in the background and
// hands them to the works page one by one, newest first. Works whose file
// has gone are left out.
//
// threadresult is emitted on the thread this object lives in (the page's),
// once per work, from batches the loader thread hands over. Every result is
// a copy stamped with the number of its load; a receiver keeps only results
// whose number is loadNumber(), so results of an earlier load still queued
// when the next one begins are dropped (those this object still holds are
// not emitted at all). A stop ends the run after the work in hand.

#include <QMetaType>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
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
  bool event(QEvent* event) override;

 private:
  static constexpr std::size_t k_first_batch = 16;
  static constexpr std::size_t k_batch = 256;

  // The rows of one load as the database gave them, and some of them
  // (those whose file is there) on their way to this object's thread.
  struct Rows;
  struct Batch;

  // Reads the kind's rows; false when the load ends without any.
  bool readRows(int kind, Rows* rows);
  // On the loader thread: hands the rows whose file is there to this
  // object's thread, some at a time.
  int handOut(int kind, const std::shared_ptr<const Rows>& rows, quint64 number);
  void post(std::shared_ptr<Batch> batch);
  // On this object's thread: one threadresult per work of the batch.
  void deliver(const Batch& batch);

  std::atomic<int> kind_{0};
  std::atomic<bool> stop_{false};
  std::atomic<quint64> load_{0};
  // Held while a batch is posted and taken before a posted call runs, and
  // at the run's end and after the wait for it: the order Qt's queue and
  // thread join already give, in terms a thread checker sees (Qt's own
  // locks are invisible to it).
  std::mutex handover_lock_;
};
