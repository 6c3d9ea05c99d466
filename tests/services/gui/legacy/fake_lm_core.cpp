/*
 * Answers the player core's single entry point by recording each call in one static state, which
 * tests reach through fake_core_state.
 */
#include "tests/services/gui/legacy/fake_lm_core.h"

#include <cstring>

namespace {
constexpr std::size_t BLOCK_BYTES = 6456;
Fake_Core_State state;
}  // namespace

extern "C" __attribute__((visibility("default"))) Fake_Core_State* fake_core_state() {
  return &state;
}

extern "C" __attribute__((visibility("default"))) int lmplayer_external(const char* command,
                                                                        intptr_t, intptr_t,
                                                                        void* param,
                                                                        intptr_t handle) {
  Fake_Core_Call call;
  call.command = command;
  call.param = param;
  call.handle = handle;
  const std::string name = command;
  if (name == "internal.createLmplayer") {
    *reinterpret_cast<uint32_t*>(handle) = 77;
  } else if (name == "internal.setCallback") {
    // Here param is an object and not a parameter block, so it must not fall through to the copy
    // below.
    state.callback = static_cast<bo::svc::lmplayer::ILMCore::CallBack*>(param);
  } else if (param) {
    // The full size is copied whatever the command, so a caller must pass a block at least that
    // long.
    const auto* bytes = static_cast<const unsigned char*>(param);
    call.block.assign(bytes, bytes + BLOCK_BYTES);
  }
  state.calls.push_back(std::move(call));
  return 5;
}
