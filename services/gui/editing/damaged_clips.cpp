/*
 * Counts the damaged entries of a clip notice in one pass over its "clips" list and turns the two
 * counts into the text shown to the person.
 */
#include "services/gui/editing/damaged_clips.h"

#include "common/json/json_document.h"

namespace {

// The engine's reason for a media file of which nothing can be read.
constexpr int REFUSAL_DAMAGED = 2;

}  // namespace

DamagedClips damagedClips(const std::wstring& text) {
  DamagedClips clips;
  bo::common::Json_Document document;
  if (!document.parse(text) || !document.select(L"clips")) return clips;
  do {
    // An id below 1 marks a clip that was not added; refusals other than 2 enter neither count.
    if (document.item_int(L"id") < 1) {
      if (document.item_int(L"refusal") == REFUSAL_DAMAGED) ++clips.refused;
    } else if (document.item_int(L"damaged") == 1) {
      ++clips.added;
    }
  } while (document.next());
  return clips;
}

QString damagedClipsText(const DamagedClips& clips) {
  QString text;
  if (clips.refused > 0)
    text += QStringLiteral("%1个文件已损坏，无法读取，未能添加").arg(clips.refused);
  if (clips.added > 0) {
    // The line break is added only when both counts are above zero.
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QStringLiteral("%1个文件已损坏，只添加了可以读取的部分").arg(clips.added);
  }
  return text;
}
