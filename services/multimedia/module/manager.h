#pragma once
// The module object of the multimedia plug-in: it receives every
// "multimedia.*" request, dispatches it by name and sends the engine's
// notifications to the window layer through the host entry.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "services/multimedia/module/live_window.h"

struct Memory_Buffer;

namespace mev::svc::multimedia {

class Engine_Backend;

class Manager : public bo::common::Module, public bo::common::Singleton<Manager> {
 public:
  Manager();
  // Joins any add worker still running.
  ~Manager() override;

  void set_host_entry(Host_Entry entry) { host_entry_.store(entry); }
  Host_Entry host_entry() const { return host_entry_.load(); }

  // Replaces the engine behind the requests (before requests arrive).
  void set_backend(std::unique_ptr<Engine_Backend> backend);
  Engine_Backend& backend() { return *backend_; }
  Live_Window& live_window() { return live_window_; }

  // "internal.init": readies the engine and accepts requests.
  void on_init();
  // "internal.stop": ends and joins the add workers, drops the project and
  // shuts the engine down.
  void on_stop();

  // Answers one request into reply. Always 0.
  int dispatch(const std::string& name, const std::wstring& payload, Memory_Buffer* reply);

  // Sends a notification ("service-find.mev-json") to the window layer and
  // ignores its answer.
  void notify(const std::string& target, const std::wstring& payload);
  void notify_add_clip_state(const std::wstring& payload);
  void notify_resolution_info(const std::wstring& payload);
  // "gui.livewindow.play_state" / "encode_state"; per-frame encode progress
  // (throttled) reaches the window once in 31 calls.
  void notify_livewindow_state(const std::string& target, int state, int64_t pts, bool throttled);

  // The add worker of "multimedia.add_clips": a thread owned by the manager.
  // False when the manager is stopping.
  bool start_add_clips(std::wstring payload);
  bool stopping() const { return stopping_.load(); }
  // The project generation: changes when the project is dropped, so that an
  // add worker does not put its clips into a later project.
  uint64_t generation() const { return generation_.load(); }
  // Drops the project ("multimedia.clear"); the backend's result.
  int clear_project();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void run_add_clips(const std::wstring& payload, uint64_t generation);
  void reap_workers(bool all);

  std::atomic<Host_Entry> host_entry_{nullptr};
  std::unique_ptr<Engine_Backend> backend_;
  Live_Window live_window_;

  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> generation_{0};
  // Held while a worker puts its clips into the project and while the
  // project is dropped, so the two never interleave.
  std::mutex project_lock_;
  std::mutex workers_lock_;
  std::list<std::unique_ptr<Worker>> workers_;
  std::atomic<int> encode_progress_count_{0};
};

}  // namespace mev::svc::multimedia
