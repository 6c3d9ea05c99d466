/*
 * Passes host messages to the stub trace and leaves reply untouched.
 */
#include "services/gui/stubs/material_client.h"

#include "services/gui/stubs/host_message_trace.h"

void MaterialClient::handleHostMessage(int code, void* w1, void*, void* w2, void* w3) {
  stub_trace::note(this, "MaterialClient", code, w1, w2, w3);
}
