#include "services/multimedia/media/frame_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace mm = mev::svc::multimedia;

namespace {

TEST(FramePool, HoldersGoBackUnreferencedAndTheProcessPoolStartsWithFifty) {
  EXPECT_GE(mm::Frame_Pool::instance().spare_count(), mm::Frame_Pool::INITIAL_HOLDERS);

  mm::Frame_Pool pool(2);
  std::vector<mm::Frame_Holder*> taken(3);
  for (auto& holder : taken) {
    ASSERT_EQ(pool.get_frame(&holder), 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->pool, &pool);  // the third one is made on demand
  }
  EXPECT_EQ(pool.spare_count(), 0u);

  // A frame with data comes back without it.
  AVFrame* frame = taken[0]->frame;
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = 16;
  frame->height = 8;
  ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
  for (auto* holder : taken) mm::release_frame(holder);
  EXPECT_EQ(pool.spare_count(), 3u);
  mm::Frame_Holder* again = nullptr;
  ASSERT_EQ(pool.get_frame(&again), 0);
  EXPECT_EQ(again->frame->data[0], nullptr);
  mm::release_frame(again);
}

// A frame buffer that tells when it is freed.
AVBufferRef* watched_buffer(bool* freed) {
  static uint8_t bytes[64];
  return av_buffer_create(
      bytes, sizeof(bytes), [](void* flag, uint8_t*) { *static_cast<bool*>(flag) = true; }, freed,
      0);
}

TEST(FramePool, HolderWithoutPoolIsFreedAndNullIsIgnored) {
  auto* holder = new mm::Frame_Holder;
  holder->frame = av_frame_alloc();
  bool freed = false;
  holder->frame->buf[0] = watched_buffer(&freed);
  ASSERT_NE(holder->frame->buf[0], nullptr);
  holder->frame->data[0] = holder->frame->buf[0]->data;
  mm::release_frame(holder);  // holder and frame freed (the sanitizer build sees a leak)
  EXPECT_TRUE(freed);
  mm::release_frame(nullptr);

  // A pool's holder goes back with its frame's data let go, and the pool
  // counts it once.
  mm::Frame_Pool pool(1);
  mm::Frame_Holder* pooled = nullptr;
  ASSERT_EQ(pool.get_frame(&pooled), 0);
  bool pooled_freed = false;
  pooled->frame->buf[0] = watched_buffer(&pooled_freed);
  pooled->frame->data[0] = pooled->frame->buf[0]->data;
  mm::release_frame(pooled);
  EXPECT_TRUE(pooled_freed);
  EXPECT_EQ(pool.spare_count(), 1u);
}

TEST(FramePool, ConcurrentTakersNeverShareAHolder) {
  mm::Frame_Pool pool(4);
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 500;
  std::vector<std::thread> threads;
  std::vector<std::set<AVFrame*>> seen(THREADS);
  std::atomic<int> rounds{0};
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&pool, &seen, &rounds, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        mm::Frame_Holder* holder = nullptr;
        if (pool.get_frame(&holder) != 0 || !holder) return;
        ++rounds;
        // Owned alone while taken: mark it and check nobody else did.
        holder->frame->opaque = &seen[t];
        std::this_thread::yield();
        if (holder->frame->opaque != &seen[t]) seen[t].insert(nullptr);
        holder->frame->opaque = nullptr;
        mm::release_frame(holder);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(rounds.load(), THREADS * ROUNDS) << "every take succeeded";
  for (const auto& s : seen) EXPECT_EQ(s.count(nullptr), 0u);
  EXPECT_GE(pool.spare_count(), 4u);
  EXPECT_LE(pool.spare_count(), 4u + THREADS);
}

}  // namespace
