/*
 * Checks the lifetime rules for raw addresses that cross the request interface as decimal text.
 * The release tests hand objects to the process-wide Pointer_Registry with counting callbacks,
 * then send release requests through a Manager and compare the counts. The live window test
 * attaches a receiver by address, holds one picture call open on a second thread and detaches from
 * a third, to show that a detach returns only after that call has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/media/itransfer_live.h"
#include "services/multimedia/module/live_window.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/pointer_registry.h"
#include "tests/services/multimedia/module/module_test_support.h"

namespace mm = mev::svc::multimedia;
using aro::test::request;

namespace {

// Builds a request for one pointer. The address is written as a quoted decimal string, and the
// type is inserted without escaping, so it must not contain quotes or backslashes.
std::wstring release_payload(const std::wstring& type, int64_t address) {
  return L"{\"pointers\":[{\"ptr_type\":\"" + type + L"\",\"ptr_addr\":\"" +
         std::to_wstring(address) + L"\"}]}";
}

TEST(ReleasePointer, FreesOnlyWhatWasHandedOutAndOnlyOnce) {
  mm::Manager manager;
  std::map<void*, int> freed;
  // Counts per address instead of freeing, as the objects live on the stack. It refers to the
  // local map, so every pointer handed out here must be released before the test ends.
  auto free_counter = [&freed](void* address) { ++freed[address]; };
  int image_a = 0, image_b = 0, frame = 0;
  mm::Pointer_Registry& registry = mm::Pointer_Registry::instance();
  const int64_t a = registry.hand_out(mm::Pointer_Type::IMAGE, &image_a, free_counter);
  const int64_t b = registry.hand_out(mm::Pointer_Type::IMAGE, &image_b, free_counter);
  const int64_t f = registry.hand_out(mm::Pointer_Type::FRAME, &frame, free_counter);
  int never = 0;
  const auto never_address = static_cast<int64_t>(reinterpret_cast<std::intptr_t>(&never));

  struct Case {
    std::wstring type;
    int64_t address;
    void* expect_freed;  // null: nothing is freed
  };
  // The rows share one registry and depend on their order: the wrong type in the first row must
  // leave the image available for the second, and the third repeats the second to show that a
  // release works once.
  const Case cases[] = {
      {L"avframe", a, nullptr},    // handed out as an image, not a frame
      {L"iplimage", a, &image_a},  // the window layer's spelling
      {L"iplimage", a, nullptr},   // already taken back
      {L"IplImage", b, &image_b},
      {L"AVFRAME", f, &frame},
      {L"iplimage", never_address, nullptr},  // never handed out
      {L"iplimage", 0, nullptr},
      {L"QImage", b, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::string(c.type.begin(), c.type.end()) << " " << c.address);
    const std::map<void*, int> before = freed;
    EXPECT_EQ(request(manager, "multimedia.release_pointer", release_payload(c.type, c.address)),
              L"");
    std::map<void*, int> expected = before;
    // operator[] starts a missing entry at 0, so a first release is expected as 1. Comparing whole
    // maps also catches a callback for the wrong address.
    if (c.expect_freed) ++expected[c.expect_freed];
    EXPECT_EQ(freed, expected);
  }
  EXPECT_EQ(freed[&image_a], 1);
  EXPECT_EQ(freed[&image_b], 1);
  EXPECT_EQ(freed[&frame], 1);
  // count() looks without inserting, whereas operator[] would add the key.
  EXPECT_EQ(freed.count(&never), 0u);
}

TEST(ReleasePointer, SeveralPointersInOneRequest) {
  mm::Manager manager;
  int freed = 0;
  int images[3] = {};
  std::wstring payload = L"{\"pointers\":[";
  for (int i = 0; i < 3; ++i) {
    const int64_t address = mm::Pointer_Registry::instance().hand_out(
        mm::Pointer_Type::IMAGE, &images[i], [&freed](void*) { ++freed; });
    if (i) payload += L",";
    payload += L"{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" + std::to_wstring(address) + L"\"}";
  }
  payload += L"]}";
  EXPECT_EQ(request(manager, "multimedia.release_pointer", payload), L"");
  EXPECT_EQ(freed, 3);
}

// A receiver whose call can be held open, as a slow window would.
class Held_Receiver : public ITransferLive {
 public:
  void transferFrame(QImage*, int* time) override {
    std::unique_lock<std::mutex> lock(lock_);
    time_low = time[0];
    time_high = time[1];
    inside = true;
    changed_.notify_all();
    // Waiting releases lock_, which lets wait_inside and let_go take it while the call is still
    // open. The predicate also covers a let_go that came first: the call then passes straight
    // through.
    changed_.wait(lock, [this] { return !hold; });
    inside = false;
    // Counted after the hold ends, so calls holds finished calls only.
    ++calls;
  }
  bool wait_inside() {
    std::unique_lock<std::mutex> lock(lock_);
    // The ten second limit turns a picture that never arrives into a failed assertion instead of a
    // hang.
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return inside; });
  }
  void let_go() {
    std::lock_guard<std::mutex> guard(lock_);
    hold = false;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool hold = true;
  bool inside = false;
  int calls = 0;
  int time_low = 0;
  int time_high = 0;
};

TEST(LiveWindow, DetachWaitsForThePictureCallInFlight) {
  mm::Manager manager;
  Held_Receiver receiver;
  const auto address =
      static_cast<int64_t>(reinterpret_cast<std::intptr_t>(static_cast<ITransferLive*>(&receiver)));
  EXPECT_EQ(request(manager, "multimedia.set_livewindow",
                    L"{\"ptr_addr\":\"" + std::to_wstring(address) + L"\"}"),
            L"");
  ASSERT_TRUE(manager.live_window().attached());

  // Puts different values in the two halves, 3 high and 7 low, so swapped words would show up in
  // the checks below.
  const int64_t time_us = (int64_t{3} << 32) | 7;
  // launch::async forces a separate thread; a deferred call would not start until get() and the
  // receiver would never be entered.
  auto picture = std::async(std::launch::async, [&manager, time_us] {
    return manager.live_window().transfer(nullptr, time_us);
  });
  ASSERT_TRUE(receiver.wait_inside());

  auto detach = std::async(std::launch::async, [&manager] {
    return request(manager, "multimedia.set_livewindow", L"{\"ptr_addr\":\"0\"}");
  });
  // While the call is held open the detach cannot have returned.
  EXPECT_EQ(detach.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Must come before both get() calls, since the picture call waits for it and the detach waits
  // for the picture call.
  receiver.let_go();
  EXPECT_TRUE(picture.get());
  EXPECT_EQ(detach.get(), L"");

  EXPECT_FALSE(manager.live_window().attached());
  EXPECT_FALSE(manager.live_window().transfer(nullptr, 0));
  // Still 1 after the second transfer, so the detached receiver was not called again. The futures
  // have finished, so the fields can be read without the lock.
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.time_low, 7);  // low word first
  EXPECT_EQ(receiver.time_high, 3);
}

}  // namespace
