#pragma once
// The custom event types of the window plug-in, in one place so that the
// numbers never clash. Types registered at run time (the main frame's
// dropped-files event) come from QEvent::registerEventType, which counts
// down from QEvent::MaxUser and so stays clear of these.

#include <string>

#include <QEvent>

namespace gui_events {

constexpr QEvent::Type GUI = static_cast<QEvent::Type>(5001);
constexpr QEvent::Type SELECT = static_cast<QEvent::Type>(5002);
constexpr QEvent::Type SELECT_WITH_VALUE = static_cast<QEvent::Type>(5003);
constexpr QEvent::Type LOADING = static_cast<QEvent::Type>(5100);
constexpr QEvent::Type LOADED_CALLBACK = static_cast<QEvent::Type>(5101);

}  // namespace gui_events

// Work of the editing screens posted to the widget that owns the state.
// Codes: 1 clip thumbnails ready, 2 encode state, 3 add-clip state or
// loading progress, 4 play state. Who frees data is fixed by the poster
// and its handler; the event never does.
class QGuiEvent : public QEvent {
 public:
  QGuiEvent(int code, void* data) : QEvent(gui_events::GUI), code(code), data(data) {}

  int code;
  void* data;
  int extra = 0;
};

// An effect chosen by name or uuid (5002), or an effect's name and value at
// a feature switch (5003). The receiver takes ownership of the texts.
class QSelectEvent : public QEvent {
 public:
  QSelectEvent(QEvent::Type type, std::wstring* text, int number = 0)
      : QEvent(type), text(text), number(number) {}
  QSelectEvent(QEvent::Type type, std::wstring* text, std::wstring* value)
      : QEvent(type), text(text), value(value) {}

  std::wstring* text = nullptr;
  std::wstring* value = nullptr;
  int number = 0;
};

// A job or data pointer for the material loaders; code 3, 4 or 5.
class QLoadingEvent : public QEvent {
 public:
  QLoadingEvent(void* data, int code) : QEvent(gui_events::LOADING), data(data), code(code) {}

  void* data;
  int code;
};

// A loader thread's result for a UI receiver.
class QLoadedCallBackEvent : public QEvent {
 public:
  QLoadedCallBackEvent(int effect_type, int result, std::wstring text, bool success, int extra)
      : QEvent(gui_events::LOADED_CALLBACK),
        effect_type(effect_type),
        result(result),
        text(std::move(text)),
        success(success),
        extra(extra) {}

  int effect_type;
  int result;
  std::wstring text;
  bool success;
  int extra;
};
