#pragma once
// The engine's notifications to the window layer. The engine's parts
// (timeline, preview player, encoder) call the engine's notifier from their
// own threads; it writes the payload and hands it to the sink, which the
// module sets to its host entry ("service-find.mev-json").

#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/multimedia/media/source_identity.h"
#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

inline constexpr const char* NOTIFY_ADD_CLIP_STATE = "gui.operationcontainer.add_clip_state";
inline constexpr const char* NOTIFY_RESOLUTION_INFO = "gui.timeline.resolution_info";
inline constexpr const char* NOTIFY_PLAY_STATE = "gui.livewindow.play_state";
inline constexpr const char* NOTIFY_ENCODE_STATE = "gui.livewindow.encode_state";
inline constexpr const char* NOTIFY_SOUND_OUTPUT = "gui.livewindow.sound_output";
inline constexpr const char* NOTIFY_SOURCE_CHANGED = "gui.livewindow.source_changed";

// The "error" of an encode that stopped because a clip's file is no longer
// the one it was made from (AVERROR(ESTALE)).
inline constexpr int ENCODE_SOURCE_CHANGED = -ESTALE;

// {"state": 0, "progress": n}
std::wstring add_clip_progress_text(int progress);
// {"state": 0, "progress": 100}, written from the float 100.0
std::wstring add_clip_done_text();
// {"state": 1, "clips": [{"id", "file_name", "sort_id", "fade_id", "duration",
// "thumbnail_addr", "damaged"}, ...]}; a damaged clip's entry adds
// "listed_duration" ("duration" is then its readable length). An entry of a
// file that could not be opened (id -1) holds "refusal" (a Clip_Refusal) in
// place of the duration, the thumbnail and the damage.
std::wstring clip_list_text(const std::vector<Clip_Entry>& clips);

class Window_Notifier {
 public:
  using Sink = std::function<void(const std::string& target, const std::wstring& payload)>;
  using Attached = std::function<bool()>;

  // Where notifications go (nothing is sent without a sink), and whether a
  // frame receiver is attached (play states are sent only then).
  void set_sink(Sink sink);
  void set_attached(Attached attached);

  void add_clip_progress(int progress);
  void add_clip_done();
  void add_clip_list(const std::vector<Clip_Entry>& clips);
  void resolution_info(const std::wstring& payload);
  void play_state(int state);
  // {"audible": 0, "why": ...}: the preview's sound cannot be heard (sent,
  // like the play states, only while a frame receiver is attached).
  void silent_preview(const std::string& why);
  // The encoder's states as it reports them: 1 with the position reached
  // (the encoder already sends only one progress report in 31 pictures, so
  // each is forwarded), 0 with -1 when encoding has ended. A failed encode
  // (error non-zero) adds its code under "error"; state and pts keep their
  // meaning, so receivers that do not know the key see an ended encode. An
  // encode that stopped for a clip's changed file names it ("source_clip",
  // "source_file", "source_change": a Source_Change).
  void encode_state(int state, int64_t pts_us, int error = 0,
                    const Source_Problem* source = nullptr);
  // {"clip_id", "file_name", "change"}: a clip's file is no longer the one it
  // was made from (a Source_Change); the pass that found it was refused or
  // stopped. Sent whether or not a frame receiver is attached.
  void source_changed(const Source_Problem& problem);

 private:
  void send(const char* target, const std::wstring& payload);

  std::mutex lock_;
  Sink sink_;
  Attached attached_;
};

}  // namespace mev::svc::multimedia
