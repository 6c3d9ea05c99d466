#pragma once
// Shows a saved file in the desktop's file manager: the freedesktop
// FileManager1 "ShowItems" call with the file's URL, else the file's folder
// opened with the desktop's handler. The path travels as a URL, never
// inside a command line.

#include <QString>

// True when the file manager took the request or the folder was opened.
bool showInFolder(const QString& path);
