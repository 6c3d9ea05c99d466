#pragma once
// A queue of demultiplexed packets between a movie decoder's read thread and
// the thread that decodes. Besides real packets it carries two markers: the
// end marker (no more packets of this stream) and the flush marker (reading
// was cut short; the stream ends at once).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVPacket;

namespace mev::svc::multimedia {

class PacketQueue {
 public:
  enum Kind : int { PACKET = 0, END_MARKER = 1, FLUSH_MARKER = 2 };
  // Bytes a queued packet counts beyond its data (the node record).
  static constexpr int NODE_BYTES = 64;

  PacketQueue() = default;
  ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Queues a new reference to pkt's data (pkt itself is left as it is).
  // -1 when the packet cannot be referenced or the queue is aborted.
  int put(const AVPacket* pkt);
  int put_marker(Kind kind, int stream_index);
  // Non-blocking: 1 with a packet (kind in *kind; out receives the data of a
  // real packet), -11 when empty, -1 when aborted.
  int get(AVPacket* out, Kind* kind);
  // As get, but an empty queue is waited on until a packet or a marker comes,
  // the queue is aborted, its producer holds back (hold), or limit passes;
  // -11 then.
  int wait_get(AVPacket* out, Kind* kind, std::chrono::milliseconds limit);
  // The producer waits for room in another queue: nothing comes until this
  // queue's consumer reads elsewhere, so wait_get answers an empty queue at
  // once. The waiting consumers are woken.
  void hold(bool held);
  // Consumers inside wait_get.
  int waiting() const;

  void flush();
  void abort();
  void restart();  // clears the abort flag
  bool aborted() const;
  int count() const;
  int64_t size_bytes() const;

 private:
  struct Node {
    AVPacket* packet;  // null for a marker
    Kind kind;
  };
  // Takes the front node; under lock_, the queue not empty.
  int take_front(AVPacket* out, Kind* kind);

  mutable std::mutex lock_;
  // Signalled when a node comes, on abort and when the producer holds back.
  std::condition_variable changed_;
  std::deque<Node> nodes_;
  int64_t size_bytes_ = 0;
  bool aborted_ = false;
  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace mev::svc::multimedia
