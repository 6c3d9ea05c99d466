/*
 * Builds the overlay requests as JSON payloads of a GuiMultimediaCommand and reads the engine's
 * answers back into plain values. Each function fills one command, sends it and returns either the
 * raw answer or the fields parsed from it; no state is kept between calls. The effect code decides
 * which fields travel: addOverlay() picks its block by it, and getOverlayByMouse() reads the text
 * fields by it. Colours cross as text, with colourText() and colourFromText() converting in the
 * two directions.
 */
#include "services/gui/editing/embellish/overlay_commands.h"

#include <QColor>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/core/gui_multimedia_command.h"

namespace {

using bo::common::json_put_double;
using bo::common::json_put_int64;
using bo::common::json_put_value;
using bo::common::json_put_wstring;

// The engine opens the files by these values: they are the local paths.
void putFile(boost::property_tree::wptree& payload, const wchar_t* nameKey, const wchar_t* md5Key,
             const EffectFile& file) {
  json_put_wstring(payload, nameKey, file.path);
  json_put_wstring(payload, md5Key, file.md5);
}

}  // namespace

// Writes the fields common to all effects first, then the block for the effect code. The record
// may be null: the numbers then go as 0, the category texts as empty, and no effect block is
// written.
std::wstring addOverlay(const QString& uuid, int effectCode, const EffectInfo* record) {
  GuiMultimediaCommand command("multimedia.add_overlay");
  auto& p = command.payload;
  json_put_wstring(p, L"uuid", uuid.toStdWString());
  json_put_value(p, L"version", record ? record->version : 0);
  json_put_value(p, L"limit", record ? record->limit : 0);
  json_put_value(p, L"effect_type", effectCode);
  json_put_wstring(p, L"category_id", record ? record->category_id : std::wstring());
  json_put_wstring(p, L"category_name", record ? record->category_name : std::wstring());
  if (effectCode == 510) {
    // The cast checks that the record really is of the kind the code stands for. When it is not,
    // or the record is null, the command still goes out with the common fields alone, and the same
    // holds for the three other codes.
    if (const auto* s = dynamic_cast<const SubtitleInfo*>(record)) {
      putFile(p, L"overlay_file_name", L"overlay_file_md5", s->overlay);
      putFile(p, L"font_name", L"font_file_md5", s->font);
      json_put_wstring(p, L"text", s->text);
      json_put_double(p, L"overlay_w", s->overlay_w);
      json_put_double(p, L"font_size", s->font_size);
      json_put_wstring(p, L"font_color", s->font_color);
      json_put_value(p, L"duration", s->duration);
    }
  } else if (effectCode == 520) {
    if (const auto* a = dynamic_cast<const AnimationInfo*>(record)) {
      putFile(p, L"overlay_file_name", L"overlay_file_md5", a->overlay);
      json_put_double(p, L"overlay_w", a->overlay_w);
      json_put_value(p, L"duration", a->duration);
      json_put_wstring(p, L"name", a->name);
      json_put_value(p, L"motion", a->motion);
      json_put_double(p, L"motion_x", a->motion_x);
      json_put_double(p, L"motion_y", a->motion_y);
      json_put_value(p, L"motion_mode_x", a->motion_mode_x);
      json_put_value(p, L"motion_mode_y", a->motion_mode_y);
    }
  } else if (effectCode == 530) {
    if (const auto* s = dynamic_cast<const SoundInfo*>(record)) {
      putFile(p, L"overlay_file_name", L"overlay_file_md5", s->overlay);
      putFile(p, L"sound_file_name", L"sound_file_md5", s->sound);
      // The logo travels as a path only, without the md5 that accompanies the overlay and sound
      // files.
      json_put_wstring(p, L"logo_name", s->logo.path);
      json_put_wstring(p, L"name", s->name);
      json_put_double(p, L"overlay_w", s->overlay_w);
      json_put_value(p, L"duration", s->duration);
    }
  } else if (effectCode == 550) {
    // Uses the same record type as 520 but sends none of its motion fields, so a motion set in the
    // record has no effect on this request.
    if (const auto* a = dynamic_cast<const AnimationInfo*>(record)) {
      putFile(p, L"overlay_file_name", L"overlay_file_md5", a->overlay);
      json_put_double(p, L"overlay_w", a->overlay_w);
      json_put_value(p, L"duration", a->duration);
      json_put_wstring(p, L"name", a->name);
    }
  }
  return command.send();
}

// Surrounding white space is ignored, so " 12 " gives 12, while an empty text or "12a" gives 0.
int overlayIdFromAnswer(const std::wstring& answer) {
  bool ok = false;
  const int id = QString::fromStdWString(answer).trimmed().toInt(&ok);
  return ok ? id : 0;
}

// Sends the whole placement, not just what changed, so the caller must fill in every field listed
// here; one left at its default goes out as 0 or as an empty text. overlayFile and fontFile are
// not sent.
std::wstring setOverlay(const OverlayPlacement& o) {
  GuiMultimediaCommand command("multimedia.set_overlay");
  auto& p = command.payload;
  json_put_value(p, L"id", o.id);
  json_put_value(p, L"effect_type", o.effectType);
  json_put_double(p, L"font_size", o.fontSize);
  json_put_double(p, L"overlay_x", o.x);
  json_put_double(p, L"overlay_y", o.y);
  json_put_double(p, L"overlay_w", o.width);
  json_put_double(p, L"overlay_h", o.height);
  json_put_int64(p, L"from", o.from);
  json_put_int64(p, L"duration", o.duration);
  json_put_wstring(p, L"font_color", o.fontColor.toStdWString());
  json_put_wstring(p, L"text", o.text.toStdWString());
  return command.send();
}

std::wstring delOverlay(int id) {
  GuiMultimediaCommand command("multimedia.del_overlay");
  json_put_value(command.payload, L"id", id);
  return command.send();
}

// The parameters are both input and output: they are sent as they stand and overwritten together
// from an answer that parses.
void adjustOverlayPlaySize(double& overlayWidth, double& fontSize) {
  GuiMultimediaCommand command("multimedia.adjust_overlay_play_size");
  json_put_double(command.payload, L"overlay_w", overlayWidth);
  json_put_double(command.payload, L"font_size", fontSize);
  bo::common::Json_Document answer;
  if (!answer.parse(command.send())) return;
  overlayWidth = bo::common::json_node_get_double(L"overlay_w", answer);
  fontSize = bo::common::json_node_get_double(L"font_size", answer);
}

OverlayPlacement getOverlayByMouse(qint64 time, double x, double y) {
  GuiMultimediaCommand command("multimedia.get_overlay_by_mouse");
  json_put_int64(command.payload, L"time_pos", time);
  json_put_double(command.payload, L"x", x);
  json_put_double(command.payload, L"y", y);
  OverlayPlacement o;
  bo::common::Json_Document answer;
  // An answer that does not parse returns the default placement, whose id 0 means that no overlay
  // was found.
  if (!answer.parse(command.send())) return o;
  auto text = [&answer](const wchar_t* key) {
    return QString::fromStdWString(answer.get_string(key));
  };
  o.id = bo::common::json_node_get_int(L"id", answer);
  o.overlayFile = text(L"overlay_file");
  o.fontFile = text(L"font_file");
  o.effectType = bo::common::json_node_get_int(L"effect_type", answer);
  // Text, font size and font colour are read for subtitles only; for other types they stay empty
  // or 0, so callers should look at effectType before using them.
  if (o.effectType == 510) {
    o.text = text(L"text");
    o.fontSize = bo::common::json_node_get_double(L"font_size", answer);
    o.fontColor = text(L"font_color");
  }
  o.x = bo::common::json_node_get_double(L"overlay_x", answer);
  o.y = bo::common::json_node_get_double(L"overlay_y", answer);
  o.width = bo::common::json_node_get_double(L"overlay_w", answer);
  o.height = bo::common::json_node_get_double(L"overlay_h", answer);
  o.duration = bo::common::json_node_get_int64(L"duration", answer);
  o.from = bo::common::json_node_get_int64(L"from", answer);
  return o;
}

// toUpper() also turns the prefix into "0X", which the last step puts back; X is no hex digit, so
// nothing else can match. Each part is padded to two digits: (255, 128, 0) becomes "0xff8000",
// then "0XFF8000", then "0xFF8000".
QString colourText(const QColor& c) {
  return QStringLiteral("0x%1%2%3")
      .arg(c.red(), 2, 16, QLatin1Char('0'))
      .arg(c.green(), 2, 16, QLatin1Char('0'))
      .arg(c.blue(), 2, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// Reads the three pairs at offsets 2, 4 and 6: "0xFF8000" gives 255, 128 and 0. A text of another
// length, or a pair that toInt() cannot read, gives an invalid QColor, so callers can test
// isValid().
QColor colourFromText(const QString& text) {
  const QString t = text.toUpper();
  if (t.size() != 8) return QColor();
  bool okR = false, okG = false, okB = false;
  const int r = t.mid(2, 2).toInt(&okR, 16);
  const int g = t.mid(4, 2).toInt(&okG, 16);
  const int b = t.mid(6, 2).toInt(&okB, 16);
  if (!okR || !okG || !okB) return QColor();
  return QColor(r, g, b);
}
