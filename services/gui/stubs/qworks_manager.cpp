/*
 * Hands each host message to the shared trace and does nothing else.
 */
#include "services/gui/stubs/qworks_manager.h"

#include "services/gui/stubs/host_message_trace.h"

void QWorksManager::handleHostMessage(int code, void* w1, void*, void* w2, void* w3) {
  stub_trace::note(this, "QWorksManager", code, w1, w2, w3);
}
