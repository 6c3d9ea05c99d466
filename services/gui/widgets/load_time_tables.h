#pragma once
// Constant tables built when the plug-in is loaded and never changed, so any
// thread may read them without a lock: the embellish screen's effect tabs and
// the key words of the kinds of effect material.

#include <array>
#include <string>

#include <QString>

enum EffectType : int {
  EffectTheme = 0,
  EffectMusic = 1,
  EffectSubtitle = 2,
  EffectAnimation = 3,
  EffectSound = 4,
  EffectDecoration = 5,
  EffectBorder = 6,
  EffectFilter = 7,
  EffectTransition = 8,
  EffectSize = 9,
  EffectNone = 10,  // a key word that names no kind
};

struct EffectTabInfo {
  int id;        // an EffectType
  QString name;  // the tab's Chinese name
};

// The main effect tab bar, first to last.
extern const std::array<EffectTabInfo, 10> g_effectTabs;

// Key words of the material kinds 0 to 8 (the size kind has none).
extern const std::array<std::wstring, 9> g_effectTypeKeys;

// The key word of a kind; empty outside 0 to 8.
std::wstring effectTypeKey(int type);
// The kind of a key word; EffectNone (10) for a word not in the table.
int effectTypeOfKey(const std::wstring& key);
