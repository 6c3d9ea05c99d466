#pragma once
// The callback interface of the makers' player core, in the core's order of
// declaration: 33 operations. The core calls them on its own threads. Only
// the named ones carry meaning for this system; operations 28 to 32 do
// nothing and operation 33 answers 0 unless overridden.

#include <cstdint>

namespace bo::svc::lmplayer {

struct ILMCore {
  // A media-information record; the duration in seconds sits at byte 1024.
  static constexpr std::size_t MEDIA_DURATION_OFFSET = 1024;
  // The record of event type 0 (buffering progress).
  struct EventCounts {
    int64_t done;
    int64_t total;
  };

  class CallBack {
   public:
    virtual ~CallBack() = default;
    virtual void onOperation1() = 0;
    virtual void onOperation2() = 0;
    virtual void onOpened(const void* mediaInfo) = 0;  // 3
    virtual void onOperation4() = 0;
    virtual void onOperation5(intptr_t a, intptr_t b) = 0;
    virtual void onStateChanged(intptr_t state) = 0;  // 6: 0 stopped, 1 playing, 2 paused
    virtual void onOperation7() = 0;
    virtual void onOperation8() = 0;
    virtual void onOperation9() = 0;
    virtual void onOperation10(intptr_t a, intptr_t b) = 0;
    virtual void onOperation11(intptr_t a) = 0;
    virtual void onOperation12(intptr_t a) = 0;
    virtual void onOperation13(intptr_t a) = 0;
    virtual void onOperation14() = 0;
    virtual void onOperation15() = 0;
    virtual void onPosition(double seconds) = 0;  // 16
    virtual void onOperation17(intptr_t a) = 0;
    virtual void onOperation18(intptr_t a) = 0;
    virtual void onOperation19(intptr_t a, intptr_t b) = 0;
    virtual void onOperation20(intptr_t a, intptr_t b) = 0;
    virtual void onOperation21() = 0;
    virtual void onVolume(intptr_t level) = 0;  // 22
    virtual void onOperation23() = 0;
    virtual void onOperation24(intptr_t a) = 0;
    virtual void onOperation25(intptr_t a) = 0;
    virtual void onOperation26(intptr_t a) = 0;
    virtual void onOperation27(intptr_t a) = 0;
    virtual void onOperation28(intptr_t) {}
    virtual void onOperation29(intptr_t) {}
    virtual void onOperation30(intptr_t) {}
    virtual void onOperation31(intptr_t) {}
    virtual void onOperation32(intptr_t) {}
    virtual int onEvent(intptr_t type, const void* record) { return 0; }  // 33
  };
};

// The core's single export "lmplayer_external": command name, two zero
// words, the parameter block (or the callback, or null) and the player
// handle (for "internal.createLmplayer" the address of the handle field).
using LMPlayerEntry = int (*)(const char* command, intptr_t zero1, intptr_t zero2, void* param,
                              intptr_t handle);

}  // namespace bo::svc::lmplayer
