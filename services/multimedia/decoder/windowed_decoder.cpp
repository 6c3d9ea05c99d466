/*
 * Wraps a movie decoder so that its file can be closed between passes and opened again by the next
 * start(). The constructor copies the file's fixed properties, so questions about them need no
 * open file. start() makes room in the window, reopens through the opener if needed and replays
 * the flags and range; stop() ends the pass and lets the window trim. Reads share the lock and
 * answer end of stream while the file is closed, and calls that change the inner decoder hold the
 * lock alone.
 */
#include "services/multimedia/decoder/windowed_decoder.h"

#include <mutex>
#include <utility>

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder_window.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

Decoder_Ptr CWindowedDecoder::wrap(Decoder_Ptr opened, const MediaProbe& probe,
                                   const Source_Identity& identity) {
  // The opener may run long after the caller's probe is gone, so it shares a copy of its own.
  auto shared = std::make_shared<const MediaProbe>(probe);
  Opener opener = [shared, identity]() -> Decoder_Ptr {
    // Another file at the path would be read with this one's probe.
    const Source_Change change = identity.change_at(shared->file_name);
    if (change != SOURCE_SAME) {
      bo_log(bo::common::LM_ERROR, "CWindowedDecoder::start: %s is %s\n", shared->file_name.c_str(),
             source_change_text(change));
      return nullptr;
    }
    return share_decoder(acquire_decoder(*shared));
  };
  return wrap(std::move(opened), shared, std::move(opener), CDecoderWindow::instance());
}

Decoder_Ptr CWindowedDecoder::wrap(Decoder_Ptr opened, std::shared_ptr<const MediaProbe> probe,
                                   Opener opener, CDecoderWindow& window) {
  if (opened == nullptr) return nullptr;
  // The last reference goes through release(), which leaves the window before deleting; a plain
  // delete would leave the window with a decoder that is gone.
  std::shared_ptr<CWindowedDecoder> decoder(
      new CWindowedDecoder(std::move(opened), std::move(opener), window),
      [](CWindowedDecoder* released) { released->release(); });
  decoder->set_media_probe(std::move(probe));
  window.add(decoder);
  window.trim();
  return decoder;
}

// Questions opened at once, so it must not be null; wrap() turns null away beforehand.
CWindowedDecoder::CWindowedDecoder(Decoder_Ptr opened, Opener opener, CDecoderWindow& window)
    : opener_(std::move(opener)), window_(window), inner_(std::move(opened)) {
  has_audio_ = inner_->has_audio();
  has_video_ = inner_->has_video();
  duration_us_ = inner_->duration();
  frame_rate_ = inner_->frame_rate();
  sample_aspect_ratio_ = inner_->sample_aspect_ratio();
  pixel_format_ = inner_->pixel_format();
  width_ = inner_->width();
  height_ = inner_->height();
  sws_flags_ = inner_->sws_flags();
  max_frame_duration_ = inner_->max_frame_duration();
  inner_->get_audio_params(&audio_params_);
  pix_fmts_text_ = inner_->pix_fmts_text();
  sample_fmts_text_ = inner_->sample_fmts_text();
  sample_rates_text_ = inner_->sample_rates_text();
  channel_layouts_text_ = inner_->channel_layouts_text();
}

CWindowedDecoder::~CWindowedDecoder() = default;

bool CWindowedDecoder::is_open() const {
  std::shared_lock guard(lock_);
  return inner_ != nullptr;
}

// False only while a pass reads the open file; a file closed already counts as success.
bool CWindowedDecoder::close_if_idle() {
  Decoder_Ptr closing;
  {
    std::unique_lock guard(lock_);
    if (reading_) return inner_ == nullptr;
    if (inner_ == nullptr) return true;
    closing = std::move(inner_);
    // Told with the lock still held, so no start() can reopen the file between the move and this
    // notice.
    window_.closed(this);
  }
  // Back to the pool outside the lock: closing joins the read thread.
  closing.reset();
  return true;
}

int CWindowedDecoder::open(const std::string&, const char*) { return -1; }

int CWindowedDecoder::release() {
  window_.remove(this);
  close();
  delete this;
  return 0;
}

void CWindowedDecoder::close() {
  // Declared outside the inner block so that it is destroyed after the lock is released, as in
  // close_if_idle().
  Decoder_Ptr closing;
  {
    std::unique_lock guard(lock_);
    closing = std::move(inner_);
    reading_ = false;
    if (closing != nullptr) window_.closed(this);
  }
}

// Needs lock_ held alone and inner_ set. The inner decoder gets copies of the asked range because
// set_range() can write through its pointers, and the values as asked must stay unchanged for the
// next reopening.
void CWindowedDecoder::pass_on_settings() {
  inner_->set_flags(audio_wanted_, video_wanted_);
  if (!range_set_) return;
  int64_t start = asked_start_us_;
  int64_t end = asked_end_us_;
  inner_->set_range(&start, &end);
  range_start_us_ = start;
  range_end_us_ = end;
}

int CWindowedDecoder::start() {
  // Room is made before this decoder's lock is taken: closing another
  // takes that one's lock, and no two decoders' locks are held at once.
  window_.make_room_for(this);
  std::unique_lock guard(lock_);
  if (inner_ == nullptr) {
    inner_ = opener_ ? opener_() : nullptr;
    if (inner_ == nullptr) {
      bo_log(bo::common::LM_ERROR, "CWindowedDecoder::start: the file cannot be opened again\n");
      return -1;
    }
    window_.opened(this);
    pass_on_settings();
  }
  reading_ = true;
  return inner_->start();
}

void CWindowedDecoder::stop() {
  {
    std::unique_lock guard(lock_);
    if (inner_ != nullptr) inner_->stop();
    reading_ = false;
  }
  // Trimmed only once the guard is gone, because closing a decoder takes its lock alone and this
  // one may now be closed as well.
  window_.trim();
}

// The asked range is saved before the inner decoder can rewrite it. With the file closed the range
// waits for start() and the answer is 0, as it is for a null bound.
int64_t CWindowedDecoder::set_range(int64_t* start_us, int64_t* end_us) {
  if (start_us == nullptr || end_us == nullptr) return 0;
  std::unique_lock guard(lock_);
  range_set_ = true;
  asked_start_us_ = *start_us;
  asked_end_us_ = *end_us;
  if (inner_ == nullptr) {
    range_start_us_ = *start_us;
    range_end_us_ = *end_us;
    return 0;
  }
  const int64_t answer = inner_->set_range(start_us, end_us);
  range_start_us_ = *start_us;
  range_end_us_ = *end_us;
  return answer;
}

void CWindowedDecoder::set_flags(bool audio, bool video) {
  std::unique_lock guard(lock_);
  CDecoder::set_flags(audio, video);
  if (inner_ != nullptr) inner_->set_flags(audio, video);
}

int CWindowedDecoder::read_video_frame(AVFrame* out) {
  std::shared_lock guard(lock_);
  return inner_ != nullptr ? inner_->read_video_frame(out) : DECODER_EOF;
}

int CWindowedDecoder::read_audio_frame(AVFrame* out) {
  std::shared_lock guard(lock_);
  return inner_ != nullptr ? inner_->read_audio_frame(out) : DECODER_EOF;
}

bool CWindowedDecoder::video_eof() {
  std::shared_lock guard(lock_);
  return inner_ == nullptr || inner_->video_eof();
}

bool CWindowedDecoder::audio_eof() {
  std::shared_lock guard(lock_);
  return inner_ == nullptr || inner_->audio_eof();
}

void CWindowedDecoder::get_audio_params(Audio_Params* params) {
  if (params != nullptr) *params = audio_params_;
}

}  // namespace mev::svc::multimedia
