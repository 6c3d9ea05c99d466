/*
 * Holds the record in a function-local static; reset() forgets the published pointers without
 * deleting the objects behind them.
 */
#include "services/gui/core/ui_registry.h"

UiRegistry& UiRegistry::instance() {
  static UiRegistry registry;
  return registry;
}

int UiRegistry::leaveModal() {
  const int before = m_openDialogs;
  m_openDialogs = before < 0 ? 0 : before - 1;
  return before;
}

void UiRegistry::reset() {
  m_openDialogs = 0;
  m_playWindowPanel = nullptr;
  m_effectReceiver = nullptr;
  m_mainReceiver = nullptr;
}
