#pragma once
// The engine's four notifications to the window layer. The engine's parts
// (add worker, timeline, preview player, encoder) call the process-wide
// notifier from their own threads; it writes the payload and hands it to the
// sink, which the module sets to its host entry ("service-find.mev-json").

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

inline constexpr const char* NOTIFY_ADD_CLIP_STATE = "gui.operationcontainer.add_clip_state";
inline constexpr const char* NOTIFY_RESOLUTION_INFO = "gui.timeline.resolution_info";
inline constexpr const char* NOTIFY_PLAY_STATE = "gui.livewindow.play_state";
inline constexpr const char* NOTIFY_ENCODE_STATE = "gui.livewindow.encode_state";

// {"state": 0, "progress": n}
std::wstring add_clip_progress_text(int progress);
// {"state": 0, "progress": 100}, written from the float 100.0
std::wstring add_clip_done_text();
// {"state": 1, "clips": [{"id", "file_name", "sort_id", "fade_id", "duration",
// "thumbnail_addr"}, ...]}; the last two are left out for id -1.
std::wstring clip_list_text(const std::vector<Clip_Entry>& clips);

class Window_Notifier {
 public:
  using Sink = std::function<void(const std::string& target, const std::wstring& payload)>;
  using Attached = std::function<bool()>;

  // One in this many throttled encode progress calls reaches the window.
  static constexpr int ENCODE_PROGRESS_EVERY = 31;

  static Window_Notifier& instance();

  // Where notifications go (nothing is sent without a sink), and whether a
  // frame receiver is attached (play states are sent only then).
  // set_sink answers a token; clear_sink(token) removes that sink only if it
  // is still the current one.
  int set_sink(Sink sink);
  void clear_sink(int token);
  void set_attached(Attached attached);

  void add_clip_progress(int progress);
  void add_clip_done();
  void add_clip_list(const std::vector<Clip_Entry>& clips);
  void resolution_info(const std::wstring& payload);
  void play_state(int state);
  // state 1 with throttled: per-frame progress, one in 31 is sent.
  void encode_state(int state, int64_t pts_us, bool throttled);

 private:
  void send(const char* target, const std::wstring& payload);

  std::mutex lock_;
  Sink sink_;
  int sink_token_ = 0;
  Attached attached_;
  std::atomic<int> encode_count_{0};
};

}  // namespace mev::svc::multimedia
