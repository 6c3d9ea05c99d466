/*
 * Sends encode commands to the engine and brings its state notices back to the UI thread. A start
 * is one JSON command whose answer decides success. Notices are parsed on whatever thread delivers
 * them and posted as events, which customEvent turns into progress or failed signals. Both
 * directions share the refusal globals: the notice handler fills them while startEncode is still
 * waiting for its answer, and startEncode then reads the reason from them.
 */
#include "services/gui/editing/save/encode_request.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QEvent>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "services/gui/core/gui_multimedia_command.h"

namespace {

using bo::common::json_put_int64;
using bo::common::json_put_wstring;

// The reason of the last refused encode start (an FFmpeg code), and the
// clip's file it names, if any.
std::atomic<int> g_refusal{0};
// Guards only g_refusalSource, which holds a string; the code beside it is atomic and needs no
// lock.
std::mutex g_refusalLock;
SourceChange g_refusalSource;

const QEvent::Type kEncodeNotice = static_cast<QEvent::Type>(QEvent::registerEventType());

class EncodeNoticeEvent : public QEvent {
 public:
  EncodeNoticeEvent(qint64 value, int error, SourceChange source)
      : QEvent(kEncodeNotice), value(value), error(error), source(std::move(source)) {}
  qint64 value;
  int error;
  SourceChange source;
};

// With no source change the clip id and file keep their defaults, so callers test change first.
SourceChange sourceOf(const bo::common::Json_Document& document) {
  SourceChange source;
  source.change = bo::common::json_node_get_int(L"source_change", document);
  if (source.change == SourceChange::None) return source;
  source.clipId = bo::common::json_node_get_int(L"source_clip", document);
  source.file = QString::fromStdWString(document.get_string(L"source_file"));
  return source;
}

}  // namespace

bool startEncode(const EncodeRequest& request, int* refusal, SourceChange* source) {
  // Cleared before sending, because an error that ended an earlier encode is stored here too and
  // would otherwise pass for this start's reason.
  g_refusal = 0;
  {
    std::lock_guard<std::mutex> guard(g_refusalLock);
    g_refusalSource = SourceChange();
  }
  GuiMultimediaCommand command("multimedia.encode_start");
  json_put_wstring(command.payload, L"mode", L"normal");
  json_put_wstring(command.payload, L"des_file_name",
                   (request.name + QStringLiteral(".") + request.format).toStdWString());
  json_put_wstring(command.payload, L"des_file_path", request.folder.toStdWString());
  json_put_wstring(command.payload, L"des_format", request.format.toStdWString());
  json_put_wstring(command.payload, L"src_file_name", request.source_file.toStdWString());
  json_put_int64(command.payload, L"start_pos", request.start_pos);
  json_put_int64(command.payload, L"end_pos", request.end_pos);
  const bool started = command.send() != L"error";
  // Written only on a refusal; a caller's variable is left as it was when the encode starts.
  if (!started && refusal) *refusal = g_refusal.exchange(0);
  if (!started && source) {
    std::lock_guard<std::mutex> guard(g_refusalLock);
    *source = g_refusalSource;
  }
  return started;
}

bool stopEncode() {
  GuiMultimediaCommand command("multimedia.encode_stop");
  return command.send() == L"confirm";
}

void EncodeNotices::handleHostMessage(const char* name, const wchar_t* payload) {
  if (!name || !payload || std::strcmp(name, "gui.livewindow.encode_state") != 0) return;
  bo::common::Json_Document document;
  if (!document.parse(payload)) return;
  const int state = bo::common::json_node_get_int(L"state", document);
  const int error = bo::common::json_node_get_int(L"error", document);
  SourceChange source = state == 0 && error != 0 ? sourceOf(document) : SourceChange();
  // A start the engine refuses is told before its answer, on the asking
  // thread's call.
  if (state == 0 && error != 0) {
    g_refusal = error;
    std::lock_guard<std::mutex> guard(g_refusalLock);
    g_refusalSource = source;
  }
  qint64 value = 0;
  // State 1 with pts 2500000 posts 2500000, state 0 posts -2, and other states post 0. With an
  // error set, customEvent ignores the value and emits failed.
  if (state == 1) value = bo::common::json_node_get_int64(L"pts", document);
  if (state == 0) value = -2;
  // The event queue owns the event from here and deletes it after delivery.
  QCoreApplication::postEvent(
      this, new EncodeNoticeEvent(value, state == 0 ? error : 0, std::move(source)));
}

void EncodeNotices::customEvent(QEvent* event) {
  if (event->type() != kEncodeNotice) return;
  const auto* notice = static_cast<EncodeNoticeEvent*>(event);
  if (notice->error != 0)
    emit failed(notice->error, notice->source);
  else
    emit progress(notice->value);
}
