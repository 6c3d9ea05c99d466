#pragma once
// The module object of the multimedia plug-in: it receives every
// "multimedia.*" request, dispatches it by name and sends the engine's
// notifications to the window layer through the host entry. The engine
// itself (its context and the backend over it) is made at "internal.init"
// and ended at "internal.stop"; requests that need it are refused outside.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/module/live_window.h"

struct Memory_Buffer;

namespace mev::svc::multimedia {

class Engine_Context;

class Manager : public bo::common::Module, public bo::common::Singleton<Manager> {
 public:
  Manager();
  // Stops as "internal.stop" does when the engine still runs.
  ~Manager() override;

  void set_host_entry(Host_Entry entry) { host_entry_.store(entry); }
  Host_Entry host_entry() const { return host_entry_.load(); }

  // An engine to run instead of the module's own (tests), from now until
  // the next stop; its objects must outlive that. Ignored unless every
  // concern is given.
  void set_engine(const Engine_Concerns& concerns);
  // A whole engine to run instead of the module's own, kept until the next
  // stop.
  void set_engine(std::unique_ptr<Engine_Backend> engine);
  // The engine's concerns; only while one runs (the dispatcher checks
  // first).
  Engine_Control& control() { return *engine_.control; }
  Clip_Requests& clips() { return *engine_.clips; }
  Preview_Requests& preview() { return *engine_.preview; }
  Effect_Requests& effects() { return *engine_.effects; }
  Output_Requests& output() { return *engine_.output; }
  bool has_engine() const;
  Live_Window& live_window() { return live_window_; }

  // "internal.init": makes the engine (unless one was given) and readies it.
  void on_init();
  // "internal.stop": ends and joins the add workers, drops the project,
  // shuts the engine down and ends it.
  void on_stop();

  // Answers one request into reply. Always 0.
  int dispatch(const std::string& name, const std::wstring& payload, Memory_Buffer* reply);

  // Sends a notification ("service-find.mev-json") to the window layer and
  // ignores its answer.
  void notify(const std::string& target, const std::wstring& payload);
  void notify_add_clip_state(const std::wstring& payload);
  void notify_resolution_info(const std::wstring& payload);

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
  void end_engine();

  std::atomic<Host_Entry> host_entry_{nullptr};
  Live_Window live_window_;

  // Guards the engine's lifetime: held shared by every request and add
  // worker that uses it, exclusively while it is made or ended.
  mutable std::shared_mutex engine_lock_;
  std::unique_ptr<Engine_Context> context_;
  std::unique_ptr<Engine_Backend> own_engine_;  // ends before the context it reads
  Engine_Concerns engine_;                      // the module's own, or a test's

  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> generation_{0};
  // Held while a worker puts its clips into the project and while the
  // project is dropped, so the two never interleave.
  std::mutex project_lock_;
  std::mutex workers_lock_;
  std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace mev::svc::multimedia
