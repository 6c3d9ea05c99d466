#pragma once
// The window plug-in's module object: owns the Qt application object and
// the main frame, runs the event loop on the host's main thread, and is the
// one way out of the plug-in to the other modules (configuration reads and
// writes, synchronous service calls).
//
// Qt objects are created and destroyed on the thread that runs the event
// loop only. A stop asked on another thread (or while the loop runs) only
// asks the loop to end; the main frame and the application object are then
// deleted on the loop's thread once the loop has returned.

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "services/gui/core/host_link.h"
#include "services/gui/main/instance_listener.h"

struct Memory_Buffer;
class MainFrame;
class QApplication;
class QString;

class GUI_Framework : public bo::common::Module, public bo::common::Singleton<GUI_Framework> {
 public:
  // Name of the single-instance channel the running window serves.
  static constexpr const char* INSTANCE_CHANNEL = "Aro";
  // Reply buffer of a configuration read: 2048 UTF-16 bytes' worth of wide
  // characters.
  static constexpr uint32_t CONFIG_REPLY_BYTES = host_link::CONFIG_REPLY_BYTES;

  GUI_Framework();
  ~GUI_Framework() override;

  int fini() override;
  int start() override;
  int stop(int flag) override;
  int run() override;
  // Creates the application object (or adopts one that already exists in
  // the process, without owning it) and keeps the start-up text.
  virtual int init_application(int argc, char** argv, const char* startup_text);

  void set_host_entry(Host_Entry entry);
  Host_Entry host_entry() const { return host_link::host_entry(); }
  void set_module_handle(uint64_t handle) { module_handle_ = handle; }
  uint64_t module_handle() const { return module_handle_; }
  void set_run_test(int value) { run_test_ = value; }
  int run_test() const { return run_test_; }
  bool stopping() const { return host_link::stopping(); }
  QApplication* application() const { return app_.load(); }
  const std::string& startup_text() const { return startup_text_; }
  // True on the thread of the application object.
  bool on_ui_thread() const;

  // Hands a notification to the main frame's router, on the calling thread;
  // 0 without effect while there is no main frame.
  int route(void* reply, int code, void* w1, void* w2, void* w3);
  bool has_main_frame() const;

  // The configuration and service calls of host_link, for main/ itself;
  // screens call host_link directly.
  std::wstring get_config(const std::wstring& key);
  int put_config(const std::wstring& key, const std::wstring& value);
  int call_service(Memory_Buffer* reply, const char* target, const std::wstring& payload);
  int send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
           std::intptr_t p4);

  gui::Instance_Listener& instance_listener() { return listener_; }

 private:
  void request_quit();
  void tear_down();

  std::atomic<int> run_test_{0};
  uint64_t module_handle_ = 0;
  std::atomic<bool> in_loop_{false};
  std::atomic<bool> teardown_owed_{false};
  std::atomic<QApplication*> app_{nullptr};
  bool owns_app_ = false;
  // The application object keeps a reference to the count it was built with.
  int argc_ = 0;
  MainFrame* main_frame_ = nullptr;
  // Routers on notifying threads hold it shared; deleting the main frame
  // holds it exclusively.
  mutable std::shared_mutex frame_lock_;
  std::string startup_text_;
  gui::Instance_Listener listener_;
};

// The text of a Qt string as a wide string, up to its first NUL.
std::wstring qstringToStdWString(const QString& text);
