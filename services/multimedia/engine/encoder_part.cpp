/*
 * Starts and stops the saving of a timeline to a file by driving an encoder engine and passing its
 * states to the window notifier. A start opens the output, tells the timeline which streams it
 * got, prepares the timeline, sets the formats and only then starts the encode thread. One lock
 * keeps starts, stops and destruction apart.
 */
#include "services/multimedia/engine/encoder_part.h"

#include "common/log/log_manager.h"
#include "services/multimedia/encoder/encoder_engine.h"
#include "services/multimedia/module/ffmpeg_log.h"
#include "services/multimedia/notify/window_notifier.h"

namespace mev::svc::multimedia {

Encoder_Part::Encoder_Part(Encode_Timeline_Provider timeline, CEncoderEngine& encoder,
                           Window_Notifier& notifier, Source_Check source_check)
    : timeline_(std::move(timeline)),
      encoder_(encoder),
      notifier_(notifier),
      source_check_(std::move(source_check)) {}

// The report given to the encoder refers to source_check_, so the encode thread has to end before
// the members go.
Encoder_Part::~Encoder_Part() {
  std::lock_guard<std::mutex> guard(lock_);
  if (started_) encoder_.stop();
}

bool Encoder_Part::running() { return encoder_.running(); }

int Encoder_Part::fail(const char* step, int error) {
  bo_log(bo::common::LM_ERROR, "Encoder_Part::start: %s failed: %d\n", step, error);
  encoder_.cleanup();
  // The refusal's reason (a full disk, say) reaches the window layer before
  // the refusal itself, as a failed encode's would.
  notifier_.encode_state(0, -1, error);
  return error;
}

int Encoder_Part::start(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // These two refusals bypass fail(), whose cleanup would free the output of the encode still
  // running.
  if (encoder_.running()) {
    bo_log(bo::common::LM_ERROR, "Encoder_Part::start: an encode is running\n");
    return -1;
  }
  Encode_Timeline* timeline = timeline_ ? timeline_() : nullptr;
  if (!timeline) {
    bo_log(bo::common::LM_ERROR, "Encoder_Part::start: no timeline to encode\n");
    return -1;
  }
  encoder_.set_source(timeline);
  Window_Notifier& notifier = notifier_;
  const Source_Check& source_check = source_check_;
  encoder_.set_report([&notifier, &source_check](int state, int64_t pts_us, int error) {
    // The encode's end: its decoders' repeated messages are counted.
    if (state == 0) Ffmpeg_Log::flush();
    // A clip's file that changed while the save ran stopped it: it is named.
    Source_Problem source;
    // Only a failed end asks for a changed source. With state 0 and error -5, a found problem
    // replaces -5 by ENCODE_SOURCE_CHANGED, and the return keeps the end from being told twice.
    if (state == 0 && error != 0 && source_check && source_check(source)) {
      notifier.source_changed(source);
      notifier.encode_state(state, pts_us, ENCODE_SOURCE_CHANGED, &source);
      return;
    }
    notifier.encode_state(state, pts_us, error);
  });

  int error = encoder_.open_output(path, timeline->has_video(), timeline->has_audio());
  if (error < 0) return fail("opening the output", error);
  // Passes on what was opened, not what was asked for: without a default sound codec in the
  // container, audio is false here.
  timeline->set_output_streams(encoder_.has_video(), encoder_.has_audio());
  // Without a prepared output the timeline has no material to give.
  if (timeline->prepare() < 0) return fail("preparing the timeline", -1);
  timeline->release_last_picture();

  const AVRational frame_rate = timeline->frame_rate();
  const AVRational sample_aspect_ratio = timeline->sample_aspect_ratio();
  const Audio_Params sound = timeline->output_sound_params();
  error = encoder_.init_streams(&frame_rate, &sample_aspect_ratio, timeline->width(),
                                timeline->height(), &sound);
  if (error < 0) return fail("configuring the streams", error);
  error = encoder_.start();
  if (error < 0) return fail("starting the encode thread", error);
  started_ = true;
  return 0;
}

int Encoder_Part::stop() {
  // The lock is held until the encode thread has finished, so nothing that thread runs may wait
  // for it.
  std::lock_guard<std::mutex> guard(lock_);
  encoder_.stop();
  return 0;
}

}  // namespace mev::svc::multimedia
