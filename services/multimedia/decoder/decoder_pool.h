#pragma once
// The pool of spare decoders. Making a decoder object is costly (queues,
// locks, conditions), so decoders are made once and handed back after use:
// movie decoders serve video, filter sources and sound files, picture
// decoders serve still pictures.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace mev::svc::multimedia {

class CDecoder;

class CDecoderPool {
 public:
  // Makes a new decoder owned by pool: a picture decoder when picture is
  // true, else a movie decoder. Null when it cannot be made.
  using Factory = std::function<CDecoder*(bool picture, CDecoderPool* pool)>;

  static constexpr std::size_t INITIAL_PICTURE_DECODERS = 50;
  static constexpr std::size_t INITIAL_MOVIE_DECODERS = 10;

  // The engine's pool with the real decoders, made on first use and
  // destroyed at process exit.
  static CDecoderPool& instance();

  // A pool that makes its decoders with factory, prepared with the given
  // numbers of spare picture decoders (made first) and movie decoders.
  CDecoderPool(Factory factory, std::size_t picture_decoders, std::size_t movie_decoders);
  // Deletes every spare decoder.
  ~CDecoderPool();
  CDecoderPool(const CDecoderPool&) = delete;
  CDecoderPool& operator=(const CDecoderPool&) = delete;

  // Hands out the first spare decoder for a media kind (0 video, 1 picture,
  // 2 filter source, 3 sound only), making a new one when none is spare.
  // 0, or -1 with *decoder null for an unknown kind or a decoder that could
  // not be made.
  int take(int kind, CDecoder** decoder);

  // Puts a decoder at the back of the list of its kind, so spare decoders are
  // handed out in the order they came back. A null decoder is ignored (0).
  int give_back(CDecoder* decoder);

  std::size_t spare_movie_decoders() const;
  std::size_t spare_picture_decoders() const;
  // Movie decoders handed out and not given back yet (each one open, or
  // about to be), and the most at once since the last reset_peak.
  std::size_t movie_decoders_out() const;
  std::size_t peak_movie_decoders_out() const;
  void reset_peak();
  // Deletes the spare decoders beyond the numbers the pool was prepared
  // with (after a project is cleared).
  void trim();

 private:
  // Under the lock.
  void count_movie_out() { peak_movies_out_ = std::max(peak_movies_out_, ++movies_out_); }

  Factory factory_;
  mutable std::mutex lock_;
  std::deque<CDecoder*> movie_decoders_;
  std::deque<CDecoder*> picture_decoders_;
  std::size_t prepared_pictures_ = 0;
  std::size_t prepared_movies_ = 0;
  std::size_t movies_out_ = 0;
  std::size_t peak_movies_out_ = 0;
};

}  // namespace mev::svc::multimedia
