// The job ownership of QLoadingEvent, kept beside the job's type.
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/core/gui_events.h"

namespace {
bool carries_job(int code) { return code == 3 || code == 5; }
}  // namespace

QLoadingEvent::~QLoadingEvent() {
  if (carries_job(code)) delete reinterpret_cast<EffectJob*>(value);
}

EffectJob* QLoadingEvent::takeJob() {
  if (!carries_job(code)) return nullptr;
  auto* job = reinterpret_cast<EffectJob*>(value);
  value = 0;
  return job;
}
