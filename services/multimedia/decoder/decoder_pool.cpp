/*
 * Keeps two queues of idle decoders, one for still pictures and one for the other media kinds, and
 * lends them out through take and give_back. One mutex guards the queues and the counts of movie
 * decoders in use. The pool owns a decoder while it is queued; in between the borrower holds the
 * raw pointer and hands it back.
 */
#include "services/multimedia/decoder/decoder_pool.h"

#include <new>

#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

CDecoderPool::CDecoderPool(Factory factory, std::size_t picture_decoders,
                           std::size_t movie_decoders)
    : factory_(std::move(factory)),
      prepared_pictures_(picture_decoders),
      prepared_movies_(movie_decoders) {
  for (std::size_t i = 0; i < picture_decoders; ++i) {
    // A decoder that cannot be made is skipped, so the pool may start with fewer spares than asked
    // for.
    if (CDecoder* decoder = factory_(true, this)) picture_decoders_.push_back(decoder);
  }
  for (std::size_t i = 0; i < movie_decoders; ++i) {
    if (CDecoder* decoder = factory_(false, this)) movie_decoders_.push_back(decoder);
  }
}

CDecoderPool::~CDecoderPool() {
  for (CDecoder* decoder : movie_decoders_) delete decoder;
  for (CDecoder* decoder : picture_decoders_) delete decoder;
}

int CDecoderPool::take(int kind, CDecoder** decoder) {
  *decoder = nullptr;
  bool picture = false;
  switch (kind) {
    case MEDIA_KIND_VIDEO:
    case MEDIA_KIND_LAVFI:
    case MEDIA_KIND_AUDIO: picture = false; break;
    case MEDIA_KIND_PICTURE: picture = true; break;
    default: return -1;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::deque<CDecoder*>& spare = picture ? picture_decoders_ : movie_decoders_;
    if (!spare.empty()) {
      *decoder = spare.front();
      spare.pop_front();
      if (!picture) count_movie_out();
      return 0;
    }
  }
  // Made outside the lock: building a decoder is the costly part.
  *decoder = factory_ ? factory_(picture, this) : nullptr;
  // A failed build leaves before the count, so movies_out_ covers only decoders a caller received.
  if (*decoder == nullptr) return -1;
  if (!picture) {
    std::lock_guard<std::mutex> guard(lock_);
    count_movie_out();
  }
  return 0;
}

int CDecoderPool::give_back(CDecoder* decoder) {
  if (decoder == nullptr) return 0;
  const bool picture = decoder->is_image();
  std::lock_guard<std::mutex> guard(lock_);
  // Stops at zero, because the unsigned count would otherwise wrap round to a huge number.
  if (!picture && movies_out_ > 0) --movies_out_;
  try {
    (picture ? picture_decoders_ : movie_decoders_).push_back(decoder);
  } catch (const std::bad_alloc&) {
    // No queue took the decoder, so it is deleted here instead of leaking.
    delete decoder;
    return -1;
  }
  return 0;
}

std::size_t CDecoderPool::spare_movie_decoders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return movie_decoders_.size();
}

std::size_t CDecoderPool::movie_decoders_out() const {
  std::lock_guard<std::mutex> guard(lock_);
  return movies_out_;
}

std::size_t CDecoderPool::peak_movie_decoders_out() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_movies_out_;
}

void CDecoderPool::reset_peak() {
  std::lock_guard<std::mutex> guard(lock_);
  // The peak restarts from the number out now: with 4 out it reads 4 until a fifth is taken.
  peak_movies_out_ = movies_out_;
}

void CDecoderPool::trim() {
  std::deque<CDecoder*> extra;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Extras leave from the back, so with 10 prepared and 13 spare the last three go and the front
    // keeps its order.
    while (movie_decoders_.size() > prepared_movies_) {
      extra.push_back(movie_decoders_.back());
      movie_decoders_.pop_back();
    }
    while (picture_decoders_.size() > prepared_pictures_) {
      extra.push_back(picture_decoders_.back());
      picture_decoders_.pop_back();
    }
  }
  // Deleted after the lock is released, so slow destructors do not hold up take and give_back.
  for (CDecoder* decoder : extra) delete decoder;
}

std::size_t CDecoderPool::spare_picture_decoders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return picture_decoders_.size();
}

}  // namespace mev::svc::multimedia
