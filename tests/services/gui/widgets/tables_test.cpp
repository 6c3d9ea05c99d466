// The tables built when the plug-in is loaded.

#include "services/gui/widgets/load_time_tables.h"

#include <gtest/gtest.h>

#include "services/gui/widgets/virtual_key.h"

// Each id equals its position, so an id can also serve as an index into the table.
TEST(LoadTimeTables, EffectTabsInTheirOrder) {
  const char* const names[] = {"主题", "配乐", "字幕", "动画", "音效",
                               "饰品", "边框", "滤镜", "转场", "尺寸"};
  ASSERT_EQ(g_effectTabs.size(), 10u);
  for (size_t i = 0; i < g_effectTabs.size(); ++i) {
    EXPECT_EQ(g_effectTabs[i].id, static_cast<int>(i));
    EXPECT_EQ(g_effectTabs[i].name, QString::fromUtf8(names[i]));
  }
}

// The two lookups must be inverse to each other for types 0 to 8. The last tab, 9, has no key.
TEST(LoadTimeTables, MaterialKeysBothWays) {
  struct Case {
    int type;
    const wchar_t* key;
  };
  const Case cases[] = {{0, L"theme"},     {1, L"music"}, {2, L"subtitle"},
                        {3, L"animation"}, {4, L"sound"}, {5, L"decoration"},
                        {6, L"border"},    {7, L"color"}, {8, L"transitions"}};
  for (const Case& c : cases) {
    EXPECT_EQ(effectTypeKey(c.type), c.key);
    EXPECT_EQ(effectTypeOfKey(c.key), c.type);
  }
  // Types without a key give an empty string, on both sides of the range.
  for (int outside : {-1, 9, 10, 100}) EXPECT_TRUE(effectTypeKey(outside).empty()) << outside;
  // An unknown key gives 10, one past the last tab id. Matching is case-sensitive, so "Theme"
  // fails, and type 7 answers to "color", not "filter".
  for (const wchar_t* unknown : {L"size", L"filter", L"", L"Theme"})
    EXPECT_EQ(effectTypeOfKey(unknown), 10);
}

// Return and Enter share one code, and a key without a mapping, such as F1, gives 0.
TEST(VirtualKeys, QtKeysMapToTheCodesTheStripsCompare) {
  struct Case {
    int qt;
    int vk;
  };
  const Case cases[] = {
      {Qt::Key_Space, 0x20},  {Qt::Key_Left, 37},     {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
      {Qt::Key_Down, 40},     {Qt::Key_Delete, 0x2E}, {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
      {Qt::Key_Escape, 0x1B}, {Qt::Key_A, 'A'},       {Qt::Key_9, '9'},       {Qt::Key_F1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vk::fromQtKey(c.qt), c.vk) << std::hex << c.qt;
}
