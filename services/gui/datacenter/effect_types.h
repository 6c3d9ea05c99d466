#pragma once
// The vocabulary of the effect catalogue: the effect types and their names,
// the record of one downloadable effect (one item of a type's configuration
// file), the category record and the job record handed to the data centre's
// background threads.
//
// Records are created by the loader and owned by the data centre for the
// whole run; screens, tiles, jobs and events keep plain pointers. After
// loading only the three flags change, from several threads, so they are
// atomic; every other field is written once, before the record is shared.

#include <atomic>
#include <string>

enum EffectType : int {
  EffectTheme = 0,
  EffectMusic = 1,
  EffectSubtitle = 2,
  EffectAnimation = 3,
  EffectSound = 4,
  EffectDecoration = 5,
  EffectBorder = 6,
  EffectColor = 7,
  EffectTransitions = 8,
  EffectSize = 9,  // the size panel's; no configuration file, no records
};

constexpr int kEffectTypeCount = 9;  // the types that have records (0 to 8)

// "theme", "music", ... "transitions" for 0 to 8; empty for any other number.
std::wstring effectTypeName(int type);
// The name as UTF-8 (file and folder names, statistics).
const char* effectTypeNameUtf8(int type);
// The root key of the type's configuration file ("themes", ...); null
// outside 0 to 8.
const char* effectRootKey(int type);

// One material file of an effect.
struct EffectFile {
  std::wstring path;  // local path; empty when the file's name was refused
  std::wstring url;   // where it is downloaded from
  std::wstring md5;   // hex digest, either case
};

struct EffectCategory {
  std::wstring category_name;
  std::wstring category_id;
};

struct EffectInfo {
  explicit EffectInfo(int type) : effect_type(type) {}
  virtual ~EffectInfo() = default;
  EffectInfo(const EffectInfo&) = delete;
  EffectInfo& operator=(const EffectInfo&) = delete;

  std::wstring category_id;
  std::wstring category_name;
  std::wstring uuid;
  std::wstring name;
  std::wstring userinfo;  // the author's first-site account name
  int version = 0;
  std::atomic<int> logo_tries{2};  // logo attempts left; written by the logo thread only
  int limit = 0;                   // 0 free, 1 needs a login, 3 needs a subscription
  int effect_type;
  std::atomic<bool> downloaded{false};
  std::atomic<bool> downloading{false};
  EffectFile logo;
};

struct ThemeInfo : EffectInfo {
  ThemeInfo() : EffectInfo(EffectTheme) {}
  std::wstring color;   // uuid of the theme's filter
  std::wstring border;  // uuid of the theme's border
  std::wstring music;
  EffectFile prevideo;
  EffectFile postvideo;
};

struct MusicInfo : EffectInfo {
  MusicInfo() : EffectInfo(EffectMusic) {}
  std::wstring duration;
  EffectFile file;
};

struct SubtitleInfo : EffectInfo {
  SubtitleInfo() : EffectInfo(EffectSubtitle) {}
  EffectFile overlay;
  double overlay_w = 0;
  int duration = 0;
  EffectFile font;
  std::wstring text;
  double font_size = 0;
  std::wstring font_color;
};

// Animations (type 3) and decorations (type 5, motion fields stay 0).
struct AnimationInfo : EffectInfo {
  explicit AnimationInfo(int type = EffectAnimation) : EffectInfo(type) {}
  EffectFile overlay;
  double overlay_w = 0;
  int duration = 0;
  int motion = 0;
  double motion_x = 0;
  double motion_y = 0;
  int motion_mode_x = 0;
  int motion_mode_y = 0;
};

struct SoundInfo : EffectInfo {
  SoundInfo() : EffectInfo(EffectSound) {}
  EffectFile overlay;
  double overlay_w = 0;
  int duration = 0;
  EffectFile sound;
};

struct BorderInfo : EffectInfo {
  BorderInfo() : EffectInfo(EffectBorder) {}
  EffectFile file;
};

struct FilterInfo : EffectInfo {
  FilterInfo() : EffectInfo(EffectColor) {}
  EffectFile file;
  std::wstring filter_str;
};

struct TransitionInfo : EffectInfo {
  TransitionInfo() : EffectInfo(EffectTransitions) {}
  EffectFile file;   // the transition's picture in the material folder
  int fade_id = -2;  // -2 until the item's "id" is read
};

// A job for the loading thread (a material download) or the logo thread.
struct EffectJob {
  int type = 0;                  // the effect type; for logo jobs also the queue's key
  void* requester = nullptr;     // the screen object that made it; never used here
  EffectInfo* effect = nullptr;  // not owned
  std::wstring category_id;
};
