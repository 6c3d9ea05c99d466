#pragma once
// The program's own text font. The layouts give their words room measured
// in a 12-pixel Chinese font (what a Chinese desktop's dialog font is), so
// the program sets that font itself instead of taking whatever the desktop
// offers: the machine's Chinese font at 12 pixels.

#include <QFont>

// The font every widget starts with.
QFont programFont();

// Makes it the application's font, and the stand-in for the Chinese
// desktop fonts some labels ask for by name.
void applyProgramFont();
