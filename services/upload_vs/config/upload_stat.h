#pragma once
// Usage statistics of the first-site upload service: thirteen counters
// summed up in one record, plus one record per task event and per retired
// task, handed to the detector on "internal.collect-stat".

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "services/upload_vs/tasks/uploading_task.h"

struct Memory_Buffer;

namespace bo::svc::upload {

class CStat : public bo::common::Module, public bo::common::Singleton<CStat> {
 public:
  static constexpr const char* VERSION_TEXT = "2.0.1.1200";
  // Speed classes of completed uploads, in bytes per second.
  static constexpr int64_t SLOW_BELOW = 10240;
  static constexpr int64_t MEDIUM_BELOW = 51200;
  // Most records kept per list between two collections.
  static constexpr std::size_t MAX_RECORDS = 4096;
  // Longest error detail carried by a record.
  static constexpr std::size_t MAX_DETAIL_BYTES = 512;

  enum Counter : int {
    ADDED,
    COMPLETED,
    REMOVED,
    FAILED_BAD_REPLY,
    SLOW,
    MEDIUM,
    FAST,
    INSTANT,
    SECONDS,
    BYTES,
    HD,
    FAILED_OTHER,
    SHARED,
    COUNTER_COUNT
  };

  CStat();
  ~CStat() override;

  virtual void reset();

  // The statistics lock; the counters are changed under it.
  std::recursive_mutex& mutex() { return lock_; }
  void add(Counter counter, uint64_t amount = 1);
  uint64_t value(Counter counter);

  // Appends the summary record (when anything was counted), then the event
  // and completion records, and empties what it wrote; 0, or -1 when the
  // buffer cannot grow.
  int write_records(Memory_Buffer* buffer);

  // A copy of the task for the event list (event set) or the completion
  // list.
  void record_task(const UploadingTask& task, bool event);
  // The same from a copy of a task already taken.
  void record(const Task_Record& task, bool event);

  // The record line of a copy (completion records add the outcome).
  static std::string record_line(const Task_Record& copy, bool completion);

 private:
  uint64_t counters_[COUNTER_COUNT] = {};
  std::recursive_mutex lock_;
};

}  // namespace bo::svc::upload
