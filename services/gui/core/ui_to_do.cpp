/*
 * Passes callables from other threads to the UI thread through the installed carrier, and lets a
 * sender sleep on a shared ticket until its work has finished or been dropped. One global mutex
 * guards the frame pointer and the ticket list; each ticket has its own lock, taken second when
 * both are held. A ticket goes from Pending to Running to Finished, or from Pending straight to
 * Dropped. install_ui_to_do must come first; the loop's end or the frame's destruction later
 * releases the tickets still pending.
 */
#include "services/gui/core/ui_to_do.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include "common/log/log_manager.h"

namespace KGloble {

struct ui_to_do_ticket::State {
  enum Phase { Pending, Running, Finished, Dropped };
  std::mutex lock;
  std::condition_variable changed;
  Phase phase = Pending;
};

ui_to_do_ticket::ui_to_do_ticket() : state(std::make_shared<State>()) {}

ui_to_do_param::ui_to_do_param(std::function<void()> work)
    : fn(std::make_shared<std::function<void()>>(std::move(work))) {}

void ui_to_do_param::run() const {
  if (has_work()) (*fn)();
}

ui_to_do_post_fn_type ui_to_do_post_fn;
ui_to_do_send_fn_type ui_to_do_send_fn;
std::atomic<bool> ui_exited{false};

namespace {

using Ticket = std::shared_ptr<ui_to_do_ticket::State>;

// Guards the frame pointer and the waiting senders. Foreign threads take it
// only to check and queue a request, never while they wait, so work on the
// UI thread may wait for a thread that posts or sends.
std::mutex ui_to_do_mutex;
// Not owned. The UI-thread branches read it without the lock, so a frame must be installed and
// destroyed on that thread.
ui_to_do_carrier* g_frame = nullptr;
// Holds running sends as well as pending ones, which is why ui_to_do_waiting_sends filters by
// phase.
std::vector<Ticket> g_waiting;
// Set once the loop has ended or the frame is gone: queued work is then
// discarded unrun.
std::atomic<bool> g_discard{false};

void warnPostDropped() { qWarning("UiToDoPostMode error:ui exited!"); }
void warnSendDropped() { qWarning("UiToDoSendMode error:ui exited!"); }

// Nothing may escape from here: run_sent would skip its Finished step and the sender would wait
// for ever.
void runCaught(const ui_to_do_param& request, const char* where) {
  try {
    request.run();
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "%s: the work threw: %s\n", where, e.what());
  } catch (...) {
    bo_log(bo::common::LM_ERROR, "%s: the work threw an unknown exception\n", where);
  }
}

void postLambda(ui_to_do_param request) {
  if (is_ui_thread()) {
    if (ui_exited.load() || !g_frame) {
      warnPostDropped();
      return;
    }
    g_frame->carry_post(request);
    return;
  }
  bool dropped = false;
  {
    // Check and queueing share one hold of the lock, so ui_to_do_frame_destroyed cannot clear the
    // frame between them.
    std::lock_guard<std::mutex> guard(ui_to_do_mutex);
    if (ui_exited.load() || !g_frame)
      dropped = true;
    else
      g_frame->carry_post(request);
  }
  if (dropped) warnPostDropped();
}

void sendLambda(const ui_to_do_param& request) {
  if (is_ui_thread()) {
    if (ui_exited.load() || !g_frame) {
      warnSendDropped();
      return;
    }
    // No ticket here: a UI thread waiting for its own queue would block itself.
    g_frame->carry_send_direct(request);
    return;
  }
  ui_to_do_ticket ticket;
  {
    std::lock_guard<std::mutex> guard(ui_to_do_mutex);
    if (ui_exited.load() || !g_frame) {
      // Written without the ticket's lock because no other thread has seen this ticket yet.
      ticket.state->phase = ui_to_do_ticket::State::Dropped;
    } else {
      g_waiting.push_back(ticket.state);
      g_frame->carry_send_queued(request, ticket);
    }
  }
  bool ran = false;
  {
    std::unique_lock<std::mutex> lock(ticket.state->lock);
    // The phase is tested before sleeping, so a ticket already finished or dropped returns at
    // once.
    ticket.state->changed.wait(lock, [&] {
      return ticket.state->phase == ui_to_do_ticket::State::Finished ||
             ticket.state->phase == ui_to_do_ticket::State::Dropped;
    });
    ran = ticket.state->phase == ui_to_do_ticket::State::Finished;
  }
  if (!ran) warnSendDropped();
}

// Releases every sender whose work has not started; they return as dropped.
void dropWaiting() {
  std::lock_guard<std::mutex> guard(ui_to_do_mutex);
  // The predicate also changes the tickets. With Pending, Running, Pending in the list, both
  // pending ones become Dropped and are erased; the running one stays, and its sender waits for
  // run_sent to finish.
  auto still_running = std::remove_if(g_waiting.begin(), g_waiting.end(), [](const Ticket& t) {
    std::lock_guard<std::mutex> lock(t->lock);
    if (t->phase != ui_to_do_ticket::State::Pending) return false;
    t->phase = ui_to_do_ticket::State::Dropped;
    t->changed.notify_all();
    return true;
  });
  g_waiting.erase(still_running, g_waiting.end());
}

}  // namespace

void ui_to_do_post(ui_to_do_param request) { ui_to_do_post_fn(std::move(request)); }

void ui_to_do_send(const ui_to_do_param& request) { ui_to_do_send_fn(request); }

std::size_t ui_to_do_waiting_sends() {
  std::lock_guard<std::mutex> guard(ui_to_do_mutex);
  return static_cast<std::size_t>(
      std::count_if(g_waiting.begin(), g_waiting.end(), [](const Ticket& t) {
        std::lock_guard<std::mutex> lock(t->lock);
        return t->phase == ui_to_do_ticket::State::Pending;
      }));
}

void install_ui_to_do(ui_to_do_carrier* frame) {
  // Qt copies the arguments of queued signals through their registered metatypes.
  qRegisterMetaType<ui_to_do_param>("ui_to_do_param");
  qRegisterMetaType<ui_to_do_ticket>("ui_to_do_ticket");
  {
    std::lock_guard<std::mutex> guard(ui_to_do_mutex);
    g_frame = frame;
    g_discard.store(false);
    // A new main frame (the tests build several) accepts work again.
    ui_exited.store(false);
  }
  // The callables find the frame under the lock, so they are set once and
  // never rewritten while other threads may be calling them.
  if (!ui_to_do_post_fn) ui_to_do_post_fn = postLambda;
  if (!ui_to_do_send_fn) ui_to_do_send_fn = sendLambda;
}

void ui_to_do_loop_ended(ui_to_do_carrier* frame) {
  // An older frame that ends late must not shut down the one installed after it.
  if (g_frame != frame) return;
  ui_exited.store(true);
  g_discard.store(true);
  dropWaiting();
}

void ui_to_do_frame_destroyed(ui_to_do_carrier* frame) {
  {
    std::lock_guard<std::mutex> guard(ui_to_do_mutex);
    if (g_frame != frame) return;
    ui_exited.store(true);
    g_discard.store(true);
    g_frame = nullptr;
  }
  // Called after the block above because dropWaiting locks the same non-recursive mutex.
  dropWaiting();
}

void ui_to_do_sync_with_senders() { std::lock_guard<std::mutex> guard(ui_to_do_mutex); }

void run_posted(const ui_to_do_param& request) {
  if (g_discard.load()) return;
  runCaught(request, "MainFrame::slotPostUiToDo");
}

void run_sent(const ui_to_do_param& request, const ui_to_do_ticket* ticket) {
  if (!ticket) {
    runCaught(request, "MainFrame::slotSendUiToDo");
    return;
  }
  const Ticket& state = ticket->state;
  {
    std::lock_guard<std::mutex> lock(state->lock);
    // The sender of a dropped ticket has already returned, and the work may refer to variables on
    // its stack, so it must not run.
    if (state->phase != ui_to_do_ticket::State::Pending) return;
    state->phase = ui_to_do_ticket::State::Running;
  }
  runCaught(request, "MainFrame::slotSendUiToDo");
  {
    // Unlisted before Finished is announced, so a sender that returns from finished work no longer
    // has a ticket in the list.
    std::lock_guard<std::mutex> guard(ui_to_do_mutex);
    g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), state), g_waiting.end());
  }
  std::lock_guard<std::mutex> lock(state->lock);
  state->phase = ui_to_do_ticket::State::Finished;
  state->changed.notify_all();
}

}  // namespace KGloble

bool is_ui_thread() {
  // Without an application object every thread counts as foreign.
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
