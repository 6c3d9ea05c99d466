/*
 * Pairs each effect tab with its label and each effect material kind with a key word, converting
 * both ways by using the kind's number as the table index.
 */
#include "services/gui/widgets/load_time_tables.h"

const std::array<EffectTabInfo, 10> g_effectTabs = {{
    {EffectTheme, QString::fromUtf8("主题")},
    {EffectMusic, QString::fromUtf8("配乐")},
    {EffectSubtitle, QString::fromUtf8("字幕")},
    {EffectAnimation, QString::fromUtf8("动画")},
    {EffectSound, QString::fromUtf8("音效")},
    {EffectDecoration, QString::fromUtf8("饰品")},
    {EffectBorder, QString::fromUtf8("边框")},
    {EffectFilter, QString::fromUtf8("滤镜")},
    {EffectTransition, QString::fromUtf8("转场")},
    {EffectSize, QString::fromUtf8("尺寸")},
}};

// Entry i must stay the word of EffectType i: index 7 is EffectFilter, whose word is "color".
const std::array<std::wstring, 9> g_effectTypeKeys = {
    L"theme",      L"music",  L"subtitle", L"animation",   L"sound",
    L"decoration", L"border", L"color",    L"transitions",
};

std::wstring effectTypeKey(int type) {
  // EffectSize (9) and EffectNone (10) fall outside the nine words too.
  if (type < 0 || type >= static_cast<int>(g_effectTypeKeys.size())) return std::wstring();
  return g_effectTypeKeys[static_cast<size_t>(type)];
}

int effectTypeOfKey(const std::wstring& key) {
  for (size_t i = 0; i < g_effectTypeKeys.size(); ++i)
    if (g_effectTypeKeys[i] == key) return static_cast<int>(i);
  return EffectNone;
}
