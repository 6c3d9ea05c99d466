/*
 * Carries results from the data centre's threads to the screens: post() queues an event to the
 * relay itself, and customEvent() later hands a copy to the receivers chosen by code and success.
 */
#include "services/gui/datacenter/loaded_event_relay.h"

#include <QCoreApplication>
#include <QThread>

#include "services/gui/core/gui_events.h"
#include "services/gui/core/ui_registry.h"

LoadedEventRelay::LoadedEventRelay() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    if (thread() != app->thread()) moveToThread(app->thread());
  }
}

void LoadedEventRelay::post(int code, int type, std::wstring category_id, bool success,
                            EffectInfo* effect) {
  // The lambda runs before post() returns, so capturing the arguments by reference is sound.
  m_handover.post([&] {
    QCoreApplication::postEvent(
        this, new QLoadedCallBackEvent(code, type, std::move(category_id), success, effect));
  });
}

bool LoadedEventRelay::forMaterialCentre(int code, bool) { return code == 3 || code == 5; }

bool LoadedEventRelay::forEffectContainer(int code, bool success) {
  return code == 1 || code == kPackStateCode || ((code == 3 || code == 5) && success);
}

void LoadedEventRelay::customEvent(QEvent* event) {
  m_handover.receive();
  if (event->type() != gui_events::LOADED_CALLBACK) return;
  const auto* e = static_cast<QLoadedCallBackEvent*>(event);
  UiRegistry& registry = UiRegistry::instance();
  const auto hand = [e](QObject* receiver) {
    if (!receiver) return;
    // sendEvent() takes no ownership, so a copy on the stack is enough, and what one receiver does
    // to its event cannot reach the next.
    QLoadedCallBackEvent copy(e->code, e->type, e->category_id, e->success, e->effect);
    QCoreApplication::sendEvent(receiver, &copy);
  };
  if (forMaterialCentre(e->code, e->success)) hand(registry.mainReceiver());
  if (forEffectContainer(e->code, e->success)) hand(registry.effectReceiver());
}
