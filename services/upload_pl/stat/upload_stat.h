#pragma once
// The service's statistics: counters of added, cancelled and updated tasks
// and detail lines of each task record and metadata update, handed to the
// detector's collection as "mev-upload-pl" records.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/module.h"
#include "common/module/singleton.h"

struct Memory_Buffer;

namespace mev::svc::upload_pl {

class UploadingTask;

// Events of record_update.
inline constexpr int k_update_attempt = 100;
inline constexpr int k_update_ok = 101;
inline constexpr int k_update_failed = 103;

class CStat : public bo::common::Module, public bo::common::Singleton<CStat> {
 public:
  // Kinds of record_task.
  static constexpr int k_added = 0;
  static constexpr int k_finished = 1;
  static constexpr int k_kind2 = 2;
  static constexpr int k_cancelled = 3;

  ~CStat() override;

  void record_task(const UploadingTask& task, int kind);
  void record_update(int event, const UploadingTask& task);
  // Appends the summary (when anything was counted) and the detail lines,
  // then starts again from zero; 0.
  int collect(Memory_Buffer* buffer);

 private:
  std::string line_start();
  std::string file_detail(const UploadingTask& task);
  std::string info_detail(const UploadingTask& task);

  std::recursive_mutex lock_;
  uint32_t added_ = 0;
  uint32_t finished_ = 0;
  uint32_t kind2_ = 0;
  uint32_t cancelled_ = 0;
  uint32_t instant_ = 0;
  uint32_t cancelled_failed_ = 0;
  uint64_t seconds_ = 0;
  uint64_t bytes_ = 0;
  uint32_t update_attempts_ = 0;
  uint32_t update_ok_ = 0;
  uint32_t update_failed_ = 0;
  uint32_t reserved_[4] = {0, 0, 0, 0};
  std::vector<std::string> file_details_;
  std::vector<std::string> info_details_;
};

}  // namespace mev::svc::upload_pl
