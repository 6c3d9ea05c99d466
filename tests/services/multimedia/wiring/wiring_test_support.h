/*
 * Supplies the two ends a test needs around a real Manager and engine: a host entry that records
 * what is sent out, and a timeline that records the voices it is handed. A test installs
 * record_host_entry on the manager and passes a Test_Timeline in the engine's parts, keeping a raw
 * pointer to read it later. Notifications go into one list shared by the whole process, so a test
 * that counts them should call clear_sent first. Both records are guarded by a mutex and read as
 * copies.
 */
#pragma once
// The engine run as the module runs it, with test parts: requests go through
// the Manager's dispatcher and the notifications leave through its host
// entry into a process-wide record.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/engine/media_engine2.h"
#include "tests/services/multimedia/module/module_test_support.h"

namespace aro::test::wiring {

namespace mm = mev::svc::multimedia;

// Holds its own strings, so a record stays readable after the sender's buffers are gone.
struct Notification {
  std::string message;
  std::string target;
  std::wstring payload;
};

inline std::mutex g_lock;
inline std::vector<Notification> g_sent;

// The third integer is read as a narrow target string and the fourth as a wide payload; zero
// leaves the field empty. The first two are ignored, and every notification is answered with 0.
inline int record_host_entry(const char* message, std::intptr_t, std::intptr_t, std::intptr_t p3,
                             std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  Notification n;
  n.message = message;
  if (p3 != 0) n.target = reinterpret_cast<const char*>(p3);
  if (p4 != 0) n.payload = reinterpret_cast<const wchar_t*>(p4);
  g_sent.push_back(std::move(n));
  return 0;
}

inline void clear_sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.clear();
}

// The recorded notifications to one target.
inline std::vector<std::wstring> sent_to(const std::string& target) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::wstring> payloads;
  for (const Notification& n : g_sent) {
    // Other messages are recorded but left out here even when their target matches. Payloads keep
    // the order in which they were recorded.
    if (n.target == target && n.message == "service-find.mev-json") payloads.push_back(n.payload);
  }
  return payloads;
}

// A timeline that positions any range and keeps the voice items it is given.
class Test_Timeline : public mm::Engine_Timeline {
 public:
  int mode() override { return mode_; }
  void set_mode(int mode) override { mode_ = mode; }
  int load(const std::vector<const mm::Clip*>&, bool) override { return 0; }
  int prepare() override { return 0; }
  void set_track_end(int64_t) override {}
  void rotate(const std::map<int, int>&) override {}
  int seek(int64_t, int64_t, bool) override { return 0; }
  void set_local_range(int64_t, int64_t) override {}
  int64_t trim_offset() override { return 0; }
  // Maps every position to itself and accepts it, so a voice asked for at 1500000 is not shifted
  // or refused on account of trimming.
  bool to_trimmed(int64_t position_us, int64_t& trimmed_us) override {
    trimmed_us = position_us;
    return true;
  }
  int reload_music() override { return 0; }
  void release_last_picture() override {}
  void reset() override {}
  void clear() override {}
  float master_volume() override { return 1; }
  void set_master_volume(float) override {}
  float music_volume() override { return 1; }
  void set_music_volume(float) override {}
  float voice_volume() override { return 1; }
  void set_voice_volume(float) override {}
  // Appends without looking for an equal id, so two adds of one item show up as two voices and a
  // test can count the calls.
  int add_voice(const mm::Track_Item& item) override {
    std::lock_guard<std::mutex> guard(lock_);
    voices_.push_back(item);
    return 0;
  }
  // Refuses every removal, so voices_ only ever grows.
  int remove_voice(int) override { return -1; }
  int add_or_update_sound(const mm::Track_Item&) override { return 0; }
  int remove_sound(int) override { return -1; }

  // Returns a copy made under the lock; a voice added later does not appear in a vector already
  // taken.
  std::vector<mm::Track_Item> voices() {
    std::lock_guard<std::mutex> guard(lock_);
    return voices_;
  }

 private:
  int mode_ = 0;
  std::mutex lock_;
  std::vector<mm::Track_Item> voices_;
};

}  // namespace aro::test::wiring
