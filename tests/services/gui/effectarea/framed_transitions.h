#pragma once
// What the transitions tab frames: the fade ids of its framed tiles, in
// panel and tile order.

#include <vector>

#include "services/gui/datacenter/effect_types.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"

inline std::vector<int> framed_transitions(const QTransitionsPanelWrapper& tab) {
  std::vector<int> fades;
  for (const QResourcePanel* panel : tab.panels())
    for (const QResourceWndBase* tile : panel->tiles())
      if (tile->isSelectedMark())
        fades.push_back(static_cast<const TransitionInfo*>(tile->effectRecord())->fade_id);
  return fades;
}
