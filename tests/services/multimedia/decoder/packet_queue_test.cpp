#include "services/multimedia/decoder/packet_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace mm = mev::svc::multimedia;

namespace {

// Far longer than any test runs: a consumer that returns did so because it
// was woken, never because its wait ran out.
constexpr std::chrono::hours FOREVER{1};

// A packet of size bytes; a consumer's is empty (the queue moves a packet
// into it).
struct Packet {
  AVPacket* packet = av_packet_alloc();
  explicit Packet(int size = 16) {
    if (size > 0) av_new_packet(packet, size);
  }
  ~Packet() { av_packet_free(&packet); }
};

// A consumer waiting on the queue on a thread of its own.
class Waiting_Consumer {
 public:
  explicit Waiting_Consumer(mm::PacketQueue& queue)
      : thread_([this, &queue] {
          result_ = queue.wait_get(out_.packet, &kind_, FOREVER);
          done_ = true;
        }) {}
  ~Waiting_Consumer() { thread_.join(); }
  bool done() const { return done_; }
  int result() const { return result_; }
  mm::PacketQueue::Kind kind() const { return kind_; }

 private:
  Packet out_{0};
  mm::PacketQueue::Kind kind_ = mm::PacketQueue::PACKET;
  std::atomic<int> result_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Wake_Case {
  const char* name;
  std::function<void(mm::PacketQueue&)> wake;
  int result;
  mm::PacketQueue::Kind kind;
};

void PrintTo(const Wake_Case& c, std::ostream* os) { *os << c.name; }

class PacketQueueWake : public ::testing::TestWithParam<Wake_Case> {};

// A consumer waiting on an empty queue is woken by whatever ends its wait:
// a packet, a marker, an abort, or its producer holding back.
TEST_P(PacketQueueWake, EndsTheWaitOfAConsumer) {
  const Wake_Case& c = GetParam();
  mm::PacketQueue queue;
  Waiting_Consumer consumer(queue);
  // Woken only once it waits: a wake before would not be one.
  EXPECT_TRUE(aro::test::wait_for([&] { return queue.waiting() == 1; }, std::chrono::seconds(60)));
  c.wake(queue);
  const bool woken = aro::test::wait_for([&] { return consumer.done(); }, std::chrono::seconds(60));
  if (!woken) queue.abort();  // lets the consumer go, so the test ends
  ASSERT_TRUE(woken);
  EXPECT_EQ(consumer.result(), c.result);
  if (c.result == 1) EXPECT_EQ(consumer.kind(), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketQueueWake,
    ::testing::Values(
        Wake_Case{"packet",
                  [](mm::PacketQueue& q) {
                    Packet p;
                    q.put(p.packet);
                  },
                  1, mm::PacketQueue::PACKET},
        Wake_Case{"end_marker",
                  [](mm::PacketQueue& q) { q.put_marker(mm::PacketQueue::END_MARKER, 0); }, 1,
                  mm::PacketQueue::END_MARKER},
        Wake_Case{"flush_marker",
                  [](mm::PacketQueue& q) { q.put_marker(mm::PacketQueue::FLUSH_MARKER, 0); }, 1,
                  mm::PacketQueue::FLUSH_MARKER},
        Wake_Case{"abort", [](mm::PacketQueue& q) { q.abort(); }, -1, mm::PacketQueue::PACKET},
        Wake_Case{"producer_holds_back", [](mm::PacketQueue& q) { q.hold(true); }, -11,
                  mm::PacketQueue::PACKET}),
    [](const ::testing::TestParamInfo<Wake_Case>& info) { return info.param.name; });

// While the producer holds back, an empty queue is answered at once; what
// is queued is still given, and a restart lifts the hold.
TEST(PacketQueue, AHeldQueueAnswersAtOnceAndStillGivesWhatItHolds) {
  mm::PacketQueue queue;
  queue.hold(true);
  Packet in;
  Packet out(0);
  mm::PacketQueue::Kind kind = mm::PacketQueue::END_MARKER;
  EXPECT_EQ(queue.wait_get(out.packet, &kind, FOREVER), -11);
  ASSERT_EQ(queue.put(in.packet), 0);
  EXPECT_EQ(queue.wait_get(out.packet, &kind, FOREVER), 1);
  EXPECT_EQ(kind, mm::PacketQueue::PACKET);
  EXPECT_EQ(out.packet->size, 16);
  EXPECT_EQ(queue.wait_get(out.packet, &kind, FOREVER), -11);

  queue.restart();
  Waiting_Consumer consumer(queue);
  // The restarted queue waits again: only the packet put now ends the wait.
  EXPECT_TRUE(aro::test::wait_for([&] { return queue.waiting() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(queue.put(in.packet), 0);
  const bool woken = aro::test::wait_for([&] { return consumer.done(); }, std::chrono::seconds(60));
  if (!woken) queue.abort();  // lets the consumer go, so the test ends
  EXPECT_TRUE(woken);
  EXPECT_EQ(consumer.result(), 1);
}

// An aborted queue answers -1 at once, whatever it holds.
TEST(PacketQueue, AnAbortedQueueAnswersAtOnce) {
  mm::PacketQueue queue;
  Packet in;
  Packet out(0);
  ASSERT_EQ(queue.put(in.packet), 0);
  queue.abort();
  mm::PacketQueue::Kind kind = mm::PacketQueue::PACKET;
  EXPECT_EQ(queue.wait_get(out.packet, &kind, FOREVER), -1);
}

}  // namespace
