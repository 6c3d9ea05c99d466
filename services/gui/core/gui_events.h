#pragma once
// The custom event types of the window plug-in, in one place so that the
// numbers never clash. Types registered at run time (the main frame's
// dropped-files event) come from QEvent::registerEventType, which counts
// down from QEvent::MaxUser and so stays clear of these.

#include <cstdint>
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

struct EffectInfo;
struct EffectJob;

// A job for the effect data centre's threads. Code 3 queues a logo job and
// code 5 a download job (value: the EffectJob, which the event owns until
// a thread takes it); code 4 names the type whose logos go first (value:
// the type).
class QLoadingEvent : public QEvent {
 public:
  QLoadingEvent(std::intptr_t value, int code)
      : QEvent(gui_events::LOADING), value(value), code(code) {}
  // Frees a job that no thread took (datacenter/loading_events.cpp).
  ~QLoadingEvent() override;

  // The job of code 3 or 5, now the caller's; null for other codes.
  EffectJob* takeJob();

  std::intptr_t value;
  int code;
};

// A data-centre result for a screen: code 1 a type was loaded (no record),
// 3 a logo arrived or was given up, 5 a download ended. effect points into
// the data centre's catalogue (not owned).
class QLoadedCallBackEvent : public QEvent {
 public:
  QLoadedCallBackEvent(int code, int type, std::wstring category_id, bool success,
                       EffectInfo* effect)
      : QEvent(gui_events::LOADED_CALLBACK),
        code(code),
        type(type),
        category_id(std::move(category_id)),
        success(success),
        effect(effect) {}

  int code;
  int type;
  std::wstring category_id;
  bool success;
  EffectInfo* effect;
};
