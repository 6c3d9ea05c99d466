/*
 * Turns the engine's events into JSON texts and hands them, with a target name, to the window
 * layer's sink. The free functions build the add-clip payloads, while the other methods fill a
 * property tree themselves. They end in send(), which copies the sink under the lock and calls it
 * on the caller's thread. play_state() and silent_preview() first ask the attached callback and
 * drop the event without a receiver. Both callbacks share one mutex and can be replaced while
 * other threads notify.
 */
#include "services/multimedia/notify/window_notifier.h"

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "common/text/text_convert.h"

namespace mev::svc::multimedia {

namespace {

using Tree = boost::property_tree::wptree;

}  // namespace

std::wstring add_clip_progress_text(int progress) {
  Tree root;
  bo::common::json_put_value(root, L"state", 0);
  bo::common::json_put_value(root, L"progress", progress);
  return bo::common::json_to_wstring(root);
}

// Uses state 0 like the progress text, so a receiver tells the end from the progress value and not
// from the state.
std::wstring add_clip_done_text() {
  Tree root;
  bo::common::json_put_value(root, L"state", 0);
  bo::common::json_put_double(root, L"progress", 100.0);
  return bo::common::json_to_wstring(root);
}

std::wstring clip_list_text(const std::vector<Clip_Entry>& clips) {
  Tree root;
  bo::common::json_put_value(root, L"state", 1);
  Tree list;
  for (const Clip_Entry& clip : clips) {
    Tree item;
    bo::common::json_put_value(item, L"id", clip.id);
    bo::common::json_put_wstring(item, L"file_name", clip.file_name);
    bo::common::json_put_value(item, L"sort_id", clip.sort_id);
    bo::common::json_put_value(item, L"fade_id", clip.fade_id);
    // The sign of the id picks the form of the entry: one with id -1 holds id, file_name, sort_id,
    // fade_id and refusal, and none of the keys below.
    if (clip.id >= 0) {
      bo::common::json_put_int64(item, L"duration", clip.duration_us);
      bo::common::json_put_int64(item, L"thumbnail_addr", clip.thumbnail_addr);
      // A damaged file: "duration" is what can be read of it.
      bo::common::json_put_value(item, L"damaged", clip.damaged ? 1 : 0);
      if (clip.damaged)
        bo::common::json_put_int64(item, L"listed_duration", clip.listed_duration_us);
      // A damaged entry whose short part is SHORT_FILE ends with listed_duration; other values add
      // the part and its length.
      if (clip.damaged && clip.short_part != SHORT_FILE) {
        bo::common::json_put_value(item, L"short_part", clip.short_part);
        bo::common::json_put_int64(item, L"short_duration", clip.short_duration_us);
      }
    } else {
      bo::common::json_put_value(item, L"refusal", clip.refusal);
    }
    // Children with empty keys are what the property tree's JSON form writes as array elements.
    list.push_back({L"", item});
  }
  root.add_child(L"clips", list);
  return bo::common::json_to_wstring(root);
}

// A send() that has already copied the old sink may still call it after this returns, so what the
// old sink refers to must outlive such calls. An empty sink switches the notifications off.
void Window_Notifier::set_sink(Sink sink) {
  std::lock_guard<std::mutex> guard(lock_);
  sink_ = std::move(sink);
}

void Window_Notifier::set_attached(Attached attached) {
  std::lock_guard<std::mutex> guard(lock_);
  attached_ = std::move(attached);
}

void Window_Notifier::send(const char* target, const std::wstring& payload) {
  Sink sink;
  {
    std::lock_guard<std::mutex> guard(lock_);
    sink = sink_;
  }
  // The call runs the window layer's callback on this thread; no lock of the
  // notifier is held meanwhile.
  if (sink) sink(target, payload);
}

void Window_Notifier::add_clip_progress(int progress) {
  send(NOTIFY_ADD_CLIP_STATE, add_clip_progress_text(progress));
}

void Window_Notifier::add_clip_done() { send(NOTIFY_ADD_CLIP_STATE, add_clip_done_text()); }

void Window_Notifier::add_clip_list(const std::vector<Clip_Entry>& clips) {
  send(NOTIFY_ADD_CLIP_STATE, clip_list_text(clips));
}

// An empty payload means there is nothing to report and is dropped.
void Window_Notifier::resolution_info(const std::wstring& payload) {
  if (payload.empty()) return;
  send(NOTIFY_RESOLUTION_INFO, payload);
}

// The callback is copied so that the guard ends before attached() and send() run: send() locks the
// same non-recursive mutex and would deadlock under it.
void Window_Notifier::play_state(int state) {
  Attached attached;
  {
    std::lock_guard<std::mutex> guard(lock_);
    attached = attached_;
  }
  // An unset callback counts as no receiver.
  if (!attached || !attached()) return;
  Tree root;
  bo::common::json_put_value(root, L"state", state);
  send(NOTIFY_PLAY_STATE, bo::common::json_to_wstring(root));
}

// Has the same gate and the same lock order as play_state().
void Window_Notifier::silent_preview(const std::string& why) {
  Attached attached;
  {
    std::lock_guard<std::mutex> guard(lock_);
    attached = attached_;
  }
  if (!attached || !attached()) return;
  Tree root;
  bo::common::json_put_value(root, L"audible", 0);
  bo::common::json_put_wstring(root, L"why", bo::common::to_wide(why));
  send(NOTIFY_SOUND_OUTPUT, bo::common::json_to_wstring(root));
}

// The error is written when state is not 1 and the code is non-zero, and the source keys need the
// error as well. State 0, pts -1 and ENCODE_SOURCE_CHANGED with a source give six keys; state 1
// gives state and pts, whatever the other arguments hold.
void Window_Notifier::encode_state(int state, int64_t pts_us, int error,
                                   const Source_Problem* source) {
  Tree root;
  bo::common::json_put_value(root, L"state", state);
  bo::common::json_put_int64(root, L"pts", pts_us);
  if (state != 1 && error != 0) bo::common::json_put_value(root, L"error", error);
  if (state != 1 && error != 0 && source != nullptr) {
    bo::common::json_put_value(root, L"source_clip", source->clip_id);
    bo::common::json_put_wstring(root, L"source_file", bo::common::to_wide(source->file_name));
    bo::common::json_put_value(root, L"source_change", static_cast<int>(source->change));
  }
  send(NOTIFY_ENCODE_STATE, bo::common::json_to_wstring(root));
}

// Carries the same facts as the source part of encode_state(), but under other keys: clip_id here,
// source_clip there. The change goes out as the enum's number.
void Window_Notifier::source_changed(const Source_Problem& problem) {
  Tree root;
  bo::common::json_put_value(root, L"clip_id", problem.clip_id);
  bo::common::json_put_wstring(root, L"file_name", bo::common::to_wide(problem.file_name));
  bo::common::json_put_value(root, L"change", static_cast<int>(problem.change));
  send(NOTIFY_SOURCE_CHANGED, bo::common::json_to_wstring(root));
}

}  // namespace mev::svc::multimedia
