/*
 * Tracks decoders in a list, most recently read first, with an open flag on each entry and open_
 * as the number of flags set. A decoder about to be read moves to the front, and idle ones are
 * closed from the back when too many are open. The flags follow what decoders report through
 * opened and closed, so close_idle_over adjusts no count itself. Entries hold weak references and
 * keep no decoder alive.
 */
#include "services/multimedia/decoder/decoder_window.h"

#include <algorithm>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "services/multimedia/decoder/windowed_decoder.h"

namespace mev::svc::multimedia {

namespace {

using Lock = std::lock_guard<std::mutex>;

}  // namespace

CDecoderWindow& CDecoderWindow::instance() {
  // Raised to at least 1 before the cast, since a negative setting would become a huge unsigned
  // capacity.
  static CDecoderWindow window(static_cast<std::size_t>(
      std::max<int64_t>(1, bo::config::setting_int(bo::config::settings::engine_open_clips, 3))));
  return window;
}

CDecoderWindow::CDecoderWindow(std::size_t capacity)
    : capacity_(std::max<std::size_t>(1, capacity)) {}

void CDecoderWindow::set_capacity(std::size_t capacity) {
  {
    Lock guard(lock_);
    capacity_ = std::max<std::size_t>(1, capacity);
  }
  trim();
}

std::size_t CDecoderWindow::capacity() const {
  Lock guard(lock_);
  return capacity_;
}

std::size_t CDecoderWindow::open_count() const {
  Lock guard(lock_);
  return open_;
}

void CDecoderWindow::add(const std::shared_ptr<CWindowedDecoder>& decoder) {
  const bool open = decoder->is_open();
  Lock guard(lock_);
  entries_.push_front(Entry{decoder.get(), decoder, open});
  if (open) ++open_;
}

void CDecoderWindow::remove(const CWindowedDecoder* decoder) {
  Lock guard(lock_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [decoder](const Entry& entry) { return entry.key == decoder; });
  if (it == entries_.end()) return;
  if (it->open) --open_;
  entries_.erase(it);
}

void CDecoderWindow::opened(const CWindowedDecoder* decoder) {
  Lock guard(lock_);
  for (Entry& entry : entries_) {
    // A repeated report changes nothing, which keeps open_ equal to the number of flagged entries.
    if (entry.key != decoder || entry.open) continue;
    entry.open = true;
    ++open_;
  }
}

void CDecoderWindow::closed(const CWindowedDecoder* decoder) {
  Lock guard(lock_);
  for (Entry& entry : entries_) {
    if (entry.key != decoder || !entry.open) continue;
    entry.open = false;
    --open_;
  }
}

void CDecoderWindow::make_room_for(const CWindowedDecoder* decoder) {
  bool open = false;
  {
    Lock guard(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [decoder](const Entry& entry) { return entry.key == decoder; });
    if (it != entries_.end()) {
      open = it->open;
      // Splicing relinks the entry without copying it, so its flag and weak reference stay as they
      // are.
      entries_.splice(entries_.begin(), entries_, it);
    }
  }
  // Room for this one besides the others: it stays open, or opens.
  const std::size_t capacity = this->capacity();
  // With a capacity of 3, a decoder already open allows 3 in all, while a closed one needs the
  // others down to 2. Capacity is at least 1, so the subtraction cannot wrap.
  close_idle_over(open ? capacity : capacity - 1, decoder);
}

void CDecoderWindow::trim() { close_idle_over(capacity(), nullptr); }

void CDecoderWindow::close_idle_over(std::size_t keep, const CWindowedDecoder* spared) {
  // Candidates are taken under the lock and closed outside it: closing
  // takes the decoder's own lock, and a decoder tells the window (taking
  // this lock) when it opens or closes.
  std::vector<std::shared_ptr<CWindowedDecoder>> candidates;
  std::size_t over = 0;
  {
    Lock guard(lock_);
    if (open_ <= keep) return;
    over = open_ - keep;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (!it->open || it->key == spared) continue;
      if (auto decoder = it->decoder.lock()) candidates.push_back(std::move(decoder));
    }
  }
  for (const auto& decoder : candidates) {
    if (over == 0) break;
    // The state may have changed since the lock was released, so it is asked again. A busy decoder
    // refuses and the next candidate is tried; if too few are idle, more than keep stay open.
    if (decoder->is_open() && decoder->close_if_idle()) --over;
  }
}

}  // namespace mev::svc::multimedia
