/*
 * Turns the lists of themes, music, captions, stickers, borders, filters and transitions into the
 * pack's folder tree. build() clears the tree and runs one step per effect type. A step first
 * writes the pictures, sounds and clips of its items, then describes them in a catalogue, whose
 * file objects hold digests read back from the disk, so a file must exist before its item is made.
 * Themes point to a filter, a border and a piece of music by uuids that are computed, not looked
 * up. The first failure leaves its text in problem_ and ends the build.
 */
#include "tools/effectpack/pack_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPainter>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <map>

#include <opencv2/core/mat.hpp>

#include "services/multimedia/filter/colour_filter_check.h"
#include "services/multimedia/transition/transitions.h"
#include "tools/effectpack/artwork.h"
#include "tools/effectpack/catalogue.h"
#include "tools/effectpack/design.h"
#include "tools/effectpack/ffmpeg_tool.h"
#include "tools/effectpack/starter_pack.h"

namespace effectpack {
namespace {

// Borders are drawn at the same 1280 x 720 as the theme clips, so a change here alters both.
constexpr int kClipWidth = 1280;
constexpr int kClipHeight = 720;
constexpr int kClipFps = 25;
constexpr double kOpeningSeconds = 3.0;
constexpr double kClosingSeconds = 2.5;
constexpr int kStickerSide = 256;
// Together these give a loop of 24 / 12 = 2 seconds.
constexpr int kGifFrames = 24;
constexpr int kGifFps = 12;
constexpr int kLutSize = 17;
// The name the font gets inside the pack, whatever the source file is called.
constexpr const char* kFontName = "wqy-microhei.ttc";

QString text(const char* ascii) { return QString::fromLatin1(ascii); }

// The result ends in a slash, so callers append a file name directly: type "border" and category
// id "default" give "border/default/".
QString folder_of(const char* type, const Category& c) {
  return QStringLiteral("%1/%2/").arg(text(type), text(c.id));
}
// Tiles mirror the material folders below "thumb/", so a tile and its material can share a file
// name without overwriting each other.
QString logo_of(const char* type, const Category& c, const QString& file) {
  return QStringLiteral("thumb/") + folder_of(type, c) + file;
}

// Limit and version are strings here, as are the numeric values the item builders add later.
QJsonObject common_keys(const char* type, const char* key) {
  QJsonObject item;
  item["uuid"] = item_uuid(type, key);
  item["limit"] = "0";
  item["version"] = "1";
  return item;
}

// The items grouped by their category, categories in first-seen order.
template <class Item, class Make>
QJsonArray by_category(const std::vector<Item>& items, Make make) {
  // The map sorts by id, so a separate list keeps the order: items in categories b, a, b give the
  // order b, a, with two items under b and one under a.
  QJsonArray categories;
  std::vector<QString> order;
  std::map<QString, std::pair<QString, QJsonArray>> lists;
  for (const Item& item : items) {
    const QString id = text(item.category.id);
    // This test must come before lists[id], which creates the entry and would make every category
    // look known.
    if (!lists.count(id)) order.push_back(id);
    auto& entry = lists[id];
    // Set again for each item, so if items with one id carried different names, the last would
    // win.
    entry.first = item.category.name;
    entry.second.append(make(item));
  }
  for (const QString& id : order) {
    QJsonObject category;
    category["category_id"] = id;
    category["category_name"] = lists[id].first;
    category["list"] = lists[id].second;
    categories.append(category);
  }
  return categories;
}

// At most six significant digits and a decimal point in every locale: 0.5 becomes "0.5" and 1.0 /
// 3 becomes "0.333333".
QString number(double value) { return QString::number(value, 'g', 6); }

// The engine's transition drawn half-way, from the day picture to the sea.
QImage transition_picture(int fade_id) {
  // Both scenes are square and of equal size, and are converted to four bytes a pixel to match
  // CV_8UC4 below.
  const int side = 2 * art::kLogoSide;
  QImage from = design::day_scene(side, side).convertToFormat(QImage::Format_ARGB32);
  QImage to = design::sea_scene(side, side).convertToFormat(QImage::Format_ARGB32);
  // The matrices wrap the images' own pixels without copying, so both images must outlive them.
  // Passing bytesPerLine keeps the rows right whatever the image's stride is.
  cv::Mat previous(side, side, CV_8UC4, from.bits(), from.bytesPerLine());
  cv::Mat picture(side, side, CV_8UC4, to.bits(), to.bytesPerLine());
  mev::svc::multimedia::run_transition(fade_id, picture, previous,
                                       mev::svc::multimedia::TRANSITION_FRAMES / 2 + 1);
  // The engine's pictures carry no meaningful alpha.
  const QImage drawn(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step),
                     QImage::Format_RGB32);
  // The image above only borrows the matrix's memory. The copy owns its pixels, so nothing handed
  // on depends on the local buffers.
  return art::rounded_logo(drawn.copy());
}

}  // namespace

// A version 5 uuid is a hash of the namespace and the name, so nothing has to be stored to get the
// same one again. Changing the namespace, the prefix, a type or a key gives the item a new
// identity. The category is not part of the name, so a key must be unique within its whole type.
QString item_uuid(const char* type, const char* key) {
  static const QUuid space(QStringLiteral("{5f0c8a3e-2b7d-4c1a-9e64-3d8b1f2a7c90}"));
  return QUuid::createUuidV5(space, QStringLiteral("aro-starter/%1/%2").arg(text(type), text(key)))
      .toString(QUuid::WithoutBraces);
}

// The tool is built from options_, not from the parameter, which has been moved from by then. This
// relies on options_ being declared before ffmpeg_ in the class, as members are initialised in
// that order.
Pack_Builder::Pack_Builder(Build_Options options)
    : options_(std::move(options)),
      ffmpeg_(std::make_unique<Ffmpeg_Tool>(options_.ffmpeg, options_.scratch)) {}

// Defined here because the header only declares Ffmpeg_Tool, and unique_ptr needs the complete
// type to delete it.
Pack_Builder::~Pack_Builder() = default;

// Returns false so that a caller can record the reason and leave in one statement. The put_
// helpers already call it, so the steps pass on their false as it is; errors of the ffmpeg tool
// have to be copied in by the step.
bool Pack_Builder::fail(const QString& why) {
  problem_ = why;
  return false;
}

// Catalogue addresses and disk paths both start from the same relative name; only this turns it
// into a place on the disk.
QString Pack_Builder::path(const QString& relative) const {
  return QDir(options_.tree).filePath(relative);
}

// Makes missing parent folders first, so steps can write in any order. A folder that cannot be
// made shows up as a failed open, and a short write counts as a failure too.
bool Pack_Builder::put_bytes(const QString& relative, const QByteArray& bytes) {
  const QString target = path(relative);
  QDir().mkpath(QFileInfo(target).path());
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    return fail(QStringLiteral("cannot write ") + target);
  return true;
}

// The format is given explicitly, so the content is PNG whatever extension the name has.
bool Pack_Builder::put_image(const QString& relative, const QImage& image) {
  const QString target = path(relative);
  QDir().mkpath(QFileInfo(target).path());
  if (!image.save(target, "PNG")) return fail(QStringLiteral("cannot write ") + target);
  return true;
}

// Reads the source whole and leaves folders and write errors to put_bytes.
bool Pack_Builder::put_copy(const QString& relative, const QString& source) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read ") + source);
  return put_bytes(relative, in.readAll());
}

// Call it only after the file has been written: the digest is taken from the bytes on the disk,
// not from what was meant to be written. For "thumb/theme/x/a.png" the name is just "a.png", while
// the address carries the whole relative path. The digest is upper-case hex, the same form main
// uses for the archive.
QJsonObject Pack_Builder::file_object(const QString& relative) const {
  QFile file(path(relative));
  QCryptographicHash md5(QCryptographicHash::Md5);
  if (file.open(QIODevice::ReadOnly)) md5.addData(&file);
  QJsonObject object;
  object["name"] = QFileInfo(relative).fileName();
  object["url"] = QString::fromStdString(
      material_url(options_.material_base.toStdString(), relative.toStdString()));
  object["md5"] = QString::fromLatin1(md5.result().toHex().toUpper());
  return object;
}

// The type names the file and root_key names its list: "music" and "musics" give music.cfg with
// the array under "musics". Each step calls this last, once all the files its items refer to are
// in place.
bool Pack_Builder::write_catalogue(const char* type, const char* root_key,
                                   const QJsonArray& categories) {
  QJsonObject top;
  top["uuid"] = text(kCatalogueVersion);
  top[text(root_key)] = categories;
  return put_bytes(text(type) + QStringLiteral(".cfg"),
                   QJsonDocument(top).toJson(QJsonDocument::Indented));
}

// The font is checked before the old tree is removed, so a bad font file leaves the previous
// result alone. The tree is then emptied because write_pack packs every regular file it finds
// there, and leftovers of an earlier build would be shipped.
bool Pack_Builder::build() {
  design::set_font_file(options_.font);
  if (design::font_family().isEmpty()) return fail(QStringLiteral("no font in ") + options_.font);
  QDir(options_.tree).removeRecursively();
  if (!QDir().mkpath(options_.tree)) return fail(QStringLiteral("cannot make ") + options_.tree);
  const std::pair<const char*, std::function<bool()>> steps[] = {
      {"music", [this] { return build_music(); }},
      {"border", [this] { return build_borders(); }},
      {"color", [this] { return build_filters(); }},
      {"theme", [this] { return build_themes(); }},
      {"subtitle", [this] { return build_subtitles(); }},
      {"animation", [this] { return build_stickers("animation", "animations", true, false); }},
      {"sound", [this] { return build_stickers("sound", "sounds", false, true); }},
      {"decoration", [this] { return build_stickers("decoration", "decorations", false, false); }},
      {"transitions", [this] { return build_transitions(); }},
  };
  // Stops at the first step that fails, which leaves a partly filled tree behind. The step has set
  // problem_ by then.
  for (const auto& [type, step] : steps) {
    QElapsedTimer timer;
    timer.start();
    if (!step()) return false;
    std::printf("effectpack: %s done in %.1f s\n", type, timer.elapsed() / 1000.0);
  }
  return true;
}

// Makes a tile and two clips for each theme, then the catalogue. All clips go to the two "default"
// folders whatever the theme's category, so their names rest on the key alone.
bool Pack_Builder::build_themes() {
  for (const Theme_Item& t : themes()) {
    const QString key = text(t.key);
    if (!put_image(logo_of("theme", t.category, key + ".png"), art::theme_logo(t.look)))
      return false;
    for (bool opening : {true, false}) {
      const double seconds = opening ? kOpeningSeconds : kClosingSeconds;
      // The cast drops a part frame: the opening has 3.0 * 25 = 75 frames, the closing 2.5 * 25 =
      // 62.5, hence 62. The sound and the drawing still get the full 2.5 seconds.
      const int frames = static_cast<int>(seconds * kClipFps);
      const QString relative = opening ? QStringLiteral("prevideo/default/%1_open.mp4").arg(key)
                                       : QStringLiteral("postvideo/default/%1_close.mp4").arg(key);
      // The encoder gets a plain path and does not go through put_bytes, so the folder is made
      // here.
      QDir().mkpath(QFileInfo(path(relative)).path());
      const synth::Track sound = opening ? synth::theme_opening(t.root_note, seconds)
                                         : synth::theme_closing(t.root_note, seconds);
      // Turns a frame number into seconds: frame 50 is drawn at 50 / 25 = 2.0. It captures locals
      // by reference, so it is good only within this round of the loop.
      const auto frame = [&](int i) {
        return art::theme_card(t.look, opening, static_cast<double>(i) / kClipFps, seconds,
                               kClipWidth, kClipHeight);
      };
      if (!ffmpeg_->encode_clip(frame, frames, kClipFps, kClipWidth, kClipHeight, sound.wav(),
                                path(relative)))
        return fail(ffmpeg_->problem());
    }
  }
  return write_catalogue(
      "theme", "themes", by_category(themes(), [this](const Theme_Item& t) {
        const QString key = text(t.key);
        QJsonObject item = common_keys("theme", t.key);
        item["name"] = t.name;
        // These uuids match only if the types and keys are spelled as the other steps pass them to
        // common_keys. A key that no filter, border or music item has is not noticed here.
        item["color"] = item_uuid("color", t.filter_key);
        item["border"] = item_uuid("border", t.border_key);
        item["music"] = item_uuid("music", t.music_key);
        item["logo"] = file_object(logo_of("theme", t.category, key + ".png"));
        item["prevideo"] = file_object(QStringLiteral("prevideo/default/%1_open.mp4").arg(key));
        item["postvideo"] = file_object(QStringLiteral("postvideo/default/%1_close.mp4").arg(key));
        return item;
      }));
}

// Builds its single category by hand instead of through by_category, as music items are all put in
// one folder. They get no tile.
bool Pack_Builder::build_music() {
  const Category folder{"default", QStringLiteral("default")};
  QJsonArray list;
  for (const Music_Item& m : music()) {
    const QString relative = folder_of("music", folder) + text(m.key) + ".mp3";
    QDir().mkpath(QFileInfo(path(relative)).path());
    // Made once and used for both the file and the duration, so the two describe the same sound.
    const synth::Track track = m.make();
    if (!ffmpeg_->encode_audio(track.wav(), path(relative), 128)) return fail(ffmpeg_->problem());
    // Whole seconds, rounded down; the seconds are padded to two digits but the minutes are not:
    // 125.9 seconds gives "2:05".
    const int seconds = static_cast<int>(track.seconds());
    QJsonObject item = common_keys("music", m.key);
    item["name"] = m.name;
    item["duration"] =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
    item["file"] = file_object(relative);
    list.append(item);
  }
  // The music panel lists the category named "default".
  QJsonObject category;
  category["category_id"] = text(folder.id);
  category["category_name"] = folder.name;
  category["list"] = list;
  return write_catalogue("music", "musics", QJsonArray{category});
}

bool Pack_Builder::build_subtitles() {
  // One font file serves all captions: it is copied once, and each item below refers to it.
  const QString font = QStringLiteral("font/") + text(kFontName);
  if (!put_copy(font, options_.font)) return false;
  // The font's licence asks for its text to go along with every copy.
  if (!put_copy(font + QStringLiteral(".LICENSE.txt"), options_.font_licence)) return false;
  for (const Caption_Item& c : captions()) {
    const QString key = text(c.key);
    if (!put_image(logo_of("subtitle", c.category, key + ".png"), art::caption_logo(c.look)) ||
        !put_image(folder_of("subtitle", c.category) + key + ".png",
                   art::caption_box(c.look, 640, 160)))
      return false;
  }
  return write_catalogue(
      "subtitle", "subtitles", by_category(captions(), [this, font](const Caption_Item& c) {
        const QString key = text(c.key);
        QJsonObject item = common_keys("subtitle", c.key);
        item["overlay_w"] = "0.5";
        item["text"] = c.text;
        item["font_size"] = "0.032";
        item["font_color"] = art::caption_text_colour(c.look);
        item["duration"] = "4";
        item["userinfo"] = "";
        item["logo"] = file_object(logo_of("subtitle", c.category, key + ".png"));
        item["overlay"] = file_object(folder_of("subtitle", c.category) + key + ".png");
        item["font"] = file_object(font);
        return item;
      }));
}

// Serves three types that differ only in flags: animation adds the motion keys, sound adds an MP3,
// and decoration has neither. The type names the folders and the catalogue file.
bool Pack_Builder::build_stickers(const char* type, const char* root_key, bool animation,
                                  bool sound) {
  // Animation is tested first, so it would win if both flags were set.
  const std::vector<Sticker_Item> items = animation ? animations()
                                          : sound   ? sounds()
                                                    : decorations();
  for (const Sticker_Item& s : items) {
    const QString key = text(s.key);
    const QString folder = folder_of(type, s.category);
    if (!put_image(logo_of(type, s.category, key + ".png"), art::sticker_logo(s.look, s.tile)))
      return false;
    // Depends on the item, not on the animation flag. The catalogue below tests the same field to
    // choose between .gif and .png, so the two must stay in step.
    if (s.animated) {
      // The phase runs from 0 to 23/24 and never reaches 1, so the end of the loop does not repeat
      // its first frame.
      std::vector<QImage> frames;
      for (int i = 0; i < kGifFrames; ++i)
        frames.push_back(art::sticker(s.look, kStickerSide, static_cast<double>(i) / kGifFrames));
      // The tile only made the folder below "thumb/"; put_image makes this one in the other
      // branch, but the GIF encoder is given a bare path.
      QDir().mkpath(path(folder));
      if (!ffmpeg_->encode_gif(frames, kGifFps, path(folder + key + ".gif")))
        return fail(ffmpeg_->problem());
    } else if (!put_image(folder + key + ".png", art::sticker(s.look, kStickerSide))) {
      return false;
    }
    // The folder exists by now, made by whichever branch above wrote the picture. The item's sound
    // is asked for only when the flag is set.
    if (sound && !ffmpeg_->encode_audio(s.sound().wav(), path(folder + key + ".mp3"), 128))
      return fail(ffmpeg_->problem());
  }
  return write_catalogue(
      type, root_key, by_category(items, [this, type, animation, sound](const Sticker_Item& s) {
        const QString key = text(s.key);
        const QString folder = folder_of(type, s.category);
        QJsonObject item = common_keys(type, s.key);
        item["name"] = s.name;
        item["overlay_w"] = number(s.width);
        item["duration"] = QString::number(s.duration_s);
        if (animation) {
          item["motion"] = QString::number(s.motion);
          item["motion_x"] = number(s.motion_x);
          item["motion_y"] = number(s.motion_y);
          item["motion_mode_x"] = QString::number(s.motion_mode_x);
          item["motion_mode_y"] = QString::number(s.motion_mode_y);
        }
        if (animation || sound) item["userinfo"] = "";
        item["logo"] = file_object(logo_of(type, s.category, key + ".png"));
        item["overlay"] = file_object(folder + key + (s.animated ? ".gif" : ".png"));
        if (sound) item["sound"] = file_object(folder + key + ".mp3");
        return item;
      }));
}

// Writes two pictures per border, the tile and the full-size frame, under the same file name in
// different folders.
bool Pack_Builder::build_borders() {
  for (const Border_Item& b : borders()) {
    const QString key = text(b.key);
    if (!put_image(logo_of("border", b.category, key + ".png"), art::border_logo(b.look)) ||
        !put_image(folder_of("border", b.category) + key + ".png",
                   art::border(b.look, kClipWidth, kClipHeight)))
      return false;
  }
  return write_catalogue("border", "borders", by_category(borders(), [this](const Border_Item& b) {
                           const QString key = text(b.key);
                           QJsonObject item = common_keys("border", b.key);
                           item["name"] = b.name;
                           item["logo"] = file_object(logo_of("border", b.category, key + ".png"));
                           item["file"] =
                               file_object(folder_of("border", b.category) + key + ".png");
                           return item;
                         }));
}

// For each filter, writes its table, checks the chain and runs a sample picture through it for the
// tile. A filter whose chain is refused or does not run therefore stops the build.
bool Pack_Builder::build_filters() {
  const QImage scene = design::day_scene(2 * art::kLogoSide, 2 * art::kLogoSide);
  for (const Filter_Item& f : filters()) {
    const QString key = text(f.key);
    const QString folder = folder_of("color", f.category);
    const QString lut = key + ".cube";
    // Must be on the disk before filter_picture runs, since the chain opens the table by its bare
    // name in this folder.
    if (!put_bytes(folder + lut, QByteArray::fromStdString(cube_text(f.key, kLutSize, f.grade))))
      return false;
    // The engine refuses chains its check does not pass: so does the pack.
    const std::string chain = std::string("lut3d=file=") + kFilterFileMarker + f.finish;
    std::string checked, reason;
    if (!mev::svc::multimedia::check_colour_filter(chain, kFilterFileMarker, lut.toStdString(),
                                                   checked, reason))
      return fail(QStringLiteral("filter %1 refused: %2").arg(key, QString::fromStdString(reason)));
    QImage filtered;
    // The engine's pictures are YUV when they reach the chain.
    const QString logo_chain = QStringLiteral("format=yuv420p,") + QString::fromStdString(checked);
    if (!ffmpeg_->filter_picture(scene, logo_chain, path(folder), filtered))
      return fail(ffmpeg_->problem());
    if (!put_image(logo_of("color", f.category, key + ".png"), art::rounded_logo(filtered)))
      return false;
  }
  return write_catalogue("color", "colors", by_category(filters(), [this](const Filter_Item& f) {
                           const QString key = text(f.key);
                           QJsonObject item = common_keys("color", f.key);
                           item["name"] = f.name;
                           // The same chain as the one checked above, with the marker left in
                           // place instead of a file name. Change both together, or the pack
                           // offers a chain that was never tried.
                           item["filter_str"] = QStringLiteral("lut3d=file=") +
                                                text(kFilterFileMarker) + text(f.finish);
                           item["logo"] = file_object(logo_of("color", f.category, key + ".png"));
                           item["file"] =
                               file_object(folder_of("color", f.category) + key + ".cube");
                           return item;
                         }));
}

// Draws each transition with the engine's own code, so the tile shows its real effect.
bool Pack_Builder::build_transitions() {
  for (const Transition_Item& t : transitions()) {
    const QString name = QStringLiteral("fade_%1.png").arg(t.fade_id, 2, 10, QChar('0'));
    const QImage picture = transition_picture(t.fade_id);
    // The same picture is the tile and the item's own file.
    if (!put_image(logo_of("transitions", t.category, name), picture) ||
        !put_image(folder_of("transitions", t.category) + name, picture))
      return false;
  }
  return write_catalogue(
      "transitions", "transitions", by_category(transitions(), [this](const Transition_Item& t) {
        const QString name = QStringLiteral("fade_%1.png").arg(t.fade_id, 2, 10, QChar('0'));
        // The uuid key is not padded although the file name is: id 3 gives "fade_3" here and
        // "fade_03.png" above. Padding it would change the uuids of ids below 10.
        const QByteArray key = QStringLiteral("fade_%1").arg(t.fade_id).toLatin1();
        QJsonObject item = common_keys("transitions", key.constData());
        item["name"] = t.name;
        item["id"] = QString::number(t.fade_id);
        item["logo"] = file_object(logo_of("transitions", t.category, name));
        return item;
      }));
}

}  // namespace effectpack
