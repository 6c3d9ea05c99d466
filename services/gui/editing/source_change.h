#pragma once
// A clip's file that changed after the add, as the engine tells it
// ("gui.livewindow.source_changed": the clip, the file and what happened)
// when a preview or a save could not read it: the strip marks the clip's
// cell, the play bar says why the preview does not play.

#include <string>

#include <QString>

struct SourceChange {
  enum Change { None = 0, Changed = 1, Missing = 2 };  // Missing: moved or deleted
  int clipId = -1;
  int change = None;
  QString file;

  // From the notice's text (any thread); change None when it names none.
  static SourceChange fromNotice(const std::wstring& text);
};
