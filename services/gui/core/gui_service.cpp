/*
 * Holds the one entry through which the window plug-in reaches the host. install replaces it under
 * a lock and host_send calls a copy, so a call already under way keeps its own entry during a
 * change. call_service packs its arguments for host_send, and reply_text afterwards reads the wide
 * answer from the caller's buffer.
 */
#include "services/gui/core/gui_service.h"

#include <cstring>
#include <mutex>

#include <QApplication>
#include <QThread>

#include "common/io/memory_buffer.h"
#include "services/gui/core/work_changes.h"

namespace gui_service {
namespace {

std::mutex& send_lock() {
  static std::mutex lock;
  return lock;
}

Host_Send& installed() {
  static Host_Send send;
  return send;
}

// Copies the installed entry so that a call never runs under the lock.
Host_Send current() {
  std::lock_guard<std::mutex> guard(send_lock());
  return installed();
}

}  // namespace

void install(Host_Send send) {
  std::lock_guard<std::mutex> guard(send_lock());
  installed() = std::move(send);
}

// A null function becomes an empty Host_Send, which host_send detects and answers with -1.
void uninstall() { install(nullptr); }

int host_send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
              std::intptr_t p4) {
  const Host_Send send = current();
  if (!send) return -1;
  // For this message p3 holds the address of the target's name, so it can be read as text; the
  // request is noted before it is sent.
  if (message && p3 && std::strcmp(message, "service-find.mev-json") == 0)
    work_changes::note_request(reinterpret_cast<const char*>(p3));
  return send(message, p1, p2, p3, p4);
}

int call_service(Memory_Buffer* reply, const std::string& target, const std::wstring& payload) {
  // The cast fails for an application object without widgets, which has no override cursor to set.
  const bool on_ui_thread =
      qApp && QThread::currentThread() == qApp->thread() && qobject_cast<QApplication*>(qApp);
  if (on_ui_thread) QApplication::setOverrideCursor(Qt::WaitCursor);
  const int result = host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(reply),
                               reinterpret_cast<std::intptr_t>(target.c_str()),
                               reinterpret_cast<std::intptr_t>(payload.c_str()));
  if (on_ui_thread) QApplication::restoreOverrideCursor();
  return result;
}

std::wstring reply_text(const Memory_Buffer& reply) {
  // The length is in bytes, and the division drops an incomplete last character: 10 bytes with a
  // 4-byte wchar_t give 2 characters.
  const uint32_t chars = reply.length() / sizeof(wchar_t);
  std::wstring text;
  text.reserve(chars);
  for (uint32_t i = 0; i < chars; ++i) {
    wchar_t c;
    // memcpy reads the character without requiring the buffer to be aligned for wchar_t.
    std::memcpy(&c, reply.begin + i * sizeof(wchar_t), sizeof c);
    if (c == L'\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace gui_service
