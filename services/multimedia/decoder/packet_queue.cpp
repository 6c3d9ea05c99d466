/*
 * Hands packets from a producer thread to a consumer through a deque guarded by one mutex, where
 * each node owns its AVPacket until it is taken or flushed. Producers append and then signal;
 * consumers take from the front, and abort makes reads fail until restart. Restart leaves the
 * nodes in place, so those queued before an abort become readable again unless flush has run.
 */
#include "services/multimedia/decoder/packet_queue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace mev::svc::multimedia {

PacketQueue::~PacketQueue() { flush(); }

int PacketQueue::put(const AVPacket* pkt) {
  AVPacket* copy = av_packet_alloc();
  if (copy == nullptr) return -1;
  if (av_packet_ref(copy, pkt) < 0) {
    av_packet_free(&copy);
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Tested under the lock, so nothing is queued once abort has returned. No node owns the copy
    // yet, hence the free here.
    if (aborted_) {
      av_packet_free(&copy);
      return -1;
    }
    // A packet of 1000 bytes counts as 1064.
    size_bytes_ += copy->size + NODE_BYTES;
    nodes_.push_back({copy, PACKET});
  }
  changed_.notify_all();
  return 0;
}

int PacketQueue::put_marker(Kind kind, int stream_index) {
  AVPacket* marker = nullptr;
  if (kind == END_MARKER) {
    marker = av_packet_alloc();
    if (marker == nullptr) return -1;
    marker->stream_index = stream_index;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A flush marker is queued even after an abort, but readers get -1 until restart.
    if (aborted_ && kind != FLUSH_MARKER) {
      av_packet_free(&marker);
      return -1;
    }
    size_bytes_ += NODE_BYTES;
    nodes_.push_back({marker, kind});
  }
  changed_.notify_all();
  return 0;
}

int PacketQueue::get(AVPacket* out, Kind* kind) {
  std::lock_guard<std::mutex> guard(lock_);
  if (aborted_) return -1;
  if (nodes_.empty()) return -11;
  return take_front(out, kind);
}

int PacketQueue::wait_get(AVPacket* out, Kind* kind, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(lock_);
  ++waiting_;
  changed_.wait_for(lock, limit, [this] { return aborted_ || held_ || !nodes_.empty(); });
  --waiting_;
  // An abort wins over nodes still queued.
  if (aborted_) return -1;
  if (nodes_.empty()) return -11;
  return take_front(out, kind);
}

void PacketQueue::hold(bool held) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = held;
  }
  if (held) changed_.notify_all();
}

int PacketQueue::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_;
}

int PacketQueue::take_front(AVPacket* out, Kind* kind) {
  Node node = nodes_.front();
  nodes_.pop_front();
  *kind = node.kind;
  if (node.packet != nullptr) {
    // The size is read before the move below, which resets the packet. An end marker's packet is
    // empty, so it gives back just the 64 bytes put_marker added.
    size_bytes_ -= node.packet->size + NODE_BYTES;
    if (node.kind == PACKET) av_packet_move_ref(out, node.packet);
    av_packet_free(&node.packet);
  } else {
    size_bytes_ -= NODE_BYTES;
  }
  return 1;
}

void PacketQueue::flush() {
  std::lock_guard<std::mutex> guard(lock_);
  // Flush markers hold null here, which av_packet_free accepts.
  for (auto& node : nodes_) av_packet_free(&node.packet);
  nodes_.clear();
  size_bytes_ = 0;
}

void PacketQueue::abort() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    aborted_ = true;
  }
  changed_.notify_all();
}

void PacketQueue::restart() {
  std::lock_guard<std::mutex> guard(lock_);
  aborted_ = false;
  held_ = false;
}

bool PacketQueue::aborted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return aborted_;
}

int PacketQueue::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(nodes_.size());
}

int64_t PacketQueue::size_bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return size_bytes_;
}

}  // namespace mev::svc::multimedia
