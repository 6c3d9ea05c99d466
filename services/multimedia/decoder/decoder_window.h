#pragma once
// The engine's bound on open clip decoders. A clip's decoder is open only
// while its clip is read or was read among the last few (the clips around
// the play position and the save's read position); the others keep what
// their segments ask of them between passes (sizes, rates, sound format)
// and open their file again when a pass reaches them.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace mev::svc::multimedia {

class CWindowedDecoder;

class CDecoderWindow {
 public:
  // The engine's window, sized by the "engine_open_clips" setting.
  static CDecoderWindow& instance();

  explicit CDecoderWindow(std::size_t capacity);
  CDecoderWindow(const CDecoderWindow&) = delete;
  CDecoderWindow& operator=(const CDecoderWindow&) = delete;

  // How many clip decoders may be open at once (at least 1). A smaller
  // number closes the idle ones over it.
  void set_capacity(std::size_t capacity);
  std::size_t capacity() const;

  // Clip decoders open now.
  std::size_t open_count() const;

  // What the windowed decoders tell the window.
  void add(const std::shared_ptr<CWindowedDecoder>& decoder);
  void remove(const CWindowedDecoder* decoder);
  // The decoder is about to be read: it becomes the most recent, and idle
  // decoders are closed until one more fits.
  void make_room_for(const CWindowedDecoder* decoder);
  // The decoder opened or closed its file.
  void opened(const CWindowedDecoder* decoder);
  void closed(const CWindowedDecoder* decoder);
  // Closes the least recently read idle decoders over the capacity.
  void trim();

 private:
  struct Entry {
    const CWindowedDecoder* key;
    std::weak_ptr<CWindowedDecoder> decoder;
    bool open = false;
  };
  // Closes idle decoders, least recent first, until at most keep are open.
  void close_idle_over(std::size_t keep, const CWindowedDecoder* spared);

  mutable std::mutex lock_;
  std::list<Entry> entries_;  // most recently read first
  std::size_t capacity_;
  std::size_t open_ = 0;
};

}  // namespace mev::svc::multimedia
