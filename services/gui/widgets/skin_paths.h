#pragma once
// Where the skin's pictures and style sheets are found. The windows name
// them by paths relative to the program ("res/frame/...", "./skin/css",
// "skin/mv/..."), which the build stages beside the executable; they are
// resolved against the executable's folder, never against the current folder,
// so the program looks the same wherever it is started from. A picture that
// is not there loads as a null pixmap and draws nothing.

#include <QString>

// The folder the relative paths are resolved against: the executable's
// folder, or the one set with setSkinRoot. No trailing "/".
QString skinRoot();

// Points the skin at another folder (tests and benchmarks point it at the
// staged build/bin); an empty text goes back to the executable's folder.
void setSkinRoot(const QString& folder);

// "res/a.png", "./res/a.png" or "skin/css" → <root>/res/a.png; absolute
// paths and empty texts come back unchanged. A picture (png, gif, jpg) that
// is not there is logged once: "skinFile: missing picture res/a.png".
QString skinFile(const QString& relative);

// A style sheet whose url(...) references to relative paths are made
// absolute under skinRoot (Qt would otherwise look in the current folder).
QString skinSheet(const QString& sheet);
