#include "services/gui/core/work_changes.h"

#include <atomic>
#include <cstring>

namespace work_changes {
namespace {

constexpr unsigned long long kNeverSaved = ~0ULL;

std::atomic<unsigned long long> g_changes{0};
std::atomic<unsigned long long> g_savedAt{kNeverSaved};

// Requests that leave the work as it is.
bool leavesTheWork(const char* verb) {
  static const char* const kLooks[] = {
      "play_start",
      "play_pause",
      "clip_seek",
      "release_pointer",
      "set_livewindow",
      "set_play_win_size",
      "encode_start",
      "encode_stop",
      "set_mode",
      "jump_to_other_mode",
      "check_effect_in_use",
      "is_transition_in_use",
      "get_overlay_by_mouse",
      "adjust_overlay_play_size",
      // The transitions the catalogue holds, told as its tiles load (at any
      // time, also right after a save): no choice of the person's.
      "set_available_transitions",
  };
  if (std::strncmp(verb, "get_", 4) == 0) return true;
  for (const char* look : kLooks)
    if (std::strcmp(verb, look) == 0) return true;
  return false;
}

}  // namespace

void note_request(const char* name) {
  static const char kEngine[] = "multimedia.";
  if (!name || std::strncmp(name, kEngine, sizeof(kEngine) - 1) != 0) return;
  if (leavesTheWork(name + sizeof(kEngine) - 1)) return;
  g_changes.fetch_add(1);
}

bool work_changed_since_save() { return g_changes.load() != g_savedAt.load(); }

unsigned long long current() { return g_changes.load(); }

void mark_saved(unsigned long long state) { g_savedAt.store(state); }

}  // namespace work_changes
