#pragma once
// Work handed to the UI thread. Any thread of the window plug-in may post a
// piece of work (queued, the call returns at once) or send it (the call
// returns once the work has run on the UI thread). The main frame installs
// the mechanism when it is built and carries the requests on its signals
// (it is the mechanism's carrier).
//
//   KGloble::ui_to_do_post(KGloble::ui_to_do_param([=] { page->refresh(); }));
//   KGloble::ui_to_do_send(KGloble::ui_to_do_param([&] { rows = table->rowCount(); }));
//
// Rules the callers may rely on:
// - A post never runs the work before it returns, also on the UI thread; a
//   send from the UI thread runs it at once on the caller's stack.
// - A foreign thread's send holds no lock while it waits, so the work may
//   itself wait for threads that post or send.
// - Once the user has quit (the main frame's close), every new request is
//   dropped with a warning on Qt's warning channel ("UiToDoPostMode
//   error:ui exited!" / "UiToDoSendMode error:ui exited!"). Requests queued
//   before still run while the event loop runs. When the loop has ended or
//   the main frame is gone, queued work is discarded unrun and a waiting
//   sender returns at once, with the same warning, as if dropped: a send
//   never hangs.
// - An exception thrown by the work is caught and logged.
// - Before any main frame exists the calls throw std::bad_function_call.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include <QMetaType>

namespace KGloble {

// One request: a shared callable (copies share it). A default request holds
// nothing and runs nothing.
class ui_to_do_param {
 public:
  ui_to_do_param() = default;
  explicit ui_to_do_param(std::function<void()> work);
  virtual ~ui_to_do_param() = default;

  bool has_work() const { return fn && *fn; }
  void run() const;

  std::shared_ptr<std::function<void()>> fn;
};

// Completion of one foreign send, shared between the waiting sender and the
// UI thread. Internal to the mechanism; travels with the queued request.
class ui_to_do_ticket {
 public:
  struct State;
  ui_to_do_ticket();
  std::shared_ptr<State> state;
};

// The object that carries requests to the UI thread and runs them there
// (run_posted, run_sent): a post queued, a send from the UI thread direct,
// a foreign send queued with its ticket.
class ui_to_do_carrier {
 public:
  virtual void carry_post(ui_to_do_param request) = 0;
  virtual void carry_send_direct(const ui_to_do_param& request) = 0;
  virtual void carry_send_queued(ui_to_do_param request, ui_to_do_ticket ticket) = 0;

 protected:
  ~ui_to_do_carrier() = default;
};

using ui_to_do_post_fn_type = std::function<void(ui_to_do_param)>;
using ui_to_do_send_fn_type = std::function<void(const ui_to_do_param&)>;

// Installed by the main frame; empty before.
extern ui_to_do_post_fn_type ui_to_do_post_fn;
extern ui_to_do_send_fn_type ui_to_do_send_fn;

// Set when the user quits, when the event loop has ended and when the main
// frame is destroyed; a new main frame clears it.
extern std::atomic<bool> ui_exited;

void ui_to_do_post(ui_to_do_param request);
void ui_to_do_send(const ui_to_do_param& request);

// Foreign sends now waiting for the UI thread (tests wait on it).
std::size_t ui_to_do_waiting_sends();

// Called by the main frame: installs the two callables for this frame,
// marks the loop's end and the frame's destruction.
void install_ui_to_do(ui_to_do_carrier* frame);
void ui_to_do_loop_ended(ui_to_do_carrier* frame);
void ui_to_do_frame_destroyed(ui_to_do_carrier* frame);

// Called by the main frame before it handles an event: waits until a
// foreign thread that queued work has left the lock it queued under. Qt's own
// queue already orders the two; this makes the order visible to
// ThreadSanitizer, which does not see Qt's futex-based locks.
void ui_to_do_sync_with_senders();

// The two slots' bodies: run a posted request, run a sent one (the ticket
// is empty for a send from the UI thread).
void run_posted(const ui_to_do_param& request);
void run_sent(const ui_to_do_param& request, const ui_to_do_ticket* ticket);

}  // namespace KGloble

// True when the caller runs on the application object's thread.
bool is_ui_thread();

Q_DECLARE_METATYPE(KGloble::ui_to_do_param)
Q_DECLARE_METATYPE(KGloble::ui_to_do_ticket)
