#pragma once
// How the data centre's threads reach the screens: a thread posts a
// result here from any thread; on the UI thread the relay hands it to the
// loaded-event receivers of the UI registry that the result is meant for
// (material centre, effect container), which read the registry only there.

#include <string>

#include <QObject>

#include "services/gui/datacenter/queued_handover.h"

struct EffectInfo;

class LoadedEventRelay : public QObject {
  Q_OBJECT
 public:
  // Lives on the application's thread whatever thread makes it.
  LoadedEventRelay();

  // The code of a notice that what the basic service says of the effect
  // pack changed (a bound holds it off, or no longer): the effect
  // container says it again in its panels.
  static constexpr int kPackStateCode = 7;

  // Any thread.
  void post(int code, int type, std::wstring category_id, bool success, EffectInfo* effect);

  // Receivers of a result: codes 1 and kPackStateCode go to the effect
  // container only; codes 3 and 5 to the material centre and, when they
  // succeeded, then to the effect container.
  static bool forMaterialCentre(int code, bool success);
  static bool forEffectContainer(int code, bool success);

 protected:
  void customEvent(QEvent* event) override;

 private:
  QueuedHandover m_handover;
};
