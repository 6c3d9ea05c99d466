#pragma once
// Drives one plug-in file the way the host does, without the host: loads
// the file, calls its startup export with a prepared descriptor and hands
// it a host entry that records every message the module sends, answers
// from a table, and lets a test wait for a message.
//
//   aro::test::Plugin_Harness h;
//   ASSERT_EQ(h.load(ARO_TEST_PLUGIN_FILE), 0);
//   h.answer("service-name.basic.get-config", 0);
//   h.send("internal.init", ...);
//   ASSERT_TRUE(h.wait_for_message("service-name.gui.ready"));

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"

namespace aro::test {

// One message the module sent through its host entry.
struct Recorded_Message {
  std::string name;
  std::intptr_t p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  std::thread::id thread;
  // Copies made while the call ran: for "service-find.json" the wide target
  // (p3, as UTF-8) and the wide payload (p4); for "service-find.mev-json"
  // the byte target (p3) and the wide payload (p4), or the narrow command
  // packet in bytes for the first-site upload module; otherwise what a
  // registered reader copied.
  std::string target;
  std::wstring payload;
  std::string bytes;
};

class Plugin_Harness {
 public:
  // Answers a message: may write into the reply buffer (p2) and returns
  // the result the module gets.
  using Answer = std::function<int(const Recorded_Message& message)>;
  // Copies what a message's words point at while the call runs.
  using Reader = std::function<void(Recorded_Message* message)>;

  static constexpr int MAX_HARNESSES = 8;

  Plugin_Harness();
  ~Plugin_Harness();
  Plugin_Harness(const Plugin_Harness&) = delete;
  Plugin_Harness& operator=(const Plugin_Harness&) = delete;

  // Loads the file and calls its startup for index 0 with the host's
  // flags (16). The startup's result, or -1 when the file does not load or
  // has no startup. The file stays loaded for the process (as in the host).
  int load(const std::filesystem::path& file, int flags = 16);
  const Module_Descriptor& descriptor() const { return descriptor_; }
  // The module's entry, for what a test wants to call directly.
  Module_Callback callback() const { return descriptor_.callback; }
  Host_Entry host_entry() const;

  // Calls the module on the calling thread; -1 when it has no callback.
  int send(const std::string& message, std::intptr_t p1 = 0, std::intptr_t p2 = 0,
           std::intptr_t p3 = 0, std::intptr_t p4 = 0);
  // "internal.json" with a wide target and payload and a reply buffer, as
  // the host delivers "service-find.json".
  int send_json(const std::string& target, const std::wstring& payload, Memory_Buffer* reply);
  // Calls the module on a new thread (a notification from another module's
  // thread); the future joins it. The texts are copied first.
  std::future<int> send_from_thread(const std::string& message, std::intptr_t p1 = 0,
                                    std::intptr_t p2 = 0, std::intptr_t p3 = 0,
                                    std::intptr_t p4 = 0);

  // The answer to a message the module sends (exact name); unknown
  // messages get default_result (0 unless changed).
  void answer(const std::string& message, int result);
  void answer(const std::string& message, Answer answer);
  void set_default_result(int result);
  // Copies the payload of messages whose name starts with prefix.
  void set_reader(const std::string& prefix, Reader reader);

  std::vector<Recorded_Message> messages() const;
  // The messages from position first on, for a reader that keeps its place
  // in a long record; *clears (when given) counts the clear() calls so far,
  // and a reader starts again from 0 when it changed.
  std::vector<Recorded_Message> messages_from(std::size_t first,
                                              std::size_t* clears = nullptr) const;
  std::size_t count(const std::string& message) const;
  void clear();
  // Waits (bounded) until the module has sent message at least times
  // times in all; the latest such message in *out.
  bool wait_for_message(const std::string& message,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        Recorded_Message* out = nullptr, std::size_t times = 1);

  // The entry the module calls; public for the trampolines.
  int on_host_entry(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

 private:
  int slot_ = -1;
  uint64_t handle_ = 0;
  Module_Descriptor descriptor_{};
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Recorded_Message> messages_;
  std::size_t clears_ = 0;
  std::map<std::string, Answer> answers_;
  std::vector<std::pair<std::string, Reader>> readers_;
  int default_result_ = 0;
};

}  // namespace aro::test
