#pragma once
// Whether the window system Qt is about to use can be reached. Qt's X
// platform that cannot connect to its display ends the whole process
// (abort, a core and a crash report): the program asks first and ends with
// the reason instead.

#include <string>

// Empty when the X display can be reached, or when Qt is told to use
// another platform (or a list of them to fall back on), which then speaks
// for itself; otherwise why the X display cannot be reached. argv as
// QApplication gets it: its "-platform" and "-display" count as they do
// for Qt.
std::string unreachable_display(int argc, char** argv);
