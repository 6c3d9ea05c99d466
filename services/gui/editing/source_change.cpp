/*
 * Turns the engine's notice about a changed clip file into a SourceChange.
 */
#include "services/gui/editing/source_change.h"

#include "common/json/json_document.h"

SourceChange SourceChange::fromNotice(const std::wstring& text) {
  SourceChange source;
  bo::common::Json_Document document;
  if (!document.parse(text)) return source;
  const int change = bo::common::json_node_get_int(L"change", document);
  // Checked before any field is set, so a rejected notice returns the defaults: clip -1, change
  // None, no file.
  if (change != Changed && change != Missing) return source;
  source.change = change;
  source.clipId = bo::common::json_node_get_int(L"clip_id", document);
  source.file = QString::fromStdWString(document.get_string(L"file_name"));
  return source;
}
