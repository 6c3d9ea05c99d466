#pragma once
// Whether any clip of a clip map uses a transition (the transition-in-use
// request). Works on any map whose values are clips, or pointers to clips,
// with a fade_id member.

#include <type_traits>

namespace mev::svc::multimedia {

template <typename Clip_Map>
bool transition_in_use(const Clip_Map& clips, int fade_id) {
  for (const auto& entry : clips) {
    const auto& clip = entry.second;
    if constexpr (std::is_pointer_v<std::decay_t<decltype(clip)>> || requires { clip.get(); }) {
      if (clip && clip->fade_id == fade_id) return true;
    } else {
      if (clip.fade_id == fade_id) return true;
    }
  }
  return false;
}

}  // namespace mev::svc::multimedia
