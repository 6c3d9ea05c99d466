/*
 * Checks the JSON text that size_info_text builds for a mode and a source size against worked
 * tables of the largest and smallest sizes on offer. The choices are read into a list in which an
 * entry's position encodes its ratio and crop, so a table needs to name only the entries it cares
 * about. Two more tests look at the raw text for key order and quoted values, and at a zero or
 * negative side, which leaves no choices to select.
 */
#include <gtest/gtest.h>

#include "common/json/json_document.h"
#include "services/multimedia/geometry/size_info_text.h"

namespace mm = mev::svc::multimedia;

namespace {

// In the tables ratio 0 keeps the source's shape, while 1, 2 and 3 come out as 16:9, 4:3 and 1:1.
// One side of each minimum is 100 and the other is cut down to a whole number: 100 * 16 / 9 gives
// 177 by 100, and 100 * 9 / 16 gives 100 by 56.
struct Choice {
  int ratio;
  bool crop;
  int max_w, max_h, min_w, min_h;
};

struct Choices_Case {
  const char* name;
  int mode, width, height;
  std::vector<Choice> expected;  // checked entries (of the 8)
};

TEST(SizeInfoText, OffersLargestAndSmallestSizePerRatioAndCrop) {
  // Fractions are cut, not rounded: the 720x1280 portrait at height 1080 is 1080 * 720 / 1280 =
  // 607.5 wide, expected as 607, and 16:9 at height 240 is 426.
  const Choices_Case cases[] = {
      {"landscape 720p, mode 1",
       1,
       1280,
       720,
       {{0, false, 1920, 1080, 177, 100},
        {1, false, 1920, 1080, 177, 100},
        {1, true, 1920, 1080, 177, 100},
        {2, false, 1440, 1080, 133, 100},
        {3, false, 1080, 1080, 100, 100},
        {3, true, 1080, 1080, 100, 100}}},
      {"4K in mode 2: crop keeps the full height",
       2,
       3840,
       2160,
       {{1, false, 1920, 1080, 177, 100},
        {1, true, 3840, 2160, 177, 100},
        {3, true, 2160, 2160, 100, 100}}},
      {"small picture in mode 2",
       2,
       320,
       240,
       {{1, false, 426, 240, 100, 56},
        {1, true, 426, 240, 100, 56},
        {2, false, 320, 240, 133, 100}}},
      {"portrait: wider ratios are bounded by the width",
       1,
       720,
       1280,
       {{0, false, 607, 1080, 56, 100},
        {1, false, 1920, 1080, 100, 56},
        {3, false, 1080, 1080, 100, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bo::common::Json_Document doc;
    ASSERT_TRUE(doc.parse(mm::size_info_text(c.mode, c.width, c.height)));
    EXPECT_EQ(doc.get_string(L"default_w"), std::to_wstring(c.width));
    EXPECT_EQ(doc.get_string(L"default_h"), std::to_wstring(c.height));
    EXPECT_EQ(doc.get_string(L"b_src_ratio"), L"false");
    ASSERT_TRUE(doc.select(L"size_info"));
    std::vector<Choice> got;
    // The selection already stands on its first entry, so the body reads before next() moves on.
    do {
      EXPECT_EQ(doc.item_int(L"module"), c.mode);
      got.push_back({doc.item_int(L"ratio"), doc.item_string(L"crop") == L"true",
                     doc.item_int(L"max_w"), doc.item_int(L"max_h"), doc.item_int(L"min_w"),
                     doc.item_int(L"min_h")});
    } while (doc.next());
    // Must stop the test on a mismatch, because the lookups below index up to 7 without a check.
    ASSERT_EQ(got.size(), 8u);
    // Four ratios, each without crop and then with it: entry 5 is ratio 2 with crop.
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ratio, static_cast<int>(i / 2));
      EXPECT_EQ(got[i].crop, i % 2 == 1);
    }
    for (const auto& e : c.expected) {
      const Choice& g = got[static_cast<size_t>(e.ratio * 2 + (e.crop ? 1 : 0))];
      SCOPED_TRACE(e.ratio * 2 + (e.crop ? 1 : 0));
      EXPECT_EQ(g.max_w, e.max_w);
      EXPECT_EQ(g.max_h, e.max_h);
      EXPECT_EQ(g.min_w, e.min_w);
      EXPECT_EQ(g.min_h, e.min_h);
    }
  }
}

// Searches the text itself, since values read through the parsed document show neither the order
// of the keys nor the quotes around numbers.
TEST(SizeInfoText, KeysComeInTheirOrderAndValuesAreTexts) {
  const std::wstring text = mm::size_info_text(1, 1280, 720);
  const size_t dw = text.find(L"\"default_w\": \"1280\"");
  const size_t dh = text.find(L"\"default_h\": \"720\"");
  const size_t src = text.find(L"\"b_src_ratio\": \"false\"");
  const size_t info = text.find(L"\"size_info\"");
  ASSERT_NE(dw, std::wstring::npos);
  // npos is the largest size_t, so a missing default_h or b_src_ratio fails the comparison after
  // its own, and a missing size_info fails the first key search below.
  EXPECT_LT(dw, dh);
  EXPECT_LT(dh, src);
  EXPECT_LT(src, info);
  const wchar_t* keys[] = {L"\"module\"", L"\"ratio\"", L"\"crop\"", L"\"max_w\"",
                           L"\"max_h\"",  L"\"min_w\"", L"\"min_h\""};
  size_t at = info;
  for (const wchar_t* k : keys) {
    size_t next = text.find(k, at);
    ASSERT_NE(next, std::wstring::npos) << k;
    at = next;
  }
}

// The given width is still written out as it came, even 0, but there is no size_info entry to
// select.
TEST(SizeInfoText, NoChoicesWithoutAReferenceSize) {
  for (auto [w, h] : {std::pair{1280, 0}, std::pair{0, 720}, std::pair{1280, -5}}) {
    bo::common::Json_Document doc;
    ASSERT_TRUE(doc.parse(mm::size_info_text(1, w, h)));
    EXPECT_EQ(doc.get_string(L"default_w"), std::to_wstring(w));
    EXPECT_FALSE(doc.select(L"size_info"));
  }
}

}  // namespace
