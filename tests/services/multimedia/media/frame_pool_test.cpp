#include "services/multimedia/media/frame_pool.h"

#include <gtest/gtest.h>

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

TEST(FramePool, HolderWithoutPoolIsFreedAndNullIsIgnored) {
  auto* holder = new mm::Frame_Holder;
  holder->frame = av_frame_alloc();
  mm::release_frame(holder);  // freed; the sanitizer build would report a leak otherwise
  mm::release_frame(nullptr);
}

TEST(FramePool, ConcurrentTakersNeverShareAHolder) {
  mm::Frame_Pool pool(4);
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 500;
  std::vector<std::thread> threads;
  std::vector<std::set<AVFrame*>> seen(THREADS);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&pool, &seen, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        mm::Frame_Holder* holder = nullptr;
        if (pool.get_frame(&holder) != 0) return;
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
  for (const auto& s : seen) EXPECT_EQ(s.count(nullptr), 0u);
  EXPECT_GE(pool.spare_count(), 4u);
  EXPECT_LE(pool.spare_count(), 4u + THREADS);
}

}  // namespace
