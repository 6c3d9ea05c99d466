/*
 * Builds the lists of items the pack offers, one function per kind, each returning fresh records
 * with no shared state. A record joins an id, a display name in Chinese and a category to the
 * means of making the item: an art kind to draw, a synth function to play or a colour function to
 * apply. Nothing is drawn or played here; the records only name what to use. Themes refer to
 * filters, borders and music by id, so those lists have to be changed together.
 */
#include "tools/effectpack/catalogue.h"

#include <cmath>

#include "tools/effectpack/design.h"

namespace effectpack {
namespace {

using art::Border;
using art::Caption;
using art::Sticker;
namespace d = design;

// Passes the same second argument for all three channels, so a curve such as contrast treats red,
// green and blue alike.
Rgb each(const Rgb& c, double (*f)(double, double), double a) {
  return {f(c[0], a), f(c[1], a), f(c[2], a)};
}

Rgb scale(const Rgb& c, double r, double g, double b) { return {c[0] * r, c[1] * g, c[2] * b}; }

// Uses one floor and one ceiling for the three channels. The airy filter calls fade itself because
// it needs a different floor for each.
Rgb lift(const Rgb& c, double floor, double ceiling) {
  return {fade(c[0], floor, ceiling), fade(c[1], floor, ceiling), fade(c[2], floor, ceiling)};
}

}  // namespace

// The last three strings of a theme are ids from filters(), borders() and music(), in that order.
// Order matters because an id can occur in two lists: youth has "film" twice, first the filter and
// then the border. Renaming an id in one of those lists means renaming it here.
std::vector<Theme_Item> themes() {
  // Items of a group share one Category value, so its id and name cannot drift apart within the
  // list.
  const Category life{"life", QStringLiteral("生活")};
  const Category moments{"moments", QStringLiteral("纪念")};
  return {
      {"travel", QStringLiteral("旅行日记"), life, art::Theme::travel, 62, "fresh", "polaroid",
       "morning_light"},
      {"family", QStringLiteral("温馨时光"), life, art::Theme::family, 65, "airy", "rounded",
       "nocturne"},
      {"birthday", QStringLiteral("生日派对"), moments, art::Theme::birthday, 67, "warm", "stars",
       "lively"},
      {"youth", QStringLiteral("青春纪念"), moments, art::Theme::youth, 64, "film", "film",
       "lively"},
  };
}

// The third value is the synth function itself, not a call, so building the list makes no sound
// data.
std::vector<Music_Item> music() {
  return {
      {"morning_light", QStringLiteral("晨光"), synth::morning_light},
      {"lively", QStringLiteral("轻快"), synth::lively},
      {"nocturne", QStringLiteral("夜曲"), synth::nocturne},
  };
}

std::vector<Caption_Item> captions() {
  const Category classic{"classic", QStringLiteral("经典")};
  const Category fun{"fun", QStringLiteral("趣味")};
  // A subtitle record has no name: its words are what its tile is called by
  // (and what the caption says until the person types over them), so each
  // style's words name it.
  return {
      {"bar", classic, Caption::bar, QStringLiteral("横条字幕")},
      {"ribbon", classic, Caption::ribbon, QStringLiteral("彩带字幕")},
      {"bubble", fun, Caption::bubble, QStringLiteral("气泡字幕")},
      {"note", fun, Caption::note, QStringLiteral("便签字幕")},
  };
}

// Each record begins with id, name, category, sticker and colour, and keeps the struct's defaults
// for whatever is not set afterwards. Movement comes in two forms that can be combined: animated,
// for stickers whose drawing changes with the phase, and the motion fields. The hearts and the
// twinkle use the first, the balloon the second, the butterfly both.
std::vector<Sticker_Item> animations() {
  const Category sweet{"sweet", QStringLiteral("可爱")};
  const Category dream{"dream", QStringLiteral("梦幻")};
  Sticker_Item hearts{"falling_hearts", QStringLiteral("飘落爱心"), sweet, Sticker::falling_hearts,
                      d::rose};
  hearts.width = 0.22;
  hearts.animated = true;
  Sticker_Item butterfly{"butterfly", QStringLiteral("飞舞蝴蝶"), sweet, Sticker::butterfly,
                         d::lavender};
  butterfly.width = 0.16;
  butterfly.animated = true;
  // The value goes on x and the mode on y; the balloon below does the reverse, with its value on y
  // and its mode on x.
  butterfly.motion = 1;
  butterfly.motion_x = 0.4;
  butterfly.motion_mode_y = 1;
  Sticker_Item twinkle{"twinkle", QStringLiteral("闪烁星光"), dream, Sticker::twinkle, d::sun};
  twinkle.width = 0.22;
  twinkle.animated = true;
  Sticker_Item balloon{"balloon", QStringLiteral("升空气球"), dream, Sticker::balloon, d::mint};
  balloon.width = 0.14;
  // animated stays unset because art::sticker draws this balloon the same at every phase.
  balloon.motion = 1;
  balloon.motion_y = -0.3;
  balloon.motion_mode_x = 1;
  return {hearts, butterfly, twinkle, balloon};
}

std::vector<Sticker_Item> sounds() {
  const Category cue{"cue", QStringLiteral("提示")};
  const Category cheer{"cheer", QStringLiteral("欢庆")};
  Sticker_Item ding{"ding_dong", QStringLiteral("叮咚"), cue, Sticker::bell, d::sun};
  // Has to be set before the list below is built, since the list holds copies of these records.
  ding.sound = synth::ding_dong;
  Sticker_Item magic{"magic", QStringLiteral("魔法"), cue, Sticker::wand, d::lavender};
  magic.sound = synth::magic;
  Sticker_Item applause{"applause", QStringLiteral("欢呼"), cheer, Sticker::popper, d::coral};
  applause.sound = synth::applause;
  Sticker_Item drums{"drums", QStringLiteral("鼓声"), cheer, Sticker::drum, d::peach};
  drums.sound = synth::drums;
  std::vector<Sticker_Item> all = {ding, magic, applause, drums};
  // Taken by reference so that the records in the list change, not copies. Width and duration are
  // the same for all four sounds and are set in one place.
  for (Sticker_Item& s : all) {
    s.width = 0.16;
    s.duration_s = 3;
  }
  return all;
}

// The optional sixth value, given for the rainbow and the note, replaces that field's default.
// Values are matched by position, so a field added to the struct ahead of it would shift them.
std::vector<Sticker_Item> decorations() {
  const Category sweet{"sweet", QStringLiteral("可爱")};
  const Category party{"party", QStringLiteral("节日")};
  return {
      {"heart", QStringLiteral("爱心"), sweet, Sticker::heart, d::coral},
      {"star", QStringLiteral("星星"), sweet, Sticker::star, d::sun},
      {"rainbow", QStringLiteral("彩虹"), sweet, Sticker::rainbow, d::sky, 0.26},
      {"crown", QStringLiteral("皇冠"), party, Sticker::crown, d::peach},
      {"balloons", QStringLiteral("气球"), party, Sticker::balloons, d::sky},
      {"note", QStringLiteral("音符"), party, Sticker::note, d::lavender, 0.16},
  };
}

// These ids are also what themes() uses to pick its frames: polaroid, rounded, stars and film.
std::vector<Border_Item> borders() {
  const Category plain{"plain", QStringLiteral("简约")};
  const Category fun{"fun", QStringLiteral("趣味")};
  return {
      {"simple", QStringLiteral("白色相框"), plain, Border::simple},
      {"polaroid", QStringLiteral("拍立得"), plain, Border::polaroid},
      {"rounded", QStringLiteral("圆角暗框"), plain, Border::rounded},
      {"film", QStringLiteral("胶片"), fun, Border::film},
      {"stars", QStringLiteral("星光"), fun, Border::stars},
      {"lace", QStringLiteral("花边"), fun, Border::lace},
  };
}

// Each filter has two parts. The lambda maps one colour to another and captures nothing, so its
// result depends on that colour alone. Effects that need a pixel's position or its neighbours,
// such as vignette and unsharp, go into the string instead, written in FFmpeg's filter syntax with
// a leading comma to follow an earlier filter.
std::vector<Filter_Item> filters() {
  const Category natural{"natural", QStringLiteral("自然")};
  const Category style{"style", QStringLiteral("风格")};
  return {
      {"warm", QStringLiteral("暖阳"), natural,
       [](const Rgb& c) {
         // Tints first, then strengthens the colour, then applies contrast, so the last two steps
         // act on the tinted colour.
         const Rgb glass = photo_filter(c, {1.0, 0.7, 0.32}, 0.5);
         return each(saturate(glass, 1.3), contrast, 0.15);
       },
       ",vignette=angle=PI/8"},
      {"fresh", QStringLiteral("薄荷"), natural,
       [](const Rgb& c) {
         const Rgb s = saturate(lift(c, 0.06, 1.0), 0.9);
         // Lowers red and raises green and blue slightly: three equal channels of 0.5 become 0.43,
         // 0.53 and 0.52.
         return scale(s, 0.86, 1.06, 1.04);
       },
       ""},
      {"airy", QStringLiteral("日系"), natural,
       [](const Rgb& c) {
         const Rgb s = saturate(c, 0.75);
         // The floor rises from red to blue, 0.1, 0.12 and 0.15, so the channels are not treated
         // alike as they would be in lift.
         return Rgb{fade(s[0], 0.1, 1.0), fade(s[1], 0.12, 1.0), fade(s[2], 0.15, 1.0)};
       },
       ""},
      {"vivid", QStringLiteral("浓郁"), natural,
       [](const Rgb& c) { return each(saturate(c, 1.6), contrast, 0.4); }, ",unsharp=5:5:0.5"},
      {"mono", QStringLiteral("黑白"), style,
       [](const Rgb& c) {
         // Reduces the colour to a single brightness before the contrast, so the channels cannot
         // drift apart.
         const double y = contrast(luma(c), 0.45);
         // Blue is kept 2% higher for a slightly cool grey: 0.5 gives 0.5, 0.5, 0.51.
         return Rgb{y, y, y * 1.02};
       },
       ""},
      {"retro", QStringLiteral("复古"), style,
       [](const Rgb& c) {
         const double y = contrast(luma(c), 0.2);
         // Rebuilds a colour from brightness alone, strongest in red and weakest in blue: 0.5
         // gives 0.55, 0.475, 0.36 before the lift.
         const Rgb sepia{y * 1.1, y * 0.95, y * 0.72};
         return lift(sepia, 0.08, 0.93);
       },
       ",noise=alls=10:allf=t,vignette"},
      {"film", QStringLiteral("胶片"), style,
       [](const Rgb& c) {
         // Colour is reduced before toning, so the two added tones are not weakened by the
         // saturation step.
         const Rgb toned = split_tone(saturate(c, 0.65), {0.25, 0.55, 0.65}, {0.8, 0.55, 0.3}, 0.9);
         // Contrast comes first and lift last, so the 0.1 to 0.94 range is applied to the finished
         // colour and not stretched again.
         return lift(each(toned, contrast, 0.4), 0.1, 0.94);
       },
       ",vignette=angle=PI/7"},
      {"dusk", QStringLiteral("暮光"), style,
       [](const Rgb& c) {
         const Rgb glass = photo_filter(c, {0.85, 0.45, 0.9}, 0.45);
         return split_tone(glass, {0.45, 0.35, 0.65}, {0.75, 0.55, 0.5}, 0.35);
       },
       ",vignette=angle=PI/6"},
  };
}

// The number is a transition's only identity besides its name, and the list has neither a picture
// nor a function to go with it. The numbers run from 0 to 44 without gaps or repeats, so a changed
// number would attach the name to another transition. The category does not depend on the number:
// basic, shapes and motion are mixed along the list.
std::vector<Transition_Item> transitions() {
  const Category basic{"basic", QStringLiteral("基础")};
  const Category shapes{"shapes", QStringLiteral("图形")};
  const Category motion{"motion", QStringLiteral("动感")};
  return {
      {0, QStringLiteral("黑场淡入"), basic},   {1, QStringLiteral("方块下落"), shapes},
      {2, QStringLiteral("圆点"), shapes},      {3, QStringLiteral("方格"), shapes},
      {4, QStringLiteral("矩形展开"), shapes},  {5, QStringLiteral("菱形"), shapes},
      {6, QStringLiteral("圆形扩散"), shapes},  {7, QStringLiteral("箭头"), shapes},
      {8, QStringLiteral("圆环"), shapes},      {9, QStringLiteral("同心圆"), shapes},
      {10, QStringLiteral("百叶窗"), basic},    {11, QStringLiteral("十字收缩"), shapes},
      {12, QStringLiteral("四角收缩"), shapes}, {13, QStringLiteral("米字"), shapes},
      {14, QStringLiteral("交错条纹"), motion}, {15, QStringLiteral("三角退散"), shapes},
      {16, QStringLiteral("横向拉伸"), basic},  {17, QStringLiteral("中心放大"), basic},
      {18, QStringLiteral("纵向拉伸"), basic},  {19, QStringLiteral("楔形"), shapes},
      {20, QStringLiteral("左右展开"), basic},  {21, QStringLiteral("上下展开"), basic},
      {22, QStringLiteral("向左推"), motion},   {23, QStringLiteral("向下推"), motion},
      {24, QStringLiteral("向上推"), motion},   {25, QStringLiteral("向右推"), motion},
      {26, QStringLiteral("锯齿擦除"), motion}, {27, QStringLiteral("锯齿分开"), motion},
      {28, QStringLiteral("从右擦入"), basic},  {29, QStringLiteral("从左擦入"), basic},
      {30, QStringLiteral("从下擦入"), basic},  {31, QStringLiteral("从上擦入"), basic},
      {32, QStringLiteral("时钟"), motion},     {33, QStringLiteral("双向扫"), motion},
      {34, QStringLiteral("四象限"), motion},   {35, QStringLiteral("扇形"), motion},
      {36, QStringLiteral("扇形展开"), motion}, {37, QStringLiteral("双扇形"), motion},
      {38, QStringLiteral("旋转进入"), motion}, {39, QStringLiteral("中心方框"), shapes},
      {40, QStringLiteral("左上展开"), shapes}, {41, QStringLiteral("左下展开"), shapes},
      {42, QStringLiteral("右上展开"), shapes}, {43, QStringLiteral("右下展开"), shapes},
      {44, QStringLiteral("开门"), motion},
  };
}

}  // namespace effectpack
