#pragma once
// The real multimedia engine behind a window-layer test: loads
// mev_multimedia.so through its own Plugin_Harness and carries messages
// both ways, as the host would. Requests that the window layer sends
// through another harness's host entry ("service-find.mev-json" with a
// target beginning "multimedia.") are handed to the engine on the calling
// thread with the caller's reply buffer; the engine's notices ("gui....")
// go to the test's deliver function on the engine's thread (nested in a
// request or from its workers).
//
//   aro::test::Plugin_Harness window;         // the window layer's host
//   aro::test::Engine_Bridge engine;
//   ASSERT_TRUE(engine.load(ARO_MULTIMEDIA_PLUGIN));
//   engine.attach(window);
//   engine.set_deliver([&](target, payload) { client->handleHostMessage(...); });

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/plugin_harness.h"

namespace aro::test {

class Engine_Bridge {
 public:
  using Deliver = std::function<void(const std::string& target, const std::wstring& payload)>;

  struct Message {
    std::string target;
    std::wstring payload;
  };

  Engine_Bridge() = default;
  // Stops playback and the engine ("internal.stop", "internal.fini").
  ~Engine_Bridge();
  Engine_Bridge(const Engine_Bridge&) = delete;
  Engine_Bridge& operator=(const Engine_Bridge&) = delete;

  // Loads the plug-in and starts it ("internal.init"); false when it does
  // not load or refuses.
  bool load(const std::filesystem::path& plugin);
  // Answers window's "multimedia." requests through the engine; other
  // "service-find.mev-json" targets get -1.
  void attach(Plugin_Harness& window);
  void set_deliver(Deliver deliver);

  // One request straight to the engine; the answer text.
  std::wstring request(const std::string& target, const std::wstring& payload = L"{}");

  // What went each way, in order.
  std::vector<Message> requests() const;
  std::vector<Message> notices() const;
  std::size_t count_requests(const std::string& target) const;

 private:
  int forward(const std::string& target, const std::wstring& payload, Memory_Buffer* reply);

  Plugin_Harness engine_;
  bool loaded_ = false;
  mutable std::mutex lock_;
  Deliver deliver_;
  std::vector<Message> requests_;
  std::vector<Message> notices_;
};

}  // namespace aro::test
