#pragma once
// A stand-in for the makers' player core, built as mev_lmplayer.so beside
// the test executable: it records every command with a copy of the
// parameter block and keeps the registered callback.

#include <cstdint>
#include <string>
#include <vector>

#include "services/gui/legacy/lm_core_callback.h"

struct Fake_Core_Call {
  std::string command;
  std::vector<unsigned char> block;  // a copy of the 6456 bytes, when given
  void* param = nullptr;
  intptr_t handle = 0;
};

struct Fake_Core_State {
  std::vector<Fake_Core_Call> calls;
  bo::svc::lmplayer::ILMCore::CallBack* callback = nullptr;
};

extern "C" Fake_Core_State* fake_core_state();
