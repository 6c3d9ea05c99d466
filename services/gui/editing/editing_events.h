#pragma once
// Posted events of the editing screens that own what they carry, so a
// notice whose receiver is gone before delivery frees its data with the
// event. They are QGuiEvents (type 5001) with the code their handlers
// expect; data points at the event's own member.

#include <string>

#include <QHash>
#include <QImage>

#include "services/gui/core/gui_events.h"
#include "services/gui/editing/source_change.h"

enum EditingEventCode : int {
  EditingThumbnail = 1,  // QThumbnailGuiEvent
  EditingText = 3,       // QTextGuiEvent, or a loading progress value
  EditingPlayState = 4,
  EditingSourceChanged = 8,  // QSourceChangedGuiEvent
};

// A clip notice as it reached the window layer: its text and a copy of
// every picture its "thumbnail_addr" values named (their addresses are
// already handed back to the engine). GuiCmd 25 carries one too.
struct NoticeText {
  std::wstring text;
  QHash<qint64, QImage> pictures;

  // Copies the pictures of the text's "clips" list (any thread).
  static NoticeText fromClipNotice(const std::wstring& text);
  // The copy for an address; a null picture when none was made.
  QImage picture(qint64 address) const { return pictures.value(address); }
};

class QTextGuiEvent : public QGuiEvent {
 public:
  explicit QTextGuiEvent(NoticeText notice)
      : QGuiEvent(EditingText, nullptr), notice(std::move(notice)) {
    data = &this->notice;
  }
  NoticeText notice;
};

// A copied clip picture for the cell that asked for it.
struct ThumbnailDelivery {
  QImage picture;         // null when the engine gave none
  qint64 targetCell = 0;  // "destWnd" as received
  qint64 address = 0;     // the engine's address (already handed back)
  int clipId = 0;
};

class QThumbnailGuiEvent : public QGuiEvent {
 public:
  explicit QThumbnailGuiEvent(ThumbnailDelivery delivery)
      : QGuiEvent(EditingThumbnail, nullptr), delivery(std::move(delivery)) {
    data = &this->delivery;
  }
  ThumbnailDelivery delivery;
};

class QSourceChangedGuiEvent : public QGuiEvent {
 public:
  explicit QSourceChangedGuiEvent(SourceChange source)
      : QGuiEvent(EditingSourceChanged, nullptr), source(std::move(source)) {
    data = &this->source;
  }
  SourceChange source;
};
