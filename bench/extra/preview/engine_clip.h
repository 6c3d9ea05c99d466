#pragma once
// The engine as the preview benches drive it: a manager with a live window
// of a given size and one clip added, waited for until the add worker ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include <sys/resource.h>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/media/itransfer_live.h"
#include "common/text/text_convert.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

namespace bench_preview {

namespace mm = mev::svc::multimedia;

inline std::wstring request(mm::Manager& manager, const std::string& name,
                            const std::wstring& payload) {
  Memory_Buffer reply;
  manager.dispatch(name, payload, &reply);
  return mm::reply_text(reply);
}

// The engine's notifications are not looked at: only the add worker's end.
struct Add_Watch {
  static inline std::mutex lock;
  static inline std::condition_variable added;
  static inline bool added_flag = false;

  static int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
    const std::string target = reinterpret_cast<const char*>(p3);
    if (target != "gui.operationcontainer.add_clip_state") return 0;
    bo::common::Json_Document document;
    if (!document.parse(reinterpret_cast<const wchar_t*>(p4)) ||
        document.get_string(L"state") != L"1")
      return 0;
    std::lock_guard<std::mutex> guard(lock);
    added_flag = true;
    added.notify_all();
    return 0;
  }
};

// The process's processor time so far (ms, every thread): on a machine
// busy with other work it tells the work done apart from the waiting.
inline double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The process's minor page faults so far (every thread): fresh memory
// touched for the first time, dear on some machines.
inline long process_minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Starts manager with live as its window of width x height and adds file;
// true once the add has ended within timeout. add_begin: when the add was
// asked for; add_begin_cpu_ms and add_begin_faults, when given: the
// processor time and the minor page faults then.
inline bool open_with_clip(mm::Manager& manager, ITransferLive* live, int width, int height,
                           const std::filesystem::path& file, std::chrono::milliseconds timeout,
                           std::chrono::steady_clock::time_point* add_begin,
                           double* add_begin_cpu_ms = nullptr, long* add_begin_faults = nullptr) {
  manager.set_host_entry(&Add_Watch::record);
  manager.on_init();
  request(manager, "multimedia.set_livewindow",
          L"{\"ptr_addr\":\"" + std::to_wstring(reinterpret_cast<std::intptr_t>(live)) + L"\"}");
  request(manager, "multimedia.set_play_win_size",
          L"{\"win_w\":\"" + std::to_wstring(width) + L"\",\"win_h\":\"" + std::to_wstring(height) +
              L"\"}");
  {
    std::lock_guard<std::mutex> guard(Add_Watch::lock);
    Add_Watch::added_flag = false;
  }
  if (add_begin_cpu_ms != nullptr) *add_begin_cpu_ms = process_cpu_ms();
  if (add_begin_faults != nullptr) *add_begin_faults = process_minor_faults();
  *add_begin = std::chrono::steady_clock::now();
  request(manager, "multimedia.add_clips",
          L"{\"count\":\"1\",\"clips\":[{\"file_name\":\"" + bo::common::to_wide(file.string()) +
              L"\",\"sort_id\":\"0\"}]}");
  std::unique_lock<std::mutex> lock(Add_Watch::lock);
  return Add_Watch::added.wait_for(lock, timeout, [] { return Add_Watch::added_flag; });
}

}  // namespace bench_preview
